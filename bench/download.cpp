// Download speed and memory of NetDownloader against the curl program, both fetching the same
// file from nginx on loopback, each a process of its own, interleaved, into outputs removed
// before every run. Usage: bench_download [size in MB, default 1024] [runs, default 5]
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

// Writes `megabytes` blocks of 1 MiB each from a linear congruential generator seeded with 12345,
// one byte per step taken from bits 16 to 23 of the state, so every call makes the same bytes and
// the downloaded copy can be compared with the source; zero gives an empty file.
void makeFile(const fs::path& file, std::size_t megabytes)
{
    std::ofstream out(file.string(), std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned value = 12345;
    for (std::size_t i = 0; i < megabytes; ++i) {
        for (char& c : block) {
            // Unsigned arithmetic wraps modulo 2^32, so the state never overflows into undefined
            // behaviour.
            value = value * 1103515245u + 12345u;
            c = static_cast<char>(value >> 16);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// "file <url> <path>" or "memory string|array|buffer <url> <expected bytes>"
int sideMain(const std::vector<std::string>& args)
{
    // libcurl's global setup runs first, in this child process, before the downloader exists.
    curl_global_init(CURL_GLOBAL_ALL);
    NetDownloader downloader;
    // Exit 2 marks a malformed side command line, 1 a failed or wrongly sized download, 0 success.
    if (args.size() != 3 && args.size() != 4)
        return 2;
    if (args[0] == "file" && args.size() == 3) {
        // Each char is widened to one wchar_t unchanged, with no UTF-8 decoding.
        const std::wstring url(args[1].begin(), args[1].end());
        return downloader.download(url, fs::path(args[2]), 0).state == NETDL_OK ? 0 : 1;
    }
    if (args[0] != "memory" || args.size() != 4)
        return 2;
    const std::wstring url(args[2].begin(), args[2].end());
    // strtoull yields 0 for text it cannot parse, so a bad count fails the size check unless the
    // body is empty.
    const unsigned long long expected = std::strtoull(args[3].c_str(), nullptr, 10);
    if (args[1] == "string") {
        std::string target;
        return downloader.download(url, target, 0).state == NETDL_OK && target.size() == expected ? 0 : 1;
    }
    // Any kind other than "string" or "array" falls through to the ByteBuffer case below.
    if (args[1] == "array") {
        boost::shared_array<unsigned char> target;
        unsigned long size = 0;
        return downloader.download(url, target, size, 0).state == NETDL_OK && size == expected ? 0 : 1;
    }
    io::ByteBuffer target = io::ByteBuffer::getDefaultGrowingByteBuffer(16);
    // The growing buffer starts at 16 bytes; position() counts the bytes written into it, and that
    // count is what gets checked.
    return downloader.download(url, target, 0).state == NETDL_OK && target.position() == expected ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    // When this process was launched as a side, args holds the side's words and only the single
    // download runs.
    if (isSide(argc, argv, args))
        return sideMain(args);

    const std::size_t megabytes = static_cast<std::size_t>(argument(argc, argv, 1, 1024));
    const int runs = static_cast<int>(argument(argc, argv, 2, 5));
    // The memory sides hold the whole body, so they use a fixed 100 MB file rather than the size
    // argument.
    const std::size_t memoryMegabytes = 100;

    const fs::path dir = scratch("tv-bench-download");
    fs::create_directories(dir / "www");
    std::printf("Preparing %zu MB and %zu MB files in %s\n", megabytes, memoryMegabytes, dir.string().c_str());
    makeFile(dir / "www" / "large.bin", megabytes);
    // The 64 MB download gives the baseline peak memory against which the large download's peak is
    // judged.
    makeFile(dir / "www" / "small.bin", 64);
    makeFile(dir / "www" / "memory.bin", memoryMegabytes);

    const std::unique_ptr<NginxServer> nginx = fileServer(dir / "www");
    if (!nginx) {
        removeAll(dir);
        return 1;
    }
    const fs::path byCurl = dir / "curl.bin";
    const fs::path byUs = dir / "ours.bin";
    const fs::path byUsSmall = dir / "ours-small.bin";

    std::printf("\nFile download of %zu MB over loopback, %d interleaved runs (outputs removed before each)\n",
                megabytes, runs);
    // Each side is its own process, run `runs` times interleaved; its lambda deletes that side's
    // output before a run, and the trailing 64.0 matches the small file's size in MB.
    const std::vector<Figures> files = compare(
        {side("curl program", {"curl", "-s", "-f", "-o", byCurl.string(), nginx->url("/large.bin")},
              [&] { removeAll(byCurl); }),
         side("NetDownloader", self({"file", nginx->url("/large.bin"), byUs.string()}), [&] { removeAll(byUs); }),
         side("NetDownloader, 64 MB file", self({"file", nginx->url("/small.bin"), byUsSmall.string()}),
              [&] { removeAll(byUsSmall); }, 64.0)},
        runs);
    print(files, static_cast<double>(megabytes));
    // Our output must match both curl's copy and the source file byte for byte.
    const bool identical = sameFiles(byCurl, byUs) && sameFiles(dir / "www" / "large.bin", byUs);
    // Indices follow the list above: 0 is curl, 1 the large NetDownloader run, 2 the 64 MB run.
    // For example, curl at 2.0 s and ours at 2.1 s gives 1.05, within the 1.10 goal.
    const double ratio = files[1].median / files[0].median;
    std::printf("  identical output: %s; goal time <= 1.10x curl: %.2fx (%s); peak flat (64 MB file %.1f MB): %s\n",
                identical ? "yes" : "NO", ratio, verdict(ratio <= 1.10), files[2].peakKiB / 1024.0,
                verdict(files[1].peakKiB < files[2].peakKiB + 2048));

    const std::string memoryUrl = nginx->url("/memory.bin");
    // 100 << 20 is 104857600, passed as text to each child, which compares it exactly with the
    // bytes it received.
    const std::string bytes = std::to_string(memoryMegabytes << 20);
    std::printf("\nMemory download of %zu MB (these hold the whole answer), %d interleaved runs\n", memoryMegabytes,
                runs);
    print(compare({side("curl program to /dev/null", {"curl", "-s", "-f", "-o", "/dev/null", memoryUrl}),
                   side("std::string", self({"memory", "string", memoryUrl, bytes})),
                   side("byte array", self({"memory", "array", memoryUrl, bytes})),
                   side("growing io::ByteBuffer", self({"memory", "buffer", memoryUrl, bytes}))},
                  runs),
          static_cast<double>(memoryMegabytes));

    removeAll(dir);
    // Only the file sides' failures and the identity check decide the exit status; memory-download
    // results and goal verdicts are printed but not counted.
    return files[0].failures == 0 && files[1].failures == 0 && identical ? 0 : 1;
}
