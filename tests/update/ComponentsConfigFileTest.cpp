/*
 * Tests the reader and writer of the components file: writing, reading back, refusing bad or
 * oversized input, migrating old per-component files, bounding memory kept after a read, and
 * crash-safe rewriting. Every test works on relative paths in the current directory. The fixture
 * sets the game name that reading and migration look for, and captures the module's log so tests
 * can count its lines. Several tests read only after a write, or migrate only after a failed read,
 * mirroring the order used at start-up.
 */
#include <csignal>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>
#include <sys/resource.h>
#include <map>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "support/ComponentsDocument.h"
#include "support/DocumentFilling.h"
#include "support/HeapInUse.h"
#include "support/HostileXml.h"
#include "support/LogCapture.h"
#include "support/MeasuredChild.h"
#include "support/Sanitizers.h"
#include "support/ScratchDir.h"
#include "support/WeighedLoad.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "update/Component.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateManager.h"

using namespace Tirovander;
namespace fs = boost::filesystem;
namespace rw = Tirovander::ComponentsConfigFileReaderWriter;

namespace {

// Name of the current-format file, relative to the working directory; tests read, write and check
// it by this relative name.
const char* const FILE_NAME = "tirovanderComponents.xml";

// Writes an old-format file holding a GamesConfigurations root, one child named after the game,
// and a version inside it. The default game matches the fixture's property, so migration accepts
// the file; passing another game makes a file that migration must skip and keep.
void writeOldFile(const std::string& name, const std::string& version, const std::string& game = "varnu2")
{
    ScratchDir::writeFile(fs::current_path() / name,
                          "<?xml version=\"1.0\" ?>\n<GamesConfigurations>\n    <" + game + ">\n        <version>"
                              + version + "</version>\n    </" + game + ">\n</GamesConfigurations>\n");
}

// Linear search by internal name. It returns a pointer into the list, valid while that element
// lives, or nullptr, so callers assert non-null before dereferencing.
const Component* find(const std::list<Component>& components, const std::wstring& name)
{
    for (const Component& component : components) {
        if (component.getInternalName() == name)
            return &component;
    }
    return nullptr;
}

class ComponentsConfigFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Migration looks for the game tag named by this property; the "no varnu2 tag" log line
        // depends on it. The property is set before every test because the singleton outlives each
        // test.
        Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"GAME_INTERNAL_NAME", L"varnu2");
    }
    // Captures lines of the named log; each test gets a new fixture, so its counts start from
    // zero.
    LogCapture m_log{"tv-components-file"};
};

} // namespace

// Enabled components are written first with their versions, in list order. Disabled ones follow
// under their own comment with the name only, and non-ASCII names are written as UTF-8 bytes.
TEST_F(ComponentsConfigFile, WritesInstalledThenNonInstalledComponents)
{
    std::list<Component> components;
    components.push_back(Component(L"base", Version(L"1.2.3")));
    components.push_back(Component(L"extra", Version(L"2.0")));
    // Disabled, so it moves to the non-installed section and its version is not written.
    components.back().setEnabled(false);
    components.push_back(Component(L"musique-été", Version(L"empty")));
    ASSERT_TRUE(rw::writeComponentsConfiguration(components));

    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<!--Automatically Generated File. DO NOT MODIFY, OR WE'LL FREE TORBLUNK !!!-->\n"
              "<components>\n"
              "    <!--Installed components-->\n"
              "    <component name=\"base\" version=\"1.2.3\" />\n"
              "    <component name=\"musique-\xC3\xA9t\xC3\xA9\" version=\"empty\" />\n"
              "    <!--Non Installed components-->\n"
              "    <component name=\"extra\" />\n"
              "</components>\n",
              ScratchDir::readFile(FILE_NAME));
    // A successful write leaves no ".tmp" sibling beside the file.
    EXPECT_FALSE(fs::exists(std::string(FILE_NAME) + ".tmp"));

    std::list<Component> read;
    ASSERT_TRUE(rw::readComponentsConfiguration(read));
    // Only the installed section is read back: the disabled "extra" is dropped, so two components
    // remain of the three written.
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ(L"base", read.front().getInternalName());
    EXPECT_EQ(Version(L"1.2.3"), read.front().getCurrentVersion());
    EXPECT_TRUE(read.front().isEnabled());
    EXPECT_EQ(L"musique-été", read.back().getInternalName());
    // A version given as "empty" round-trips as an empty version.
    EXPECT_TRUE(read.back().getCurrentVersion().isEmpty());
}

