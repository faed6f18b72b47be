// One component update end to end (download with CRC check, unzip, manifest install, version
// advance) of a large patch archive served by nginx on loopback, beside the curl and unzip
// programs doing the download and the unpacking of the same archive (one shell running both),
// each a process of its own, interleaved.
// Usage: bench_update_component [archive size in MB, default 500] [runs, default 3]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <curl/curl.h>
#include <zlib.h>

#include "BenchSupport.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "update/Component.h"
#include "update/ComponentPatchDefinition.h"
#include "update/UpdateEventListener.h"

using namespace benchsupport;

namespace {

// Incompressible bytes, so that the archive (stored) is as large as its content.
uint32_t makeFile(const fs::path& file, std::size_t megabytes)
{
    std::ofstream out(file.string(), std::ios::binary);
    std::vector<char> block(1 << 20);
    // A fixed seed makes every run write the same bytes, so the archive and its CRC can be
    // repeated.
    uint32_t state = 12345;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t m = 0; m < megabytes; ++m) {
        for (char& c : block) {
            // Linear congruential step, taken modulo 2^32 by unsigned wrap-around; only the top
            // byte is kept, because the low bits of such a generator repeat with short periods.
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        // The CRC is folded over the same blocks that are written, so it is the CRC of the whole
        // data.bin of megabytes MiB; with megabytes 0 it stays the empty CRC.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<uint32_t>(crc);
}

// CRC-32 of a whole file read in 1 MiB blocks; this is the archive CRC passed to the update side.
uint32_t fileCrc(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::vector<char> block(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read comes up short and ends the loop, but gcount still gives the bytes it got:
        // a 2.5 MiB file is folded as 1, 1 and 0.5 MiB. For an exact multiple, the final read gets
        // 0 bytes, and folding 0 bytes leaves the CRC unchanged.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(in.gcount()));
    }
    return static_cast<uint32_t>(crc);
}

// Records only the end of a component update, so the main thread can block until it happens; every
// other event is ignored.
class EndListener : public Tirovander::UpdateEventListener
{
public:
    void onComponentUpdateStarted(Tirovander::Component*) override {}
    // The state and the flag are set under the mutex before notify_all, so a waiter cannot miss
    // the end.
    void onComponentUpdateFinished(Tirovander::Component*, Tirovander::ComponentState state) override
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_state = state;
        m_done = true;
        m_condition.notify_all();
    }
    void onComponentUpdateProgression(Tirovander::Component*) override {}
    void onComponentUpdateError(Tirovander::Component*, boost::shared_ptr<Tirovander::AbstractUpdateError>) override {}
    void onComponentUpdateFreezed(Tirovander::Component*, long) override {}
    void onTirovanderUpdated() override {}
    void onTirovanderUpdateProgression(float) override {}
    void onTirovanderUpdateError(boost::shared_ptr<Tirovander::AbstractUpdateError>) override {}

    Tirovander::ComponentState wait()
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        // The loop absorbs spurious wake-ups, and it returns at once if the update finished before
        // wait was called.
        while (!m_done)
            m_condition.wait(lock);
        return m_state;
    }

private:
    boost::mutex m_mutex;
    boost::condition_variable m_condition;
    bool m_done = false;
    Tirovander::ComponentState m_state = Tirovander::COMPONENT_UPDATE_FAILED;
};

