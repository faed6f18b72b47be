// Update decision over chains of 1, 10 and 100 patch definitions served by nginx on loopback:
// wall time and number of requests of UpdateManager::computeAvailablePatches, next to the curl
// program fetching the same documents (one process, one connection reused).
// Usage: bench_update_decision [runs, default 5] [chain lengths..., default 1 10 100]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <boost/filesystem.hpp>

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

typedef std::chrono::steady_clock Clock;

unsigned short freePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    ::close(s);
    return ntohs(a.sin_port);
}

bool portOpen(unsigned short port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& output = "/dev/null")
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* out = std::freopen(output.c_str(), "w", stdout);
        (void)out;
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

std::size_t countLines(const fs::path& file)
{
    std::ifstream in(file.string());
    std::size_t n = 0;
    std::string line;
    while (std::getline(in, line))
        ++n;
    return n;
}

std::string version(int k)
{
    return "1." + std::to_string(k);
}

// Definitions 1.0 .. 1.(n-1): each leads core one step on, the last brings nothing.
void writeChain(const fs::path& defs, int n)
{
    fs::remove_all(defs);
    fs::create_directories(defs);
    for (int k = 0; k < n; ++k) {
        std::ofstream xml((defs / ("varnu2_" + version(k) + ".xml")).string());
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
            << "<binary os=\"MacOsX\" version=\"2.5.2241\" url=\"http://127.0.0.1:1/l\"/></binaries></updater>"
            << "<game><version>" << version(n - 1) << "</version><components><component name=\"core\" "
            << "optional=\"false\" condition=\"lang=='en'\">";
        if (k + 1 < n)
            xml << "<patch v1=\"" << version(k) << "\" v2=\"" << version(k + 1) << "\"><file crc=\"1234ABCD\" "
                << "size=\"1000\" uncompressedSize=\"5000\" entries=\"3\"><path>http://127.0.0.1:1/core_" << k
                << ".zip</path></file></patch>";
        xml << "</component></components></game></update>\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> lengths;
    for (int i = 2; i < argc; ++i)
        lengths.push_back(std::max(1, std::atoi(argv[i])));
    if (lengths.empty())
        lengths = {1, 10, 100};

    const fs::path dir = fs::temp_directory_path() / fs::unique_path("tv-bench-decision-%%%%-%%%%");
    fs::create_directories(dir / "www" / "defs");
    fs::create_directories(dir / "work");
    const unsigned short port = freePort();
    {
        std::ofstream conf((dir / "nginx.conf").string());
        conf << "daemon off; master_process off; pid " << (dir / "nginx.pid").string() << ";\n"
             << "error_log " << (dir / "error.log").string() << ";\nevents { worker_connections 64; }\n"
             << "http { access_log " << (dir / "access.log").string() << ";\n"
             << "  client_body_temp_path " << dir.string() << "/b; proxy_temp_path " << dir.string() << "/p;\n"
             << "  fastcgi_temp_path " << dir.string() << "/f; uwsgi_temp_path " << dir.string() << "/u;\n"
             << "  scgi_temp_path " << dir.string() << "/s;\n"
             << "  server { listen 127.0.0.1:" << port << "; root " << (dir / "www").string() << "; } }\n";
    }
    const pid_t nginx =
        spawn({"nginx", "-e", (dir / "error.log").string(), "-p", dir.string(), "-c", (dir / "nginx.conf").string()});
    for (int i = 0; i < 100 && !portOpen(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!portOpen(port)) {
        std::cerr << "nginx did not start\n";
        return 1;
    }

    curl_global_init(CURL_GLOBAL_ALL);
    fs::current_path(dir / "work");
    Singleton<Log>::getInstance()->enable();
    Singleton<Options>::getInstance()->setFile(dir / "work" / "options.xml");
    Singleton<Options>::getInstance()->load();
    i18n::init();
    i18n::setLocale(i18n::EN);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/defs";
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    configuration->setProperty(L"UPDATE_URL", StringHelper::fromUtf8Str(base));
    configuration->setProperty(L"GAME_INTERNAL_NAME", std::wstring(L"varnu2"));
    configuration->setProperty(L"TIROVANDER_VERSION", std::wstring(L"2.5.2241"));

    std::printf("%-8s %-10s %12s %12s %12s %12s\n", "chain", "result", "requests", "decision ms", "curl ms",
                "ratio");
    for (int n : lengths) {
        writeChain(dir / "www" / "defs", n);
        double bestDecision = 1e30;
        double bestCurl = 1e30;
        std::size_t requests = 0;
        int result = -1;
        for (int run = 0; run < runs; ++run) {
            std::list<Component> installed{Component(L"core", Version(L"1.0"))};
            ComponentsConfigFileReaderWriter::writeComponentsConfiguration(installed);
            Singleton<UpdateManager>::destroyInstance();
            UpdateManager* manager = Singleton<UpdateManager>::getInstance();
            const std::size_t before = countLines(dir / "access.log");
            const auto start = Clock::now();
            result = manager->computeAvailablePatches();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            bestDecision = std::min(bestDecision, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            requests = countLines(dir / "access.log") - before;

            std::vector<std::string> curl{"curl", "-s", "-f"};
            for (int k = 0; k < n; ++k) {
                curl.push_back("-o");
                curl.push_back("/dev/null");
                curl.push_back(base + "/varnu2_" + version(k) + ".xml");
            }
            const auto curlStart = Clock::now();
            const pid_t pid = spawn(curl);
            int status = 0;
            ::waitpid(pid, &status, 0);
            bestCurl = std::min(bestCurl, std::chrono::duration<double, std::milli>(Clock::now() - curlStart).count());
        }
        std::printf("%-8d %-10s %12zu %12.2f %12.2f %12.2f\n", n, result == LOADING_OK ? "OK" : "FAILED", requests,
                    bestDecision, bestCurl, bestDecision / bestCurl);
    }
    Singleton<UpdateManager>::destroyInstance();

    ::kill(nginx, SIGTERM);
    ::waitpid(nginx, nullptr, 0);
    fs::current_path(fs::temp_directory_path());
    boost::system::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
