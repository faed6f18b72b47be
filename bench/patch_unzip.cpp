// Zip extraction: ArchiveManager beside the unzip program on an archive made by zip.
#include <cstdio>

#include "BenchSupport.h"
#include "system/ArchiveManager.h"
#include "system/StringHelper.h"

using namespace benchsupport;

namespace {

struct Quiet : public Tirovander::ArchiveUncompressionListener
{
    void onUncompressionProgress(unsigned, unsigned, uint64_t) override {}
};

} // namespace

int main(int argc, char** argv)
{
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path dir = scratch("tv-bench-unzip");
    const fs::path tree = dir / "tree";
    const fs::path archive = dir / "patch.zip";
    // A few large files and many small ones, partly compressible.
    const unsigned long long large = megabytes * 9 / 10 / 8;
    for (int i = 0; i < 8; ++i) {
        fs::create_directories(tree / "data");
        writeData(tree / "data" / ("big" + std::to_string(i) + ".dat"), large << 20, static_cast<unsigned>(i));
    }
    const unsigned long long small = (megabytes - large * 8) << 20;
    for (unsigned long long done = 0, i = 0; done < small; done += 64 * 1024, ++i) {
        fs::create_directories(tree / "small" / std::to_string(i % 20));
        writeData(tree / "small" / std::to_string(i % 20) / (std::to_string(i) + ".txt"), 64 * 1024,
                  static_cast<unsigned>(100 + i));
    }
    command("cd " + quote(tree.string()) + " && zip -q -1 -r " + quote(archive.string()) + " .");
    std::printf("Extraction of %llu MB (zip -1, %.1f MB archive), best of %d\n", megabytes,
                fs::file_size(archive) / 1048576.0, runs);

    const fs::path byProgram = dir / "by-unzip";
    const fs::path byUs = dir / "by-us";
    const Run program = best(runs, [&] {
        fs::remove_all(byProgram);
        fs::create_directories(byProgram);
        return command("unzip -q -o " + quote(archive.string()) + " -d " + quote(byProgram.string()));
    });
    const std::wstring archiveW = StringHelper::fromUtf8Str(archive.string());
    const std::wstring destinationW = StringHelper::fromUtf8Str(byUs.string());
    const Run plain = best(runs, [&] {
        fs::remove_all(byUs);
        fs::create_directories(byUs);
        return inChild([&] { return Tirovander::ArchiveManager::uncompress(archiveW, destinationW, nullptr, 0) ? 0 : 1; });
    });
    const Run listened = best(runs, [&] {
        fs::remove_all(byUs);
        fs::create_directories(byUs);
        return inChild([&] {
            Quiet quiet;
            return Tirovander::ArchiveManager::uncompress(archiveW, destinationW, &quiet,
                                                          static_cast<int>(megabytes << 20))
                       ? 0
                       : 1;
        });
    });
    line("unzip -q", program, static_cast<double>(megabytes));
    line("ArchiveManager", plain, static_cast<double>(megabytes));
    line("ArchiveManager with listener", listened, static_cast<double>(megabytes));
    const Run same = command("diff -r -q " + quote(byProgram.string()) + " " + quote(byUs.string()) + " > /dev/null");
    std::printf("trees %s, time ratio ours/unzip %.2f\n", same.status == 0 ? "identical" : "DIFFERENT",
                listened.seconds / program.seconds);
    fs::remove_all(dir);
    return 0;
}
