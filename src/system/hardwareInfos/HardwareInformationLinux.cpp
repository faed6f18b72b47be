/*
 * Fills the proxy record from Linux system files. start runs the steps in a fixed order, and each
 * step writes the facts it finds through m_parent's setters and leaves the others untouched. Steps
 * that return false are only logged, so the later steps still run. collectDiskSpace can throw,
 * which skips the language and network steps and reaches start's caller. Every path goes through
 * file(), which puts it below m_root, and is read with readFields for "name: value" files or
 * readLine for one-line /sys attributes; a missing file reads as empty rather than failing.
 */
#include "system/hardwareInfos/HardwareInformationLinux.h"

#include <algorithm>
#include <fstream>
#include <vector>
#include <sys/utsname.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "system/CheckSumToolkit.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/hardwareInfos/HardwareInformationParsing.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

namespace fs = boost::filesystem;

namespace Tirovander {

namespace {

// "0x10de" -> "10de".
std::string withoutHexPrefix(const std::string& text)
{
    return boost::algorithm::starts_with(text, "0x") ? text.substr(2) : text;
}

// A cache size of /sys ("2048K") in bytes.
int64_t cacheSize(const std::string& text)
{
    // Splits at the first non-digit: "2048K" gives "2048" and unit "K", passed on as "2048 KB" =
    // 2097152 bytes; without a unit the digits are taken as bytes.
    std::string::size_type end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    const std::string unit = text.substr(end);
    return parseSizeSymbols(text.substr(0, end) + (unit.empty() ? std::string() : " " + unit + "B"));
}

// An os-release value without its quotes and escapes.
std::string unquote(std::string value)
{
    // Quotes are removed only when the same kind opens and closes the value; then each backslash
    // is dropped and the character after it kept, so "A \"B\"" in quotes gives A "B". A lone
    // backslash at the end stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string plain;
    for (std::string::size_type i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        plain += value[i];
    }
    return plain;
}

// Sorted so that "first entry" choices are the same from run to run; an unreadable or missing
// folder stops the listing and yields what was read, possibly nothing.
std::vector<fs::path> sortedEntries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    boost::system::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

HardwareInformationLinux::HardwareInformationLinux(HardwareInformationProxy* parent, const fs::path& root)
    : HardwareInformationAbstract(parent), m_root(root)
{
    TV_LOG(LOG_DEBUG, L"parent : input %p - stored %p", static_cast<void*>(parent), static_cast<void*>(m_parent));
}

HardwareInformationLinux::~HardwareInformationLinux() = default;

void HardwareInformationLinux::start()
{
    TV_LOG(LOG_INFO, L"Récupération des informations materielles Linux");
    collectOperatingSystem();
    if (!collectHardware()) {
        TV_LOG(LOG_ERROR, L"Impossible de récupérrer les infos materielles");
    }
    if (!collectSoftware()) {
        TV_LOG(LOG_ERROR, L"Impossible de récupérrer les infos software");
    }
    if (!collectDisplay()) {
        TV_LOG(LOG_ERROR, L"Impossible de récupérrer les infos d'affichage");
    }
    collectDiskSpace();
    collectLanguage();
    if (!collectNetwork()) {
        TV_LOG(LOG_ERROR, L"Impossible de récupérrer les infos réseau");
    }
}

void HardwareInformationLinux::collectOperatingSystem()
{
    m_parent->setOsName(StringHelper::toUtf8Str(property(L"OS_NAME")));
}

bool HardwareInformationLinux::collectHardware()
{
    // A missing fact only clears this flag; every later fact is still read and set.
    bool complete = true;
    // readFields keeps the first occurrence of each name, so these values come from the first
    // processor's block.
    const std::map<std::string, std::string> cpu = readFields("proc/cpuinfo", ':');
    const auto name = cpu.find("model name");
    if (name != cpu.end() && !name->second.empty()) {
        m_parent->setCPUfreestring(name->second);
    } else {
        complete = false;
    }

    // The rated speed where the kernel knows it, else the first processor's present one.
    const std::string maximum = readLine(file("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    const auto present = cpu.find("cpu MHz");
    // Both sources end up in MHz: cpuinfo_max_freq "3600000" is read as kHz, giving 3.6e9 Hz and
    // then 3600 after dividing by 1e6; "cpu MHz" "2400.000" gives 2400.
    if (!maximum.empty()) {
        m_parent->setCPUfreq(parseFreqSymbols(maximum + " KHz") / 1000000.0f);
    } else if (present != cpu.end()) {
        m_parent->setCPUfreq(parseFreqSymbols(present->second + " MHz") / 1000000.0f);
    } else {
        complete = false;
    }

    bool cacheFound = false;
    // Takes the first sorted cache index at level 2 that is not instruction-only, so a data or
    // unified cache; its size is clamped into the 32-bit fact.
    for (const fs::path& index : sortedEntries(file("sys/devices/system/cpu/cpu0/cache"))) {
        const std::string type = readLine(index / "type");
        if (readLine(index / "level") == "2" && type != "Instruction") {
            m_parent->setCPUL2cache(clampToInt32(cacheSize(readLine(index / "size"))));
            cacheFound = true;
            break;
        }
    }
    complete = complete && cacheFound;

    int32_t processors = 0;
    // /proc/cpuinfo has one "processor : n" line per logical processor; the exact-key test counts
    // only those, not other keys that begin with the same word.
    std::ifstream cpuinfo(file("proc/cpuinfo").string());
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (boost::algorithm::starts_with(line, "processor") &&
            boost::algorithm::trim_copy(line.substr(0, line.find(':'))) == "processor") {
            ++processors;
        }
    }
    if (processors > 0) {
        m_parent->setCPUcoreNb(processors);
    } else {
        complete = false;
    }

    const std::map<std::string, std::string> memory = readFields("proc/meminfo", ':');
    const auto total = memory.find("MemTotal");
    if (total != memory.end()) {
        // "16318480 kB" gives 16318480 × 1024 = 16710123520 bytes; the max with 0 keeps a negative
        // parse from wrapping when cast to unsigned.
        m_parent->setMainMemory(static_cast<uint64_t>(std::max<int64_t>(0, parseSizeSymbols(total->second))));
    } else {
        complete = false;
    }
    return complete;
}

bool HardwareInformationLinux::collectSoftware()
{
    std::map<std::string, std::string> release = readFields("etc/os-release", '=');
    if (release.empty()) {
        release = readFields("usr/lib/os-release", '=');
    }
    // operator[] inserts an empty value when PRETTY_NAME is absent, so text then starts empty.
    std::string text = unquote(release["PRETTY_NAME"]);
    struct utsname system;
    if (::uname(&system) == 0) {
        const std::string kernel = std::string(system.sysname) + " " + system.release;
        // PRETTY_NAME "Name" with uname "Linux" and release R gives "Name (Linux R)"; with one
        // part missing the other stands alone, and false comes only when both are missing.
        text = text.empty() ? kernel : text + " (" + kernel + ")";
    }
    if (text.empty()) {
        return false;
    }
    m_parent->setOsSubVersion(text);
    return true;
}

bool HardwareInformationLinux::collectDisplay()
{
    fs::path chosen;
    for (const fs::path& device : sortedEntries(file("sys/bus/pci/devices"))) {
        // PCI class codes beginning 0x03 are display controllers; every other device is passed
        // over.
        if (!boost::algorithm::starts_with(readLine(device / "class"), "0x03")) {
            continue;
        }
        // The card the firmware started on, when several are present.
        if (chosen.empty() || readLine(device / "boot_vga") == "1") {
            chosen = device;
        }
        // A boot card ends the search; without one, the first display device in sorted order stays
        // chosen.
        if (readLine(device / "boot_vga") == "1") {
            break;
        }
    }
    if (chosen.empty()) {
        return false;
    }
    const std::string vendor = withoutHexPrefix(readLine(chosen / "vendor"));
    const std::string device = withoutHexPrefix(readLine(chosen / "device"));
    // These setters run even when the ids are empty; the return value only reports whether both
    // were read.
    m_parent->setGPUmodel(device);
    m_parent->setGPUrevision(
        static_cast<int32_t>(CheckSumToolkit::hexaStringToLong(withoutHexPrefix(readLine(chosen / "revision")))));
    m_parent->setGPUconstr(vendor);
    const std::string memory = readLine(chosen / "mem_info_vram_total");
    if (!memory.empty()) {
        // Clamped into the 32-bit fact, so 8589934592 becomes 2147483647; the fact is left
        // unchanged when the file is absent.
        m_parent->setGPUmemorySize(clampToInt32(leadingInteger(memory)));
    }
    m_parent->setGPUfullstring(pciName(vendor, device));
    return !vendor.empty() && !device.empty();
}

void HardwareInformationLinux::collectDiskSpace()
{
    // A file-system error ends the collection.
    m_parent->setMainDiskSize(fs::space(FilesystemUtility::getWorkingDirectory()).capacity);
}

void HardwareInformationLinux::collectLanguage()
{
    std::wstring name;
    if (!i18n::systemLocaleName(name)) {
        TV_LOG(LOG_ERROR, L"Impossible de recuperer la langue du client");
        return;
    }
    // Only a five-character name such as fr_FR is accepted; its first two characters, fr, become
    // the language.
    if (name.size() != 5) {
        TV_LOG(LOG_ERROR, L"Valeur de langue (%s) erronee", name.c_str());
        return;
    }
    m_parent->setCurrentLanguage(StringHelper::toUtf8Str(name.substr(0, 2)));
}

bool HardwareInformationLinux::collectNetwork()
{
    std::string chosen;
    bool chosenIsDevice = false;
    for (const fs::path& interface : sortedEntries(file("sys/class/net"))) {
        const std::string address = readLine(interface / "address");
        // The loopback interface and interfaces with no address or an all-zero one are never
        // chosen.
        if (interface.filename() == "lo" || address.empty() || address == "00:00:00:00:00:00") {
            continue;
        }
        // Hardware before virtual interfaces (bridges, tunnels, queues).
        const bool isDevice = fs::exists(interface / "device");
        // The first usable interface in sorted order is kept unless a later one has a device link
        // and the kept one has none; once a hardware interface is kept, no other replaces it.
        if (chosen.empty() || (isDevice && !chosenIsDevice)) {
            chosen = address;
            chosenIsDevice = isDevice;
        }
    }
    if (chosen.empty()) {
        return false;
    }
    m_parent->setMacAdress(parseCleanMac(chosen));
    return true;
}

fs::path HardwareInformationLinux::file(const std::string& relative) const
{
    // relative carries no leading slash, so it lands below m_root; a root of "/" gives the real
    // system files.
    return m_root / relative;
}

std::map<std::string, std::string> HardwareInformationLinux::readFields(const std::string& relative,
                                                                        char separator) const
{
    std::map<std::string, std::string> fields;
    std::ifstream in(file(relative).string());
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first separator only, so a value may itself contain it; lines without a
        // separator and lines with an empty name are skipped.
        const std::string::size_type at = line.find(separator);
        if (at == std::string::npos) {
            continue;
        }
        const std::string name = boost::algorithm::trim_copy(line.substr(0, at));
        if (!name.empty() && fields.find(name) == fields.end()) {
            fields[name] = boost::algorithm::trim_copy(line.substr(at + 1));
        }
    }
    return fields;
}

std::string HardwareInformationLinux::readLine(const fs::path& path) const
{
    // Only the first line is read and trimmed; a missing or unreadable file gives an empty string,
    // which callers treat as not found.
    std::ifstream in(path.string());
    std::string line;
    std::getline(in, line);
    return boost::algorithm::trim_copy(line);
}

std::string HardwareInformationLinux::pciName(const std::string& vendor, const std::string& device) const
{
    // Only the first file that opens is searched; the second location is read just when the first
    // cannot be opened.
    for (const char* candidate : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
        std::ifstream in(file(candidate).string());
        if (!in) {
            continue;
        }
        std::string vendorName;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            // Vendor lines start at column 0 as "id  name", device lines with one tab, and
            // subsystem lines with two tabs, which the device test skips.
            if (line[0] != '\t') {
                if (!vendorName.empty() || boost::algorithm::starts_with(line, "C ")) {
                    break; // past the vendor's devices, or into the class list
                }
                if (boost::algorithm::starts_with(line, vendor + "  ")) {
                    vendorName = line.substr(vendor.size() + 2);
                }
            } else if (!vendorName.empty() && line.size() > 1 && line[1] != '\t' &&
                       boost::algorithm::starts_with(line.substr(1), device + "  ")) {
                // With vendor "abcd" and device "ef01", the lines "abcd  Maker" and "\tef01
                // Board" give "Maker Board"; the +3 skips the tab and the two blanks after the id.
                // Ids are matched case-sensitively.
                return vendorName + " " + line.substr(device.size() + 3);
            }
        }
        // Reached when the device is not listed: the vendor name alone, or empty when the vendor
        // is not listed either.
        return vendorName;
    }
    return std::string();
}

} // namespace Tirovander
