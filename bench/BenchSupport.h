#pragma once

// Shared by the benchmarks. Every measured run is a process of its own started with exec, ours
// as much as the reference tool's: our side is the bench program started again with "--side"
// and a role, so that both pay process start and library loading. The sides of a comparison
// run interleaved (the order turns every round), each after its preparation (fresh outputs,
// untimed), and the figures are medians of wall time with the largest peak memory seen.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "support/NginxServer.h"

namespace benchsupport {

namespace fs = boost::filesystem;

struct Run
{
    double seconds;
    long peakKiB;
    int status;
};

// One program run: wall time, exit status and the peak resident memory of it and of the
// children it waited for (wait4). Started in `directory` when one is given; its standard
// output goes to /dev/null when quiet.
inline Run program(const std::vector<std::string>& argv, const fs::path& directory = fs::path(), bool quiet = false)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        if (quiet && std::freopen("/dev/null", "w", stdout) == nullptr)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    ::wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return Run{std::chrono::duration<double>(end - start).count(), usage.ru_maxrss,
               WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A shell command line, for reference pipelines ("curl ... && unzip ...").
inline Run shell(const std::string& line, const fs::path& directory = fs::path())
{
    return program({"/bin/sh", "-c", line}, directory);
}

// This bench program, as our side of a comparison: argv for `exec`, ending up in sideMain.
inline std::vector<std::string> self(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(), "--side"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A program built beside this bench (bench/reference/*.c).
inline std::string sibling(const std::string& name)
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// In main: when started as a side, the role and its arguments (without "--side").
inline bool isSide(int argc, char** argv, std::vector<std::string>& args)
{
    if (argc < 3 || std::strcmp(argv[1], "--side") != 0)
        return false;
    args.assign(argv + 2, argv + argc);
    return true;
}

struct Side
{
    std::string name;
    std::function<Run()> run;
    // Untimed, before every run: removes what the previous run wrote.
    std::function<void()> prepare;
    // The data a run handles, when it is not the comparison's (0).
    double megabytes;
};

inline Side side(const std::string& name, const std::vector<std::string>& argv,
                 const std::function<void()>& prepare = std::function<void()>(), double megabytes = 0.0)
{
    return Side{name, [argv] { return program(argv, fs::path(), true); }, prepare, megabytes};
}

struct Figures
{
    std::string name;
    double median;
    long peakKiB;
    int failures;
    double megabytes;
};

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Every side `runs` times, interleaved: round r starts with side r modulo the count.
inline std::vector<Figures> compare(const std::vector<Side>& sides, int runs)
{
    std::vector<std::vector<double>> seconds(sides.size());
    std::vector<Figures> figures;
    for (const Side& s : sides)
        figures.push_back(Figures{s.name, 0.0, 0, 0, s.megabytes});
    for (int round = 0; round < std::max(runs, 1); ++round) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t i = (k + static_cast<size_t>(round)) % sides.size();
            if (sides[i].prepare)
                sides[i].prepare();
            const Run run = sides[i].run();
            seconds[i].push_back(run.seconds);
            figures[i].peakKiB = std::max(figures[i].peakKiB, run.peakKiB);
            figures[i].failures += run.status == 0 ? 0 : 1;
        }
    }
    for (size_t i = 0; i < sides.size(); ++i)
        figures[i].median = median(seconds[i]);
    return figures;
}

// One line per side: median, throughput (when megabytes > 0), peak, and the time ratio to the
// reference side (the first one).
inline void print(const std::vector<Figures>& figures, double comparisonMegabytes)
{
    std::printf("  %-44s %9s %10s %10s %9s\n", "", "median s", "MB/s", "peak MB", "ratio");
    for (const Figures& f : figures) {
        // No ratio for a side that handles other data than the reference.
        char ratio[32] = "-";
        if (figures.front().median > 0.0 && f.megabytes <= 0.0)
            std::snprintf(ratio, sizeof ratio, "%.2f", f.median / figures.front().median);
        char rate[32] = "-";
        const double megabytes = f.megabytes > 0.0 ? f.megabytes : comparisonMegabytes;
        if (megabytes > 0.0 && f.median > 0.0)
            std::snprintf(rate, sizeof rate, "%.1f", megabytes / f.median);
        std::printf("  %-44s %9.3f %10s %10.1f %9s%s\n", f.name.c_str(), f.median, rate, f.peakKiB / 1024.0, ratio,
                    f.failures == 0 ? "" : "  (FAILED)");
    }
    std::fflush(stdout);
}

// "met" or "NOT MET", for the goal lines.
inline const char* verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

inline fs::path scratch(const char* name)
{
    const char* base = std::getenv("TV_BENCH_DIR");
    fs::path dir = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
                   fs::unique_path(std::string(name) + "-%%%%-%%%%");
    fs::create_directories(dir);
    return dir;
}

// Removes a file or folder tree, ignoring its absence.
inline void removeAll(const fs::path& path)
{
    boost::system::error_code ignored;
    fs::remove_all(path, ignored);
}

// An empty folder, whatever was there.
inline void freshFolder(const fs::path& path)
{
    removeAll(path);
    fs::create_directories(path);
}

// Writes size bytes: random blocks with compressible runs, the same for a given seed.
inline void writeData(const fs::path& path, unsigned long long size, unsigned seed)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    std::string block(1 << 20, '\0');
    unsigned state = seed * 2654435761u + 7;
    for (unsigned long long done = 0; done < size;) {
        for (size_t i = 0; i < block.size(); i += 4) {
            state = state * 1103515245u + 12345u;
            const unsigned value = (state >> 8) % 3 == 0 ? 0x20202020u : state;
            std::memcpy(&block[i], &value, 4);
        }
        const size_t count = static_cast<size_t>(std::min<unsigned long long>(block.size(), size - done));
        std::fwrite(block.data(), 1, count, out);
        done += count;
    }
    std::fclose(out);
}

inline bool sameFiles(const fs::path& a, const fs::path& b)
{
    return shell("cmp -s '" + a.string() + "' '" + b.string() + "'").status == 0;
}

// nginx serving `root` on loopback as a plain file server (no access log, sendfile on); null,
// with the reason printed, when it does not start.
inline std::unique_ptr<NginxServer> fileServer(const fs::path& root, bool logged = false)
{
    try {
        return std::unique_ptr<NginxServer>(new NginxServer(root, logged ? "sendfile on;" : "access_log off; sendfile on;"));
    } catch (const std::runtime_error& e) {
        std::printf("%s\n", e.what());
        return nullptr;
    }
}

// A socket listening on 127.0.0.1 at a port of the system's choice, written into port.
inline int listenOnLoopback(unsigned short& port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen");
    port = ntohs(address.sin_port);
    return fd;
}

// A connection to 127.0.0.1:port without Nagle's delay, tried again until timeoutMs.
inline int connectToLoopback(unsigned short port, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return fd;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= end)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Command-line numbers with their defaults.
inline unsigned long long argument(int argc, char** argv, int index, unsigned long long fallback)
{
    return argc > index ? std::strtoull(argv[index], nullptr, 10) : fallback;
}

} // namespace benchsupport
