/*
 * Checks that LogPacker zips a log into an archive named test in the working directory, and what
 * it does on a missing or empty input file.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "log/LogPacker.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "support/Shell.h"

using Tirovander::LogPacker;
namespace fs = boost::filesystem;

TEST(LogPacker, PacksTheFileIntoTest)
{
    // The capture's folder is taken as the working directory, where the archive and game.log are
    // looked for.
    LogCapture log("tv-packer");
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "ligne " + std::to_string(i) + " du journal\n";
    }
    ScratchDir::writeFile(log.directory() / "game.log", text);
    // The folder given does not hold game.log, so the test expects the packer to find the file by
    // its name alone. The 1024 limit is far below the tens of kilobytes of text, yet the whole
    // text is expected in the archive.
    LogPacker packer(L"/elsewhere/game.log", 1024, nullptr);
    EXPECT_TRUE(packer.pack());
    EXPECT_EQ(text, run("unzip -p test game.log"));
    EXPECT_EQ("game.log\n", run("unzip -Z1 test"));
    // Packing leaves the source file as it was.
    EXPECT_EQ(text, ScratchDir::readFile(log.directory() / "game.log"));
}

TEST(LogPacker, MissingOrEmptyFiles)
{
    LogCapture log("tv-packer");
    LogPacker packer(L"absent.log", 0, nullptr);
    EXPECT_FALSE(packer.pack());
    // A missing input fails, logs exactly one error line and creates no archive.
    EXPECT_EQ(1u, log.linesContaining("Fail to open file absent.log").size());
    EXPECT_FALSE(fs::exists("test"));

    ScratchDir::writeFile(log.directory() / "empty.log", "");
    EXPECT_TRUE(packer.setInputFile(L"empty.log"));
    EXPECT_TRUE(packer.setMaxSize(10));
    EXPECT_EQ(10u, packer.maxSize());
    EXPECT_EQ(nullptr, packer.listener());
    // An empty input counts as success but produces no archive.
    EXPECT_TRUE(packer.pack());
    EXPECT_FALSE(fs::exists("test"));
}
