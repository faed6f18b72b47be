/*
 * Tests ArchiveManager::uncompress on zips made by the zip program and by Python's zipfile,
 * covering extracted content and modes, progress reports, entries that escape the destination or
 * pass through links, overwriting, bad input and stopping on a thread interrupt. ZipFixture builds
 * one realistic tree. pythonZip builds the hostile archives, since it can store any entry name.
 * Each test works in its own ScratchDir, and several also compare open descriptor counts or list
 * leftover files to show nothing is left open or behind.
 */
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "PatchTestSupport.h"
#include "system/ArchiveManager.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

// One progress call as received: entry index, entry count announced by the archive, and cumulative
// bytes written so far.
struct Report
{
    unsigned index, count;
    uint64_t bytes;
};

// Keeps every progress call in order so a test can check how index and bytes advance from call to
// call.
struct RecordingListener : public ArchiveUncompressionListener
{
    std::vector<Report> calls;
    void onUncompressionProgress(unsigned index, unsigned count, uint64_t bytes) override
    {
        calls.push_back(Report{index, count, bytes});
    }
};

// Writes a zip with Python's zipfile: entry name -> content (a name ending in "/" is a folder).
void pythonZip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Each name and content is written as hex so any byte, quotes and backslashes included,
    // reaches Python unchanged; names are then decoded as UTF-8 and contents stored as raw bytes.
    std::string script = "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    for (const auto& e : entries) {
        script += "z.writestr(" + std::string("bytes.fromhex('");
        for (unsigned char c : e.first) {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", c);
            script += hex;
        }
        script += "').decode('utf-8'), " + std::string("bytes.fromhex('");
        for (unsigned char c : e.second) {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", c);
            script += hex;
        }
        script += "'))\n";
    }
    script += "z.close()\n";
    // The script sits beside the archive and is removed once python3 has run, so only the archive
    // stays in the folder.
    const fs::path scriptFile = archive.string() + ".py";
    writeFile(scriptFile, script);
    run("python3 " + quote(scriptFile.string()) + " " + quote(archive.string()));
    fs::remove(scriptFile);
}

// A tree made with the zip program: folders, a UTF-8 name, an executable file.
struct ZipFixture
{
    ScratchDir dir;
    fs::path source = dir / "src";
    fs::path archive = dir / "patch.zip";
    fs::path out = dir / "out";

    // The five files hold 300000 + 5 + 3 + 10 + 16 bytes; run.sh gets mode 0750 and emptyDir has
    // no files, so extraction can be checked for modes and for folder entries.
    ZipFixture()
    {
        writeFile(source / "manifest.xml", "<modifications/>");
        writeFile(source / "data/big.bin", randomBytes(300000, 1));
        writeFile(source / "data/deeper/small.txt", "small");
        writeFile(source / "data/Caf\xc3\xa9/\xc3\xbc.txt", "utf");
        writeFile(source / "bin/run.sh", "#!/bin/sh\n");
        fs::permissions(source / "bin/run.sh", fs::perms(0750));
        fs::create_directories(source / "emptyDir");
        // Zipping "." from inside the source keeps entry names relative, and -r also stores the
        // folders as entries, which the progress test counts.
        run("cd " + quote(source.string()) + " && zip -q -r " + quote(archive.string()) + " .");
        fs::create_directories(out);
    }
};

} // namespace

TEST(ArchiveManager, ExtractsZipProgramArchiveWithModesAndNames)
{
    ZipFixture f;
    ASSERT_TRUE(ArchiveManager::uncompress(wideOf(f.archive), wideOf(f.out), nullptr, 0));
    EXPECT_EQ(listFiles(f.source), listFiles(f.out));
    for (const std::string& name : listFiles(f.source)) {
        EXPECT_EQ(readFile(f.source / name), readFile(f.out / name)) << name;
    }
    struct stat info;
    ASSERT_EQ(0, ::stat((f.out / "bin/run.sh").c_str(), &info));
    // Only the permission bits are compared; run.sh must come out with the same 0750 it was zipped
    // with.
    EXPECT_EQ(0750u, info.st_mode & 0777u);
    // Stored folders are not recreated for themselves.
    EXPECT_FALSE(fs::exists(f.out / "emptyDir"));
    // Nothing left behind but the archive's files.
    EXPECT_EQ(listFiles(f.source).size(), listFiles(f.out).size());
}