// With the map overload, output follows key order: "alpha" is read first although it was inserted
// after "zeta".
TEST_F(ComponentsConfigFile, MapIsWrittenInKeyOrder)
{
    std::map<std::wstring, Component> components;
    components.insert(std::make_pair(L"zeta", Component(L"zeta", Version(L"1.0"))));
    components.insert(std::make_pair(L"alpha", Component(L"alpha", Version(L"3.0"))));
    ASSERT_TRUE(rw::writeComponentsConfiguration(components));
    std::list<Component> read;
    ASSERT_TRUE(rw::readComponentsConfiguration(read));
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ(L"alpha", read.front().getInternalName());
    EXPECT_EQ(L"zeta", read.back().getInternalName());
}

// Limits the size of the files this process writes, for its scope; writes past it fail (EFBIG).
struct FileSizeLimit
{
    // SIGXFSZ is ignored first so that passing the limit makes the write fail with EFBIG instead
    // of killing the process. Only the soft limit is changed; the hard limit is kept.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        struct rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and then the handler, in the reverse order of the constructor.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    struct rlimit m_previous;
    void (*m_previousHandler)(int);
};

TEST_F(ComponentsConfigFile, FailedWriteKeepsThePreviousFile)
{
    std::list<Component> components;
    components.push_back(Component(L"base", Version(L"1.0")));
    ASSERT_TRUE(rw::writeComponentsConfiguration(components));
    const std::string before = ScratchDir::readFile(FILE_NAME);

    // The new file cannot be written whole: it would pass the size limit on files (which binds root
    // too), while the short log stays well below it.
    components.front().setCurrentVersion(Version(L"2.0"));
    // Each extra line is about 50 bytes, so 2000 lines make roughly 100 KB, well past the 32 KiB
    // limit set below.
    for (int i = 0; i < 2000; ++i)
        components.push_back(Component(L"extra" + std::to_wstring(i), Version(L"1.0")));
    {
        // The scope ends before the following reads and the log check, so the limit is lifted for
        // them.
        FileSizeLimit limit(32 * 1024);
        EXPECT_FALSE(rw::writeComponentsConfiguration(components));
    }
    // The failed write must leave the earlier file byte for byte.
    EXPECT_EQ(before, ScratchDir::readFile(FILE_NAME));
    EXPECT_EQ(1u, m_log.linesContaining("Error while saving configFileName : ").size());
}

// Only component elements with both a name and a version are kept. The first and fifth elements
// lack a name and log one line each, "b" lacks a version, and "other" is not a component element.
TEST_F(ComponentsConfigFile, ReadSkipsNamelessAndVersionlessElements)
{
    ScratchDir::writeFile(FILE_NAME, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<components>\n"
                                     "  <component version=\"1.0\" />\n"
                                     "  <component name=\"a\" version=\"1.1\" />\n"
                                     "  <component name=\"b\" />\n"
                                     "  <other name=\"c\" version=\"1.0\" />\n"
                                     "  <component version=\"2.0\" />\n"
                                     "</components>\n");
    std::list<Component> read;
    ASSERT_TRUE(rw::readComponentsConfiguration(read));
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(L"a", read.front().getInternalName());
    EXPECT_EQ(2u, m_log.linesContaining("Component found with no name attribute (name) ").size());
}

TEST_F(ComponentsConfigFile, ReadFailures)
{
    std::list<Component> read;
    // No file has been written yet in this test, so loading fails and logs the file name.
    EXPECT_FALSE(rw::readComponentsConfiguration(read));
    EXPECT_EQ(1u, m_log.linesContaining("Unable to load XML file tirovanderComponents.xml : ").size());

    // Well-formed XML, but the root is not components.
    ScratchDir::writeFile(FILE_NAME, "<?xml version=\"1.0\" ?>\n<component name=\"a\" version=\"1.0\" />\n");
    EXPECT_FALSE(rw::readComponentsConfiguration(read));
    EXPECT_EQ(1u, m_log.linesContaining("Malformed XML : unknown root element (components expected)").size());

    // The component element is never closed, so parsing fails and the list stays empty.
    ScratchDir::writeFile(FILE_NAME, "<components><component name=\"a\" version=\"1.0\"></components>");
    EXPECT_FALSE(rw::readComponentsConfiguration(read));
    EXPECT_TRUE(read.empty());
}

