/*
 * Checks the xd3_api decode and encode functions against the xdelta3 program. Deltas the program
 * makes with several options are decoded and compared with the new bytes, and deltas of a shuffled
 * large source are compared with the program's own decoding. Cut or bit-flipped deltas must fail
 * or give other bytes, and a progress callback that asks to stop must leave no file open. Progress
 * and record carry the callback's state through its void* user argument.
 */
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "PatchTestSupport.h"
#include "support/Reordering.h"
#include "patch/XdeltaApi.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

struct Progress
{
    std::vector<uint64_t> calls;
    // 0 never asks to stop; n above 0 asks to stop on the n-th call and every call after it.
    int stopAt = 0;
};

int record(uint64_t bytes, void* user)
{
    Progress* progress = static_cast<Progress*>(user);
    progress->calls.push_back(bytes);
    // Returns nonzero (stop) once the calls recorded reach stopAt: with stopAt 2 the first call
    // gives 0 and the second 1.
    return progress->stopAt != 0 && static_cast<int>(progress->calls.size()) >= progress->stopAt ? 1 : 0;
}

// "old", pseudo-random bytes, and "new", an edited copy of them, in the folder; the new bytes.
std::string writeOldAndNew(const ScratchDir& dir, size_t size, unsigned seed, unsigned edits)
{
    const std::string before = randomBytes(size, seed);
    const std::string after = editedCopy(before, edits);
    writeFile(dir / "old", before);
    writeFile(dir / "new", after);
    return after;
}

struct DeltaCase
{
    const char* options;
    size_t size;
};

} // namespace

TEST(XdeltaApi, DecodesDeltasOfTheXdelta3Program)
{
    // Covers each secondary compressor, larger buffer and window settings on 3 MB, an empty target
    // (size 0) and the highest compression level.
    const DeltaCase cases[] = {
        {"", 300000}, {"-S djw", 300000}, {"-S none", 300000}, {"-S fgk", 300000},
        {"", 3000000}, {"-S none -B 524288 -W 16384", 3000000}, {"", 0}, {"-9", 5000}};
    for (const DeltaCase& c : cases) {
        ScratchDir dir;
        const std::string after = writeOldAndNew(dir, c.size, 11, 3);
        makeDelta(dir / "old", dir / "new", dir / "delta", c.options);

        EXPECT_EQ(0, xd3_api_decode((dir / "old").string(), (dir / "delta").string(), (dir / "out").string()))
            << c.options << " " << c.size;
        EXPECT_TRUE(readFile(dir / "out") == after) << c.options << " " << c.size;

        Progress progress;
        EXPECT_EQ(0, xd3_api_decode_with_callback((dir / "old").string(), (dir / "delta").string(),
                                                  (dir / "out2").string(), &record, &progress));
        EXPECT_TRUE(readFile(dir / "out2") == after);
        // An empty target need not report progress, so only a non-empty one must end on its full
        // size, with strictly growing counts before that.
        if (!after.empty()) {
            ASSERT_FALSE(progress.calls.empty());
            EXPECT_EQ(static_cast<uint64_t>(after.size()), progress.calls.back());
            for (size_t i = 1; i < progress.calls.size(); ++i) {
                EXPECT_GT(progress.calls[i], progress.calls[i - 1]);
            }
        }
    }
}

TEST(XdeltaApi, ReorderedDeltasDecodeAsTheProgramDecodesThem)
{
    // A source larger than the decoder keeps in memory, its pages or pieces shuffled: blocks
    // are given up and read again, in every order.
    ScratchDir dir;
    const std::string before = randomBytes((36u << 20) + 1234, 15);
    writeFile(dir / "old", before);
    for (size_t piece : {size_t(4096), size_t(65536)}) {
        // The piece size doubles as the seed, so the two passes shuffle differently.
        const std::string after = reorderedCopy(before, piece, static_cast<unsigned>(piece));
        writeFile(dir / "new", after);
        makeDelta(dir / "old", dir / "new", dir / "delta", "");
        // The program's own output is the reference the API's decoding must match.
        run("xdelta3 -d -f -s " + quote((dir / "old").string()) + " " + quote((dir / "delta").string()) + " " +
            quote((dir / "program").string()));
        ASSERT_EQ(0, xd3_api_decode((dir / "old").string(), (dir / "delta").string(), (dir / "out").string())) << piece;
        const std::string decoded = readFile(dir / "out");
        EXPECT_TRUE(decoded == readFile(dir / "program")) << piece;
        EXPECT_TRUE(decoded == after) << piece;
    }
}

