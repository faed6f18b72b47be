// File CRC-32: CheckSumToolkit beside Python's zlib.crc32 on the same file.
#include <cstdio>

#include "PatchBenchSupport.h"
#include "system/CheckSumToolkit.h"
#include "system/StringHelper.h"

using namespace patchbench;

namespace {

struct Quiet : public Tirovander::CheckSumListener
{
    void onCheckSumProgress(unsigned, unsigned) override {}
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
        return command("python3 -c 'import sys,zlib\nf=open(sys.argv[1],\"rb\")\nc=0\nwhile True:\n b=f.read(1<<20)\n"
                       " if not b: break\n c=zlib.crc32(b,c)\nprint(\"%08X\" % c)' " +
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

    FILE* text = std::fopen((dir / "python.txt").c_str(), "r");
    char reference[16] = {0};
    if (text != nullptr) {
        if (std::fscanf(text, "%15s", reference) != 1) {
            reference[0] = 0;
        }
        std::fclose(text);
    }
    std::printf("CRC %s (python %s) ratio to python %.2f\n",
                Tirovander::CheckSumToolkit::longToHexaString(ours, 8).c_str(), reference,
                python.seconds / plain.seconds);
    fs::remove_all(dir);
    return 0;
}