// Each case creates the file, then checks the derived name. "games.xml" and "games_base.xml" both
// give "base", and "games_extra.xml" gives "extra". An empty suffix, another extension, other
// letter case or a missing underscore gives an empty name.
TEST_F(ComponentsConfigFile, OldFileNames)
{
    struct Case
    {
        const char* file;
        const wchar_t* component;
    } cases[] = {
        {"games.xml", L"base"},     {"games_extra.xml", L"extra"}, {"games_base.xml", L"base"},
        {"games_.xml", L""},        {"games_extra.txt", L""},      {"Games_extra.xml", L""},
        {"games_x.XML", L""},       {"gamesextra.xml", L""},
    };
    for (const Case& c : cases) {
        ScratchDir::writeFile(c.file, "x");
        EXPECT_EQ(c.component, rw::getComponentName(c.file)) << c.file;
    }
    // A directory with a matching name, a missing file and an empty path all give an empty name.
    fs::create_directory("games_dir.xml");
    EXPECT_EQ(L"", rw::getComponentName("games_dir.xml"));
    EXPECT_EQ(L"", rw::getComponentName("games_missing.xml"));
    EXPECT_EQ(L"", rw::getComponentName(""));
}

TEST_F(ComponentsConfigFile, MigratesOldFilesAndDeletesThem)
{
    writeOldFile("games.xml", "1.2");
    writeOldFile("games_extra.xml", "1.0");
    writeOldFile("games_other.xml", "3.0", "anothergame");
    writeOldFile("notes.xml", "9.0");

    std::list<Component> components;
    // The read fails because no current-format file exists yet, as on a first start after an
    // upgrade.
    ASSERT_FALSE(rw::readComponentsConfiguration(components));
    ASSERT_TRUE(rw::migrateFromOldFormat(components));
    ASSERT_EQ(2u, components.size());
    ASSERT_NE(nullptr, find(components, L"base"));
    EXPECT_EQ(Version(L"1.2"), find(components, L"base")->getCurrentVersion());
    EXPECT_EQ(Version(L"1.0"), find(components, L"extra")->getCurrentVersion());
    // Migrated files are deleted once read.
    EXPECT_FALSE(fs::exists("games.xml"));
    EXPECT_FALSE(fs::exists("games_extra.xml"));
    // Unreadable for this game: logged, kept.
    EXPECT_TRUE(fs::exists("games_other.xml"));
    // Files outside the games naming pattern are never touched.
    EXPECT_TRUE(fs::exists("notes.xml"));
    // games_other.xml has an "anothergame" tag instead of varnu2, so it is logged once and left in
    // place.
    EXPECT_EQ(1u, m_log.linesContaining("Malformed XML : no varnu2 tag").size());

    std::list<Component> read;
    // Migration also wrote the current-format file, which now reads back both components.
    ASSERT_TRUE(rw::readComponentsConfiguration(read));
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ(Version(L"1.2"), find(read, L"base")->getCurrentVersion());
    // Migrated components come back enabled.
    EXPECT_TRUE(find(read, L"extra")->isEnabled());
}

// games.xml and games_base.xml both name "base"; the higher version, 1.3, is kept, both files are
// deleted, and the duplicate is logged once.
TEST_F(ComponentsConfigFile, MigrationKeepsTheHigherVersionOfOneComponent)
{
    writeOldFile("games.xml", "1.0");
    writeOldFile("games_base.xml", "1.3");
    std::list<Component> components;
    ASSERT_TRUE(rw::migrateFromOldFormat(components));
    ASSERT_EQ(1u, components.size());
    EXPECT_EQ(Version(L"1.3"), components.front().getCurrentVersion());
    EXPECT_FALSE(fs::exists("games.xml"));
    EXPECT_FALSE(fs::exists("games_base.xml"));
    EXPECT_EQ(1u, m_log.linesContaining("Component already present with ").size());

    // An entry already in the list: a newer file version updates and enables it.
    std::list<Component> listed;
    listed.push_back(Component(L"extra", Version(L"1.0")));
    listed.back().setEnabled(false);
    writeOldFile("games_extra.xml", "2.0");
    // A disabled entry already at 1.0 meets a file at 2.0: it is updated to 2.0 and enabled, and
    // the log line spells out both versions.
    ASSERT_TRUE(rw::migrateFromOldFormat(listed));
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(listed.front().isEnabled());
    EXPECT_EQ(Version(L"2.0"), listed.front().getCurrentVersion());
    EXPECT_EQ(1u, m_log.linesContaining("Component already present with older version (previous : 1.0 current : 2.0). "
                                        "Updating version to 2.0").size());
}

