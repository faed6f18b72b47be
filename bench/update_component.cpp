// One component update end to end (download with CRC check, unzip, manifest install, version
// advance) of a large patch archive served by nginx on loopback, beside the curl and unzip
// programs doing the download and the unpacking of the same archive.
// Usage: bench_update_component [archive size in MB, default 500] [runs, default 1]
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
    uint32_t state = 12345;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t m = 0; m < megabytes; ++m) {
        for (char& c : block) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<uint32_t>(crc);
}

uint32_t fileCrc(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::vector<char> block(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(in.gcount()));
    }
    return static_cast<uint32_t>(crc);
}

class EndListener : public Tirovander::UpdateEventListener
{
public:
    void onComponentUpdateStarted(Tirovander::Component*) override {}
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

} // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;

    const fs::path dir = fs::temp_directory_path() / fs::unique_path("tv-bench-update-%%%%-%%%%");
    fs::create_directories(dir / "www");
    fs::create_directories(dir / "content");
    std::printf("Preparing a %zu MB patch archive in %s\n", megabytes, dir.string().c_str());
    const uint32_t dataCrc = makeFile(dir / "content" / "data.bin", megabytes);
    {
        char crcText[16];
        std::snprintf(crcText, sizeof crcText, "%X", dataCrc);
        std::ofstream manifest((dir / "content" / "manifest.xml").string());
        manifest << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<modifications>\n"
                 << "  <file action=\"add\" nameFrom=\"data.bin\" nameTo=\"game/data.bin\" crc=\"" << crcText
                 << "\" />\n</modifications>\n";
    }
    if (program({"zip", "-q", "-0", "-X", (dir / "www" / "patch.zip").string(), "data.bin", "manifest.xml"},
                dir / "content")
            .status != 0) {
        std::printf("zip failed\n");
        return 1;
    }
    fs::remove_all(dir / "content");
    const uint32_t archiveCrc = fileCrc(dir / "www" / "patch.zip");
    const uintmax_t archiveSize = fs::file_size(dir / "www" / "patch.zip");

    const std::unique_ptr<NginxServer> nginx = fileServer(dir / "www");
    if (!nginx) {
        fs::remove_all(dir);
        return 1;
    }
    const std::string url = nginx->url("/patch.zip");
    curl_global_init(CURL_GLOBAL_ALL);

    std::vector<Run> curlRuns, unzipRuns, ourRuns;
    bool installed = true;
    for (int run = 0; run < runs; ++run) {
        boost::system::error_code ignored;
        const fs::path reference = dir / "reference";
        fs::remove_all(reference, ignored);
        fs::create_directories(reference / "out");
        curlRuns.push_back(program({"curl", "-s", "-f", "-o", (reference / "patch.zip").string(), url}));
        unzipRuns.push_back(
            program({"unzip", "-q", "-o", (reference / "patch.zip").string(), "-d", (reference / "out").string()}));
        fs::remove_all(reference, ignored);

        const fs::path install = dir / "install";
        fs::remove_all(install, ignored);
        fs::create_directories(install / ".tirovander");
        ourRuns.push_back(inChild([&] {
            if (::chdir(install.string().c_str()) != 0)
                return 1;
            Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(
                L"TIROVANDER_TEMP_DIR", L"./.tirovander/");
            Tirovander::PatchArchive archive;
            archive.setCrc(archiveCrc);
            archive.setCompressedSize(static_cast<int64_t>(archiveSize));
            archive.setUncompressedSize(static_cast<int64_t>(megabytes) << 20);
            archive.setEntriesCount(2);
            archive.addUrl(std::wstring(url.begin(), url.end()));
            auto patch = boost::make_shared<Tirovander::ComponentPatchDefinition>(
                L"base", Tirovander::Version(L"1.0"), Tirovander::Version(L"1.1"));
            patch->addArchive(archive);
            Tirovander::Component component(L"base", Tirovander::Version(L"1.0"));
            component.registerAvailablePatch(patch);
            EndListener listener;
            component.getUpdateProcess().addListener(&listener);
            component.getUpdateProcess().start(Tirovander::ComponentUpdateCallback());
            const bool ok = listener.wait() == Tirovander::COMPONENT_UPDATED;
            component.getUpdateProcess().join(5000);
            return ok && component.getCurrentVersion() == Tirovander::Version(L"1.1") ? 0 : 1;
        }));
        installed = installed && fs::exists(install / "game" / "data.bin")
                    && fs::file_size(install / "game" / "data.bin") == (static_cast<uintmax_t>(megabytes) << 20);
        fs::remove_all(install, ignored);
    }

    const Run c = best(curlRuns), u = best(unzipRuns), o = best(ourRuns);
    std::printf("\nComponent update of a %zu MB archive over loopback (best of %d runs)\n", megabytes, runs);
    std::printf("%-44s %10s %14s\n", "", "seconds", "peak RSS (KB)");
    std::printf("%-44s %10.3f %14ld%s\n", "curl program (download)", c.seconds, c.peakKiB, c.status == 0 ? "" : "  FAILED");
    std::printf("%-44s %10.3f %14ld%s\n", "unzip program (unpack)", u.seconds, u.peakKiB, u.status == 0 ? "" : "  FAILED");
    std::printf("%-44s %10.3f\n", "curl + unzip", c.seconds + u.seconds);
    std::printf("%-44s %10.3f %14ld%s\n", "ComponentUpdateProcess (download..install)", o.seconds, o.peakKiB,
                o.status == 0 && installed ? "" : "  FAILED");
    std::printf("update / (curl + unzip) time: %.2f; peak memory goal < 65536 KB: %s\n",
                o.seconds / (c.seconds + u.seconds), o.peakKiB < 65536 ? "met" : "NOT MET");

    boost::system::error_code ignored;
    fs::remove_all(dir, ignored);
    return c.status == 0 && u.status == 0 && o.status == 0 && installed ? 0 : 1;
}
