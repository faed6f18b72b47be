/*
 * Tests FilesystemUtility on Linux. Each FsTest makes a scratch folder with accented letters its
 * current directory, and the log file is written there so tests can count the messages it holds.
 * The tests cover UTF-8 path conversion, existence and time checks, and the chain of removal
 * strategies: delete, move into /tmp, move into a garbage folder, give up. They also cover copy
 * and rename refusals, unused-name generation, free space, relative paths, symbolic links,
 * working-directory changes, bundle search, file replacement and the executable's path. The
 * DirectoryModel tests place this very binary inside a bundle or a plain folder and run it again
 * with only the probe test. The probe writes key=value lines that the parent reads back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/filesystem.hpp>
#include <tinyxml.h>

#include "core/LaunchParameters.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "support/ScratchDir.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;
using Tirovander::FilesystemUtility;

namespace {

std::string u(const std::wstring& text)
{
    return StringHelper::toUtf8Str(text);
}

// A non-ASCII scratch folder made the current directory, with the log written there.
class FsTest : public testing::Test
{
protected:
    // base chooses the file system the scratch folder lives on. m_scratch is declared before
    // m_current, so it is built first and its path exists when the directory is changed. The log
    // is recreated and enabled after the change, so its file lands in the scratch folder.
    explicit FsTest(const fs::path& base = {})
        : m_scratch("tv-fs-é ü", base), m_current(m_scratch.path())
    {
        Tirovander::Singleton<Tirovander::Log>::destroyInstance();
        Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    }
    // Destroying the log lets the next test's log start in its own folder.
    ~FsTest() override { Tirovander::Singleton<Tirovander::Log>::destroyInstance(); }

    std::string log() const
    {
        std::ifstream in((m_scratch.path() / "tirovander.log").string());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t count(const std::string& text) const
    {
        const std::string all = log();
        size_t n = 0;
        // Searching again from at + 1 counts overlapping occurrences too.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // The default content "data" is four bytes, which the size check in PathsCarryUtf8 relies on.
    fs::path file(const std::string& relative, const std::string& content = "data") const
    {
        return m_scratch.write(relative, content);
    }

    ScratchDir m_scratch;
    CurrentDirectory m_current;
};

bool sameDevice(const fs::path& a, const fs::path& b)
{
    struct stat sa, sb;
    // False when either path cannot be stat'ed, otherwise compares device ids.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A folder on another file system than /tmp, or empty.
fs::path otherVolume()
{
    for (const char* candidate : {"/dev/shm", "/run/shm"}) {
        // Candidates must be existing, writable folders on a device other than the one of /tmp.
        if (fs::is_directory(candidate) && ::access(candidate, W_OK) == 0 && !sameDevice(candidate, "/tmp")) {
            return candidate;
        }
    }
    return fs::path();
}

TEST_F(FsTest, PathsCarryUtf8)
{
    const std::wstring name = L"donn\u00e9es \u65e5\u672c";
    const fs::path path = FilesystemUtility::toPath(name);
    // The accented e takes two UTF-8 bytes and each of the two ideographs takes three.
    EXPECT_EQ("donn\xC3\xA9" "es \xE6\x97\xA5\xE6\x9C\xAC", path.string());
    EXPECT_EQ(name, FilesystemUtility::toWide(path));
    file(path.string());
    EXPECT_TRUE(FilesystemUtility::fileExists(path));
    EXPECT_TRUE(FilesystemUtility::fileExists(m_scratch.path() / path));
    // A name that is only the start of an existing one is not found.
    EXPECT_FALSE(FilesystemUtility::fileExists(FilesystemUtility::toPath(L"donn\u00e9es")));
    EXPECT_EQ(4u, FilesystemUtility::GetFileSize(path));
    EXPECT_EQ(L"/tmp", FilesystemUtility::getTmpPath());
}

TEST_F(FsTest, ExistenceAndTimeErrorsAreLogged)
{
    // A component of 300 characters makes the check fail with an error. The error is logged once
    // and reported as false.
    const fs::path tooLong = std::string(300, 'x') + "/f";
    EXPECT_FALSE(FilesystemUtility::fileExists(tooLong));
    EXPECT_EQ(1u, count("Exception while checking file presence : "));
    // A missing file gives time 0 and is logged. A time set explicitly reads back unchanged.
    EXPECT_EQ(0, FilesystemUtility::getLastWriteTime("absent"));
    EXPECT_EQ(1u, count("Exception while getting last write time : "));
    const fs::path present = file("t");
    fs::last_write_time(present, 1330956429);
    EXPECT_EQ(1330956429, FilesystemUtility::getLastWriteTime(present));
}

TEST_F(FsTest, ForcedRemoveOfAMissingPathIsFalseAndSilent)
{
    const std::string before = log();
    EXPECT_FALSE(FilesystemUtility::forcedRemove(fs::path("nothing-here")));
    EXPECT_FALSE(FilesystemUtility::forcedRemove(std::wstring(L"nothing-h\u00e9re")));
    // A missing path returns false and writes nothing to the log.
    EXPECT_EQ(before, log());
}

TEST_F(FsTest, ForcedRemoveOfPlainEntries)
{
    const fs::path plain = file("plain é.txt");
    fs::create_directory("empty dir");
    EXPECT_TRUE(FilesystemUtility::forcedRemove(plain));
    EXPECT_TRUE(FilesystemUtility::forcedRemove(std::wstring(L"empty dir")));
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_FALSE(fs::exists("empty dir"));
    EXPECT_EQ(0u, count("ERROR"));
}

TEST_F(FsTest, ForcedRemoveMovesAStubbornEntryIntoTmp)
{
    // Moving into /tmp needs the scratch folder on the same file system, since a rename cannot
    // cross devices.
    if (!sameDevice(m_scratch.path(), "/tmp")) {
        GTEST_SKIP() << "the scratch folder is not on the file system of /tmp";
    }
    // A non-empty folder resists deletion but can be moved away.
    const std::string marker = "marker " + std::to_string(::getpid()) + " " + std::to_string(std::time(nullptr));
    file("stubborn/inner.txt", marker);
    EXPECT_TRUE(FilesystemUtility::forcedRemove(fs::path("stubborn")));
    EXPECT_FALSE(fs::exists("stubborn"));
    // It is now /tmp/wzt + 8 letters; find it by its content and clean up.
    bool found = false;
    for (fs::directory_iterator it("/tmp"), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // 11 characters are "wzt" plus eight letters.
        if (name.size() == 11 && name.compare(0, 3, "wzt") == 0 && fs::exists(it->path() / "inner.txt")
            && ScratchDir::readFile(it->path() / "inner.txt") == marker) {
            found = true;
            fs::remove_all(it->path());
            break;
        }
    }
    EXPECT_TRUE(found);
}

class FsOtherVolumeTest : public FsTest
{
protected:
    // Without another volume the scratch folder falls back to the temp folder, so the fixture
    // still builds before the tests skip themselves.
    FsOtherVolumeTest() : FsTest(otherVolume().empty() ? fs::temp_directory_path() : otherVolume()) {}
};

TEST_F(FsOtherVolumeTest, ForcedRemoveFallsBackToTheGarbageFile)
{
    if (otherVolume().empty()) {
        GTEST_SKIP() << "no writable file system besides the one of /tmp";
    }
    file("stubborn/inner.txt", "kept");
    // The move into /tmp fails across devices, which is logged once. The entry then ends up in
    // ZorvanGarbageFile in the current folder, content intact.
    EXPECT_TRUE(FilesystemUtility::forcedRemove(fs::path("stubborn")));
    EXPECT_FALSE(fs::exists("stubborn"));
    EXPECT_EQ("kept", m_scratch.read("ZorvanGarbageFile/inner.txt"));
    EXPECT_EQ(1u, count("Exception while forceRemoving stubborn, ")) << log();
}

TEST_F(FsOtherVolumeTest, RenameAcrossVolumesFailsWhateverTheCopyFlag)
{
    if (otherVolume().empty()) {
        GTEST_SKIP() << "no writable file system besides the one of /tmp";
    }
    ScratchDir elsewhere("tv-fs-other-é");
    const fs::path source = file("source é.bin", "payload");
    for (bool copyOnFailure : {false, true}) {
        const fs::path destination = elsewhere.path() / (copyOnFailure ? "with copy" : "without copy");
        // The rename fails whether or not copying is allowed, leaving the source untouched and no
        // destination. That is one logged exception per attempt, two in total.
        EXPECT_FALSE(FilesystemUtility::rename(source, destination, copyOnFailure));
        EXPECT_EQ("payload", ScratchDir::readFile(source));
        EXPECT_FALSE(fs::exists(destination));
    }
    EXPECT_EQ(2u, count("Exception while renaming file " + source.string() + " to ")) << log();
}

TEST_F(FsTest, ForcedRemoveGivesUpAfterSixRounds)
{
    // Neither removable nor movable, even for root: a file of /proc.
    const fs::path victim = "/proc/self/status";
    const auto start = std::chrono::steady_clock::now();
    // Every one of the six rounds fails and is logged. The test expects at least five seconds in
    // total and no garbage folder created.
    EXPECT_FALSE(FilesystemUtility::forcedRemove(victim));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 5.0);
    EXPECT_LT(seconds, 60.0);
    EXPECT_EQ(6u, count("Exception while forceRemoving /proc/self/status, ")) << log();
    EXPECT_FALSE(fs::exists("ZorvanGarbageFile"));
}

bool unusedNameShape(const std::wstring& name, const std::wstring& prefix)
{
    // The expected shape is the prefix, then "wzt", then exactly eight lower-case letters: prefix
    // length plus 11.
    if (name.size() != prefix.size() + 11 || name.compare(0, prefix.size() + 3, prefix + L"wzt") != 0) {
        return false;
    }
    for (size_t i = prefix.size() + 3; i < name.size(); ++i) {
        if (name[i] < L'a' || name[i] > L'z') {
            return false;
        }
    }
    return true;
}

TEST_F(FsTest, GeneratedNames)
{
    const std::wstring prefix = FilesystemUtility::toWide(m_scratch.path()) + L"/";
    const std::wstring name = FilesystemUtility::generateUnusedName(prefix);
    EXPECT_TRUE(unusedNameShape(name, prefix)) << u(name);
    EXPECT_FALSE(fs::exists(FilesystemUtility::toPath(name)));

    // The generator is seeded with the time in seconds: the same second gives the same five
    // candidates, so occupying them all forces the fallback name.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t now = std::time(nullptr);
        std::srand(static_cast<unsigned>(now));
        std::vector<fs::path> made;
        for (int i = 0; i < 5; ++i) {
            std::string candidate = "wzt";
            for (int j = 0; j < 8; ++j) {
                // rand() is scaled from [0, 2^31) to 0..25 for each letter. For example, rand() =
                // 1073741824 gives 0.5 × 26 = 13, the letter 'n'.
                candidate += static_cast<char>('a' + static_cast<int>(std::rand() / 2147483648.0 * 26));
            }
            made.push_back(file(candidate));
        }
        const std::wstring fallback = FilesystemUtility::generateUnusedName(prefix);
        // If the second changed while the five files were made, the generator's seed may differ.
        // The files are removed and the attempt is repeated, at most five times.
        if (std::time(nullptr) != now) {
            for (const fs::path& p : made) {
                fs::remove(p);
            }
            continue;
        }
        // With all five candidates taken, the generator falls back to this fixed name.
        EXPECT_EQ(prefix + L"wzt_please_free_this_folder", fallback);
        return;
    }
    FAIL() << "the clock kept moving";
}

TEST_F(FsTest, CopyAndRename)
{
    const fs::path a = file("a é.txt", "A");
    const fs::path b = file("b ü.txt", "B");

    // Copy and rename refuse a missing source or an existing destination, log why, and change
    // nothing.
    EXPECT_FALSE(FilesystemUtility::copy("missing", "x"));
    EXPECT_EQ(1u, count("Unable to copy missing : file does not exists"));
    EXPECT_FALSE(FilesystemUtility::copy(a, b));
    EXPECT_EQ(1u, count("Unable to copy to " + b.string() + " : dest file already exists"));
    EXPECT_FALSE(FilesystemUtility::rename("missing", "x", true));
    EXPECT_EQ(1u, count("Unable to rename missing : file does not exists"));
    EXPECT_FALSE(FilesystemUtility::rename(a, b, true));
    EXPECT_EQ(1u, count("Unable to rename from " + a.string() + " to " + b.string() + " : dest file already exists"));
    EXPECT_EQ("A", ScratchDir::readFile(a));
    EXPECT_EQ("B", ScratchDir::readFile(b));
    EXPECT_FALSE(fs::exists("x"));

    EXPECT_TRUE(FilesystemUtility::copy(a, "c ö.txt"));
    EXPECT_EQ("A", m_scratch.read("c ö.txt"));
    EXPECT_TRUE(fs::exists(a));

    fs::create_directory("dir é");
    EXPECT_TRUE(FilesystemUtility::rename(b, "dir é/moved.txt", false));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ("B", m_scratch.read("dir é/moved.txt"));

    // A failing rename (missing destination folder) is logged and false, even with the copy flag.
    const fs::path c = "c ö.txt";
    // A missing destination folder makes the rename fail with a logged exception, even with the
    // copy flag, and the source stays.
    EXPECT_FALSE(FilesystemUtility::rename(c, "no such dir/c.txt", true));
    EXPECT_EQ(1u, count("Exception while renaming file c ö.txt to no such dir/c.txt : ")) << log();
    EXPECT_TRUE(fs::exists(c));

    // Copying a folder is an error of the file system.
    EXPECT_FALSE(FilesystemUtility::copy("dir é", "dir copy"));
    EXPECT_EQ(1u, count("Exception while copying file dir é to dir copy : ")) << log();
}

TEST_F(FsTest, SafeRemove)
{
    const fs::path f = file("f");
    file("full/inner");
    // The second call finds nothing to remove and fails. A non-empty folder is refused and its
    // content kept.
    EXPECT_TRUE(FilesystemUtility::safeRemove(f));
    EXPECT_FALSE(FilesystemUtility::safeRemove(f));
    EXPECT_FALSE(FilesystemUtility::safeRemove("full"));
    EXPECT_TRUE(fs::exists("full/inner"));
}

TEST_F(FsTest, CountFiles)
{
    // A missing folder counts 0. Only files count, found recursively, while folders, even empty
    // ones, do not.
    EXPECT_EQ(0u, FilesystemUtility::countFiles("missing dir"));
    file("tree/one");
    file("tree/é/two");
    file("tree/é/ü/three");
    fs::create_directories("tree/empty");
    EXPECT_EQ(3u, FilesystemUtility::countFiles("tree"));
    fs::create_symlink(m_scratch.path() / "tree/one", "tree/link-to-file");
    fs::create_symlink(m_scratch.path() / "tree/nowhere", "tree/dangling");
    // Adding two links raises the count by one only.
    EXPECT_EQ(4u, FilesystemUtility::countFiles("tree"));
}

TEST_F(FsTest, FreeSpace)
{
    struct statvfs info;
    ASSERT_EQ(0, ::statvfs(".", &info));
    const double available = static_cast<double>(info.f_bavail) * info.f_frsize;
    const double free = static_cast<double>(info.f_bfree) * info.f_frsize;
    const double slack = 64.0 * 1024 * 1024;
    // getEmptyPlace matches the space available to unprivileged users within a 64 MiB slack.
    EXPECT_NEAR(available, static_cast<double>(FilesystemUtility::getEmptyPlace(m_scratch.path())), slack);

    // The temporary folder named by the configuration, relative to the working directory.
    EXPECT_THROW(FilesystemUtility::getTempFolderSize(), fs::filesystem_error);
    fs::create_directories(".tirovander");
    EXPECT_NEAR(free, static_cast<double>(FilesystemUtility::getTempFolderSize()), slack);
    file(".tirovander/big", std::string(1 << 20, 'x'));
    EXPECT_NEAR(free, static_cast<double>(FilesystemUtility::getTempFolderSize()), slack);
}

TEST_F(FsTest, RelativePaths)
{
    fs::create_directories("a/b");
    file("a/b/f.txt");
    struct Case
    {
        fs::path base, target, expected;
    };
    const fs::path root = m_scratch.path();
    // The base may be a file, whose folder is then used. Equal paths give an empty result.
    // Relative inputs are completed against the working directory, and "." and ".." are resolved.
    // Comparison is by element, so "bb" is not taken as inside "b".
    const std::vector<Case> cases = {
        {root / "a/b", root / "a/c/d", "../c/d"},
        {root / "a/b/f.txt", root / "a/b/g", "g"},
        {root / "a/b", root / "a/b", ""},
        {"a/b", "a/c/d", "../c/d"},          // completed against the working directory
        {"a/b/", "a/b/./x/../y", "y"},
        {root / "a/b", root / "a/bb", "../bb"}, // elements, not characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.string() + " -> " + c.target.string());
        EXPECT_EQ(c.expected, FilesystemUtility::relativePath(c.base, c.target));
    }
    // To the root: one ".." per element of the base.
    const fs::path base = (root / "a/b").relative_path();
    fs::path expected;
    for (auto it = base.begin(); it != base.end(); ++it) {
        expected /= "..";
    }
    EXPECT_EQ(expected, FilesystemUtility::relativePath(root / "a/b", "/"));
}

TEST_F(FsTest, SymbolicLinks)
{
    file("target é");
    // The link is stored with the target made absolute against the current folder. A second link
    // of the same name, or one in a missing folder, fails.
    EXPECT_TRUE(FilesystemUtility::createSymlink("link é", "target é"));
    EXPECT_EQ(m_scratch.path() / "target é", fs::read_symlink("link é"));
    EXPECT_EQ("data", m_scratch.read("link é"));
    EXPECT_FALSE(FilesystemUtility::createSymlink("link é", "target é"));
    EXPECT_FALSE(FilesystemUtility::createSymlink("missing dir/link", "target é"));

    // symlinkTarget resolves "." and ".." by text alone but keeps a leading "..".
    EXPECT_EQ(L"a/c", FilesystemUtility::symlinkTarget("a/./b/../c"));
    EXPECT_EQ(L"/x/\u00e9", FilesystemUtility::symlinkTarget(FilesystemUtility::toPath(L"/x/y/../\u00e9/.")));
    EXPECT_EQ(L"../a", FilesystemUtility::symlinkTarget("../a"));
}

TEST_F(FsTest, WorkingDirectoryChanges)
{
    const fs::path inner = m_scratch.path() / "inner ü";
    fs::create_directory(inner);
    FilesystemUtility::setAndChangeWorkingDirectory("inner ü");
    EXPECT_EQ(inner, fs::current_path());
    EXPECT_EQ(inner, FilesystemUtility::getWorkingDirectory());
    // A folder that does not exist is logged and leaves the current directory as it was.
    FilesystemUtility::setAndChangeWorkingDirectory("no such folder");
    EXPECT_EQ(inner, fs::current_path());
    // Going back to the scratch folder makes log() read the scratch log again.
    fs::current_path(m_scratch.path());
    EXPECT_EQ(1u, count("Le répertoire de travail va être réglé sur " + inner.string())) << log();
    // Lines logged while the inner folder was current went to its own log file.
    const std::string innerLog = ScratchDir::readFile(inner / "tirovander.log");
    EXPECT_NE(std::string::npos, innerLog.find("Le chemin fourni n'est pas un répertoire : no such folder")) << innerLog;
    EXPECT_NE(std::string::npos, innerLog.find("CurrentPath detected : " + inner.string())) << innerLog;
}

TEST_F(FsTest, BundleSearch)
{
    fs::create_directories("Tirovander é.app/Contents/MacOS");
    fs::path found;
    EXPECT_TRUE(FilesystemUtility::searchForTirovanderBundle(".", L"Tirovander \u00e9", found));
    EXPECT_EQ(m_scratch.path() / "Tirovander é.app/Contents/MacOS", found);
    fs::path untouched("unchanged");
    EXPECT_FALSE(FilesystemUtility::searchForTirovanderBundle(m_scratch.path(), L"Other", untouched));
    EXPECT_EQ("unchanged", untouched);
    // On failure the output path is left unchanged and the searched path is logged.
    EXPECT_EQ(1u, count("Bundle searched: " + (m_scratch.path() / "Other.app/Contents/MacOS").string())) << log();

    // Names whose bundle name passes the file system's limit are not found, never thrown.
    for (std::size_t length : {251u, 252u, 255u, 256u, 300u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'T');
        if (length == 251u)
            fs::create_directories(name + ".app/Contents/MacOS");
        fs::path bundle("unchanged");
        EXPECT_EQ(length == 251u, FilesystemUtility::searchForTirovanderBundle(".", StringHelper::fromUtf8Str(name), bundle));
        EXPECT_EQ(length == 251u ? m_scratch.path() / (name + ".app/Contents/MacOS") : fs::path("unchanged"), bundle);
    }
}

TEST_F(FsTest, ReplaceFileTakesTheTargetsPlaceInOneRename)
{
    const struct
    {
        const char* name;
        bool replacementPresent;
        bool targetPresent;
        bool replaced;
    } cases[] = {
        {"over an old file", true, true, true},
        {"where nothing was", true, false, true},
        {"nothing to put there", false, true, false},
    };
    // Files are removed first so each case starts from its own state. Whatever happens, "new é" is
    // gone afterwards; when there is nothing to put in place, the target keeps its old content.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::system::error_code ignored;
        fs::remove("new é", ignored);
        fs::remove("old é", ignored);
        if (c.replacementPresent)
            file("new é", "the new one");
        if (c.targetPresent)
            file("old é", "the old one");
        EXPECT_EQ(c.replaced, FilesystemUtility::replaceFile("new é", "old é", false));
        EXPECT_EQ(c.replaced ? "the new one" : c.targetPresent ? "the old one" : "", m_scratch.read("old é"));
        EXPECT_FALSE(fs::exists("new é"));
    }
    // A target that cannot be replaced (a folder with content) stays as it was, and so does the file.
    file("new é", "the new one");
    file("folder/inside", "kept");
    // A folder with content cannot be replaced: both the folder and the replacement file stay.
    EXPECT_FALSE(FilesystemUtility::replaceFile("new é", "folder", false));
    EXPECT_EQ("kept", m_scratch.read("folder/inside"));
    EXPECT_EQ("the new one", m_scratch.read("new é"));
}

TEST_F(FsTest, ExecutablePathComesFromTheKernel)
{
    char name[] = "some/relative/name";
    char* argv[] = {name, nullptr};
    LaunchParameters parameters{0, 1, argv};
    // The path comes from /proc/self/exe, not from argv[0]; the argv[0] text only shows up once in
    // the log.
    FilesystemUtility::initExeFilePath(parameters);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(self, FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryPath()));
    EXPECT_EQ(self.filename(), FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryName()));
    EXPECT_EQ(self.parent_path(), FilesystemUtility::getCurrentBinaryDirectory());
    EXPECT_EQ(self.filename(), FilesystemUtility::getTirovanderBundleBinaryNameElseCurrentBinaryName());
    EXPECT_EQ(1u, count("some/relative/name")) << log();

    // A second call logs that the path is already defined and keeps the first path.
    LaunchParameters again{1, 1, argv};
    FilesystemUtility::initExeFilePath(again);
    EXPECT_EQ(1u, count("ExeFilePath already defined")) << log();
    EXPECT_EQ(self, FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryPath()));
}

// ---------------------------------------------------------------------------------------------
// The directory model end to end: this test program is placed in a bundle or a plain folder and
// run again with only the probe below, which reports what it found.

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Empty parts between separators are kept, but a trailing empty part is dropped, so an empty
    // text gives no parts.
    if (!current.empty()) {
        parts.push_back(current);
    }
    return parts;
}

TEST(DirectoryModelProbe, Report)
{
    const char* output = std::getenv("TV_FS_PROBE_OUT");
    // The probe only does its work when a parent test started this binary with the report path
    // set.
    if (output == nullptr) {
        GTEST_SKIP() << "runs only when started by the directory-model tests";
    }
    std::ofstream out(output);
    char name[] = "probe";
    char* argv[] = {name, nullptr};
    LaunchParameters skipped{1, 1, argv};
    FilesystemUtility::initExeFilePath(skipped);
    LaunchParameters parameters{0, 1, argv};
    FilesystemUtility::initExeFilePath(parameters);
    // The working directory becomes the folder holding the bundle, or the binary's own folder
    // outside a bundle.
    const std::wstring working = FilesystemUtility::getTirovanderBundleParentDirectoryElseCurrentBinaryDirectory();
    FilesystemUtility::setAndChangeWorkingDirectory(FilesystemUtility::toPath(working));
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    out << "binary=" << u(FilesystemUtility::getCurrentBinaryPath()) << "\n";
    out << "cwd=" << fs::current_path().string() << "\n";
    const char* removals = std::getenv("TV_FS_PROBE_REMOVE");
    for (const std::string& path : split(removals != nullptr ? removals : "", '|')) {
        // removeDirectory's result is streamed as 1 or 0.
        out << "remove " << path << "=" << FilesystemUtility::removeDirectory(path) << "\n";
    }
    out << "freeTempFolder=" << FilesystemUtility::freeTempFolder() << "\n";
}

class DirectoryModel : public testing::Test
{
protected:
    DirectoryModel() : m_scratch("tv-model-é ü") {}

    // Places this program at the relative path and runs the probe; gives its report.
    std::map<std::string, std::string> run(const std::string& executable, const std::string& removals = "")
    {
        const fs::path placed = m_scratch.path() / executable;
        fs::create_directories(placed.parent_path());
        boost::system::error_code error;
        // A hard link is tried first. If it fails, the binary is copied and made executable by its
        // owner.
        fs::create_hard_link(fs::read_symlink("/proc/self/exe"), placed, error);
        if (error) {
            fs::copy_file(fs::read_symlink("/proc/self/exe"), placed);
            fs::permissions(placed, fs::owner_all);
        }
        const fs::path report = m_scratch.path() / "report.txt";
        const pid_t child = ::fork();
        // The child sets the environment for the probe and execs the placed binary, filtered to
        // the probe test alone. If exec fails, _exit(127) ends the child without running the
        // parent's cleanup, and the exit check below fails.
        if (child == 0) {
            ::setenv("TV_FS_PROBE_OUT", report.c_str(), 1);
            ::setenv("TV_FS_PROBE_REMOVE", removals.c_str(), 1);
            ::execl(placed.c_str(), placed.c_str(), "--gtest_filter=DirectoryModelProbe.Report", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::map<std::string, std::string> values;
        for (const std::string& line : split(ScratchDir::readFile(report), '\n')) {
            // Splitting at the last '=' keeps an '=' inside a key path, since values never hold
            // one.
            const size_t equals = line.rfind('=');
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        // Both files are removed so a later run in the same fixture starts clean.
        fs::remove(report);
        fs::remove(placed);
        return values;
    }

    std::string logOf(const fs::path& directory) { return ScratchDir::readFile(directory / "tirovander.log"); }

    ScratchDir m_scratch;
};

TEST_F(DirectoryModel, BundleWorksInTheFolderThatHoldsIt)
{
    const fs::path game = m_scratch.path() / "Jeu é";
    const fs::path macos = game / "Tirovander.app/Contents/MacOS";
    fs::create_directories(macos / "sub");
    fs::create_directories(game / ".tirovander/patch");
    fs::create_directories(game / "other/deeper");
    const fs::path outside = m_scratch.path() / "outside";
    fs::create_directories(outside);
    std::map<std::string, std::string> report =
        run("Jeu é/Tirovander.app/Contents/MacOS/Tirovander",
            (macos / "sub").string() + "|" + (game / "other").string() + "|" + outside.string());
    EXPECT_EQ((macos / "Tirovander").string(), report["binary"]);
    // Inside a bundle the working directory is the game folder that holds it. Folders under it,
    // including ones inside the bundle, may be removed, while a folder beside it is refused and
    // logged.
    EXPECT_EQ(game.string(), report["cwd"]);
    // The game's folder, which holds the bundle, is the installation: its folders and the
    // temporary folder may go, nothing beside it.
    EXPECT_EQ("1", report["remove " + (macos / "sub").string()]);
    EXPECT_EQ("1", report["remove " + (game / "other").string()]);
    EXPECT_EQ("0", report["remove " + outside.string()]);
    EXPECT_EQ("1", report["freeTempFolder"]);
    EXPECT_FALSE(fs::exists(game / ".tirovander/patch"));
    EXPECT_FALSE(fs::exists(macos / "sub"));
    EXPECT_FALSE(fs::exists(game / "other"));
    EXPECT_TRUE(fs::exists(outside));
    const std::string log = logOf(game);
    EXPECT_NE(std::string::npos, log.find("Running inside Bundle")) << log;
    EXPECT_NE(std::string::npos, log.find("Bundle mode")) << log;
    EXPECT_NE(std::string::npos, log.find("Windows call is not for other systems.")) << log;
    EXPECT_NE(std::string::npos, log.find("Le répertoire de travail va être réglé sur " + game.string())) << log;
    EXPECT_NE(std::string::npos, log.find("Unable to delete a directory not under the executable path")) << log;
}

TEST_F(DirectoryModel, PlainFolderIsTheWorkingDirectory)
{
    const fs::path bin = m_scratch.path() / "Jeu é/bin";
    const fs::path outside = m_scratch.path() / "Jeu é/outside";
    fs::create_directories(bin / "sub/deeper");
    fs::create_directories(bin / ".tirovander/patch");
    fs::create_directories(m_scratch.path() / "Jeu é/bin2");
    fs::create_directories(outside);
    ScratchDir::writeFile(outside / "keep", "k");
    fs::create_symlink(outside, bin / "link-out");
    // Each removal probes the check that a folder lies under the binary's folder. The checks are a
    // plain subfolder, a sibling sharing a prefix, a ".." path leading out, a link to an outside
    // folder in two spellings, and the root.
    const std::string removals = std::string("sub") + "|" + "../bin2" + "|" + "sub/../../outside" + "|"
                                 + "link-out" + "|" + (bin / "link-out/.").string() + "|" + "/";
    std::map<std::string, std::string> report = run("Jeu é/bin/Tirovander", removals);
    EXPECT_EQ((bin / "Tirovander").string(), report["binary"]);
    EXPECT_EQ(bin.string(), report["cwd"]);
    EXPECT_EQ("1", report["remove sub"]);
    EXPECT_EQ("0", report["remove ../bin2"]);              // "bin2" begins with "bin" but is beside it
    EXPECT_EQ("0", report["remove sub/../../outside"]);    // resolved before the check
    EXPECT_EQ("0", report["remove link-out"]);             // leads outside
    EXPECT_EQ("0", report["remove " + (bin / "link-out/.").string()]);
    EXPECT_EQ("0", report["remove /"]);
    EXPECT_EQ("1", report["freeTempFolder"]);
    EXPECT_FALSE(fs::exists(bin / "sub"));
    EXPECT_FALSE(fs::exists(bin / ".tirovander"));
    EXPECT_TRUE(fs::exists(m_scratch.path() / "Jeu é/bin2"));
    EXPECT_EQ("k", ScratchDir::readFile(outside / "keep"));
    const std::string log = logOf(bin);
    EXPECT_NE(std::string::npos, log.find("Binary mode")) << log;
    EXPECT_EQ(std::string::npos, log.find("Running inside Bundle")) << log;
}

TEST_F(DirectoryModel, FolderThatIsNotABundle)
{
    // "Contents/MacOS" without a ".app" folder above it is a plain folder.
    const fs::path macos = m_scratch.path() / "Jeu é/Tirovander/Contents/MacOS";
    std::map<std::string, std::string> report = run("Jeu é/Tirovander/Contents/MacOS/Tirovander");
    EXPECT_EQ(macos.string(), report["cwd"]);
    const fs::path app = m_scratch.path() / "Jeu é/.app/Contents/MacOS";
    // A folder named just ".app" is not taken as a bundle either.
    report = run("Jeu é/.app/Contents/MacOS/Tirovander");
    EXPECT_EQ(app.string(), report["cwd"]);
}

} // namespace

namespace {

TEST_F(FsTest, LoadXmlFileReadsAsTinyXmlDoesAndTellsAMissingFileFromABadOne)
{
    TiXmlDocument document;
    // Line ends written as CR LF or a lone CR come back as LF, even inside CDATA.
    EXPECT_TRUE(FilesystemUtility::loadXmlFile(document, file("é.xml", "<a>\r\n<b x=\"1\"><![CDATA[t\r\nu\rv]]></b></a>")));
    ASSERT_NE(nullptr, document.RootElement());
    EXPECT_STREQ("1", document.RootElement()->FirstChildElement("b")->Attribute("x"));
    EXPECT_STREQ("t\nu\nv", document.RootElement()->FirstChildElement("b")->GetText());

    TiXmlDocument missing;
    EXPECT_FALSE(FilesystemUtility::loadXmlFile(missing, "missing.xml"));
    // A missing file returns false without setting the document's error, while malformed or empty
    // content returns false with the error set.
    EXPECT_FALSE(missing.Error());

    TiXmlDocument bad;
    EXPECT_FALSE(FilesystemUtility::loadXmlFile(bad, file("bad.xml", "<a><b></a>")));
    EXPECT_TRUE(bad.Error());
    TiXmlDocument empty;
    EXPECT_FALSE(FilesystemUtility::loadXmlFile(empty, file("empty.xml", "")));
    EXPECT_TRUE(empty.Error());
}

} // namespace
