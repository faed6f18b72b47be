// A patch that uses every action, installed into a scratch installation, and hostile manifests
// that must be refused or harmless.

#include <chrono>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "patch/ManifestActionException.h"
#include "patch/actions/ManifestExecAction.h"
#include "patch/actions/ManifestMoveAction.h"
#include "patch/actions/ManifestRemoveAction.h"
#include "patch/actions/ManifestSymlinkAction.h"
#include "system/ArchiveManager.h"
#include "system/ProcessManager.h"
#include "support/Wait.h"

using namespace Tirovander;
using namespace patchtest;

TEST(ManifestEveryAction, InstallsAPatchUsingEveryAction)
{
    ActionFixture f;
    // The exec actions leave reaper threads behind: end them as the launcher's shut-down does.
    struct ProcessManagerEnd {
        // Runs when the test scope ends, even after a failed ASSERT returns early, so the
        // ProcessManager singleton is destroyed in every case.
        ~ProcessManagerEnd() { Singleton<ProcessManager>::destroyInstance(); }
    } processManagerEnd;
    // The core and registry record what the actions send them. At the end they are checked against
    // the reboot event and the component calls.
    StandInCore core(true);
    StandInRegistry registry;
    const std::string levelBefore = randomBytes(100000, 41);
    // The new level is an edited copy of the old one, so the patch action must apply a real delta.
    const std::string levelAfter = editedCopy(levelBefore, 3);
    writeFile(f.install() / "data/level.dat", levelBefore);
    writeFile(f.install() / "data/old.bin", "obsolete");
    writeFile(f.install() / "cache/a.tmp", "a");
    writeFile(f.install() / "cache/deep/b.tmp", "b");
    writeFile(f.install() / "save1.bak", "1");
    // save?.bak matches save1.bak but not save10.bak, whose varying part has two characters, so
    // only the first is removed.
    writeFile(f.install() / "save10.bak", "10");
    writeFile(f.install() / "obsolete/x/y.txt", "y");
    writeFile(f.install() / "lib/v1/libgame.so", "v1");
    // lib/current starts as a link to lib/v1. The symlink action must repoint it to v2 and leave
    // lib/v1 and its library in place.
    fs::create_symlink(f.install() / "lib/v1", f.install() / "lib/current");

    // The archive as the update engine unpacks it.
    const fs::path content = f.root() / "work/content";
    // The two level versions are written beside the content folder, not inside it, so only the
    // delta goes into the patch.
    writeFile(f.root() / "work/level.old", levelBefore);
    writeFile(f.root() / "work/level.new", levelAfter);
    // The delta between the two level files, which the patch action applies to data/level.dat; its
    // crc is that of the new level.
    makeDelta(f.root() / "work/level.old", f.root() / "work/level.new", content / "deltas/level.vcdiff", "");
    writeFile(content / "files/news.txt", "news");
    writeFile(content / "lib/v2/libgame.so", "v2");
    writeFile(content / "tools/readme", "read me");
    // Called with "later", the script writes later.out and exits 0. Otherwise it writes each
    // argument on its own line to setup.out and exits 5.
    writeScript(content / "tools/setup.sh",
                "if [ \"$1\" = later ]; then echo later > later.out; exit 0; fi\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > setup.out\nexit 5\n");
    // "delete" with *.tmp is expected to reach cache/deep/b.tmp too, though it sets no subdirs.
    // The two exec arguments are tokens that resolve to the absolute path of data/news.txt and to
    // the patch folder.
    writeFile(content / "manifest.xml",
              manifestOf(element("add", {{"nameFrom", "files/news.txt"}, {"nameTo", "data/news.txt"},
                                         {"crc", crcText("news")}}) +
                         element("patch", {{"nameFrom", "deltas/level.vcdiff"}, {"nameTo", "data/level.dat"},
                                           {"crc", crcText(levelAfter)}}) +
                         element("remove", {{"name", "data/old.bin"}}) +
                         element("delete", {{"name", "*.tmp"}, {"regexp", "true"}}) +
                         element("remove", {{"name", "save?.bak"}, {"regexp", "true"}}) +
                         element("remove", {{"name", "obsolete"}, {"subdirs", "true"}}) +
                         element("move", {{"nameFrom", "tools/setup.sh"}, {"nameTo", "bin/setup.sh"}}) +
                         element("move", {{"nameFrom", "lib/v2"}, {"nameTo", "lib/v2"}}) +
                         element("rename", {{"nameFrom", "tools/readme"}, {"nameTo", "docs/readme.txt"}}) +
                         element("symlink", {{"name", "lib/current"}, {"target", "v2"}}) +
                         element("exec", {{"name", "bin/setup.sh"}, {"blocking", "true"}},
                                 "<argument>$$TRVTOKEN_MAKE_ABSOLUTE(data/news.txt)$</argument>"
                                 "<argument>$$TRVTOKEN_PATCH_WORKING_PATH$</argument>") +
                         element("exec", {{"name", "bin/setup.sh"}}, "<argument>later</argument>") +
                         element("restart_system", {}) +
                         element("registerComponent", {{"name", "music"}, {"version", "1.0"}})));
    // -r packs the content folder recursively and -y stores links as links; uncompress then
    // unpacks the zip into the patch folder.
    run("cd " + quote(content.string()) + " && zip -q -r -y " + quote((f.root() / "work/patch.zip").string()) + " .");
    ASSERT_TRUE(ArchiveManager::uncompress(wideOf(f.root() / "work/patch.zip"), f.patchW(), nullptr, 0));
    // A snapshot of the folder outside the installation, compared after the install to show that
    // nothing there changed.
    const auto outside = snapshot(f.outside());

    Manifest manifest;
    ASSERT_TRUE(manifest.load(f.patchW() + L"/manifest.xml"));
    // Fourteen actions, one for each element of the manifest.
    EXPECT_EQ(14u, manifest.getActions().size());
    // The manifest holds a restart_system element, and install is expected to report a restart.
    EXPECT_EQ(Manifest::INSTALL_DONE_RESTART, manifest.install(f.patchW(), nullptr));

    EXPECT_EQ("news", readFile(f.install() / "data/news.txt"));
    EXPECT_TRUE(readFile(f.install() / "data/level.dat") == levelAfter);
    EXPECT_FALSE(fs::exists(f.install() / "data/old.bin"));
    EXPECT_FALSE(fs::exists(f.install() / "cache/a.tmp"));
    EXPECT_FALSE(fs::exists(f.install() / "cache/deep/b.tmp"));
    EXPECT_FALSE(fs::exists(f.install() / "save1.bak"));
    EXPECT_TRUE(fs::exists(f.install() / "save10.bak"));
    EXPECT_FALSE(fs::exists(f.install() / "obsolete"));
    EXPECT_EQ("read me", readFile(f.install() / "docs/readme.txt"));
    EXPECT_TRUE(fs::is_symlink(f.install() / "lib/current"));
    EXPECT_EQ("v2", readFile(f.install() / "lib/current/libgame.so"));
    EXPECT_EQ("v1", readFile(f.install() / "lib/v1/libgame.so"));
    // The blocking program ran before the next action, with its arguments resolved.
    const bool laterRan = waitUntil([&] { return fs::exists(f.install() / "later.out"); }, std::chrono::seconds(10));
    // Two lines, one for each resolved argument: the absolute path of data/news.txt, then the
    // patch folder.
    EXPECT_EQ((f.install() / "data/news.txt").string() + "\n" + f.patch().string() + "\n",
              laterRan ? readFile(f.install() / "setup.out") : "");
    // The blocking program's exit status 5 is logged.
    EXPECT_TRUE(f.logged("Valeur de retour de l'executable setup.sh : 5"));
    // Exactly one event reaches the UI, the reboot-needed one.
    EXPECT_EQ(std::vector<int>{EVENT_SYSTEM_REBOOT_NEEDED}, core.toUI);
    EXPECT_EQ(0, core.finished);
    // Registration of music 1.0, followed by a flush.
    EXPECT_EQ((std::vector<std::wstring>{L"new music 1.0", L"flush"}), registry.calls);
    EXPECT_EQ(outside, snapshot(f.outside()));
}

