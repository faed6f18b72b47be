// File CRC-32: CheckSumToolkit (without and with a listener) beside a small C program calling
// zlib's crc32 on 1 MiB reads, each a process of its own, on the same file in the page cache.
// Usage: bench_patch_crc32 [size in MB, default 1024] [runs, default 5]
#include <cstdio>

#include "BenchSupport.h"
#include "system/CheckSumToolkit.h"
#include "system/StringHelper.h"

using namespace benchsupport;

namespace {

// Progress reports are discarded, so the listener run measures only the cost of being called.
struct Quiet : public Tirovander::CheckSumListener
{
    void onCheckSumProgress(uint64_t, uint64_t) override {}
};

// "crc <file> plain|listener": prints the CRC as the C program does.
int sideMain(const std::vector<std::string>& args)
{
    // Expects "crc", the path and a mode; any mode other than "listener" passes a null listener.
    if (args.size() != 3)
        return 2;
    Quiet quiet;
    const unsigned long crc = Tirovander::CheckSumToolkit::getCRC32Long(StringHelper::fromUtf8Str(args[1]),
                                                                        args[2] == "listener" ? &quiet : nullptr);
    // Uppercase hex zero-padded to eight digits, so the line can be compared as text with the C
    // program's.
    std::printf("%08lX\n", crc);
    return 0;
}

// Quotes each argument in single quotes, sends stdout to `file` through the shell, and returns the
// first line (at most 31 characters, newline included), or an empty string if the file cannot be
// opened or is empty.
std::string output(const std::vector<std::string>& argv, const fs::path& file)
{
    std::string line;
    for (const std::string& a : argv)
        line += "'" + a + "' ";
    shell(line + "> '" + file.string() + "'");
    FILE* in = std::fopen(file.c_str(), "r");
    char text[32] = {0};
    if (in != nullptr) {
        if (std::fgets(text, sizeof text, in) == nullptr)
            text[0] = 0;
        std::fclose(in);
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (isSide(argc, argv, args))
        return sideMain(args);

    const unsigned long long megabytes = argument(argc, argv, 1, 1024);
    const int runs = static_cast<int>(argument(argc, argv, 2, 5));
    const fs::path dir = scratch("tv-bench-crc");
    const fs::path file = dir / "data.bin";
    // The byte count is megabytes times 2^20; seed 1 fixes the content.
    writeData(file, megabytes << 20, 1);

    const std::vector<std::string> zlib{sibling("bench_ref_zlib_crc32"), file.string()};
    const std::vector<std::string> plain = self({"crc", file.string(), "plain"});
    const std::vector<std::string> listened = self({"crc", file.string(), "listener"});
    const std::string expected = output(zlib, dir / "zlib.txt");
    // An empty reference means the zlib program printed nothing, and then the sides never count as
    // the same.
    const bool same = !expected.empty() && output(plain, dir / "plain.txt") == expected
                      && output(listened, dir / "listened.txt") == expected;

    std::printf("CRC-32 of %llu MB in the page cache, %d interleaved runs (medians)\n", megabytes, runs);
    const std::vector<Figures> figures = compare(
        {side("C program, zlib crc32 on 1 MiB reads", zlib), side("CheckSumToolkit", plain),
         side("CheckSumToolkit with listener", listened)},
        runs);
    print(figures, static_cast<double>(megabytes));
    // Reference time over ours: above 1.0 means CheckSumToolkit is faster; a zero median gives 0
    // rather than a division by zero.
    const double speed = figures[1].median > 0.0 ? figures[0].median / figures[1].median : 0.0;
    const double listenedSpeed = figures[2].median > 0.0 ? figures[0].median / figures[2].median : 0.0;
    // substr keeps the eight hex digits and drops the newline that fgets kept.
    std::printf("CRC %s, same from every side: %s\n", expected.substr(0, 8).c_str(), same ? "yes" : "NO");
    std::printf("goal: speed >= 1.0x zlib: %.2fx (%s), with listener %.2fx (%s)\n", speed, verdict(speed >= 1.0),
                listenedSpeed, verdict(listenedSpeed >= 1.0));
    removeAll(dir);
    // Only agreement of the three CRCs decides the exit status; speed verdicts are printed only.
    return same ? 0 : 1;
}
