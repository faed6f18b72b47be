// File CRC-32: CheckSumToolkit beside Python's zlib.crc32 on the same file.
#include <cstdio>

#include "BenchSupport.h"
#include "system/CheckSumToolkit.h"
#include "system/StringHelper.h"

using namespace benchsupport;

namespace {

struct Quiet : public Tirovander::CheckSumListener
{
    void onCheckSumProgress(uint64_t, uint64_t) override {}
};

} // namespace

int main(int argc, char** argv)
{
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path dir = scratch("tv-bench-crc");
    const fs::path file = dir / "data.bin";
    writeData(file, megabytes << 20, 1);
    const std::wstring path = StringHelper::fromUtf8Str(file.string());

    std::printf("CRC-32 of %llu MB (best of %d, file in the page cache)\n", megabytes, runs);
    const unsigned long ours = Tirovander::CheckSumToolkit::getCRC32Long(path, nullptr);
    const Run python = best(runs, [&] {
        return command("python3 -c 'import sys,time,zlib\nt=time.monotonic()\nf=open(sys.argv[1],\"rb\")\nc=0\n"
                       "while True:\n b=f.read(1<<20)\n if not b: break\n c=zlib.crc32(b,c)\n"
                       "print(\"%08X %f\" % (c, time.monotonic()-t))' " +
                       quote(file.string()) + " > " + quote((dir / "python.txt").string()));
    });
    const Run plain = best(runs, [&] {
        return inChild([&] { return Tirovander::CheckSumToolkit::getCRC32Long(path, nullptr) == ours ? 0 : 1; });
    });
    const Run listened = best(runs, [&] {
        return inChild([&] {
            Quiet quiet;
            return Tirovander::CheckSumToolkit::getCRC32Long(path, &quiet) == ours ? 0 : 1;
        });
    });
    line("python3 zlib.crc32 (1 MiB reads)", python, static_cast<double>(megabytes));
    line("CheckSumToolkit", plain, static_cast<double>(megabytes));
    line("CheckSumToolkit with listener", listened, static_cast<double>(megabytes));

    // The last run's own loop time, without the interpreter's start.
    FILE* text = std::fopen((dir / "python.txt").c_str(), "r");
    char reference[16] = {0};
    double loop = 0.0;
    if (text != nullptr) {
        if (std::fscanf(text, "%15s %lf", reference, &loop) != 2) {
            reference[0] = 0;
        }
        std::fclose(text);
    }
    if (loop > 0.0) {
        std::printf("%-34s %8.2f s %9.1f MB/s\n", "python3 zlib.crc32, loop only", loop,
                    static_cast<double>(megabytes) / loop);
    }
    std::printf("CRC %s (python %s), speed ratio to the python loop %.2f\n",
                Tirovander::CheckSumToolkit::longToHexaString(ours, 8).c_str(), reference,
                loop > 0.0 ? loop / plain.seconds : 0.0);
    fs::remove_all(dir);
    return 0;
}
