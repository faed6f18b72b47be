/*
 * Tests remove and delete entries: wildcard conversion, plain names removing one entry, patterns
 * removing matches at any depth, symbolic links, and names refused at load. Each case sets up the
 * same tree in a new fixture. It applies removals and compares snapshots of the bundle, or checks
 * presence without following links. Folders are removed with their contents only when subdirs is
 * exactly "true"; otherwise a non-empty folder stays and is logged.
 */
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "patch/actions/ManifestRemoveAction.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

std::string removal(const std::string& name, const std::string& extra = "")
{
    return "<file action=\"remove\" name=\"" + name + "\" " + extra + "/>";
}

// symlink_status does not follow links, so a link counts as present even when its target is
// missing.
bool present(const fs::path& path)
{
    return fs::exists(fs::symlink_status(path));
}

} // namespace

TEST(ManifestRemoveAction, WildcardsMatchWholeNamesOnly)
{
    const struct { const char* pattern; const char* name; bool matches; } cases[] = {
        {"file?.txt", "file1.txt", true},   {"file?.txt", "file.txt", false}, {"file?.txt", "file10.txt", false},
        {"a.b", "a.b", true},               {"a.b", "axb", false},            {"A?TXT", "a.txt", false},
        {"log", "log.old", false},          {"*.tmp", "x.tmp", true},         {"*.tmp", ".tmp", true},
        {"*.tmp", "x.tmp.bak", false},      {"(x)+[y]{2}|^$\\", "(x)+[y]{2}|^$\\", true},
        {"(x)+[y]{2}|^$\\", "xxy", false},  {"caf\xc3\xa9?", "caf\xc3\xa9s", true},
    };
    for (const auto& c : cases) {
        // The converted pattern must match the whole name. "?" stands for exactly one character,
        // "*" for any run including none, and regex symbols are literal. Case matters, and a
        // non-ASCII name counts as characters after wide conversion.
        const boost::wregex regex(wildcards_to_regex(StringHelper::fromUtf8Str(c.pattern)));
        EXPECT_EQ(c.matches, boost::regex_match(StringHelper::fromUtf8Str(c.name), regex)) << c.pattern << " " << c.name;
    }
    EXPECT_EQ(L"file.{1}\\.txt", wildcards_to_regex(L"file?.txt"));
}

TEST(ManifestRemoveAction, PlainNamesRemoveExactlyOneEntry)
{
    // Gone paths are relative to the installation; those starting "../" are relative to Contents.
    const struct { const char* name; std::string manifest; std::vector<std::string> gone; bool nonEmptyLogged; } cases[] = {
        {"file", removal("data/old.bin"), {"data/old.bin"}, false},
        {"delete is remove", "<file action=\"delete\" name=\"data/old.bin\"/>", {"data/old.bin"}, false},
        {"absent", removal("data/none.bin"), {}, false},
        {"empty folder", removal("empty"), {"empty"}, false},
        {"full folder without subdirs", removal("data"), {}, true},
        {"subdirs TRUE is not true", removal("data", "subdirs=\"TRUE\""), {}, true},
        {"full folder with subdirs", removal("data", "subdirs=\"true\""), {"data", "data/old.bin", "data/sub", "data/sub/b.txt"}, false},
        {"above the installation", removal("../MacOS/tool"), {"../MacOS/tool"}, false},
    };
    for (const auto& c : cases) {
        ActionFixture f;
        writeFile(f.install() / "data/old.bin", "old");
        writeFile(f.install() / "data/sub/b.txt", "b");
        writeFile(f.install() / "keep.bin", "keep");
        writeFile(f.root() / "Varnu.app/Contents/MacOS/tool", "tool");
        fs::create_directories(f.install() / "empty");
        const auto before = snapshot(f.root() / "Varnu.app");
        EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(c.manifest)) << c.name;
        auto expected = before;
        for (const std::string& gone : c.gone) {
            // Turns each removed name into its snapshot key: "../MacOS/tool" becomes
            // "Contents/MacOS/tool", and "data/old.bin" becomes "Contents/Resources/data/old.bin".
            expected.erase(gone.rfind("../", 0) == 0 ? "Contents/" + gone.substr(3) : "Contents/Resources/" + gone);
        }
        EXPECT_EQ(expected, snapshot(f.root() / "Varnu.app")) << c.name;
        // The non-empty folder message is logged only when a full folder is kept for lack of
        // subdirs="true".
        EXPECT_EQ(c.nonEmptyLogged, f.logged("Tentative de suppression d'un repertoire non vide")) << c.name;
    }
}