TEST(ArchiveManager, ProgressCountsFileEntriesAndCumulativeBytes)
{
    ZipFixture f;
    // unzip -Z1 prints one line per stored entry, folders included, so this is the count the
    // archive announces.
    const unsigned announced = static_cast<unsigned>(std::stoul(
        run("unzip -Z1 " + quote(f.archive.string()) + " | wc -l")));
    const unsigned fileEntries = static_cast<unsigned>(listFiles(f.source).size());
    // Sizes of big.bin, small.txt, the UTF-8 file, run.sh and manifest.xml.
    const unsigned totalBytes = 300000 + 5 + 3 + 10 + 16;

    // A known total of 500000 gives an interval of 1250.
    RecordingListener listener;
    ASSERT_TRUE(ArchiveManager::uncompress(wideOf(f.archive), wideOf(f.out), &listener, 500000));
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_EQ(0u, listener.calls.front().index);
    uint64_t previousBytes = 0;
    unsigned previousIndex = 0;
    // Indices and bytes never go back, and indices stay below the five file entries even though
    // the announced count includes folders.
    for (const Report& r : listener.calls) {
        EXPECT_EQ(announced, r.count);
        EXPECT_GE(r.bytes, previousBytes);
        EXPECT_GE(r.index, previousIndex);
        EXPECT_LT(r.index, fileEntries);
        previousBytes = r.bytes;
        previousIndex = r.index;
    }
    EXPECT_LE(listener.calls.back().bytes, totalBytes);
    EXPECT_GT(announced, fileEntries);
    // The first block written is reported whatever the interval.
    EXPECT_LE(listener.calls.front().bytes, 8192u);

    // Without a known total every block is reported.
    for (int total : {0, -5}) {
        fs::remove_all(f.out);
        fs::create_directories(f.out);
        RecordingListener every;
        ASSERT_TRUE(ArchiveManager::uncompress(wideOf(f.archive), wideOf(f.out), &every, total));
        // With 8192-byte blocks, big.bin takes (300000 + 8191) / 8192 = 37 blocks and each of the
        // four small files one, so 41 reports, the last carrying every byte.
        const unsigned blocks = (300000 + 8191) / 8192 + 4;
        EXPECT_EQ(blocks, every.calls.size());
        EXPECT_EQ(totalBytes, every.calls.back().bytes);
    }
}

TEST(ArchiveManager, RefusesEntriesThatLeaveTheDestination)
{
    const std::vector<std::string> badNames = {
        "../escaped.txt", "sub/../../escaped.txt", "/ABSOLUTE/escaped.txt", "a/../b.txt", "..\\escaped.txt"};
    for (const std::string& badName : badNames) {
        ScratchDir dir;
        fs::path out = dir / "deep/out";
        fs::create_directories(out);
        // "/ABSOLUTE" is swapped for an absolute path inside the scratch folder, so a wrongly
        // accepted entry would appear under "abs" where the check below sees it.
        std::string name = badName;
        const std::string marker = "/ABSOLUTE";
        if (name.compare(0, marker.size(), marker) == 0) {
            name = (dir / "abs").string() + name.substr(marker.size());
        }
        // The bad entry sits between two good ones: first.txt shows extraction ran up to it,
        // last.txt shows it stopped there.
        pythonZip(dir / "evil.zip", {{"first.txt", "ok"}, {name, "evil"}, {"last.txt", "never"}});
        EXPECT_FALSE(ArchiveManager::uncompress(wideOf(dir / "evil.zip"), wideOf(out), nullptr, 0)) << name;
        EXPECT_FALSE(fs::exists(dir / "deep/escaped.txt")) << name;
        EXPECT_FALSE(fs::exists(dir / "escaped.txt")) << name;
        EXPECT_FALSE(fs::exists(dir / "abs")) << name;
        EXPECT_FALSE(fs::exists(out / "last.txt")) << name;
        // The entries before the refused one stay; nothing else exists anywhere.
        const std::vector<std::string> expected = {"deep/out/first.txt", "evil.zip"};
        EXPECT_EQ(expected, listFiles(dir.path())) << name;
    }
}

