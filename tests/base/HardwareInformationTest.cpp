/*
 * Tests the hardware collector in three layers: the text parsers for sizes, frequencies, MAC
 * addresses, vendor ids and profiler property lists; the proxy record's uuid and CRC; and the
 * Linux collector. The collector is tested twice: once against a fake filesystem tree written by
 * the fixture, and once against the real machine, checked against lscpu, /proc, df, uname and
 * os-release. The tests pass a locale source to i18n and read the captured log to check which
 * failure messages were written. The fixture's TearDown resets the locale source so later tests
 * use the real one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "i18n/i18n.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "support/Shell.h"
#include "system/FilesystemUtility.h"
#include "system/hardwareInfos/HardwareInformationLinux.h"
#include "system/hardwareInfos/HardwareInformationParsing.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

using namespace Tirovander;
namespace fs = boost::filesystem;

namespace {

// The value after "Name:" in the output of a command ("" when absent).
std::string field(const std::string& output, const std::string& name)
{
    // Returns the trimmed text after the colon of the first line that starts with the name and a
    // colon. Because the match is on the line's start, "CPU(s)" does not match "On-line CPU(s)
    // list".
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (boost::algorithm::starts_with(line, name + ":")) {
            return boost::algorithm::trim_copy(line.substr(name.size() + 1));
        }
    }
    return std::string();
}

} // namespace

TEST(HardwareParsing, ProfilerValues)
{
    struct Frequency
    {
        const char* text;
        float megahertz;
    };
    for (const Frequency& c : std::vector<Frequency>{{"2.4 GHz", 2400.0f},
                                                     {"1600 MHz", 1600.0f},
                                                     {"2.66 GHZ", 2660.0f},
                                                     {"2400", 0.0024f},
                                                     {"800 kHz", 0.8f},
                                                     {"fast", 0.0f}}) {
        SCOPED_TRACE(c.text);
        // Results are divided by one million to compare in megahertz. A bare number counts as
        // hertz, so "2400" gives 2400 / 1e6 = 0.0024, and an unreadable word gives 0.
        EXPECT_FLOAT_EQ(c.megahertz, parseFreqSymbols(c.text) / 1000000.0f);
    }
    struct Size
    {
        const char* text;
        int64_t bytes;
    };
    // Binary units are case-insensitive: "3 MB" is 3 * 1024 * 1024 = 3145728. "2 TB" is expected
    // to return the bare number 2, unscaled. The largest int64 followed by GB is expected to
    // saturate at INT64_MAX rather than overflow.
    for (const Size& c : std::vector<Size>{{"4 GB", 4294967296LL},
                                           {"3 MB", 3145728},
                                           {"512 KB", 524288},
                                           {"256 mb", 268435456},
                                           {"2 TB", 2},
                                           {"24682172 kB", 24682172LL * 1024},
                                           {"-7", -7},
                                           {"  7 MB", 0}, // the number is what precedes the first blank
                                           {"none", 0},
                                           {"9223372036854775807 GB", INT64_MAX}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.bytes, parseSizeSymbols(c.text));
    }
    EXPECT_EQ("001f5baabbcc", parseCleanMac("00:1f:5b:aa:bb:cc"));
    EXPECT_EQ("10de", extractVendorId("NVIDIA (0x10de)"));
    // A vendor id is read only when both the "(0x" prefix and the closing parenthesis are present;
    // otherwise the result is empty.
    EXPECT_EQ("", extractVendorId("NVIDIA 10de)"));
    EXPECT_EQ("", extractVendorId("NVIDIA (0x10de"));
    // 4294967296 is 2^32, past the int32 range, so it clamps to INT32_MAX.
    EXPECT_EQ(INT32_MAX, clampToInt32(4294967296LL));
}

// A property list as the profiler prints it: the facts are in the first item of "_items".
TEST(HardwareParsing, ExtractReadsTheFirstItem)
{
    TiXmlDocument document;
    ASSERT_TRUE(FilesystemUtility::loadXmlText(document, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><dict>
  <key>_dataType</key><string>SPHardwareDataType</string>
  <key>_items</key>
  <array>
    <dict>
      <key>cpu_type</key><string>Intel Core 2 Duo</string>
      <key>l2_cache_size</key><integer>3</integer><string>3 MB</string>
    </dict>
    <dict><key>physical_memory</key><string>4 GB</string></dict>
  </array>
</dict></array></plist>)"));
    TiXmlElement* plist = document.RootElement();
    struct Case
    {
        const char* key;
        bool found;
        std::string value;
    };
    for (const Case& c : std::vector<Case>{{"cpu_type", true, "Intel Core 2 Duo"},
                                           {"l2_cache_size", true, "3 MB"}, // elements between key and string
                                           {"physical_memory", false, "unchanged"}, // second item only
                                           {"_dataType", false, "unchanged"}}) {
        SCOPED_TRACE(c.key);
        std::string output = "unchanged";
        // On a miss the function must return false and leave the output string as it was, which is
        // why it is preset to "unchanged".
        EXPECT_EQ(c.found, parseExtract(output, plist, c.key));
        EXPECT_EQ(c.value, output);
    }
}

TEST(HardwareRecord, UuidAndCrcText)
{
    HardwareInformationProxy record;
    // The record's default fields already produce a fixed CRC text, so the checksum of a fresh
    // record is stable across runs.
    EXPECT_EQ("0000000001000.00-1000-1-1-1-1", record.crcText());
    record.generateCrc();
    EXPECT_EQ(3472274411u, record.getCrc()); // Python's zlib.crc32 of the text above

    record.setMacAdress("001f5baabbcc");
    record.setGPUconstr("10de");
    record.setGPUmodel("0863");
    record.setCPUfreq(2400.0f);
    record.generateUuid();
    record.generateCrc();
    // The uuid puts the MAC address first and ends with the GPU vendor and model ids.
    EXPECT_EQ("001f5baabbcc0010de0863", record.getUuid());
    // Neither the address nor the frequency count in the CRC.
    HardwareInformationProxy other;
    other.setGPUconstr("10de");
    other.setGPUmodel("0863");
    other.generateCrc();
    // "other" has no MAC address and no CPU frequency, yet its CRC must match "record", which has
    // both.
    EXPECT_EQ(other.getCrc(), record.getCrc());
}

// A machine described by files of ours: two processors, a graphics card behind a bridge, a
// virtual interface before the hardware one.
class HardwareFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two processors report different speeds; the expected 1600 shows that the first block's
        // "cpu MHz" is used.
        root.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 1.60GHz\ncpu MHz\t\t: 1600.000\n\n"
                                   "processor\t: 1\nmodel name\t: Test CPU @ 1.60GHz\ncpu MHz\t\t: 1200.000\n");
        // Only the index2 entry is level 2, so the expected L2 size is 512K = 524288 bytes; the
        // level 1 data cache must be ignored.
        root.write("sys/devices/system/cpu/cpu0/cache/index0/level", "1\n");
        root.write("sys/devices/system/cpu/cpu0/cache/index0/type", "Data\n");
        root.write("sys/devices/system/cpu/cpu0/cache/index0/size", "32K\n");
        root.write("sys/devices/system/cpu/cpu0/cache/index2/level", "2\n");
        root.write("sys/devices/system/cpu/cpu0/cache/index2/type", "Unified\n");
        root.write("sys/devices/system/cpu/cpu0/cache/index2/size", "512K\n");
        root.write("proc/meminfo", "MemTotal:        4194304 kB\nMemFree:          100 kB\n");
        // The escaped quotes inside PRETTY_NAME must be unescaped, giving Test "OS" 1.
        root.write("etc/os-release", "NAME=\"Test\"\nPRETTY_NAME=\"Test \\\"OS\\\" 1\"\n");
        // A device with only a class file and no vendor or device files; the collector must pass
        // over it without choosing it.
        root.write("sys/bus/pci/devices/0000:00:01.0/class", "0x060400\n");
        // Two display devices. The test expects the second one, the one with boot_vga set to 1 and
        // revision 0xa1 = 161, to be reported.
        card("0000:01:00.0", "0x0300aa", "0x1002", "0x6798", "0x00", "0");
        card("0000:02:00.0", "0x030000", "0x10de", "0x0863", "0xa1", "1");
        root.write("sys/bus/pci/devices/0000:02:00.0/mem_info_vram_total", "268435456\n");
        // The id table has a neighbouring device 0862 with a subsystem line below it, so the
        // lookup must match the device id exactly and skip the lines indented twice.
        root.write("usr/share/misc/pci.ids", "# comment\n1002  AMD\n\t6798  Tahiti\n10de  NVIDIA Corporation\n"
                                             "\t0862  C79 [GeForce 9400M G]\n\t\t106b 00a1  Mac\n"
                                             "\t0863  C79 [GeForce 9400M]\n10df  Next\nC 00  Unclassified\n");
        root.write("sys/class/net/lo/address", "00:00:00:00:00:00\n");
        root.write("sys/class/net/br0/address", "02:42:ac:11:00:02\n");
        root.write("sys/class/net/eth0/address", "00:1f:5b:aa:bb:cc\n");
        // Only eth0 has a device folder. Its address, not the loopback's or br0's, is expected to
        // lead the uuid.
        fs::create_directories(root / "sys/class/net/eth0/device");
    }
    void TearDown() override { i18n::setSystemLocaleSource(nullptr); }

    // Writes one PCI device folder under the fake tree, with each file's value followed by a
    // newline as sysfs prints it.
    void card(const std::string& slot, const std::string& type, const std::string& vendor, const std::string& device,
              const std::string& revision, const std::string& bootVga)
    {
        const std::string folder = "sys/bus/pci/devices/" + slot + "/";
        root.write(folder + "class", type + "\n");
        root.write(folder + "vendor", vendor + "\n");
        root.write(folder + "device", device + "\n");
        root.write(folder + "revision", revision + "\n");
        root.write(folder + "boot_vga", bootVga + "\n");
    }

    LogCapture log{"tv-hardware"};
    ScratchDir root{"tv-hardware-root"};
};

TEST_F(HardwareFixture, CollectsFromTheMachinesFiles)
{
    i18n::setSystemLocaleSource([](std::wstring& name) {
        name = L"fr_FR";
        return true;
    });
    HardwareInformationProxy record;
    // The collector is given the scratch folder as its root, so every /proc, /sys, /etc and /usr
    // path is read from the fixture's files.
    HardwareInformationLinux(&record, root.path()).start();
    record.generateUuid();

    EXPECT_EQ("Test CPU @ 1.60GHz", record.getCPUfreestring());
    EXPECT_FLOAT_EQ(1600.0f, record.getCPUfreq());
    EXPECT_EQ(2, record.getCPUcoreNb());
    EXPECT_EQ(524288, record.getCPUL2cache());
    // 4194304 kB * 1024 = 4294967296 bytes, taken from MemTotal; MemFree is ignored.
    EXPECT_EQ(4294967296ULL, record.getMainMemory());
    EXPECT_EQ("MACOS", record.getOsName());
    EXPECT_TRUE(boost::algorithm::starts_with(record.getOsSubVersion(), "Test \"OS\" 1 (Linux "))
        << record.getOsSubVersion();
    EXPECT_EQ("10de", record.getGPUconstr());
    EXPECT_EQ("0863", record.getGPUmodel());
    EXPECT_EQ(161, record.getGPUrevision());
    EXPECT_EQ(268435456, record.getGPUmemorySize());
    // The full string joins the vendor line and the device line from the id table.
    EXPECT_EQ("NVIDIA Corporation C79 [GeForce 9400M]", record.getGPUfullstring());
    // The locale name "fr_FR" is cut down to its language part, "fr".
    EXPECT_EQ("fr", record.getCurrentLanguage());
    EXPECT_EQ("001f5baabbcc0010de0863", record.getUuid());
    EXPECT_GT(record.getMainDiskSize(), 0u);
    // No French failure message may be logged when every fact is present.
    EXPECT_TRUE(log.linesContaining("Impossible de r").empty()) << log.contents();
}

TEST_F(HardwareFixture, MissingFactsKeepTheirValues)
{
    // Removes both cards, both non-loopback interfaces and the memory file, so that each
    // collection step fails and the values preset on the record stay.
    fs::remove_all(root / "sys/bus/pci/devices/0000:02:00.0");
    fs::remove_all(root / "sys/bus/pci/devices/0000:01:00.0");
    fs::remove_all(root / "sys/class/net/eth0");
    fs::remove_all(root / "sys/class/net/br0");
    fs::remove(root / "proc/meminfo");
    // A locale name of "en" alone is expected to be rejected with a log line, leaving the preset
    // "de".
    i18n::setSystemLocaleSource([](std::wstring& name) {
        name = L"en";
        return true;
    });
    HardwareInformationProxy record;
    record.setMainMemory(42);
    record.setCurrentLanguage("de");
    HardwareInformationLinux(&record, root.path()).start();

    EXPECT_EQ(2, record.getCPUcoreNb());
    EXPECT_EQ(42u, record.getMainMemory());
    EXPECT_EQ("", record.getGPUconstr());
    // -1000 is the value a fresh record keeps when no card is found.
    EXPECT_EQ(-1000, record.getGPUrevision());
    EXPECT_EQ("de", record.getCurrentLanguage());
    for (const char* line : {"Impossible de récupérrer les infos materielles",
                             "Impossible de récupérrer les infos d'affichage", "Impossible de récupérrer les infos réseau",
                             "Valeur de langue (en) erronee"}) {
        // Each failure must be logged exactly once. Since os-release still exists, the software
        // step must log nothing.
        EXPECT_EQ(1u, log.linesContaining(line).size()) << line;
    }
    EXPECT_TRUE(log.linesContaining("infos software").empty());
}

// This machine, read by the collector and by the system's own tools.
TEST(HardwareLinux, FactsAgreeWithTheSystemTools)
{
    LogCapture log("tv-hardware-real");
    HardwareInformationProxy record;
    record.collectInfos();

    // LC_ALL=C keeps lscpu's field names in English, so field() can find them.
    const std::string lscpu = run("LC_ALL=C lscpu");
    EXPECT_EQ(field(lscpu, "Model name"), record.getCPUfreestring());
    EXPECT_EQ(std::stoi(field(lscpu, "CPU(s)")), record.getCPUcoreNb());
    const std::string maximum = field(lscpu, "CPU max MHz");
    // Falls back to the first "cpu MHz" line of /proc/cpuinfo when lscpu reports no maximum; the
    // comparison allows half a megahertz of difference.
    const double megahertz = !maximum.empty()
                                 ? std::stod(maximum)
                                 : std::stod(run("awk -F: '/^cpu MHz/ {print $2; exit}' /proc/cpuinfo"));
    EXPECT_NEAR(megahertz, record.getCPUfreq(), 0.5);
    // Takes the size in bytes of the first level 2 cache that is not an instruction cache. The
    // check is skipped when lscpu lists none.
    const std::string level2 = run("LC_ALL=C lscpu -B -C=LEVEL,TYPE,ONE-SIZE | awk '$1 == 2 && $2 != \"Instruction\" "
                                   "{print $3; exit}'");
    if (!level2.empty()) {
        EXPECT_EQ(std::stoll(level2), record.getCPUL2cache());
    }
    EXPECT_EQ(1024 * std::stoull(run("awk '/^MemTotal:/ {print $2}' /proc/meminfo")), record.getMainMemory());
    // df -B1 gives the size in bytes of the filesystem holding the working folder, which the
    // collector is expected to report as the main disk.
    EXPECT_EQ(std::stoull(run("df -B1 --output=size . | tail -n 1")), record.getMainDiskSize());
    EXPECT_EQ("MACOS", record.getOsName());
    EXPECT_NE(std::string::npos, record.getOsSubVersion().find(boost::algorithm::trim_copy(run("uname -r"))));
    EXPECT_NE(std::string::npos,
              record.getOsSubVersion().find(boost::algorithm::trim_copy(run(". /etc/os-release && echo \"$PRETTY_NAME\""))));

    // The uuid begins with the address of one of the machine's interfaces.
    const std::string addresses = run("cat /sys/class/net/*/address | tr -d :");
    const std::string uuid = record.getUuid();
    ASSERT_GE(uuid.size(), 14u);
    // Colons are removed from every interface address, so the uuid's first 12 hexadecimal digits
    // can be found among them.
    EXPECT_NE(std::string::npos, addresses.find(uuid.substr(0, 12))) << uuid;
    HardwareInformationProxy again;
    again.collectInfos();
    // A second collection on the same machine must produce the same CRC.
    EXPECT_EQ(record.getCrc(), again.getCrc());
    EXPECT_TRUE(log.linesContaining("a échouée").empty()) << log.contents();
}