TEST(ManifestRemoveAction, PatternsRemoveEveryMatchWhereItLies)
{
    ActionFixture f;
    for (const char* file : {"a.tmp", "data/b.tmp", "data/deep/er/c.tmp", "data/keep.tmpx", "A.TMP"}) {
        writeFile(f.install() / file, file);
    }
    // A folder whose own name matches the pattern, with content inside.
    writeFile(f.install() / "cache.tmp/inside.tmp", "a matching folder is not searched");
    writeFile(f.patch() / "unpacked.tmp", "the unpacked patch is walked too");
    // Matching is case-sensitive and on whole names, so keep.tmpx and A.TMP stay. The folders
    // emptied along the way remain.
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(removal("*.tmp", "regexp=\"true\"")));
    for (const char* gone : {"a.tmp", "data/b.tmp", "data/deep/er/c.tmp"}) {
        EXPECT_FALSE(present(f.install() / gone)) << gone;
    }
    EXPECT_TRUE(present(f.install() / "data/keep.tmpx"));
    EXPECT_TRUE(present(f.install() / "A.TMP"));
    EXPECT_TRUE(present(f.install() / "data/deep/er"));
    // Without subdirs a matching folder stays whole.
    EXPECT_TRUE(present(f.install() / "cache.tmp/inside.tmp"));
    EXPECT_TRUE(f.logged("Tentative de suppression d'un repertoire non vide"));
    // With subdirs="true" a matching folder goes together with its contents.
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(removal("*.tmp", "regexp=\"true\" subdirs=\"true\"")));
    EXPECT_FALSE(present(f.install() / "cache.tmp"));
    // The patch folder lies outside this fixture's installation; the pattern only walks below it.
    EXPECT_TRUE(present(f.patch() / "unpacked.tmp"));
    // The fixture's file outside the installation also survives the pattern walk.
    EXPECT_EQ("outside tmp", readFile(f.outside() / "deep/x.tmp"));

    // "regexp" other than exactly "true" takes the name as a plain path.
    writeFile(f.install() / "b.log", "b");
    // regexp="1" is not "true", so the literal name "*.log", which does not exist, is removed
    // instead.
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(removal("*.log", "regexp=\"1\"")));
    EXPECT_TRUE(present(f.install() / "b.log"));
    // A slash never matches a single name.
    writeFile(f.install() / "data/c.log", "c");
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(removal("data/*.log", "regexp=\"true\"")));
    EXPECT_TRUE(present(f.install() / "data/c.log"));
}

TEST(ManifestRemoveAction, LinksAreRemovedAsLinksAndNeverEntered)
{
    ActionFixture f;
    fs::create_directories(f.install() / "links");
    // out.tmp and dangling.tmp match the later pattern, outdir is named directly, and root matches
    // nothing.
    fs::create_symlink(f.outside(), f.install() / "links/out.tmp");
    fs::create_symlink(f.outside(), f.install() / "links/outdir");
    fs::create_symlink("/", f.install() / "links/root");
    fs::create_symlink(f.install() / "nowhere", f.install() / "links/dangling.tmp");
    // A loop under a folder that goes whole.
    writeFile(f.install() / "old/a/file.txt", "a");
    // Both links lead back up into old, so removing old must not follow them.
    fs::create_symlink("..", f.install() / "old/a/up");
    fs::create_symlink(f.install() / "old", f.install() / "old/a/self");
    const auto outside = snapshot(f.outside());

    // The last pattern has no match inside the installation, and outside files are not reached
    // through links.
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(removal("*.tmp", "regexp=\"true\" subdirs=\"true\"") +
                                                removal("old", "subdirs=\"true\"") +
                                                removal("links/outdir", "subdirs=\"true\"") +
                                                removal("x.tmp", "regexp=\"true\"")));
    EXPECT_FALSE(present(f.install() / "links/out.tmp"));
    EXPECT_FALSE(present(f.install() / "links/outdir"));
    EXPECT_FALSE(present(f.install() / "old"));
    EXPECT_TRUE(present(f.install() / "links/root"));
    // Its existence test follows the link: a dangling one stays.
    EXPECT_TRUE(present(f.install() / "links/dangling.tmp"));
    EXPECT_EQ(outside, snapshot(f.outside()));
    // The link to "/" was not entered.
    EXPECT_TRUE(fs::is_directory("/etc"));
}

TEST(ManifestRemoveAction, NamesOutsideTheInstallationAreRefusedAtLoad)
{
    ActionFixture f;
    // Each name is refused with either flag, including ones that normalise to the installation
    // itself or climb above it.
    for (const char* name : {"", "/", "/etc/passwd", "../../outside/keep.txt", "../..", "..", ".", "a/../../.."}) {
        Manifest manifest;
        EXPECT_FALSE(f.load(manifest, removal(name, "subdirs=\"true\""))) << name;
        EXPECT_FALSE(f.load(manifest, removal(name, "regexp=\"true\""))) << name;
    }
    Manifest manifest;
    EXPECT_FALSE(f.load(manifest, "<file action=\"remove\" subdirs=\"true\"/>"));
    EXPECT_TRUE(f.logged("No name attribute in Remove Action"));

    // A folder on the way that leads outside through a link is not followed.
    fs::create_symlink(f.outside(), f.install() / "escape");
    // A plain removal through a folder link throws the corrupted exception, and the outside file
    // stays.
    EXPECT_THROW(f.apply(removal("escape/keep.txt")), ManifestActionManifestCorruptedException);
    EXPECT_EQ("outside", readFile(f.outside() / "keep.txt"));
}