// The only candidate file is for another game, so migration returns false, writes no new file and
// keeps the old one.
TEST_F(ComponentsConfigFile, NothingToMigrate)
{
    writeOldFile("games_broken.xml", "1.0", "othergame");
    std::list<Component> components;
    EXPECT_FALSE(rw::migrateFromOldFormat(components));
    EXPECT_FALSE(fs::exists(FILE_NAME));
    EXPECT_TRUE(fs::exists("games_broken.xml"));
}

// Reading keeps no more of the file than its weight counts for it, in a list or in the update
// manager's map at its start, with names from one character to many (measured with the heap's
// counters, the document gone).
TEST_F(ComponentsConfigFile, WhatReadingKeepsIsWeighedWithTheFile)
{
    // The heap counters only work with the plain allocator.
    if (!heap_in_use::counted())
        GTEST_SKIP() << "a sanitizer's allocator";
    // What a manager holds without components.
    ScratchDir::writeFile(FILE_NAME, "<components/>");
    // Measures the heap held by an UpdateManager while it is alive; the manager is destroyed only
    // after the difference is taken.
    const auto managerHeap = [] {
        const std::size_t before = heap_in_use::bytes();
        UpdateManager manager;
        return heap_in_use::bytes() - before;
    };
    // The first call absorbs one-time allocations, so the second gives the baseline for an empty
    // file.
    managerHeap();
    const std::size_t emptyManager = managerHeap();
    for (std::size_t length : {1, 12, 16, 40, 200}) {
        SCOPED_TRACE("names of " + std::to_string(length));
        std::string text = "<components>";
        // 2049 entries, each named by document_filling at the given length.
        for (std::size_t i = 0; i < 2049; ++i)
            text += "<component version=\"1.0.3\" name=\"" + document_filling::entryName(i, length) + "\"/>\n";
        text += "</components>";
        ScratchDir::writeFile(FILE_NAME, text);
        {
            // Discarded, so that one-time allocations of the reader fall outside the measurement
            // below.
            std::list<Component> first; // what a first read allocates once for the process
            ASSERT_TRUE(rw::readComponentsConfiguration(first));
        }
        const std::size_t before = heap_in_use::bytes();
        std::list<Component> read;
        ASSERT_TRUE(rw::readComponentsConfiguration(read));
        // Bytes still held by the read list once the document is gone.
        const std::size_t kept = heap_in_use::bytes() - before;
        const std::size_t weight = hostile_xml::keptWeight(text, rw::keptWeights());
        // The allowance is the weight computed from the text with the reader's own kept weights,
        // plus 1 KiB of slack.
        EXPECT_LE(kept, weight + 1024);
        // The same file, read by a manager at its construction, net of the empty-file baseline.
        const std::size_t inMap = managerHeap() - emptyManager;
        EXPECT_LE(inMap, weight + 1024) << "in the update manager's map";
    }
}

// Components registered by patch after patch may add up to a file the reader refuses: the old file
// stays rather than one that would lose every installed version at the next start.
TEST_F(ComponentsConfigFile, AListWhoseFileTheReaderWouldRefuseIsNotWritten)
{
    std::list<Component> components;
    components.push_back(Component(L"base", Version(L"1.2.3")));
    ASSERT_TRUE(rw::writeComponentsConfiguration(components));
    const std::string written = ScratchDir::readFile(FILE_NAME);

    // Long names, one more until the reader refuses a file listing them (the file written would be
    // larger still: it adds blanks and comments).
    std::string listed;
    // Each round adds a component whose name is its index followed by 4 MiB of 'n', rewrites a
    // compact file listing all of them, and stops at the first file the reader refuses. The check
    // of 100 caps the loop at about 400 MiB of names.
    for (;;) {
        const std::string name = std::to_string(components.size()) + std::string(4 * 1024 * 1024, 'n');
        components.push_back(Component(StringHelper::fromUtf8Str(name), Version(L"1")));
        listed += "<component name=\"" + name + "\" version=\"1\"/>\n";
        ScratchDir::writeFile(FILE_NAME, "<components>\n" + listed + "</components>\n");
        std::list<Component> read;
        if (!rw::readComponentsConfiguration(read))
            break;
        ASSERT_LT(components.size(), 100u);
    }
    // Restores the one-component file before the write attempt.
    ScratchDir::writeFile(FILE_NAME, written);
    // The writer refuses a list whose printed file the reader would refuse, keeps the old file and
    // logs the reason.
    EXPECT_FALSE(rw::writeComponentsConfiguration(components));
    EXPECT_EQ(written, ScratchDir::readFile(FILE_NAME));
    EXPECT_EQ(1u, m_log.linesContaining("Error while saving configFileName : printed file refused (").size());
    std::list<Component> read;
    ASSERT_TRUE(rw::readComponentsConfiguration(read));
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(L"base", read.front().getInternalName());
}

