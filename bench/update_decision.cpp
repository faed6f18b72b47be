// Update decision over chains of 1, 10 and 100 patch definitions served by nginx on loopback:
// wall time and number of requests of UpdateManager::computeAvailablePatches (this program
// started again for every run), next to the curl program fetching the same documents (one
// process, one connection reused), interleaved.
// Usage: bench_update_decision [runs, default 5] [chain lengths..., default 1 10 100]

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <boost/filesystem.hpp>

#include "BenchSupport.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "system/StringHelper.h"
#include "update/Component.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateManager.h"

namespace fs = boost::filesystem;
using namespace Tirovander;

namespace {

// Version text of step k: 0 gives 1.0, and 12 gives 1.12.
std::string version(int k)
{
    return "1." + std::to_string(k);
}

// Definitions 1.0 .. 1.(n-1): each leads core one step on, the last brings nothing.
void writeChain(const fs::path& defs, int n)
{
    // The old chain is removed first, so a shorter chain written after a longer one leaves no
    // stale documents behind.
    fs::remove_all(defs);
    fs::create_directories(defs);
    for (int k = 0; k < n; ++k) {
        // Names follow varnu2_1.k.xml, matching the GAME_INTERNAL_NAME set in setUp and the URLs
        // curl is given in main.
        std::ofstream xml((defs / ("varnu2_" + version(k) + ".xml")).string());
        // Every document names the same final game version 1.(n-1), and its updater binary version
        // equals the TIROVANDER_VERSION set in setUp.
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
            << "<binary os=\"MacOsX\" version=\"2.5.2241\" url=\"http://127.0.0.1:1/l\"/></binaries></updater>"
            << "<game><version>" << version(n - 1) << "</version><components><component name=\"core\" "
            << "optional=\"false\" condition=\"lang=='en'\">";
        // Only definitions before the last carry a patch: with n 3, 1.0 leads to 1.1, 1.1 leads to
        // 1.2, and 1.2 brings nothing.
        if (k + 1 < n)
            xml << "<patch v1=\"" << version(k) << "\" v2=\"" << version(k + 1) << "\"><file crc=\"1234ABCD\" "
                << "size=\"1000\" uncompressedSize=\"5000\" entries=\"3\"><path>http://127.0.0.1:1/core_" << k
                << ".zip</path></file></patch>";
        xml << "</component></components></game></update>\n";
    }
}

// The process-wide set-up of a decision run in `work`, with definitions under `base`.
void setUp(const fs::path& work, const std::string& base)
{
    // The current folder becomes work, so relative paths used afterwards resolve inside it.
    fs::current_path(work);
    Singleton<Log>::getInstance()->enable();
    Singleton<Options>::getInstance()->setFile(work / "options.xml");
    Singleton<Options>::getInstance()->load();
    i18n::init();
    i18n::setLocale(i18n::EN);
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    configuration->setProperty(L"UPDATE_URL", StringHelper::fromUtf8Str(base));
    configuration->setProperty(L"GAME_INTERNAL_NAME", std::wstring(L"varnu2"));
    configuration->setProperty(L"TIROVANDER_VERSION", std::wstring(L"2.5.2241"));
}

// "decide <definitions url> <work folder>": one update decision; 0 when it loaded.
int sideMain(const std::vector<std::string>& args)
{
    // Any other count or verb returns 2, which keeps it apart from a decision that failed to load,
    // returned as 1.
    if (args.size() != 3 || args[0] != "decide")
        return 2;
    curl_global_init(CURL_GLOBAL_ALL);
    setUp(args[2], args[1]);
    // Any result other than LOADING_OK becomes exit status 1; the manager singleton is destroyed
    // before the process returns.
    const int result = Singleton<UpdateManager>::getInstance()->computeAvailablePatches();
    Singleton<UpdateManager>::destroyInstance();
    return result == LOADING_OK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (benchsupport::isSide(argc, argv, args))
        return sideMain(args);

    // atoi turns non-numeric text into 0, and the max lifts it to 1; each chain length below is
    // clamped the same way.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> lengths;
    for (int i = 2; i < argc; ++i)
        lengths.push_back(std::max(1, std::atoi(argv[i])));
    if (lengths.empty())
        lengths = {1, 10, 100};

    const fs::path dir = benchsupport::scratch("tv-bench-decision");
    fs::create_directories(dir / "www" / "defs");
    fs::create_directories(dir / "work");
    std::unique_ptr<NginxServer> nginx;
    try {
        nginx.reset(new NginxServer(dir / "www"));
    } catch (const std::runtime_error& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    const std::string base = nginx->url("/defs");
    // The bench process sets up in the same work folder as the decide side, so installCore writes
    // its configuration there.
    setUp(dir / "work", base);
    // Every run starts from the same installed component.
    auto installCore = [] {
        std::list<Component> installed{Component(L"core", Version(L"1.0"))};
        ComponentsConfigFileReaderWriter::writeComponentsConfiguration(installed);
    };
    // One command line is reused for every chain; only the documents served under base change
    // between lengths.
    const std::vector<std::string> decide = benchsupport::self({"decide", base, (dir / "work").string()});

    for (int n : lengths) {
        writeChain(dir / "www" / "defs", n);
        installCore();
        // Requests already logged are counted first, so the figure below covers only this
        // decision; n requests are expected, one per definition.
        const std::size_t before = nginx->waitForRequests(0).size();
        const benchsupport::Run once = benchsupport::program(decide, fs::path(), true);
        const std::size_t requests = nginx->waitForRequests(before + static_cast<std::size_t>(n)).size() - before;

        // One curl process fetches all n documents, each written to /dev/null, over the connection
        // it reuses.
        std::vector<std::string> curl{"curl", "-s", "-f"};
        for (int k = 0; k < n; ++k) {
            curl.push_back("-o");
            curl.push_back("/dev/null");
            curl.push_back(base + "/varnu2_" + version(k) + ".xml");
        }
        std::printf("\nChain of %d definitions: decision %s, %zu requests (expected %d), %d interleaved runs\n", n,
                    once.status == 0 ? "OK" : "FAILED", requests, n, runs);
        benchsupport::print(benchsupport::compare({benchsupport::side("curl program, one connection", curl),
                                                   benchsupport::side("UpdateManager::computeAvailablePatches",
                                                                      decide, installCore)},
                                                  runs),
                            0.0);
    }

    nginx.reset();
    // setUp left the current folder inside the scratch folder, so the process leaves it before
    // removing it.
    fs::current_path(fs::temp_directory_path());
    benchsupport::removeAll(dir);
    return 0;
}