TEST(XdeltaApi, DamagedDeltasNeverGiveTheTargetSilently)
{
    ScratchDir dir;
    const std::string after = writeOldAndNew(dir, 400000, 12, 5);
    for (const char* options : {"", "-S djw", "-S none"}) {
        makeDelta(dir / "old", dir / "new", dir / "delta", options);
        const std::string delta = readFile(dir / "delta");
        std::vector<std::string> damaged;
        // Five truncations (empty, 3 bytes, a third, a half, all but the last byte) fill the first
        // five places of damaged, which the check below relies on.
        for (size_t cut : {size_t(0), size_t(3), delta.size() / 3, delta.size() / 2, delta.size() - 1}) {
            damaged.push_back(delta.substr(0, cut));
        }
        for (size_t at : {delta.size() / 4, delta.size() / 2, delta.size() - 3}) {
            std::string bad = delta;
            // XOR with 0xA5 flips four bits of one byte at three places.
            bad[at] = static_cast<char>(bad[at] ^ 0xA5);
            damaged.push_back(bad);
        }
        for (size_t i = 0; i < damaged.size(); ++i) {
            writeFile(dir / "bad", damaged[i]);
            const int result = xd3_api_decode((dir / "old").string(), (dir / "bad").string(), (dir / "out").string());
            if (i < 5) {
                // Truncated: the decoder itself notices that input ended early.
                EXPECT_NE(0, result) << options << " cut " << i;
            }
            // A flipped byte may pass unnoticed, so for any damage only a success that gives
            // exactly the target counts as wrong.
            EXPECT_TRUE(result != 0 || readFile(dir / "out") != after) << options << " case " << i;
        }
    }
}

TEST(XdeltaApi, CallbackStopsTheDecodingWithEveryFileClosed)
{
    ScratchDir dir;
    writeOldAndNew(dir, 3000000, 13, 7);
    // A 64 KiB window splits the 3 MB target into many windows.
    makeDelta(dir / "old", dir / "new", dir / "delta", "-W 65536");
    // Taken before decoding; the same count afterwards shows that every file opened was closed on
    // the stop.
    const size_t descriptors = openDescriptors();
    Progress progress;
    progress.stopAt = 2;
    EXPECT_NE(0, xd3_api_decode_with_callback((dir / "old").string(), (dir / "delta").string(),
                                              (dir / "out").string(), &record, &progress));
    EXPECT_EQ(2u, progress.calls.size());
    EXPECT_EQ(descriptors, openDescriptors());
}

TEST(XdeltaApi, MissingFilesAndEncodingRoundTrip)
{
    ScratchDir dir;
    const std::string after = writeOldAndNew(dir, 500000, 14, 9);
    const size_t descriptors = openDescriptors();
    // Fails on a missing source, a missing delta and an output in a folder that does not exist;
    // the descriptor check then shows nothing stays open on these failures.
    EXPECT_NE(0, xd3_api_decode((dir / "missing").string(), (dir / "new").string(), (dir / "out").string()));
    EXPECT_NE(0, xd3_api_decode((dir / "old").string(), (dir / "missing").string(), (dir / "out").string()));
    EXPECT_NE(0, xd3_api_decode((dir / "old").string(), (dir / "new").string(), (dir / "no/such/out").string()));
    EXPECT_EQ(descriptors, openDescriptors());

    // Our encoder's deltas decode with the xdelta3 program.
    ASSERT_EQ(0, xd3_api_encode((dir / "old").string(), (dir / "new").string(), (dir / "delta").string()));
    run("xdelta3 -d -f -s " + quote((dir / "old").string()) + " " + quote((dir / "delta").string()) + " " +
        quote((dir / "decoded").string()));
    EXPECT_TRUE(readFile(dir / "decoded") == after);
}
