/*
 * Tests CheckSumToolkit's CRC-32 of files against values from pythonCrc32, along with its progress
 * reports, its results for unreadable files, its stop on a thread interrupt and its conversions
 * between numbers and hexadecimal text. getCRC32Long computes the value and checkCRC32 compares it
 * with an expected one, so the cases run both calls, with and without a listener.
 */
#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "PatchTestSupport.h"
#include "system/CheckSumToolkit.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

// Keeps every (done, total) pair in the order reported.
struct RecordingListener : public CheckSumListener
{
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    void onCheckSumProgress(uint64_t done, uint64_t total) override { calls.emplace_back(done, total); }
};

} // namespace

TEST(CheckSumToolkit, MatchesZlibReferenceOnFilesOfManySizes)
{
    ScratchDir dir;
    // Sizes around 4096 and zero probe block edges; each file is seeded by its size so no two are
    // alike.
    const size_t sizes[] = {0, 1, 9, 4095, 4096, 4097, 100000, 1000000};
    for (size_t size : sizes) {
        fs::path file = dir / ("f" + std::to_string(size));
        writeFile(file, randomBytes(size, static_cast<unsigned>(size)));
        const unsigned long expected = pythonCrc32(file);
        EXPECT_EQ(expected, CheckSumToolkit::getCRC32Long(wideOf(file), nullptr)) << size;
        RecordingListener listener;
        EXPECT_EQ(expected, CheckSumToolkit::getCRC32Long(wideOf(file), &listener)) << size;
        EXPECT_TRUE(CheckSumToolkit::checkCRC32(wideOf(file), expected, nullptr));
        EXPECT_FALSE(CheckSumToolkit::checkCRC32(wideOf(file), expected ^ 1, nullptr));
    }
    writeFile(dir / "digits", "123456789");
    // 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(0xCBF43926UL, CheckSumToolkit::getCRC32Long(wideOf(dir / "digits"), nullptr));
}

TEST(CheckSumToolkit, ProgressIsSpacedByTheIntervalOfTheFileSize)
{
    ScratchDir dir;
    writeFile(dir / "million", randomBytes(1000000, 3));
    RecordingListener listener;
    CheckSumToolkit::getCRC32Long(wideOf(dir / "million"), &listener);
    // 1000000 / 4096 gives 244 full blocks, the last ending at 244 * 4096 = 999424; the trailing
    // 576 bytes bring no report, and every report carries the full size as total.
    ASSERT_EQ(244u, listener.calls.size());
    EXPECT_EQ(4096u, listener.calls.front().first);
    EXPECT_EQ(999424u, listener.calls.back().first);
    for (const auto& call : listener.calls) {
        EXPECT_EQ(1000000u, call.second);
    }

    // Files shorter than one block, the empty one included, produce no report.
    const size_t smallSizes[] = {0, 1000};
    for (size_t size : smallSizes) {
        writeFile(dir / "small", randomBytes(size, 4));
        RecordingListener quiet;
        CheckSumToolkit::getCRC32Long(wideOf(dir / "small"), &quiet);
        EXPECT_TRUE(quiet.calls.empty()) << size;
    }
}

TEST(CheckSumToolkit, UnreadableFileNeverMatches)
{
    ScratchDir dir;
    const std::wstring missing = wideOf(dir / "missing");
    // A missing file yields 0 without a listener, yet checkCRC32 against 0 is false, so a read
    // failure is kept apart from a real CRC of 0.
    EXPECT_EQ(0UL, CheckSumToolkit::getCRC32Long(missing, nullptr));
    EXPECT_FALSE(CheckSumToolkit::checkCRC32(missing, 0, nullptr));
    // A folder opens but cannot be read.
    EXPECT_FALSE(CheckSumToolkit::checkCRC32(wideOf(dir.path()), 0, nullptr));
    // An empty file does have the CRC 0.
    writeFile(dir / "empty", "");
    EXPECT_TRUE(CheckSumToolkit::checkCRC32(wideOf(dir / "empty"), 0, nullptr));
    // With a listener the size is taken first, and a missing file is a file-system error.
    RecordingListener listener;
    EXPECT_THROW(CheckSumToolkit::getCRC32Long(missing, &listener), fs::filesystem_error);
    const size_t before = openDescriptors();
    CheckSumToolkit::getCRC32Long(wideOf(dir.path()), nullptr);
    EXPECT_EQ(before, openDescriptors());
}

namespace {

// Interrupts the computing thread on the third progress report.
struct InterruptingListener : public CheckSumListener
{
    boost::thread* thread = nullptr;
    int calls = 0;
    void onCheckSumProgress(uint64_t, uint64_t) override
    {
        if (++calls == 3) {
            thread->interrupt();
        }
    }
};

} // namespace

TEST(CheckSumToolkit, StopRequestEndsTheComputationAndClosesTheFile)
{
    ScratchDir dir;
    writeFile(dir / "big", randomBytes(2000000, 5));
    const size_t before = openDescriptors();
    InterruptingListener listener;
    EXPECT_TRUE(endsByInterruption(listener.thread, [&] {
        CheckSumToolkit::getCRC32Long(wideOf(dir / "big"), &listener);
    }));
    // Exactly three reports show the loop stopped before another block was reported, and the equal
    // descriptor count shows the file was closed on the way out.
    EXPECT_EQ(3, listener.calls);
    EXPECT_EQ(before, openDescriptors());
}

TEST(CheckSumToolkit, HexadecimalTextToNumber)
{
    // Characters that are not hex digits count as 0, so "0x1A" reads as 0,0,1,A and "12G4" as
    // 0x1204; only the low 32 bits survive, so "123456789" gives 0x23456789; empty text gives 0.
    const struct { const char* text; unsigned long value; } cases[] = {
        {"", 0},
        {"9A2F", 0x9A2F},
        {"9a2f", 0x9A2F},
        {"1a2B", 0x1A2B},
        {"0x1A", 0x1A},
        {"12G4", 0x1204},
        {"123456789", 0x23456789},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"CBF43926", 0xCBF43926},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, CheckSumToolkit::hexaStringToLong(c.text)) << c.text;
    }
    EXPECT_EQ(15UL, CheckSumToolkit::longValue('f'));
    EXPECT_EQ(0UL, CheckSumToolkit::longValue('g'));
}

TEST(CheckSumToolkit, NumberToHexadecimalText)
{
    // The width pads with leading zeros but never truncates, -1 and 0 mean no padding, and digits
    // come out in upper case.
    const struct { unsigned long value; int width; const char* text; } cases[] = {
        {0x1A, -1, "1A"}, {0x1A, 2, "1A"}, {0x1A, 4, "001A"}, {0x1A, 1, "1A"},
        {0, -1, "0"},     {0, 8, "00000000"}, {0xCBF43926, -1, "CBF43926"}, {0xabc, 0, "ABC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, CheckSumToolkit::longToHexaString(c.value, c.width)) << c.value << " " << c.width;
    }
    // Unpadded text read back gives each value again.
    for (unsigned long value : {0UL, 1UL, 0x1AUL, 0xDEADBEEFUL}) {
        EXPECT_EQ(value, CheckSumToolkit::hexaStringToLong(CheckSumToolkit::longToHexaString(value, -1)));
    }
}
