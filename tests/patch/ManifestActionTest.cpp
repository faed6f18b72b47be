/*
 * Tests the add and patch manifest actions and the shared attribute and exception helpers. Each
 * action is built from one file element by create, which returns null when an attribute is missing
 * or a path is refused, and then run by execute with a context naming the install folder, the
 * patch folder and an optional progress listener. The tests check what lands in the install
 * folder, which permissions survive, which exception each failure throws, and that a failed action
 * leaves the installed file as it was. Each InstallFixture gives fresh folders under one root,
 * which strayFiles must find without leftovers.
 */
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "PatchTestSupport.h"
#include "patch/ManifestActionBadCRCException.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "patch/ManifestActionMissingFileException.h"
#include "patch/ManifestActionRuntimeException.h"
#include "patch/ManifestActionSymlinkCreationException.h"
#include "patch/actions/ManifestAddAction.h"
#include "patch/actions/ManifestPatchAction.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

// Builds the element from the three values as given, so a test can pass paths or CRC text that
// create should refuse.
boost::shared_ptr<ManifestAction> addAction(const std::string& from, const std::string& to, const std::string& crc)
{
    return ManifestAddAction::create(
        Element("<file action=\"add\" nameFrom=\"" + from + "\" nameTo=\"" + to + "\" crc=\"" + crc + "\"/>").get());
}

// Same as addAction but with action="patch" and ManifestPatchAction::create.
boost::shared_ptr<ManifestAction> patchAction(const std::string& from, const std::string& to, const std::string& crc)
{
    return ManifestPatchAction::create(
        Element("<file action=\"patch\" nameFrom=\"" + from + "\" nameTo=\"" + to + "\" crc=\"" + crc + "\"/>").get());
}

// Keeps each progress pair: work done so far and the action's complexity.
struct Recorder : public ManifestActionListener
{
    std::vector<double> done;
    std::vector<double> complexity;
    void OnActionProgression(double d, double c) override
    {
        done.push_back(d);
        complexity.push_back(c);
    }
};

// A context with the fixture's two folders and the given listener, which may be null.
ManifestActionContext contextOf(const InstallFixture& f, ManifestActionListener* listener)
{
    ManifestActionContext context;
    context.installDirectory = f.installW();
    context.patchDirectory = f.patchW();
    context.listener = listener;
    return context;
}

} // namespace

