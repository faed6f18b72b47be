// VCDIFF decoding: our module beside the xdelta3 program, each a process of its own, on deltas
// made by that program: in-order edits (default secondary compression, then "-S none") and two
// new versions that reorder the old content (4 KiB pages, 64 KiB pieces). The reordered deltas
// are made with a source window as large as the old file, so that they copy every piece from it
// (with the program's default 64 MiB window most of a reordered 256 MB file is new data, and
// both sides spend their time in the secondary decompression).
// Usage: bench_patch_vcdiff [target size in MB, default 256] [runs, default 5]
#include <cstdio>
#include <fstream>

#include "BenchSupport.h"
#include "patch/XdeltaApi.h"
#include "support/Reordering.h"

using namespace benchsupport;

namespace {

// "decode <source> <delta> <output>"
int sideMain(const std::vector<std::string>& args)
{
    if (args.size() != 4 || args[0] != "decode")
        return 2;
    return Tirovander::xd3_api_decode(args[1], args[2], args[3]) == 0 ? 0 : 1;
}

// The next version in order: every third MiB gets 64 KiB of new bytes, every eleventh has its
// halves swapped.
void writeEdited(const fs::path& source, const fs::path& target)
{
    std::ifstream in(source.string(), std::ios::binary);
    std::ofstream out(target.string(), std::ios::binary);
    std::string block(1 << 20, '\0');
    unsigned state = 99;
    for (int i = 0; in; ++i) {
        in.read(&block[0], static_cast<std::streamsize>(block.size()));
        std::string piece = block.substr(0, static_cast<size_t>(in.gcount()));
        if (i % 3 == 1 && piece.size() > 66536) {
            for (size_t k = 1000; k < 66536; ++k) {
                state = state * 1664525u + 1013904223u;
                piece[k] = static_cast<char>(state >> 24);
            }
        }
        if (i % 11 == 5 && piece.size() == block.size())
            piece = piece.substr(piece.size() / 2) + piece.substr(0, piece.size() / 2);
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
}

// The old content cut in pieces put back in shuffled order.
void writeReordered(const fs::path& source, const fs::path& target, size_t pieceSize)
{
    std::ifstream in(source.string(), std::ios::binary);
    std::ofstream out(target.string(), std::ios::binary);
    const size_t pieces = static_cast<size_t>(fs::file_size(source)) / pieceSize;
    std::string piece(pieceSize, '\0');
    for (size_t index : shuffledOrder(pieces, static_cast<unsigned>(pieceSize))) {
        in.seekg(static_cast<std::streamoff>(index * pieceSize));
        in.read(&piece[0], static_cast<std::streamsize>(pieceSize));
        out.write(piece.data(), static_cast<std::streamsize>(pieceSize));
    }
}

struct Case
{
    const char* name;
    std::function<void(const fs::path&, const fs::path&)> make;
    std::string options;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (isSide(argc, argv, args))
        return sideMain(args);

    const unsigned long long megabytes = argument(argc, argv, 1, 256);
    const int runs = static_cast<int>(argument(argc, argv, 2, 5));
    const fs::path dir = scratch("tv-bench-vcdiff");
    const fs::path source = dir / "old.bin";
    const fs::path target = dir / "new.bin";
    const fs::path delta = dir / "delta.vcdiff";
    const fs::path byProgram = dir / "by-program.bin";
    const fs::path byUs = dir / "by-us.bin";
    writeData(source, megabytes << 20, 2);

    const std::string wholeWindow = "-B " + std::to_string(megabytes << 20);
    const Case cases[] = {
        {"in-order edits", writeEdited, ""},
        {"in-order edits", writeEdited, "-S none"},
        {"4 KiB pages reordered", [](const fs::path& s, const fs::path& t) { writeReordered(s, t, 4096); }, wholeWindow},
        {"64 KiB pieces reordered", [](const fs::path& s, const fs::path& t) { writeReordered(s, t, 65536); },
         wholeWindow},
    };
    bool allSame = true;
    bool allMet = true;
    for (const Case& c : cases) {
        c.make(source, target);
        shell("xdelta3 -e -f " + c.options + " -s '" + source.string() + "' '" + target.string() + "' '"
              + delta.string() + "'");
        std::printf("\nVCDIFF decode of a %llu MB target, %s, delta %.1f MB (xdelta3 -e %s), %d interleaved runs\n",
                    megabytes, c.name, fs::file_size(delta) / 1048576.0, c.options.c_str(), runs);
        std::vector<Side> sides = {
            side("xdelta3 -d", {"xdelta3", "-d", "-f", "-s", source.string(), delta.string(), byProgram.string()},
                 [&] { removeAll(byProgram); }),
            side("xd3_api_decode", self({"decode", source.string(), delta.string(), byUs.string()}),
                 [&] { removeAll(byUs); })};
        // A delta that copies from the whole old file is decoded by the program with the same
        // window as well: its default window rereads the source on every jump.
        const bool window = !c.options.empty() && c.options == wholeWindow;
        if (window) {
            sides.push_back(side("xdelta3 -d " + wholeWindow,
                                 {"xdelta3", "-d", "-f", "-B", std::to_string(megabytes << 20), "-s", source.string(),
                                  delta.string(), byProgram.string()},
                                 [&] { removeAll(byProgram); }));
        }
        const std::vector<Figures> figures = compare(sides, runs);
        print(figures, static_cast<double>(megabytes));
        const bool same = sameFiles(target, byUs) && sameFiles(byProgram, byUs);
        const double ratio = figures[1].median / figures[0].median;
        const bool met = ratio <= 1.0 && figures[1].peakKiB < 48 * 1024;
        allSame = allSame && same;
        allMet = allMet && met;
        std::printf("  output %s; goal time <= 1.0x xdelta3 -d and peak < 48 MB: %.2fx, %.1f MB (%s)\n",
                    same ? "identical" : "DIFFERENT", ratio, figures[1].peakKiB / 1024.0, verdict(met));
        if (window) {
            std::printf("  beside the program given the same window: %.2fx\n", figures[1].median / figures[2].median);
        }
    }
    std::printf("\nall outputs identical: %s; every goal: %s\n", allSame ? "yes" : "NO", verdict(allMet));
    removeAll(dir);
    return allSame ? 0 : 1;
}