// "update <url> <archive crc> <archive size> <content size> <installation folder>": the whole
// update of component "base" from 1.0 to 1.1 in that folder; 0 when it ended updated.
int sideMain(const std::vector<std::string>& args)
{
    // Any other count or verb is a usage error, returned as 2, which keeps it apart from a failed
    // update, returned as 1.
    if (args.size() != 6 || args[0] != "update")
        return 2;
    // The update works relative to the current folder, so the installation folder is entered
    // first.
    if (::chdir(args[5].c_str()) != 0)
        return 1;
    curl_global_init(CURL_GLOBAL_ALL);
    // The temporary folder is relative to the installation folder just entered; main creates
    // .tirovander there before each run.
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_TEMP_DIR",
                                                                                            L"./.tirovander/");
    Tirovander::PatchArchive archive;
    // The CRC arrives as the decimal text of a uint32_t from std::to_string, so strtoul reads it
    // back exactly.
    archive.setCrc(std::strtoul(args[2].c_str(), nullptr, 10));
    archive.setCompressedSize(std::atoll(args[3].c_str()));
    archive.setUncompressedSize(std::atoll(args[4].c_str()));
    // Two entries: data.bin and manifest.xml, as zipped by makePatch.
    archive.setEntriesCount(2);
    // The URL is widened byte by byte, which holds for the plain ASCII loopback URL.
    archive.addUrl(std::wstring(args[1].begin(), args[1].end()));
    auto patch = boost::make_shared<Tirovander::ComponentPatchDefinition>(L"base", Tirovander::Version(L"1.0"),
                                                                         Tirovander::Version(L"1.1"));
    patch->addArchive(archive);
    Tirovander::Component component(L"base", Tirovander::Version(L"1.0"));
    component.registerAvailablePatch(patch);
    EndListener listener;
    component.getUpdateProcess().addListener(&listener);
    component.getUpdateProcess().start(Tirovander::ComponentUpdateCallback());
    // Blocks until onComponentUpdateFinished; only COMPONENT_UPDATED counts as success.
    const bool ok = listener.wait() == Tirovander::COMPONENT_UPDATED;
    component.getUpdateProcess().join(5000);
    component.getUpdateProcess().removeListener(&listener);
    // Success also requires the component to report version 1.1 afterwards.
    return ok && component.getCurrentVersion() == Tirovander::Version(L"1.1") ? 0 : 1;
}

// A stored patch archive of one incompressible file of that size and its "add" manifest.
struct PatchFile
{
    fs::path path;
    // crc and size describe the zip itself, as fileCrc and file_size give them; megabytes is the
    // size of data.bin inside it.
    uint32_t crc;
    uintmax_t size;
    std::size_t megabytes;
};

// Writes data.bin and a manifest that adds it as game/data.bin with its CRC, zips both stored (-0)
// and without extra attributes (-X) into www, then deletes the content folder.
PatchFile makePatch(const fs::path& dir, const std::string& name, std::size_t megabytes)
{
    const fs::path content = dir / ("content-" + name);
    fs::create_directories(content);
    const uint32_t dataCrc = makeFile(content / "data.bin", megabytes);
    {
        char crcText[16];
        // %X gives uppercase hex without leading zeros, so 0x0A1B2C3D is written as A1B2C3D; 16
        // bytes easily hold at most eight digits and the terminator.
        std::snprintf(crcText, sizeof crcText, "%X", dataCrc);
        std::ofstream manifest((content / "manifest.xml").string());
        manifest << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<modifications>\n"
                 << "  <file action=\"add\" nameFrom=\"data.bin\" nameTo=\"game/data.bin\" crc=\"" << crcText
                 << "\" />\n</modifications>\n";
    }
    const fs::path archive = dir / "www" / name;
    // zip runs inside the content folder, so the archive holds the bare names data.bin and
    // manifest.xml.
    program({"zip", "-q", "-0", "-X", archive.string(), "data.bin", "manifest.xml"}, content);
    removeAll(content);
    return PatchFile{archive, fileCrc(archive), fs::file_size(archive), megabytes};
}

// The content size is megabytes shifted left by 20, so 500 becomes 524288000 bytes.
std::vector<std::string> updateSide(const PatchFile& patch, const std::string& url, const fs::path& install)
{
    return self({"update", url, std::to_string(patch.crc), std::to_string(patch.size),
                 std::to_string(static_cast<unsigned long long>(patch.megabytes) << 20), install.string()});
}