TEST_F(ComponentsConfigFile, HostileFilesAreRefusedWithTheirLogLine)
{
    // 100000 nested elements, bare or after a declaration, and a document cut inside a UTF-8
    // sequence within an attribute value.
    const std::string deep = "<components>" + hostile_xml::deepNesting(100000);
    const std::vector<std::string> contents = {deep, "<?xml version=\"1.0\">" + deep,
                                               hostile_xml::cutInsideUtf8("<components><component name=\"")};
    for (const std::string& content : contents) {
        ScratchDir::writeFile(FILE_NAME, content);
        std::list<Component> read;
        EXPECT_FALSE(rw::readComponentsConfiguration(read));
        EXPECT_TRUE(read.empty());
    }
    EXPECT_EQ(3u, m_log.linesContaining("Unable to load XML file tirovanderComponents.xml : ").size());
    // Only the two deeply nested cases give the nesting reason; all three log the general load
    // failure.
    EXPECT_EQ(2u, m_log.linesContaining(" refused: Elements nested too deeply").size());

    // The older per-component files.
    for (const std::string& content : {"<GamesConfigurations>" + hostile_xml::deepNesting(100000),
                                       hostile_xml::cutInsideUtf8("<GamesConfigurations><varnu2 a=\"")}) {
        // Old-format files read through getComponentVersion are refused the same way.
        ScratchDir::writeFile("games_base.xml", content);
        Version version;
        EXPECT_FALSE(rw::getComponentVersion("games_base.xml", version));
    }
    EXPECT_EQ(2u, m_log.linesContaining("Unable to load XML file games_base.xml").size());
}

// Registers work under the name passed to expectRefusedOrWithinTheRule below: it reads the file
// into a list and returns how many components were built, or 0 when the read fails.
const MeasuredWork COMPONENTS_READ("components file", [](const std::string&) -> std::size_t {
    std::list<Component> read;
    return rw::readComponentsConfiguration(read) ? read.size() : 0;
});

// Components of one-character names, from dense to sparse, in files of a download's size and of
// the file bound: each file is refused, or read whole within the memory rule.
TEST_F(ComponentsConfigFile, CostliestFilesAreRefusedOrReadWithinTheMemoryRule)
{
#if defined(TV_THREAD_SANITIZER)
    // Skipped under ThreadSanitizer.
    GTEST_SKIP() << "one thread reads: the plain and AddressSanitizer runs read these";
#endif
    // A 4 MiB file and a file at the size bound.
    for (const std::size_t size : {std::size_t(4 * 1024 * 1024), FilesystemUtility::MAXIMUM_XML_SIZE}) {
        // Under a sanitizer a file of the bound takes tens of seconds; the smaller ones test the
        // same code there.
        if (size > 4 * 1024 * 1024 && underSanitizer())
            continue;
        // Blanks placed before each component, from dense to sparse.
        for (const std::size_t padding : {0, 4, 16, 64}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, components after " + std::to_string(padding) + " blanks");
            std::size_t components = 0;
            {
                // ofSize returns the text and the number of components in it; the text is freed by
                // the end of this scope, before the measured load.
                const std::pair<std::string, std::size_t> file = components_document::ofSize(size, 1, padding);
                ScratchDir::writeFile(FILE_NAME, file.first);
                components = file.second;
            }
            const WeighedLoad load = expectRefusedOrWithinTheRule("components file", fs::current_path() / FILE_NAME,
                                                                  m_log.logFile(), false);
            if (!load.refused) {
                // An accepted file must build every component it holds.
                EXPECT_EQ(components, load.built);
            }
        }
    }
}

// Start-up work: constructing the manager reads the file, and the count of known components is
// what was built.
const MeasuredWork START_UP_READ("components file at start-up", [](const std::string&) -> std::size_t {
    UpdateManager manager;
    return manager.getKnownComponentsCount();
});

