/*
 * Times work run in forked child processes and reports its wall time, exit status and peak
 * resident memory. inChild forks, runs the body in the child and exits with its result, while the
 * parent waits with wait4 to collect that child's resource usage. command runs a shell line
 * through inChild. best repeats a run and keeps the fastest time, the largest peak and the first
 * nonzero status. scratch, writeData and quote prepare the folder, the input data and shell
 * arguments, and line prints one result.
 */
#pragma once

// Shared by the patch benchmarks: scratch folder, timed child processes with their peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

namespace patchbench {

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
    // Timing starts before the fork, so the figure includes process creation and the child's exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // The child leaves through _exit, so it never returns into the caller's code; only the low 8
    // bits of the body's result reach the parent.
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

// Times 1.2, 0.9 and 1.0 give 0.9; with runs of 1 or less, once runs a single time.
inline Run best(int runs, const std::function<Run()>& once)
{
    Run result = once();
    for (int i = 1; i < runs; ++i) {
        Run next = once();
        if (next.seconds < result.seconds) {
            result.seconds = next.seconds;
        }
        if (next.peakKiB > result.peakKiB) {
            result.peakKiB = next.peakKiB;
        }
        result.status = result.status != 0 ? result.status : next.status;
    }
    return result;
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
            // About a third of the 4-byte words become four blanks, the compressible runs.
            const unsigned value = (state >> 8) % 3 == 0 ? 0x20202020u : state;
            std::memcpy(&block[i], &value, 4);
        }
        // The last block is cut to what is still wanted: 2.5 MiB writes two whole blocks and half
        // of one.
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
        // A quote closes the quoting, is escaped, then reopens it: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

inline void line(const char* what, const Run& run, double megabytes)
{
    std::printf("%-34s %8.2f s %9.1f MB/s %9.1f MB peak%s\n", what, run.seconds, megabytes / run.seconds,
                run.peakKiB / 1024.0, run.status == 0 ? "" : "  (FAILED)");
}

} // namespace patchbench