TEST(ManifestAction, HexadecimalAndTextAttributes)
{
    // Same hex rules as CheckSumToolkit: non-digits read as 0, only the low 32 bits kept, and
    // empty text gives 0 while still counting as found.
    const struct { const char* text; unsigned long value; } cases[] = {
        {"1a2B", 0x1A2B}, {"0x1A", 0x1A}, {"12G4", 0x1204}, {"123456789", 0x23456789}, {"", 0}};
    for (const auto& c : cases) {
        Element e(std::string("<file crc=\"") + c.text + "\"/>");
        unsigned long value = 77;
        EXPECT_TRUE(ManifestAction::getHexLongAttribute(e.get(), "crc", value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    Element e("<file name=\"Caf\xc3\xa9 \xe2\x82\xac\"/>");
    // A missing attribute returns false and leaves the out value as it was, 77 here and "kept"
    // below.
    unsigned long value = 77;
    EXPECT_FALSE(ManifestAction::getHexLongAttribute(e.get(), "crc", value));
    EXPECT_EQ(77UL, value);
    std::wstring text = L"kept";
    EXPECT_FALSE(ManifestAction::getStringAttribute(e.get(), "other", text));
    EXPECT_EQ(L"kept", text);
    EXPECT_TRUE(ManifestAction::getStringAttribute(e.get(), "name", text));
    // The UTF-8 attribute comes back as the matching wide text.
    EXPECT_EQ(std::wstring(L"Caf\u00e9 \u20ac"), text);
}

TEST(ManifestAction, ExceptionsKeepTheirFieldsWhenRethrown)
{
    // A bare throw inside a catch of the base type must rethrow the original object, so the
    // derived catch still sees the message, path and both CRCs.
    try {
        try {
            throw ManifestActionBadCRCException(L"Installation corrupted : invalid CRC32", L"/a/b", 0x1234, 0xBEEF);
        } catch (const ManifestActionException&) {
            throw;
        }
    } catch (const ManifestActionBadCRCException& e) {
        EXPECT_EQ(L"Installation corrupted : invalid CRC32", e.getMessage());
        EXPECT_EQ(L"/a/b", e.getPath());
        EXPECT_EQ(0x1234UL, e.getExpectedCRC());
        EXPECT_EQ(0xBEEFUL, e.getFoundCRC());
    }
    ManifestActionSymlinkCreationException link(L"m", L"link", L"target");
    // A copy must keep the link and the target.
    ManifestActionSymlinkCreationException copy = link;
    EXPECT_EQ(L"link", copy.getLink());
    EXPECT_EQ(L"target", copy.getTarget());
}

TEST(ManifestAddAction, PutsFilesInPlace)
{
    InstallFixture f;
    writeFile(f.patch() / "new/deep.bin", "deep");
    writeFile(f.patch() / "repl.txt", "replacement");
    writeFile(f.install() / "repl.txt", "old");
    ::chmod((f.patch() / "repl.txt").c_str(), 0751);

    // The folders a/b/c do not exist yet, so the action must create them.
    auto deep = addAction("new/deep.bin", "a/b/c/deep.bin", crcText("deep"));
    ASSERT_TRUE(deep);
    EXPECT_EQ(L"Add new/deep.bin to a/b/c/deep.bin", deep->toString());
    // An add costs 1 whatever the size of the file.
    EXPECT_EQ(1.0f, deep->getComplexity());
    EXPECT_EQ(0, deep->execute(contextOf(f, nullptr)));
    EXPECT_EQ("deep", readFile(f.install() / "a/b/c/deep.bin"));

    // This replaces an existing file, and the patch file's mode 0751 must carry over to it.
    auto repl = addAction("repl.txt", "repl.txt", crcText("replacement"));
    EXPECT_EQ(0, repl->execute(contextOf(f, nullptr)));
    EXPECT_EQ("replacement", readFile(f.install() / "repl.txt"));
    struct stat info;
    ::stat((f.install() / "repl.txt").c_str(), &info);
    EXPECT_EQ(0751u, info.st_mode & 0777u);
    EXPECT_TRUE(strayFiles(f.root()).empty());
}

TEST(ManifestAddAction, GamesFilesAreLeftAlone)
{
    // The cases show only lower-case names starting with "games" and ending in ".xml" are skipped;
    // a skipped add leaves both the installed file and the patch source in place.
    const struct { const char* name; bool skipped; } cases[] = {
        {"games.xml", true}, {"sub/gamesAbc.xml", true}, {"Games.xml", false}, {"games.xml.bak", false},
        {"mygames.xml", false}};
    for (const auto& c : cases) {
        InstallFixture f;
        writeFile(f.patch() / "src.xml", "<games/>");
        writeFile(f.install() / c.name, "installed");
        auto action = addAction("src.xml", c.name, crcText("<games/>"));
        EXPECT_EQ(0, action->execute(contextOf(f, nullptr))) << c.name;
        EXPECT_EQ(c.skipped ? "installed" : "<games/>", readFile(f.install() / c.name)) << c.name;
        // An applied add moves the source out of the patch folder, so a remaining source is the
        // sign the action was skipped.
        EXPECT_EQ(c.skipped, fs::exists(f.patch() / "src.xml")) << c.name;
    }
}

TEST(ManifestAddAction, FailuresLeaveTheInstalledFileIntact)
{
    InstallFixture f;
    writeFile(f.install() / "keep.txt", "original");
    writeFile(f.patch() / "wrong.txt", "not what the manifest says");

    // Missing source.
    EXPECT_THROW(addAction("absent.txt", "keep.txt", crcText("x"))->execute(contextOf(f, nullptr)),
                 ManifestActionManifestCorruptedException);
    // A missing source is reported as a corrupted manifest and the old file is untouched.
    EXPECT_EQ("original", readFile(f.install() / "keep.txt"));

    // Wrong CRC: the installed file is not replaced.
    EXPECT_THROW(addAction("wrong.txt", "keep.txt", crcText("expected"))->execute(contextOf(f, nullptr)),
                 ManifestActionManifestCorruptedException);
    EXPECT_EQ("original", readFile(f.install() / "keep.txt"));

    // A target that cannot be replaced.
    writeFile(f.install() / "busy/inside.txt", "x");
    // "busy" is a folder holding a file, so the add cannot replace it; the error must name the
    // full target path and the folder's content must survive.
    writeFile(f.patch() / "ok.txt", "ok");
    try {
        addAction("ok.txt", "busy", crcText("ok"))->execute(contextOf(f, nullptr));
        ADD_FAILURE() << "no exception";
    } catch (const ManifestActionFileLockedException& e) {
        EXPECT_EQ(L"File is locked", e.getMessage());
        EXPECT_EQ(f.installW() + L"/busy", e.getPath());
    }
    EXPECT_EQ("x", readFile(f.install() / "busy/inside.txt"));
    // None of the failed attempts may leave temporary files under the root.
    EXPECT_TRUE(strayFiles(f.root()).empty());
}

TEST(ManifestAddAction, MissingAttributesAndRefusedPaths)
{
    // Each of nameFrom, nameTo and crc is required.
    EXPECT_FALSE(ManifestAddAction::create(Element("<file nameTo=\"a\" crc=\"0\"/>").get()));
    EXPECT_FALSE(ManifestAddAction::create(Element("<file nameFrom=\"a\" crc=\"0\"/>").get()));
    EXPECT_FALSE(ManifestAddAction::create(Element("<file nameFrom=\"a\" nameTo=\"a\"/>").get()));
    // Paths may rise at most one level above the install folder, judged after "." and ".." are
    // resolved ("../x" passes, "../../x" and "a/../../../x" do not); empty, absolute, "." and bare
    // ".." are refused. The same rule holds for nameFrom, nameTo and patch actions.
    const struct { const char* path; bool accepted; } cases[] = {
        {"a.txt", true}, {"../MacOS/Varnu", true}, {"a/./b/../c", true}, {"../x", true},
        {"", false}, {"/etc/passwd", false}, {"../../x", false}, {"..", false}, {".", false},
        {"a/../..", false}, {"a/../../../x", false}, {"../MacOS/../../x", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.accepted, static_cast<bool>(addAction("f", c.path, "0"))) << c.path;
        EXPECT_EQ(c.accepted, static_cast<bool>(addAction(c.path, "f", "0"))) << c.path;
        EXPECT_EQ(c.accepted, static_cast<bool>(patchAction("f", c.path, "0"))) << c.path;
    }
}

namespace {

// One delta case: the options passed to makeDelta and the size of the original file.
struct PatchCase
{
    const char* options;
    size_t size;
};

} // namespace

TEST(ManifestPatchAction, AppliesDeltasKeepingPermissionsAndReportingPhases)
{
    // Three option sets on a 400000-byte file and the default on a 1000-byte one, which is too
    // small for decoding progress to pass 0.7 of the cost.
    const PatchCase cases[] = {{"", 400000}, {"-S djw", 400000}, {"-S none", 400000}, {"", 1000}};
    for (const PatchCase& c : cases) {
        InstallFixture f;
        const std::string before = randomBytes(c.size, 21);
        const std::string after = editedCopy(before, 2);
        writeFile(f.install() / "data/game.bin", before);
        writeFile(f.patch() / "old", before);
        writeFile(f.patch() / "new", after);
        ::chmod((f.install() / "data/game.bin").c_str(), 0754);
        // The delta turns the original into the edited copy; the action must apply it to the
        // installed file, whose mode 0754 must survive.
        makeDelta(f.patch() / "old", f.patch() / "new", f.patch() / "game.vcdiff", c.options);

        auto action = patchAction("game.vcdiff", "data/game.bin", crcText(after));
        ASSERT_TRUE(action);
        EXPECT_EQ(L"Patch data/game.bin with game.vcdiff", action->toString());
        const double cost = static_cast<double>(c.size);
        // The complexity is the installed file's size in bytes, c.size here.
        EXPECT_EQ(cost, action->getComplexity());

        Recorder recorder;
        EXPECT_EQ(0, action->execute(contextOf(f, &recorder))) << c.options;
        EXPECT_TRUE(readFile(f.install() / "data/game.bin") == after) << c.options;
        struct stat info;
        ::stat((f.install() / "data/game.bin").c_str(), &info);
        EXPECT_EQ(0754u, info.st_mode & 0777u);
        EXPECT_FALSE(fs::exists(f.patch() / "tempFileDiff.patch"));
        EXPECT_TRUE(strayFiles(f.root()).empty());

        ASSERT_FALSE(recorder.done.empty());
        for (double value : recorder.complexity) {
            EXPECT_EQ(cost, value);
        }
        const auto has = [&](double value) {
            return std::find(recorder.done.begin(), recorder.done.end(), value) != recorder.done.end();
        };
        // Progress must hit exactly 0.3 and 0.7 of the cost and end at no more than the cost, and
        // every report carries the cost as complexity.
        EXPECT_TRUE(has(0.3 * cost));
        EXPECT_TRUE(has(0.7 * cost));
        // The decoded file is larger: decoding progress goes past 0.7 c before the final CRC.
        const auto seventy = std::find(recorder.done.begin(), recorder.done.end(), 0.7 * cost);
        // Reports before the first exact 0.7 mark that already exceed it show decoding progress;
        // 0.7 * 400000 = 280000 is passed, while the 1000-byte case stays below 700.
        const bool beyond = std::any_of(recorder.done.begin(), seventy, [&](double v) { return v > 0.7 * cost; });
        EXPECT_EQ(c.size > 1024, beyond) << c.options << " " << c.size;
        EXPECT_LE(recorder.done.back(), cost);
    }
}

TEST(ManifestPatchAction, AlreadyPatchedFileIsLeftAsItIs)
{
    InstallFixture f;
    writeFile(f.install() / "done.bin", "already new");
    // The installed file already has the expected CRC, so the action succeeds even though the
    // delta does not exist.
    auto action = patchAction("absent.vcdiff", "done.bin", crcText("already new"));
    EXPECT_EQ(0, action->execute(contextOf(f, nullptr)));
    EXPECT_EQ("already new", readFile(f.install() / "done.bin"));
}

TEST(ManifestPatchAction, FailuresLeaveTheInstalledFileIntact)
{
    InstallFixture f;
    const std::string before = randomBytes(300000, 22);
    const std::string after = editedCopy(before, 4);
    writeFile(f.install() / "game.bin", before);
    writeFile(f.patch() / "old", before);
    writeFile(f.patch() / "new", after);
    makeDelta(f.patch() / "old", f.patch() / "new", f.patch() / "good.vcdiff", "");
    const std::string delta = readFile(f.patch() / "good.vcdiff");
    // A half-length delta, and a copy with every 97th byte from a third of the way in XORed with
    // 0x3C.
    writeFile(f.patch() / "truncated.vcdiff", delta.substr(0, delta.size() / 2));
    std::string corrupt = delta;
    for (size_t i = delta.size() / 3; i < delta.size(); i += 97) {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x3C);
    }
    writeFile(f.patch() / "corrupt.vcdiff", corrupt);
    // CRC of the original content straight from zlib, compared with the found CRC the exceptions
    // report.
    const unsigned long priorCRC = ::crc32(0L, reinterpret_cast<const Bytef*>(before.data()), static_cast<uInt>(before.size()));

    // Missing target.
    try {
        // A missing target throws MissingFile with the full install path.
        patchAction("good.vcdiff", "absent.bin", crcText(after))->execute(contextOf(f, nullptr));
        ADD_FAILURE();
    } catch (const ManifestActionMissingFileException& e) {
        EXPECT_EQ(L"Installation corrupted : a file is missing", e.getMessage());
        EXPECT_EQ(f.installW() + L"/absent.bin", e.getPath());
    }
    // Missing delta.
    EXPECT_THROW(patchAction("absent.vcdiff", "game.bin", crcText(after))->execute(contextOf(f, nullptr)),
                 ManifestActionManifestCorruptedException);
    // Damaged deltas: the decoder fails or the CRC does.
    for (const char* name : {"truncated.vcdiff", "corrupt.vcdiff"}) {
        // Each damaged delta runs with and without a listener; either the decoder fails or the CRC
        // check does, and then the found CRC is that of the unchanged original.
        for (bool listen : {false, true}) {
            Recorder recorder;
            try {
                patchAction(name, "game.bin", crcText(after))->execute(contextOf(f, listen ? &recorder : nullptr));
                ADD_FAILURE() << name;
            } catch (const ManifestActionRuntimeException& e) {
                EXPECT_EQ(L"Error while applying xdelta patch", e.getMessage());
            } catch (const ManifestActionBadCRCException& e) {
                EXPECT_EQ(priorCRC, e.getFoundCRC());
            }
            EXPECT_TRUE(readFile(f.install() / "game.bin") == before) << name;
        }
    }
    // A good delta with the wrong expected CRC.
    try {
        // The text "1234abcd" parses as 0x1234ABCD, the expected CRC reported back.
        patchAction("good.vcdiff", "game.bin", "1234abcd")->execute(contextOf(f, nullptr));
        ADD_FAILURE();
    } catch (const ManifestActionBadCRCException& e) {
        EXPECT_EQ(L"Installation corrupted : invalid CRC32", e.getMessage());
        EXPECT_EQ(f.installW() + L"/game.bin", e.getPath());
        EXPECT_EQ(0x1234ABCDUL, e.getExpectedCRC());
        EXPECT_EQ(priorCRC, e.getFoundCRC());
    }
    EXPECT_TRUE(readFile(f.install() / "game.bin") == before);

    // A delta that empties the file is refused even with the matching CRC (0).
    writeFile(f.patch() / "empty", "");
    makeDelta(f.patch() / "old", f.patch() / "empty", f.patch() / "empty.vcdiff", "");
    // Emptying the file is refused even though 0 is the CRC of empty data.
    EXPECT_THROW(patchAction("empty.vcdiff", "game.bin", "0")->execute(contextOf(f, nullptr)),
                 ManifestActionBadCRCException);
    EXPECT_TRUE(readFile(f.install() / "game.bin") == before);
    EXPECT_TRUE(strayFiles(f.root()).empty());

    // After all this, the good delta still applies (a stale temporary file is replaced).
    EXPECT_EQ(0, patchAction("good.vcdiff", "game.bin", crcText(after))->execute(contextOf(f, nullptr)));
    // The last good apply shows that no earlier failure left anything in its way.
    EXPECT_TRUE(readFile(f.install() / "game.bin") == after);
}

TEST(ManifestPatchAction, ComplexityIsTheInstalledSizeAtParseTime)
{
    InstallFixture f;
    writeFile(f.install() / "sized.bin", std::string(12345, 'x'));
    writeFile(fs::path(f.install() / "../MacOS/Varnu"), std::string(777, 'y'));
    // Complexity is the installed size when create runs, for a target one level above the install
    // folder too; a missing target counts as 1.
    EXPECT_EQ(12345.0f, patchAction("d", "sized.bin", "0")->getComplexity());
    EXPECT_EQ(777.0f, patchAction("d", "../MacOS/Varnu", "0")->getComplexity());
    EXPECT_EQ(1.0f, patchAction("d", "absent.bin", "0")->getComplexity());
    // The action name "diff" is also accepted and gives the same KIND as patch.
    auto diff = ManifestPatchAction::create(Element("<file action=\"diff\" nameFrom=\"d\" nameTo=\"sized.bin\" crc=\"0\"/>").get());
    ASSERT_TRUE(diff);
    EXPECT_EQ(ManifestPatchAction::KIND, diff->getKind());
    // Missing attributes are refused as they are for add.
    EXPECT_FALSE(ManifestPatchAction::create(Element("<file nameTo=\"a\" crc=\"0\"/>").get()));
    EXPECT_FALSE(ManifestPatchAction::create(Element("<file nameFrom=\"a\" crc=\"0\"/>").get()));
    EXPECT_FALSE(ManifestPatchAction::create(Element("<file nameFrom=\"a\" nameTo=\"a\"/>").get()));
}
