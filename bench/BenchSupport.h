#pragma once

// Shared by the benchmarks: scratch folder, timed child processes with their peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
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

// Runs the function in a child process: wall time, exit status and the child's own peak.
inline Run inChild(const std::function<int()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    struct rusage usage;
    ::wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return Run{std::chrono::duration<double>(end - start).count(), usage.ru_maxrss,
               WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A shell command line in a child process.
inline Run command(const std::string& line)
{
    return inChild([line] {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

// A program without a shell (searched on PATH), started in `directory` when one is given.
inline Run program(const std::vector<std::string>& argv, const fs::path& directory = fs::path())
{
    return inChild([&argv, &directory] {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            return 126;
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        return 127;
    });
}

// The shortest time, the largest peak and the first failure of several runs.
inline Run best(const std::vector<Run>& runs)
{
    Run result = runs.front();
    for (const Run& next : runs) {
        result.seconds = std::min(result.seconds, next.seconds);
        result.peakKiB = std::max(result.peakKiB, next.peakKiB);
        result.status = result.status != 0 ? result.status : next.status;
    }
    return result;
}

inline Run best(int runs, const std::function<Run()>& once)
{
    std::vector<Run> all;
    for (int i = 0; i < std::max(runs, 1); ++i) {
        all.push_back(once());
    }
    return best(all);
}

inline fs::path scratch(const char* name)
{
    const char* base = std::getenv("TV_BENCH_DIR");
    fs::path dir = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
                   fs::unique_path(std::string(name) + "-%%%%-%%%%");
    fs::create_directories(dir);
    return dir;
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

inline std::string quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// nginx serving `root` on loopback as a plain file server (no access log, sendfile on); null,
// with the reason printed, when it does not start.
inline std::unique_ptr<NginxServer> fileServer(const fs::path& root)
{
    try {
        return std::unique_ptr<NginxServer>(new NginxServer(root, "access_log off; sendfile on;"));
    } catch (const std::runtime_error& e) {
        std::printf("%s\n", e.what());
        return nullptr;
    }
}

inline void line(const char* what, const Run& run, double megabytes)
{
    std::printf("%-34s %8.2f s %9.1f MB/s %9.1f MB peak%s\n", what, run.seconds, megabytes / run.seconds,
                run.peakKiB / 1024.0, run.status == 0 ? "" : "  (FAILED)");
}

} // namespace benchsupport
