// Looking entries up in old-layout Q3V archives whose index grows: time and peak memory of
// our reader beside cat reading the same archive once. The peak must not grow with the index.
// Usage: bench_q3v_index [runs, default 5] [index sizes in MB..., default 6 60]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/q3vold/Q3VOldReader.h"
#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"

using namespace benchsupport;

namespace {

const int LOOKUPS = 1000;

std::string entryName(long i)
{
    char name[64];
    std::snprintf(name, sizeof name, "textures/level%03ld/tile-%09ld.dds", i % 997, i);
    return name;
}

void putInt(std::FILE* out, long value)
{
    const unsigned long v = static_cast<unsigned long>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::fwrite(bytes, 1, sizeof bytes, out);
}

// Entries of 4 bytes (their number, big-endian) and an index of about that many megabytes,
// written as they come (the bench's own memory is inherited by the sides it starts).
long writeArchive(const fs::path& path, double indexMegabytes)
{
    const long recordSize = 2 + static_cast<long>(entryName(0).size()) + 8;
    const long entries = static_cast<long>(indexMegabytes * 1048576.0) / recordSize;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    putInt(out, 4 + entries * 4);
    for (long i = 0; i < entries; ++i)
        putInt(out, i);
    for (long i = 0; i < entries; ++i) {
        const std::string name = entryName(i);
        const unsigned char length[2] = {static_cast<unsigned char>(name.size() >> 8),
                                         static_cast<unsigned char>(name.size())};
        std::fwrite(length, 1, sizeof length, out);
        std::fwrite(name.data(), 1, name.size(), out);
        putInt(out, 4 + i * 4);
        putInt(out, 4);
    }
    std::fclose(out);
    return entries;
}

// "lookup <archive> <entries>": LOOKUPS names spread over the index, found in one pass, each
// read and checked, as the split action does.
int sideMain(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[0] != "lookup")
        return 2;
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                          L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    const long entries = std::atol(args[2].c_str());
    Tirovander::Q3VOldReader reader;
    if (!reader.open(StringHelper::fromUtf8Str(args[1])))
        return 1;
    std::vector<std::wstring> names;
    for (int k = 0; k < LOOKUPS; ++k)
        names.push_back(StringHelper::fromUtf8Str(entryName(entries / LOOKUPS * k)));
    reader.findEntries(names);
    for (int k = 0; k < LOOKUPS; ++k) {
        if (!reader.getEntryByName(names[k]).isValid())
            return 1;
        char bytes[4];
        if (reader.read(bytes, 0, 4) != 4)
            return 1;
        const long value = static_cast<long>(static_cast<unsigned char>(bytes[0])) << 24 |
                           static_cast<unsigned char>(bytes[1]) << 16 | static_cast<unsigned char>(bytes[2]) << 8 |
                           static_cast<unsigned char>(bytes[3]);
        if (value != entries / LOOKUPS * k)
            return 1;
    }
    return reader.close() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (isSide(argc, argv, args))
        return sideMain(args);

    const int runs = static_cast<int>(argc > 1 ? std::atoi(argv[1]) : 5);
    std::vector<double> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty())
        sizes = {6.0, 60.0};
    const fs::path dir = scratch("tv-bench-q3v-index");
    std::vector<long> peaks;
    for (double size : sizes) {
        const fs::path archive = dir / "old.q3v";
        const long entries = writeArchive(archive, size);
        const double megabytes = static_cast<double>(fs::file_size(archive)) / 1048576.0;
        std::printf("Old-layout archive of %ld entries, index of %.1f MB (%.1f MB in all); %d interleaved runs\n",
                    entries, size, megabytes, runs);
        const std::vector<Figures> figures =
            compare({side("cat of the archive", {"cat", archive.string()}),
                     side("Q3VOldReader, 1000 entries looked up and read",
                          self({"lookup", archive.string(), std::to_string(entries)}))},
                    runs);
        print(figures, megabytes);
        peaks.push_back(figures[1].peakKiB);
        removeAll(archive);
    }
    if (peaks.size() > 1) {
        const double growth = static_cast<double>(peaks.back()) / static_cast<double>(peaks.front());
        std::printf("goal peak flat with the index (largest / smallest at most 1.2): %.2f (%s)\n", growth,
                    verdict(growth <= 1.2));
    }
    removeAll(dir);
    return 0;
}
