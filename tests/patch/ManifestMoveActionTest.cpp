/*
 * Tests move and rename entries, which carry sources from the unpacked patch into the
 * installation. Missing parent folders are created and existing files replaced, but an existing
 * folder is replaced only when subdirs is exactly "true". installOutcome runs an installation and
 * reports "" when it returns, "locked" for a locked-file exception, or the other names outcomeOf
 * gives, such as "corrupted". Refusals happen either at load, for bad names, or during
 * installation, for a destination reached through a link.
 */
#include <typeinfo>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/actions/ManifestMoveAction.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

// Builds a move element; extra carries attributes such as subdirs.
std::string moveElement(const std::string& from, const std::string& to, const std::string& extra = "")
{
    return "<file action=\"move\" nameFrom=\"" + from + "\" nameTo=\"" + to + "\" " + extra + "/>";
}

// The exception type an installation ended with ("" when it returned).
std::string installOutcome(const ActionFixture& f, const std::string& body, std::wstring* path = nullptr)
{
    // Maps the locked-file exception to "locked" and, when asked, hands back the path that the
    // exception names.
    return outcomeOf<ManifestActionFileLockedException>(f, body, [path](const ManifestActionFileLockedException& e) {
        if (path != nullptr) {
            *path = e.getPath();
        }
        return std::string("locked");
    });
}

} // namespace

TEST(ManifestMoveAction, MovesFilesAndTreesIntoTheInstallation)
{
    ActionFixture f;
    writeFile(f.patch() / "bin/tool", "new tool");
    writeFile(f.patch() / "tree/a.txt", "a");
    writeFile(f.patch() / "tree/sub/b.txt", "b");
    writeFile(f.patch() / "config", "new config");
    writeFile(f.install() / "config", "old config");
    writeFile(f.patch() / "game", "new game");
    // rename behaves like move. Its "../MacOS/Varnu" climbs from Contents/Resources into
    // Contents/MacOS, as the last check shows.
    EXPECT_EQ("", installOutcome(f, moveElement("bin/tool", "tool") + moveElement("tree", "deep/er/tree") + moveElement("config", "config") +
                                        "<file action=\"rename\" nameFrom=\"game\" nameTo=\"../MacOS/Varnu\"/>"));
    EXPECT_EQ("new tool", readFile(f.install() / "tool"));
    EXPECT_FALSE(fs::exists(f.patch() / "bin/tool"));
    EXPECT_EQ("b", readFile(f.install() / "deep/er/tree/sub/b.txt"));
    EXPECT_EQ("new config", readFile(f.install() / "config"));
    EXPECT_EQ("new game", readFile(f.root() / "Varnu.app/Contents/MacOS/Varnu"));
}

TEST(ManifestMoveAction, ExistingDestinations)
{
    // Only the exact lowercase "true" lets a folder be replaced; other values leave the
    // installation unchanged and are reported as corrupted.
    const struct { const char* name; bool folderThere; std::string extra; std::string outcome; bool replaced; } cases[] = {
        {"folder without subdirs", true, "", "corrupted", false},
        {"subdirs TRUE is not true", true, "subdirs=\"TRUE\"", "corrupted", false},
        {"subdirs 1 is not true", true, "subdirs=\"1\"", "corrupted", false},
        {"folder with subdirs", true, "subdirs=\"true\"", "", true},
        {"file", false, "", "", true},
    };
    for (const auto& c : cases) {
        ActionFixture f;
        writeFile(f.patch() / "new/a.txt", "new");
        if (c.folderThere) {
            writeFile(f.install() / "dest/old.txt", "old");
        } else {
            writeFile(f.install() / "dest", "old");
        }
        // Snapshots the whole bundle so that a refused move can be shown to change nothing.
        const auto before = snapshot(f.root() / "Varnu.app");
        EXPECT_EQ(c.outcome, installOutcome(f, moveElement("new", "dest", c.extra))) << c.name;
        if (c.replaced) {
            EXPECT_EQ("new", readFile(f.install() / "dest/a.txt")) << c.name;
            EXPECT_FALSE(fs::exists(f.install() / "dest/old.txt")) << c.name;
        } else {
            EXPECT_EQ(before, snapshot(f.root() / "Varnu.app")) << c.name;
            EXPECT_TRUE(f.logged("sans specifier subdirs=true  ")) << c.name;
        }
    }
}

TEST(ManifestMoveAction, MissingSourceLeavesTheDestinationAlone)
{
    ActionFixture f;
    writeFile(f.install() / "dest.txt", "installed");
    std::wstring path;
    // A missing source ends as a locked-file exception naming the destination, which stays as
    // installed.
    EXPECT_EQ("locked", installOutcome(f, moveElement("absent.txt", "dest.txt"), &path));
    EXPECT_EQ(f.installW() + L"/dest.txt", path);
    EXPECT_EQ("installed", readFile(f.install() / "dest.txt"));
    EXPECT_TRUE(f.logged("file does not exists"));
}

TEST(ManifestMoveAction, NothingLeavesTheInstallation)
{
    ActionFixture f;
    writeFile(f.patch() / "a.txt", "a");
    // Absolute paths, names climbing out, and empty or missing nameFrom or nameTo are all refused
    // when loading.
    for (const std::string& body :
         {moveElement("a.txt", "/tmp/a.txt"), moveElement("a.txt", "../../outside/keep.txt"), moveElement("/etc/passwd", "a.txt"),
          moveElement("../../outside/keep.txt", "a.txt"), moveElement("", "a.txt"), moveElement("a.txt", ""),
          std::string("<file action=\"move\" nameTo=\"a\"/>"), std::string("<file action=\"move\" nameFrom=\"a\"/>")}) {
        Manifest manifest;
        EXPECT_FALSE(f.load(manifest, body)) << body;
    }
    EXPECT_TRUE(f.logged("No attribute for tag NameFrom in Move Action"));
    EXPECT_TRUE(f.logged("No attribute for tag NameTo in Move Action"));

    // A folder on the way that is a link to the outside.
    fs::create_symlink(f.outside(), f.install() / "escape");
    const auto outside = snapshot(f.outside());
    // The link is only found while installing; the move is refused as corrupted, and both the
    // outside folder and the source stay untouched.
    EXPECT_EQ("corrupted", installOutcome(f, moveElement("a.txt", "escape/keep.txt")));
    EXPECT_EQ(outside, snapshot(f.outside()));
    EXPECT_EQ("a", readFile(f.patch() / "a.txt"));
}
