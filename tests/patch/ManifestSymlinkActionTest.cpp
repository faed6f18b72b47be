/*
 * Checks the symlink action: its target is read relative to the folder that will hold the link,
 * the stored link is an absolute path, and whatever already sits at the link's place is replaced.
 * A failing action leaves the bundle as it was. Links leading out of the installation are refused,
 * either by their text on loading or, when run, through links already there. Each run goes through
 * outcome, which turns the result into one string, so a single EXPECT_EQ checks both success and
 * the exception's link and target.
 */
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "patch/ManifestActionSymlinkCreationException.h"
#include "patch/actions/ManifestSymlinkAction.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

std::string linkElement(const std::string& name, const std::string& target)
{
    return "<file action=\"symlink\" name=\"" + name + "\" target=\"" + target + "\"/>";
}

// "" when the installation returned, else the exception's kind with its two paths.
std::string outcome(const ActionFixture& f, const std::string& body)
{
    // Besides giving the string, the formatter checks the message; it returns "link", the link and
    // the target converted from wide strings to UTF-8. outcomeOf gives other text for other
    // endings, such as the "corrupted" expected below for a Windows OS_NAME.
    return outcomeOf<ManifestActionSymlinkCreationException>(f, body, [](const ManifestActionSymlinkCreationException& e) {
        EXPECT_EQ(L"Installation corrupted : a file is missing", e.getMessage());
        return "link " + StringHelper::toUtf8Str(e.getLink()) + " " + StringHelper::toUtf8Str(e.getTarget());
    });
}

// Where a link leads, resolved by the system.
fs::path leadsTo(const fs::path& link)
{
    // canonical follows every link and throws when the path does not exist, so two links compare
    // equal when they reach the same folder, whatever text they store.
    return fs::canonical(link);
}

} // namespace

TEST(ManifestSymlinkAction, TargetsAreReadFromTheLinksOwnFolder)
{
    ActionFixture f;
    writeFile(f.install() / "lib/real/libx.so.2", "library");
    writeFile(f.install() / "top.txt", "top");
    writeFile(f.root() / "Varnu.app/Contents/MacOS/Varnu", "game");
    // Each target is relative to its link's folder: real/libx.so.2 from lib; ../../top.txt from
    // new/deeper, whose folders do not exist yet; the game executable one level above the
    // installation; and lib, a folder, from the installation itself.
    EXPECT_EQ("", outcome(f, linkElement("lib/libx.so", "real/libx.so.2") + linkElement("new/deeper/up.txt", "../../top.txt") +
                                 linkElement("game", "../MacOS/Varnu") + linkElement("here", "lib")));
    EXPECT_TRUE(fs::is_symlink(f.install() / "lib/libx.so"));
    EXPECT_EQ("library", readFile(f.install() / "lib/libx.so"));
    EXPECT_EQ("top", readFile(f.install() / "new/deeper/up.txt"));
    EXPECT_EQ("game", readFile(f.install() / "game"));
    EXPECT_EQ(leadsTo(f.install() / "lib"), leadsTo(f.install() / "here"));
    // The stored link is absolute, as the game expects.
    EXPECT_EQ(f.install() / "lib/real/libx.so.2", fs::read_symlink(f.install() / "lib/libx.so"));
}

TEST(ManifestSymlinkAction, OccupantsAreReplacedByTheirKind)
{
    // Each row puts something at current before the action and names the log line expected. The
    // right link is stored as an absolute path, the form the action writes, while the dangling
    // link points at v0, which does not exist.
    const struct { const char* name; std::function<void(const ActionFixture&)> occupy; const char* log; } cases[] = {
        {"nothing", [](const ActionFixture&) {}, "Lien inexistant : on le cree"},
        {"right link", [](const ActionFixture& f) { fs::create_symlink(f.install() / "v2", f.install() / "current"); },
         "Lien symbolique deja OK"},
        {"wrong link", [](const ActionFixture& f) { fs::create_symlink(f.install() / "v1", f.install() / "current"); },
         "Lien symbolique mis a jour"},
        {"dangling link", [](const ActionFixture& f) { fs::create_symlink(f.install() / "v0", f.install() / "current"); },
         "Lien symbolique mis a jour"},
        {"file", [](const ActionFixture& f) { writeFile(f.install() / "current", "stale"); }, "Lien symbolique créé"},
        {"empty file", [](const ActionFixture& f) { writeFile(f.install() / "current", ""); }, "Lien symbolique créé"},
        {"empty folder", [](const ActionFixture& f) { fs::create_directories(f.install() / "current"); },
         "Lien symbolique créé"},
        {"full folder", [](const ActionFixture& f) { writeFile(f.install() / "current/deep/x", "x"); },
         "Lien symbolique créé"},
    };
    for (const auto& c : cases) {
        ActionFixture f;
        writeFile(f.install() / "v1/id", "1");
        writeFile(f.install() / "v2/id", "2");
        c.occupy(f);
        // lstat reads the link itself, not where it leads. When nothing is there the call fails
        // and before stays zeroed, which matters to no row, since only the right-link row compares
        // it.
        struct stat before = {};
        ::lstat((f.install() / "current").c_str(), &before);
        EXPECT_EQ("", outcome(f, linkElement("current", "v2"))) << c.name;
        EXPECT_TRUE(fs::is_symlink(f.install() / "current")) << c.name;
        EXPECT_EQ("2", readFile(f.install() / "current/id")) << c.name;
        // Replacing a link to v1 must not touch what that link led to.
        EXPECT_EQ("1", readFile(f.install() / "v1/id")) << c.name;
        EXPECT_TRUE(f.logged(c.log)) << c.name;
        if (std::string(c.name) == "right link") {
            struct stat after = {};
            ::lstat((f.install() / "current").c_str(), &after);
            // The same inode shows that a link already pointing at the right place is kept, not
            // made again.
            EXPECT_EQ(before.st_ino, after.st_ino);
        }
        for (const auto& entry : snapshot(f.install())) {
            // No entry whose name holds .tvlink- may be left anywhere in the installation after
            // any row.
            EXPECT_EQ(std::string::npos, entry.first.find(".tvlink-")) << c.name;
        }
    }
}

