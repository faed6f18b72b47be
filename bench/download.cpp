// Download speed and memory of NetDownloader against the curl program, both fetching the same
// file from nginx on loopback. Usage: bench_download [size in MB, default 1024] [runs, default 3]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <curl/curl.h>

#include "io/ByteBuffer.h"
#include "net/NetDownloader.h"

namespace fs = boost::filesystem;

namespace {

struct Measure
{
    double seconds;
    long peakKb;
    bool ok;
};

unsigned short freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool portAnswers(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

pid_t spawn(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Runs work in a child process: wall time and the child's own peak resident memory.
Measure measureChild(const std::function<bool()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    rusage usage;
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Measure{seconds, usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

Measure measureCommand(const std::vector<std::string>& argv)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv);
    int status = 0;
    rusage usage;
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Measure{seconds, usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

Measure best(const std::vector<Measure>& runs)
{
    Measure result = runs.front();
    for (const Measure& m : runs) {
        result.seconds = std::min(result.seconds, m.seconds);
        result.peakKb = std::max(result.peakKb, m.peakKb);
        result.ok = result.ok && m.ok;
    }
    return result;
}

void makeFile(const fs::path& file, std::size_t megabytes)
{
    std::ofstream out(file.string(), std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned value = 12345;
    for (std::size_t i = 0; i < megabytes; ++i) {
        for (char& c : block) {
            value = value * 1103515245u + 12345u;
            c = static_cast<char>(value >> 16);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

bool sameFiles(const fs::path& a, const fs::path& b)
{
    std::ifstream fa(a.string(), std::ios::binary), fb(b.string(), std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) {
            return false;
        }
    }
    return !fa && !fb;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::size_t memoryMegabytes = 100;

    const fs::path dir = fs::temp_directory_path() / fs::unique_path("tv-bench-download-%%%%-%%%%");
    fs::create_directories(dir / "www");
    fs::create_directories(dir / "tmp");
    std::printf("Preparing %zu MB and %zu MB files in %s\n", megabytes, memoryMegabytes, dir.string().c_str());
    makeFile(dir / "www" / "large.bin", megabytes);
    makeFile(dir / "www" / "small.bin", 64);
    makeFile(dir / "www" / "memory.bin", memoryMegabytes);

    const unsigned short port = freePort();
    {
        std::ofstream conf((dir / "nginx.conf").string());
        conf << "daemon off; master_process off; pid " << (dir / "nginx.pid").string() << ";\n"
             << "error_log " << (dir / "error.log").string() << ";\n"
             << "events { worker_connections 64; }\n"
             << "http { access_log off; sendfile on; client_body_temp_path " << (dir / "tmp").string() << ";\n"
             << "  proxy_temp_path " << (dir / "tmp").string() << "; fastcgi_temp_path " << (dir / "tmp").string()
             << "; uwsgi_temp_path " << (dir / "tmp").string() << "; scgi_temp_path " << (dir / "tmp").string() << ";\n"
             << "  server { listen 127.0.0.1:" << port << "; root " << (dir / "www").string() << "; } }\n";
    }
    const pid_t nginx = spawn({"nginx", "-e", (dir / "error.log").string(), "-p", dir.string(), "-c",
                               (dir / "nginx.conf").string()});
    for (int i = 0; i < 200 && !portAnswers(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    curl_global_init(CURL_GLOBAL_ALL);

    auto ours = [&](const std::string& name, const fs::path& out) {
        return measureChild([&] {
            NetDownloader downloader;
            const std::wstring url(base.begin(), base.end());
            const std::wstring path(name.begin(), name.end());
            return downloader.download(url + path, out, 0).state == NETDL_OK;
        });
    };

    std::vector<Measure> curlRuns, ourRuns, smallRuns;
    for (int i = 0; i < runs; ++i) {
        curlRuns.push_back(measureCommand({"curl", "-s", "-f", "-o", (dir / "curl.bin").string(), base + "/large.bin"}));
        ourRuns.push_back(ours("/large.bin", dir / "ours.bin"));
        smallRuns.push_back(ours("/small.bin", dir / "ours-small.bin"));
    }
    const bool identical = sameFiles(dir / "curl.bin", dir / "ours.bin") && sameFiles(dir / "www" / "large.bin", dir / "ours.bin");
    const Measure c = best(curlRuns), o = best(ourRuns), s = best(smallRuns);

    std::printf("\nFile download of %zu MB over loopback (best of %d runs)\n", megabytes, runs);
    std::printf("%-28s %10s %12s %14s\n", "", "seconds", "MB/s", "peak RSS (KB)");
    std::printf("%-28s %10.3f %12.1f %14ld%s\n", "curl program", c.seconds, megabytes / c.seconds, c.peakKb, c.ok ? "" : "  FAILED");
    std::printf("%-28s %10.3f %12.1f %14ld%s\n", "NetDownloader", o.seconds, megabytes / o.seconds, o.peakKb, o.ok ? "" : "  FAILED");
    std::printf("%-28s %10.3f %12.1f %14ld%s\n", "NetDownloader, 64 MB file", s.seconds, 64 / s.seconds, s.peakKb, s.ok ? "" : "  FAILED");
    std::printf("NetDownloader / curl time: %.2f (goal <= 1.10); identical output: %s\n", o.seconds / c.seconds,
                identical ? "yes" : "NO");

    const std::wstring memoryUrl = std::wstring(base.begin(), base.end()) + L"/memory.bin";
    const Measure baseline = measureChild([] { return true; });
    const Measure asString = measureChild([&] {
        NetDownloader downloader;
        std::string target;
        return downloader.download(memoryUrl, target, 0).state == NETDL_OK && target.size() == memoryMegabytes << 20;
    });
    const Measure asArray = measureChild([&] {
        NetDownloader downloader;
        boost::shared_array<unsigned char> target;
        unsigned long size = 0;
        return downloader.download(memoryUrl, target, size, 0).state == NETDL_OK && size == memoryMegabytes << 20;
    });
    const Measure asBuffer = measureChild([&] {
        NetDownloader downloader;
        io::ByteBuffer target = io::ByteBuffer::getDefaultGrowingByteBuffer(16);
        return downloader.download(memoryUrl, target, 0).state == NETDL_OK && target.position() == memoryMegabytes << 20;
    });
    const Measure curlMemory = measureCommand({"curl", "-s", "-f", "-o", "/dev/null", base + "/memory.bin"});
    std::printf("\nMemory download of %zu MB: peak RSS in KB (process baseline %ld KB)\n", memoryMegabytes, baseline.peakKb);
    std::printf("%-28s %10s %14s\n", "", "seconds", "peak RSS (KB)");
    std::printf("%-28s %10.3f %14ld\n", "curl program to /dev/null", curlMemory.seconds, curlMemory.peakKb);
    std::printf("%-28s %10.3f %14ld%s\n", "std::string", asString.seconds, asString.peakKb, asString.ok ? "" : "  FAILED");
    std::printf("%-28s %10.3f %14ld%s\n", "byte array", asArray.seconds, asArray.peakKb, asArray.ok ? "" : "  FAILED");
    std::printf("%-28s %10.3f %14ld%s\n", "growing io::ByteBuffer", asBuffer.seconds, asBuffer.peakKb, asBuffer.ok ? "" : "  FAILED");

    ::kill(nginx, SIGTERM);
    ::waitpid(nginx, nullptr, 0);
    boost::system::error_code ignored;
    fs::remove_all(dir, ignored);
    return c.ok && o.ok && identical ? 0 : 1;
}