TEST(ManifestEveryAction, HostileManifestsAreRefusedOrHarmless)
{
    // "refused": load fails; "throws": an action exception; "done": installs harmlessly. Paths that
    // climb out behind a link are refused before anything is read or written.
    const struct { const char* name; std::string body; const char* outcome; } cases[] = {
        {"remove outside", element("remove", {{"name", "../../outside"}, {"subdirs", "true"}}), "refused"},
        {"remove absolute", element("remove", {{"name", "/tmp"}, {"subdirs", "true"}}), "refused"},
        {"move outside", element("move", {{"nameFrom", "p.txt"}, {"nameTo", "../../outside/keep.txt"}}), "refused"},
        {"link to root", element("symlink", {{"name", "root"}, {"target", "/"}}), "refused"},
        {"link far up", element("symlink", {{"name", "a/up"}, {"target", "../../../.."}}), "refused"},
        {"exec outside", element("exec", {{"name", "../../outside/run.sh"}, {"blocking", "true"}}), "refused"},
        // A link that stays inside, then paths whose ".." climb out behind it.
        {"remove behind a link",
         element("symlink", {{"name", "a/b/l"}, {"target", "../../.."}}) +
             element("remove", {{"name", "a/b/l/../../outside"}, {"subdirs", "true"}}),
         "throws"},
        {"add behind a link",
         element("symlink", {{"name", "a/b/l"}, {"target", "../../.."}}) +
             element("add", {{"nameFrom", "p.txt"}, {"nameTo", "a/b/l/../../outside/keep.txt"}, {"crc", crcText("p")}}),
         "throws"},
        {"move behind a link",
         element("symlink", {{"name", "a/b/l"}, {"target", "../../.."}}) +
             element("move", {{"nameFrom", "p.txt"}, {"nameTo", "a/b/l/../../outside/keep.txt"}}),
         "throws"},
        {"link behind a link",
         element("symlink", {{"name", "a/b/l"}, {"target", "../../.."}}) +
             element("symlink", {{"name", "a/b/l/../../outside/new"}, {"target", "keep.txt"}}),
         "throws"},
        {"exec behind a link",
         element("symlink", {{"name", "a/b/l"}, {"target", "../../.."}}) +
             element("exec", {{"name", "a/b/l/../../outside/run.sh"}, {"blocking", "true"}}),
         "throws"},
        {"split behind a link",
         element("symlink", {{"name", "a/b/l"}, {"target", "../../.."}}) +
             element("splitArchive",
                     {{"sourceCrc", "1"}, {"sourceFormat", "q3vOld"}, {"source", "a/b/l/../../outside/keep.txt"},
                      {"destFormat", "q3v21"}},
                     "<dest path=\"a/b/l/../../outside/new.q3v\" crc=\"1\"/>"),
         "throws"},
        {"pack behind a link",
         element("symlink", {{"name", "a/b/l"}, {"target", "../../.."}}) +
             element("pack", {{"destCrc", "1"}, {"destFormat", "q3v21"}, {"destArchive", "a/b/l/../../outside/new.q3v"}},
                     "<f pathOnDisk=\"old/a.txt\" pathInArchive=\"a.txt\" crc=\"0\"/>"),
         "throws"},
        {"loop under a removed folder",
         element("symlink", {{"name", "old/loop"}, {"target", "."}}) +
             element("symlink", {{"name", "old/sub/up"}, {"target", "../.."}}) +
             element("remove", {{"name", "*.txt"}, {"regexp", "true"}, {"subdirs", "true"}}) +
             element("remove", {{"name", "old"}, {"subdirs", "true"}}),
         "done"},
        {"everything", element("remove", {{"name", "*"}, {"regexp", "true"}, {"subdirs", "true"}}), "done"},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case, so links and files made by one manifest never reach the
        // next.
        ActionFixture f;
        writeFile(f.patch() / "p.txt", "p");
        writeFile(f.install() / "old/a.txt", "a");
        writeScript(f.outside() / "run.sh", "echo ran > ran.out\n");
        // toroot and toout are links inside the installation that point outside it, so removals
        // must not follow them.
        fs::create_symlink("/", f.install() / "toroot");
        fs::create_symlink(f.outside(), f.install() / "toout");
        const auto outside = snapshot(f.outside());
        std::string outcome = "done";
        try {
            // apply returning -1 counts as refused, and an action exception counts as thrown. Any
            // other exception fails the test.
            if (f.apply(c.body) == -1) {
                outcome = "refused";
            }
        } catch (const ManifestActionException&) {
            outcome = "throws";
        }
        EXPECT_EQ(c.outcome, outcome) << c.name;
        const std::string name = c.name;
        // Every behind-a-link case except "link behind a link" must log that a link on the way
        // leads outside.
        if (name.find("behind a link") != std::string::npos && name != "link behind a link") {
            EXPECT_TRUE(f.logged("a link on its way leads outside the installation")) << c.name;
        }
        // Whatever the outcome, nothing outside changed, the outside script never ran, and
        // /etc/passwd still exists.
        EXPECT_EQ(outside, snapshot(f.outside())) << c.name;
        EXPECT_FALSE(fs::exists(f.install() / "ran.out")) << c.name;
        EXPECT_TRUE(fs::exists("/etc/passwd")) << c.name;
        if (std::string(c.name) == "loop under a removed folder") {
            // symlink_status, so a dangling link left as old would still count as existing. old
            // must be gone despite the looping links under it.
            EXPECT_FALSE(fs::exists(fs::symlink_status(f.install() / "old")));
        }
        if (std::string(c.name) == "everything") {
            // The recursive "*" empties the installation, both outward links included, while the
            // outside snapshot stays equal.
            EXPECT_TRUE(fs::is_empty(f.install()));
        }
    }
}