TEST(ManifestSymlinkAction, FailuresChangeNothing)
{
    ActionFixture f;
    writeFile(f.install() / "current/x", "occupant");
    writeFile(f.install() / "v2/id", "2");
    const auto before = snapshot(f.root() / "Varnu.app");
    // The target is read from the link's folder, where it does not exist.
    EXPECT_EQ("link " + (f.install() / "sub/current").string() + " v2", outcome(f, linkElement("sub/current", "v2")));
    // The exception gives the link as an absolute path and the target as written, and sub is not
    // created, as the unchanged snapshot shows.
    EXPECT_TRUE(f.logged("la cible n'existe pas"));
    EXPECT_EQ(before, snapshot(f.root() / "Varnu.app"));
    // A link that would take its own target away with the occupant.
    EXPECT_EQ("link " + (f.install() / "current").string() + " current/x", outcome(f, linkElement("current", "current/x")));
    // The occupant, with current/x inside it, is kept.
    EXPECT_EQ(before, snapshot(f.root() / "Varnu.app"));

    f.config().setProperty(L"OS_NAME", L"WINDOWS");
    // With OS_NAME set to WINDOWS the action is refused whatever its paths.
    EXPECT_EQ("corrupted", outcome(f, linkElement("current", "v2")));
    EXPECT_TRUE(f.logged("Création d'un lien symbolique sous Windows interdit"));
    EXPECT_EQ(before, snapshot(f.root() / "Varnu.app"));
}

TEST(ManifestSymlinkAction, LinksOutOfTheInstallationAreRefused)
{
    ActionFixture f;
    for (const std::string& body :
         {linkElement("root", "/"), linkElement("etc", "/etc"), linkElement("up", "../.."), linkElement("a/b/up", "../../../.."),
          linkElement("out", "../../outside"), linkElement("", "x"), linkElement("/tmp/x", "v2"), linkElement("../../x", "v2"),
          linkElement("x", ""), std::string("<file action=\"symlink\" name=\"x\"/>"),
          std::string("<file action=\"symlink\" target=\"x\"/>")}) {
        Manifest manifest;
        // Each body must fail to load: an absolute target, a target climbing more than one level
        // above the installation, an empty or absolute name, a name climbing out, an empty target,
        // or a missing attribute.
        EXPECT_FALSE(f.load(manifest, body)) << body;
    }
    // The two bodies lacking an attribute each log the tag they miss.
    EXPECT_TRUE(f.logged("No attribute for tag name in Symlink Action"));
    EXPECT_TRUE(f.logged("No attribute for tag target in Symlink Action"));
    // The installation's own folder and the bundle's Contents stay reachable.
    Manifest manifest;
    EXPECT_TRUE(f.load(manifest, linkElement("a/b/home", "../..") + linkElement("contents", "..")));

    // A folder on the way that leads outside through a link already there.
    fs::create_symlink(f.outside(), f.install() / "escape");
    writeFile(f.install() / "v2/id", "2");
    const auto outside = snapshot(f.outside());
    // rfind from position 0 tests that the outcome starts with "link ", the symlink exception, at
    // both depths; loading let these through because escape is a plain name in the text.
    EXPECT_EQ(0u, outcome(f, linkElement("escape/link", "keep.txt")).rfind("link ", 0));
    EXPECT_EQ(0u, outcome(f, linkElement("escape/deep/link", "../keep.txt")).rfind("link ", 0));
    EXPECT_EQ(outside, snapshot(f.outside()));
}