TEST(ArchiveManager, DoesNotFollowLinksFoundInTheDestination)
{
    ScratchDir dir;
    fs::path out = dir / "out";
    fs::path outside = dir / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    writeFile(outside / "victim.txt", "original");
    // A folder link and a file link, both pointing outside, are planted in the destination before
    // extraction.
    fs::create_directory_symlink(outside, out / "linkdir");
    fs::create_symlink(outside / "victim.txt", out / "victim.txt");

    pythonZip(dir / "a.zip", {{"victim.txt", "replaced"}});
    ASSERT_TRUE(ArchiveManager::uncompress(wideOf(dir / "a.zip"), wideOf(out), nullptr, 0));
    // The link itself is replaced by a regular file; writing through it would have changed the
    // outside victim.
    EXPECT_FALSE(fs::is_symlink(out / "victim.txt"));
    EXPECT_EQ("replaced", readFile(out / "victim.txt"));
    EXPECT_EQ("original", readFile(outside / "victim.txt"));

    pythonZip(dir / "b.zip", {{"linkdir/new.txt", "evil"}});
    // An entry whose path goes through the linked folder makes the whole extraction fail.
    EXPECT_FALSE(ArchiveManager::uncompress(wideOf(dir / "b.zip"), wideOf(out), nullptr, 0));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

TEST(ArchiveManager, OverwritesExistingFiles)
{
    ScratchDir dir;
    fs::path out = dir / "out";
    // The old content is longer than the new, so any leftover tail would show that the file was
    // not truncated.
    writeFile(out / "a/b.txt", "a much longer old content");
    pythonZip(dir / "a.zip", {{"a/b.txt", "new"}});
    ASSERT_TRUE(ArchiveManager::uncompress(wideOf(dir / "a.zip"), wideOf(out), nullptr, 0));
    EXPECT_EQ("new", readFile(out / "a/b.txt"));
}

TEST(ArchiveManager, RefusesMissingInputsAndDamagedArchives)
{
    ScratchDir dir;
    pythonZip(dir / "a.zip", {{"x.txt", randomBytes(100000, 2)}});
    writeFile(dir / "file", "not a folder");
    fs::create_directories(dir / "out");
    // A missing archive, a missing destination and a destination that is a plain file each fail.
    EXPECT_FALSE(ArchiveManager::uncompress(wideOf(dir / "missing.zip"), wideOf(dir / "out"), nullptr, 0));
    EXPECT_FALSE(ArchiveManager::uncompress(wideOf(dir / "a.zip"), wideOf(dir / "missing"), nullptr, 0));
    EXPECT_FALSE(ArchiveManager::uncompress(wideOf(dir / "a.zip"), wideOf(dir / "file"), nullptr, 0));

    // Damaged compressed data (the entry's CRC or inflation fails).
    std::string bytes = readFile(dir / "a.zip");
    // Every seventh byte from offset 100 to 1999 is XORed with 0x5A; the failed entry must leave
    // no file in out.
    for (size_t i = 100; i < 2000; i += 7) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    }
    writeFile(dir / "damaged.zip", bytes);
    EXPECT_FALSE(ArchiveManager::uncompress(wideOf(dir / "damaged.zip"), wideOf(dir / "out"), nullptr, 0));
    EXPECT_TRUE(listFiles(dir / "out").empty());

    // Random bytes with no zip structure at all.
    writeFile(dir / "garbage.zip", randomBytes(5000, 9));
    EXPECT_FALSE(ArchiveManager::uncompress(wideOf(dir / "garbage.zip"), wideOf(dir / "out"), nullptr, 0));

    // The descriptor count before and after one more extraction must match, so every file opened
    // is closed again.
    const size_t before = openDescriptors();
    ArchiveManager::uncompress(wideOf(dir / "a.zip"), wideOf(dir / "out"), nullptr, 0);
    EXPECT_EQ(before, openDescriptors());
}

namespace {

// Interrupts the thread once more than 50000 bytes are written; the other four files hold 34 bytes
// in all, so this can only happen while big.bin is being written.
struct InterruptingListener : public ArchiveUncompressionListener
{
    boost::thread* thread = nullptr;
    void onUncompressionProgress(unsigned, unsigned, uint64_t bytes) override
    {
        if (bytes > 50000) {
            thread->interrupt();
        }
    }
};

} // namespace

TEST(ArchiveManager, StopRequestLeavesNoPartialFile)
{
    ZipFixture f;
    InterruptingListener listener;
    // The call must end through the interruption, and neither big.bin nor any name containing
    // ".tvunzip-" may remain in out.
    EXPECT_TRUE(endsByInterruption(listener.thread, [&] {
        ArchiveManager::uncompress(wideOf(f.archive), wideOf(f.out), &listener, 0);
    }));
    EXPECT_FALSE(fs::exists(f.out / "data/big.bin"));
    for (const std::string& name : listFiles(f.out)) {
        EXPECT_EQ(std::string::npos, name.find(".tvunzip-")) << name;
    }
}