TEST(ManifestEveryAction, ActionsDescribeThemselves)
{
    const struct
    {
        std::string body;
        std::vector<std::wstring> descriptions;
        int kind;
    } cases[] = {
        {element("exec", {{"name", "bin/run"}}), {L"Execute bin/run"}, ManifestExecAction::KIND},
        {element("move", {{"nameFrom", "a"}, {"nameTo", "b"}}), {L"Move a to b"}, ManifestMoveAction::KIND},
        {element("remove", {{"name", "a/b"}}) + element("remove", {{"name", "c"}, {"subdirs", "true"}}),
         {L"Remove a/b", L"Remove c and subdirectories"},
         ManifestRemoveAction::KIND},
        {element("symlink", {{"name", "a"}, {"target", "b"}}), {L"Symlink named a pointing to b"},
         ManifestSymlinkAction::KIND},
    };
    // Each body loads into a fresh manifest. The descriptions of all its actions are compared in
    // order, and only the kind of the first action is checked; remove with subdirs adds " and
    // subdirectories".
    for (const auto& c : cases) {
        ActionFixture f;
        Manifest manifest;
        ASSERT_TRUE(f.load(manifest, c.body)) << c.body;
        std::vector<std::wstring> descriptions;
        for (const auto& action : manifest.getActions()) {
            descriptions.push_back(action->toString());
        }
        EXPECT_EQ(c.descriptions, descriptions) << c.body;
        EXPECT_EQ(c.kind, manifest.getActions().front()->getKind()) << c.body;
    }
}