// The file as the launcher reads it, into the update manager's components at its start: the most
// components of short names one a line that the reader accepts (found through the reader), and
// each value a component keeps as long as a file of 4 MiB allows beside as many components as
// fit, are read whole within the memory rule.
TEST_F(ComponentsConfigFile, TheUpdateManagerReadsTheCostliestFilesWithinTheMemoryRule)
{
#if defined(TV_THREAD_SANITIZER)
    GTEST_SKIP() << "one thread reads: the plain and AddressSanitizer runs read these";
#endif
    using namespace components_document;
    // Each short name is 4 characters long.
    const std::size_t name = 4;
    // Under a sanitizer the files searched take tens of seconds: smaller ones test the same code.
    const std::size_t beside = (underSanitizer() ? 1 : 4) * 1024 * 1024;
    const std::size_t bound = underSanitizer() ? beside : FilesystemUtility::MAXIMUM_XML_SIZE;
    // Each row gives a file for n short-named components and the largest n to search. In the last
    // two rows one long value sits beside them, counted in others, in a file of the "beside" size.
    const struct
    {
        const char* what;
        std::function<std::string(std::size_t)> file;
        std::size_t most;   // components that fit
        std::size_t others; // and the one beside them
    } rows[] = {
        {"components of short names", [&](std::size_t count) { return ofCount(count, name); }, fitting(bound, name), 0},
        {"a long name beside them", [&](std::size_t count) { return withLongValue(LONG_NAME, count, name, beside); },
         fitting(beside, name) - 1, 1},
        {"a long version beside them",
         [&](std::size_t count) { return withLongValue(LONG_VERSION, count, name, beside); }, fitting(beside, name) - 1,
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // mostAccepted searches up to row.most for the largest count the reader accepts whole,
        // meaning exactly n plus the extra entry.
        const std::size_t count = mostAccepted(row.most, [&](std::size_t n) {
            ScratchDir::writeFile(FILE_NAME, row.file(n));
            std::list<Component> read;
            return rw::readComponentsConfiguration(read) && read.size() == n + row.others;
        });
        // At least one count must be accepted, or the measurement below would test nothing.
        ASSERT_GT(count, 0u);
        ScratchDir::writeFile(FILE_NAME, row.file(count));
        const WeighedLoad load = expectRefusedOrWithinTheRule("components file at start-up",
                                                              fs::current_path() / FILE_NAME, m_log.logFile(), true);
        // The manager must build every component of the largest accepted file.
        EXPECT_EQ(count + row.others, load.built);
    }
}

namespace {

// Lists leftover temporaries in the working directory; rfind at position 0 tests for the prefix of
// FILE_NAME plus ".tv-replacing.".
std::vector<fs::path> leftReplacements()
{
    std::vector<fs::path> found;
    for (fs::directory_iterator entry("."), end; entry != end; ++entry) {
        if (entry->path().filename().string().rfind(std::string(FILE_NAME) + ".tv-replacing.", 0) == 0)
            found.push_back(entry->path());
    }
    return found;
}

} // namespace

TEST_F(ComponentsConfigFile, RewriteKilledBeforeItsRenameLeavesNothingAfterTheNextOne)
{
    std::list<Component> components;
    for (int i = 0; i < 200; ++i)
        components.push_back(Component(L"component" + std::to_wstring(i), Version(L"1.0")));
    ASSERT_TRUE(rw::writeComponentsConfiguration(components));

    // A rewrite stopped once its temporary file is complete, before the rename: what a kill there
    // leaves (no clean-up runs).
    struct Stopped {};
    // The hook runs once the replacement file is complete; throwing there skips the rename and any
    // clean-up, as a kill would. It is cleared right after so that later writes proceed.
    FilesystemUtility::m_replacementWritten = [](const fs::path&) { throw Stopped(); };
    EXPECT_THROW(rw::writeComponentsConfiguration(components), Stopped);
    FilesystemUtility::m_replacementWritten = nullptr;
    // Exactly one temporary file is left behind.
    ASSERT_EQ(1u, leftReplacements().size());

    // The next successful write removes the leftover temporary, and the file still holds all 200
    // components.
    ASSERT_TRUE(rw::writeComponentsConfiguration(components));
    EXPECT_TRUE(leftReplacements().empty());
    std::list<Component> read;
    ASSERT_TRUE(rw::readComponentsConfiguration(read));
    EXPECT_EQ(200u, read.size());
}
