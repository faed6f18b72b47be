// Download speed and memory of NetDownloader against the curl program, both fetching the same
// file from nginx on loopback. Usage: bench_download [size in MB, default 1024] [runs, default 3]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "BenchSupport.h"
#include "io/ByteBuffer.h"
#include "net/NetDownloader.h"

using namespace benchsupport;

namespace {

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
    std::printf("Preparing %zu MB and %zu MB files in %s\n", megabytes, memoryMegabytes, dir.string().c_str());
    makeFile(dir / "www" / "large.bin", megabytes);
    makeFile(dir / "www" / "small.bin", 64);
    makeFile(dir / "www" / "memory.bin", memoryMegabytes);

    const std::unique_ptr<NginxServer> nginx = fileServer(dir / "www");
    if (!nginx) {
        fs::remove_all(dir);
        return 1;
    }
    const std::string base = nginx->url("");
    curl_global_init(CURL_GLOBAL_ALL);

    auto ours = [&](const std::string& name, const fs::path& out) {
        return inChild([&] {
            NetDownloader downloader;
            const std::wstring url(base.begin(), base.end());
            const std::wstring path(name.begin(), name.end());
            return downloader.download(url + path, out, 0).state == NETDL_OK ? 0 : 1;
        });
    };

    std::vector<Run> curlRuns, ourRuns, smallRuns;
    for (int i = 0; i < runs; ++i) {
        curlRuns.push_back(program({"curl", "-s", "-f", "-o", (dir / "curl.bin").string(), base + "/large.bin"}));
        ourRuns.push_back(ours("/large.bin", dir / "ours.bin"));
        smallRuns.push_back(ours("/small.bin", dir / "ours-small.bin"));
    }
    const bool identical = sameFiles(dir / "curl.bin", dir / "ours.bin") && sameFiles(dir / "www" / "large.bin", dir / "ours.bin");
    const Run c = best(curlRuns), o = best(ourRuns), s = best(smallRuns);

    std::printf("\nFile download of %zu MB over loopback (best of %d runs)\n", megabytes, runs);
    std::printf("%-28s %10s %12s %14s\n", "", "seconds", "MB/s", "peak RSS (KB)");
    std::printf("%-28s %10.3f %12.1f %14ld%s\n", "curl program", c.seconds, megabytes / c.seconds, c.peakKiB, c.status == 0 ? "" : "  FAILED");
    std::printf("%-28s %10.3f %12.1f %14ld%s\n", "NetDownloader", o.seconds, megabytes / o.seconds, o.peakKiB, o.status == 0 ? "" : "  FAILED");
    std::printf("%-28s %10.3f %12.1f %14ld%s\n", "NetDownloader, 64 MB file", s.seconds, 64 / s.seconds, s.peakKiB, s.status == 0 ? "" : "  FAILED");
    std::printf("NetDownloader / curl time: %.2f (goal <= 1.10); identical output: %s\n", o.seconds / c.seconds,
                identical ? "yes" : "NO");

    const std::wstring memoryUrl = std::wstring(base.begin(), base.end()) + L"/memory.bin";
    const Run baseline = inChild([] { return 0; });
    const Run asString = inChild([&] {
        NetDownloader downloader;
        std::string target;
        return downloader.download(memoryUrl, target, 0).state == NETDL_OK && target.size() == memoryMegabytes << 20 ? 0 : 1;
    });
    const Run asArray = inChild([&] {
        NetDownloader downloader;
        boost::shared_array<unsigned char> target;
        unsigned long size = 0;
        return downloader.download(memoryUrl, target, size, 0).state == NETDL_OK && size == memoryMegabytes << 20 ? 0 : 1;
    });
    const Run asBuffer = inChild([&] {
        NetDownloader downloader;
        io::ByteBuffer target = io::ByteBuffer::getDefaultGrowingByteBuffer(16);
        return downloader.download(memoryUrl, target, 0).state == NETDL_OK && target.position() == memoryMegabytes << 20 ? 0 : 1;
    });
    const Run curlMemory = program({"curl", "-s", "-f", "-o", "/dev/null", base + "/memory.bin"});
    std::printf("\nMemory download of %zu MB: peak RSS in KB (process baseline %ld KB)\n", memoryMegabytes, baseline.peakKiB);
    std::printf("%-28s %10s %14s\n", "", "seconds", "peak RSS (KB)");
    std::printf("%-28s %10.3f %14ld\n", "curl program to /dev/null", curlMemory.seconds, curlMemory.peakKiB);
    std::printf("%-28s %10.3f %14ld%s\n", "std::string", asString.seconds, asString.peakKiB, asString.status == 0 ? "" : "  FAILED");
    std::printf("%-28s %10.3f %14ld%s\n", "byte array", asArray.seconds, asArray.peakKiB, asArray.status == 0 ? "" : "  FAILED");
    std::printf("%-28s %10.3f %14ld%s\n", "growing io::ByteBuffer", asBuffer.seconds, asBuffer.peakKiB, asBuffer.status == 0 ? "" : "  FAILED");

    boost::system::error_code ignored;
    fs::remove_all(dir, ignored);
    return c.status == 0 && o.status == 0 && identical ? 0 : 1;
}