bool installed(const fs::path& install, std::size_t megabytes)
{
    boost::system::error_code ec;
    // The file must exist with exactly megabytes MiB; the check on ec rejects a missing file even
    // if the size returned on error happened to match.
    return fs::file_size(install / "game" / "data.bin", ec) == (static_cast<uintmax_t>(megabytes) << 20) && !ec;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (isSide(argc, argv, args))
        return sideMain(args);

    const std::size_t megabytes = static_cast<std::size_t>(argument(argc, argv, 1, 500));
    const int runs = static_cast<int>(argument(argc, argv, 2, 3));
    // A tenth of the large size but at least 1 MB, so 500 gives 50 and 5 gives 1; its run gives a
    // peak to compare against the large run.
    const std::size_t smallMegabytes = std::max<std::size_t>(1, megabytes / 10);

    const fs::path dir = scratch("tv-bench-update");
    fs::create_directories(dir / "www");
    std::printf("Preparing %zu MB and %zu MB patch archives in %s\n", megabytes, smallMegabytes, dir.string().c_str());
    const PatchFile large = makePatch(dir, "patch.zip", megabytes);
    const PatchFile small = makePatch(dir, "small.zip", smallMegabytes);

    const std::unique_ptr<NginxServer> nginx = fileServer(dir / "www");
    // Without a server nothing can be downloaded, so the scratch folder is removed and the bench
    // ends with 1.
    if (!nginx) {
        removeAll(dir);
        return 1;
    }
    const std::string url = nginx->url("/patch.zip");
    const fs::path reference = dir / "reference";
    const fs::path install = dir / "install";
    // Every update run needs an empty installation folder holding the relative temporary folder
    // the update side configures.
    auto freshInstall = [&] {
        freshFolder(install);
        fs::create_directories(install / ".tirovander");
    };

    std::printf("\nComponent update of a %zu MB archive over loopback, %d interleaved runs\n", megabytes, runs);
    // In the reference, unzip runs only if curl succeeded, both inside one shell, and each run
    // starts with an empty reference folder.
    const std::vector<Figures> figures = compare(
        {side("curl + unzip programs (one shell)",
              {"/bin/sh", "-c",
               "curl -s -f -o '" + (reference / "patch.zip").string() + "' '" + url + "' && unzip -q -o '"
                   + (reference / "patch.zip").string() + "' -d '" + (reference / "out").string() + "'"},
              [&] {
                  freshFolder(reference);
                  fs::create_directories(reference / "out");
              }),
         side("ComponentUpdateProcess (download..install)", updateSide(large, url, install), freshInstall)},
        runs);
    print(figures, static_cast<double>(megabytes));
    const bool largeInstalled = installed(install, megabytes);

    freshInstall();
    // One extra run of the small archive, outside the comparison, supplies the peak used for the
    // flatness check.
    const Run smallRun = program(updateSide(small, nginx->url("/small.zip"), install), fs::path(), true);
    const bool smallInstalled = smallRun.status == 0 && installed(install, smallMegabytes);
    std::printf("  ComponentUpdateProcess, %zu MB archive: %.3f s, peak %.1f MB%s\n", smallMegabytes, smallRun.seconds,
                smallRun.peakKiB / 1024.0, smallInstalled ? "" : "  (FAILED)");

    // figures follow the order given to compare: [1] is the update process and [0] the reference,
    // so 0.5 means half the reference time.
    const double ratio = figures[1].median / figures[0].median;
    const long peak = std::max(figures[1].peakKiB, smallRun.peakKiB);
    // Flat means the large run peaks less than 4096 KiB above the small run; the peaks are in KiB,
    // so 32 * 1024 stands for 32 MB.
    const bool flat = figures[1].peakKiB < smallRun.peakKiB + 4096;
    std::printf("goal time <= 0.6x curl + unzip: %.2fx (%s); peak < 32 MB and flat: %.1f MB (%s)\n", ratio,
                verdict(ratio <= 0.6), peak / 1024.0, verdict(peak < 32 * 1024 && flat));
    removeAll(dir);
    // The exit status reflects correctness only: any failed run or missing install gives 1,
    // whatever the timing verdicts.
    return figures[0].failures == 0 && figures[1].failures == 0 && largeInstalled && smallInstalled ? 0 : 1;
}
