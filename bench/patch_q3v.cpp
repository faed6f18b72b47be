// Split and regroup of Q3V archives through their manifests, beside cp of the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/q3v/Q3VWriter.h"
#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "patch/Manifest.h"
#include "system/CheckSumToolkit.h"
#include "system/StringHelper.h"

using namespace benchsupport;

namespace {

// The split puts PIECES / 2 entries in each half.
const int PIECES = 8;

std::wstring wide(const fs::path& path)
{
    return StringHelper::fromUtf8Str(path.string());
}

// Eight hex digits of the file's CRC-32, the form the manifests' crc attributes carry.
std::string hexCrc(const fs::path& file)
{
    return Tirovander::CheckSumToolkit::longToHexaString(Tirovander::CheckSumToolkit::getCRC32Long(wide(file), nullptr),
                                                         8);
}

std::string pieceName(int i)
{
    return "piece" + std::to_string(i) + ".bin";
}

// Big-endian, most significant byte first; negative values go out as their two's-complement bit
// pattern.
void putInt(std::string& out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    out += {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Copies `from` onto the end of `to` in 1 MiB reads.
void append(const fs::path& to, const fs::path& from)
{
    FILE* out = std::fopen(to.c_str(), "ab");
    FILE* in = std::fopen(from.c_str(), "rb");
    std::vector<char> buffer(1 << 20);
    for (size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
        std::fwrite(buffer.data(), 1, count, out);
    }
    std::fclose(in);
    std::fclose(out);
}

// The old-layout archive of the pieces, in order.
void writeOldArchive(const fs::path& archive, const std::vector<fs::path>& pieces)
{
    // Layout: a 4-byte big-endian offset of the index, the pieces' bytes back to back, then per
    // entry a 2-byte name length, the name, a 4-byte offset and a 4-byte size. Offsets start at 4
    // to skip the header; pieces of 10 and 20 bytes get offsets 4 and 14, and the header holds 34.
    std::string index;
    int32_t offset = 4;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The 2000 MB cap in main keeps every size and the running offset below 2^31.
        const int32_t size = static_cast<int32_t>(fs::file_size(pieces[i]));
        const std::string name = "data/" + pieceName(static_cast<int>(i));
        index += {static_cast<char>(name.size() >> 8), static_cast<char>(name.size())};
        index += name;
        putInt(index, offset);
        putInt(index, size);
        offset += size;
    }
    std::string header;
    putInt(header, offset);
    FILE* out = std::fopen(archive.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), out);
    std::fclose(out);
    for (const fs::path& piece : pieces) {
        append(archive, piece);
    }
    out = std::fopen(archive.c_str(), "ab");
    std::fwrite(index.data(), 1, index.size(), out);
    std::fclose(out);
}

// The 2.1 archive of these pieces under these names, for its CRC.
std::string expectedCrc(const fs::path& scratchFile, const std::vector<fs::path>& pieces,
                        const std::vector<std::string>& names)
{
    {
        // The writer lives in its own scope, so it is gone before the file is read for its CRC and
        // removed.
        Tirovander::Q3VWriter writer;
        writer.open(wide(scratchFile), true);
        std::vector<char> buffer(1 << 20);
        for (size_t i = 0; i < pieces.size(); ++i) {
            writer.addEntry(Tirovander::ArchiveEntry(StringHelper::fromUtf8Str(names[i]), 0, true));
            FILE* in = std::fopen(pieces[i].c_str(), "rb");
            for (size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
                writer.appendEntryData(buffer.data(), static_cast<uint32_t>(count));
            }
            std::fclose(in);
            writer.closeEntry();
        }
        writer.close();
    }
    // The archive serves only to compute this CRC, then is deleted; the scratch path is reused for
    // the next call.
    const std::string crc = hexCrc(scratchFile);
    fs::remove(scratchFile);
    return crc;
}

void writeManifest(const fs::path& patch, const std::string& files)
{
    fs::create_directories(patch);
    FILE* out = std::fopen((patch / "manifest.xml").c_str(), "wb");
    // `files` is inserted as raw XML between the modifications tags.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications>" + files + "</modifications>\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

struct Quiet : public Tirovander::ManifestInstallationListener
{
    void onManifestInstallationProgress(double, double) override {}
};

// The measured side: one manifest installed against the working directory, as the update does.
int installManifest(const char* patch, const char* install)
{
    // Manifest paths are relative to the working directory, so the child moves into the install
    // directory first; 126 marks this failure.
    if (::chdir(install) != 0) {
        return 126;
    }
    // Logging goes to /dev/null so log output does not add to the measured time.
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                         L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    Tirovander::Manifest manifest;
    const std::wstring patchDirectory = StringHelper::fromUtf8Str(patch);
    if (!manifest.load(patchDirectory + L"/manifest.xml")) {
        return 2;
    }
    Quiet quiet;
    try {
        // Exit codes: 2 manifest not loaded, 3 install finished with another result, 4 exception,
        // 0 done.
        return manifest.install(patchDirectory, &quiet) == Tirovander::Manifest::INSTALL_DONE ? 0 : 3;
    } catch (...) {
        return 4;
    }
}

// Takes a copy so sorting leaves the series' run order intact; 3, 1, 2 seconds give 2, and four
// values give the mean of the middle two.
double median(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const size_t n = runs.size();
    return n % 2 == 1 ? runs[n / 2].seconds : (runs[n / 2 - 1].seconds + runs[n / 2].seconds) / 2.0;
}

struct Series
{
    const char* label;
    std::vector<Run> runs;
    double seconds() const { return median(runs); }
    long peakKiB() const
    {
        long peak = 0;
        for (const Run& run : runs) {
            // The reported peak is the highest of all runs.
            peak = std::max(peak, run.peakKiB);
        }
        return peak;
    }
    bool failed() const
    {
        // One nonzero exit status marks the whole series as failed.
        for (const Run& run : runs) {
            if (run.status != 0) {
                return true;
            }
        }
        return false;
    }
};

// Each run's reference time over ours, then the median: steadier than a ratio of medians when the
// machine's load drifts between runs.
double pairedRatio(const Series& reference, const Series& ours)
{
    std::vector<double> ratios;
    // Runs are paired by index; main pushes one run into each series per loop pass, so both series
    // have equal lengths. Reference 1.0, 1.2 and 0.9 s against ours 2.0, 2.0 and 1.5 s give 0.5,
    // 0.6 and 0.6, median 0.6.
    for (size_t i = 0; i < ours.runs.size(); ++i) {
        ratios.push_back(reference.runs[i].seconds / ours.runs[i].seconds);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    return n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2.0;
}

void print(const Series& series, double megabytes)
{
    // Throughput divides the same size by each series' median time.
    std::printf("%-28s %8.3f s %9.1f MB/s %9.1f MB peak%s\n", series.label, series.seconds(),
                megabytes / series.seconds(), series.peakKiB() / 1024.0, series.failed() ? "  (FAILED)" : "");
}

void removeIfPresent(const fs::path& path)
{
    // The error_code overload makes a missing file a no-op instead of an exception.
    boost::system::error_code ec;
    fs::remove(path, ec);
}

} // namespace

int main(int argc, char** argv)
{
    // Child mode: `--install <patch dir> <install dir>` runs one installation and exits with its
    // code.
    if (argc == 4 && std::strcmp(argv[1], "--install") == 0) {
        return installManifest(argv[2], argv[3]);
    }
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // 2000 MB keeps the old archive's 32-bit offsets in range.
    if (megabytes == 0 || megabytes > 2000 || runs < 1) {
        std::printf("usage: %s [archive size in MB, 1..2000, default 1024] [runs, default 5]\n", argv[0]);
        return 2;
    }
    const fs::path dir = scratch("tv-bench-q3v");
    const fs::path install = dir / "install";
    const fs::path copies = dir / "copies";
    fs::create_directories(install / "data");
    fs::create_directories(copies);

    // The pieces: loose files for the regroup, entries of the old archive for the split.
    std::vector<fs::path> pieces;
    // 2^20 is divisible by 8, so the pieces add up exactly; 1024 MB gives 134217728 bytes each.
    const unsigned long long pieceSize = (megabytes << 20) / PIECES;
    for (int i = 0; i < PIECES; ++i) {
        pieces.push_back(install / "data" / pieceName(i));
        // Seeds 1 to 8 make every piece's content different.
        writeData(pieces.back(), pieceSize, static_cast<unsigned>(i + 1));
    }
    const fs::path source = install / "old.q3v";
    writeOldArchive(source, pieces);

    // Split: the first half of the entries in one archive, the rest in another.
    std::string dests;
    for (int half = 0; half < 2; ++half) {
        // Half 0 takes pieces 0 to 3, half 1 pieces 4 to 7.
        std::vector<fs::path> inputs(pieces.begin() + half * PIECES / 2, pieces.begin() + (half + 1) * PIECES / 2);
        std::vector<std::string> names;
        std::string files;
        for (int i = half * PIECES / 2; i < (half + 1) * PIECES / 2; ++i) {
            names.push_back("data/" + pieceName(i));
            files += "<f>" + names.back() + "</f>";
        }
        // Each dest's crc is that of an archive written here with the same entries in the same
        // order.
        dests += "<dest path=\"half" + std::to_string(half) + ".q3v\" crc=\"" +
                 expectedCrc(dir / "expected.q3v", inputs, names) + "\">" + files + "</dest>";
    }
    writeManifest(dir / "split", "<file action=\"splitArchive\" sourceCrc=\"" + hexCrc(source) +
                                     "\" sourceFormat=\"q3v\" source=\"old.q3v\" destFormat=\"q3v21\">" + dests +
                                     "</file>");

    // Regroup: every loose piece into one archive.
    std::vector<std::string> names;
    std::string files;
    for (int i = 0; i < PIECES; ++i) {
        names.push_back("packed/" + pieceName(i));
        // pathOnDisk is relative to the install directory, the child's working directory.
        files += "<f pathOnDisk=\"data/" + pieceName(i) + "\" pathInArchive=\"" + names.back() + "\" crc=\"" +
                 hexCrc(pieces[i]) + "\"/>";
    }
    writeManifest(dir / "pack", "<file action=\"pack\" destCrc=\"" + expectedCrc(dir / "expected.q3v", pieces, names) +
                                    "\" destFormat=\"q3v21\" destArchive=\"packed.q3v\">" + files + "</file>");

    // The old archive's size, header and index included, serves as the MB figure for all four
    // series.
    const double size = static_cast<double>(fs::file_size(source)) / 1048576.0;
    std::vector<std::string> copyPieces = {"cp", "--reflink=never"};
    for (const fs::path& piece : pieces) {
        copyPieces.push_back(piece.string());
    }
    copyPieces.push_back(copies.string());
    // Re-running this binary through /proc/self/exe reaches the --install mode above.
    const std::string self = "/proc/self/exe";

    Series cpSource{"cp of the old archive", {}};
    Series split{"split into 2 archives", {}};
    Series cpPieces{"cp of the 8 loose files", {}};
    Series pack{"regroup into 1 archive", {}};
    // Every run writes fresh outputs; the two sides alternate which goes first.
    const auto fresh = [&] {
        for (const char* name : {"half0.q3v", "half1.q3v", "packed.q3v"}) {
            removeIfPresent(install / name);
        }
        fs::remove_all(copies);
        fs::create_directories(copies);
        removeIfPresent(dir / "split/q3vSplitTreatmentTmp.q3v");
        removeIfPresent(dir / "pack/q3vRegroupTreatmentTmp.q3v");
        shell("sync");
    };
    for (int run = 0; run < runs; ++run) {
        // Even runs time cp first, odd runs ours first, so order effects fall on both sides alike.
        const bool oursFirst = run % 2 == 1;
        fresh();
        if (oursFirst) {
            shell("sync");
            split.runs.push_back(program({self, "--install", (dir / "split").string(), install.string()}));
        }
        shell("sync");
        cpSource.runs.push_back(program({"cp", "--reflink=never", source.string(), (copies / "old.q3v").string()}));
        if (!oursFirst) {
            shell("sync");
            split.runs.push_back(program({self, "--install", (dir / "split").string(), install.string()}));
        }
        fresh();
        if (oursFirst) {
            shell("sync");
            pack.runs.push_back(program({self, "--install", (dir / "pack").string(), install.string()}));
        }
        shell("sync");
        cpPieces.runs.push_back(program(copyPieces));
        if (!oursFirst) {
            shell("sync");
            pack.runs.push_back(program({self, "--install", (dir / "pack").string(), install.string()}));
        }
    }

    std::printf("Q3V archive of %.0f MB in %d entries; median of %d interleaved runs, outputs written fresh\n", size,
                PIECES, runs);
    print(cpSource, size);
    print(split, size);
    print(cpPieces, size);
    print(pack, size);
    // cp time over ours: 0.50 means ours takes twice as long as cp.
    std::printf("speed ratio to cp, of the medians: split %.2f, regroup %.2f\n", cpSource.seconds() / split.seconds(),
                cpPieces.seconds() / pack.seconds());
    std::printf("speed ratio to cp, median of each run's pair: split %.2f, regroup %.2f (goal: at least 0.50 each)\n",
                pairedRatio(cpSource, split), pairedRatio(cpPieces, pack));
    // Setting TV_BENCH_KEEP leaves the scratch directory in place.
    if (std::getenv("TV_BENCH_KEEP") != nullptr) {
        std::printf("kept for profiling: %s\n", dir.c_str());
    } else {
        fs::remove_all(dir);
    }
    // The exit status is always 0; failures show only as "(FAILED)" in the printed rows.
    return 0;
}
