/*
 * Exercises two manifest actions, restart_system and registerComponent, by building manifest XML
 * as text and loading or applying it through ActionFixture. Results are read from the returned
 * install code, the files left in the installation, the fixture's log, and the calls recorded by a
 * StandInCore or StandInRegistry made in the test. A restart leaves the result INSTALL_DONE and
 * lets later actions run, while any registration turns it into INSTALL_DONE_RESTART. A name or
 * version that fails its checks refuses the whole manifest on loading, so no action runs.
 */
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "core/AbstractCore.h"
#include "patch/ManifestActionSetComponentVersionThenRestartException.h"
#include "patch/ManifestComponentRegistry.h"
#include "patch/actions/ManifestRegisterComponentAction.h"
#include "patch/actions/ManifestRestartSystemAction.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

// Takes no attributes; tests put other elements after it to show that the actions following a
// restart still run.
const std::string RESTART = "<file action=\"restart_system\"/>";

// Name and version are pasted in unescaped, so rows can pass XML character references such as
// &#10;, which the parser turns into control characters.
std::string registration(const std::string& name, const std::string& version)
{
    return "<file action=\"registerComponent\" name=\"" + name + "\" version=\"" + version + "\"/>";
}

} // namespace

TEST(ManifestRestartSystemAction, AsksTheWindowElseEndsTheLauncherAndGoesOn)
{
    // Each row says whether a core exists and has a UI, whether its window is gone by the time the
    // action runs, how many reboot events the UI should get and how many finish calls the core
    // should count. With a window, one event is posted and nothing is finished. With no window, or
    // one that has vanished, nothing is posted and finished is 1.
    const struct { const char* name; bool core; bool ui; bool windowGone; int posted; int finished; } cases[] = {
        {"window", true, true, false, 1, 0},
        {"no window", true, false, false, 0, 1},
        {"window gone meanwhile", true, true, true, 0, 1},
        {"no core", false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        ActionFixture f;
        writeFile(f.install() / "after.txt", "x");
        // Built anew for each row, and only when the row asks for a core; the no-core row checks
        // just the result and the removed file.
        std::unique_ptr<StandInCore> core(c.core ? new StandInCore(c.ui) : nullptr);
        if (core) {
            core->m_windowGone = c.windowGone;
        }
        EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(RESTART + "<file action=\"remove\" name=\"after.txt\"/>")) << c.name;
        EXPECT_FALSE(fs::exists(f.install() / "after.txt")) << c.name;
        if (core) {
            // A vector of c.posted copies: the window row expects exactly one
            // EVENT_SYSTEM_REBOOT_NEEDED and the others an empty list, so any extra event also
            // fails.
            EXPECT_EQ(std::vector<int>(c.posted, EVENT_SYSTEM_REBOOT_NEEDED), core->toUI) << c.name;
            EXPECT_EQ(c.finished, core->finished) << c.name;
            EXPECT_TRUE(core->toCore.empty()) << c.name;
        }
    }
    ActionFixture f;
    Manifest manifest;
    // An extra name attribute does not stop the load; toString and getKind are read from the one
    // action it made.
    ASSERT_TRUE(f.load(manifest, "<file action=\"restart_system\" name=\"ignored\"/>"));
    EXPECT_EQ(L"Restart System", manifest.getActions().front()->toString());
    EXPECT_EQ(ManifestRestartSystemAction::KIND, manifest.getActions().front()->getKind());
}

TEST(ManifestRegisterComponentAction, RegistrationsAskForANewDecision)
{
    ActionFixture f;
    StandInRegistry registry;
    registry.versions[L"base"] = Version(L"3.0");
    writeFile(f.install() / "after.txt", "x");
    // The remove after the registrations still runs, as after.txt being gone shows, yet the result
    // asks for a restart.
    EXPECT_EQ(Manifest::INSTALL_DONE_RESTART,
              f.apply("<file action=\"registerComponent\" name=\"music\"/>" + registration("music", "1.2") +
                        registration("base", "2.0") + "<file action=\"remove\" name=\"after.txt\"/>"));
    // One record per registration in manifest order, each followed by a flush; the first element
    // has no version and is recorded with the empty keyword.
    EXPECT_EQ((std::vector<std::wstring>{L"new music empty", L"flush", L"set music 1.2", L"flush", L"set base 2.0", L"flush"}),
              registry.calls);
    EXPECT_EQ(Version(L"1.2"), registry.versions[L"music"]);
    EXPECT_EQ(Version(L"2.0"), registry.versions[L"base"]);
    EXPECT_FALSE(fs::exists(f.install() / "after.txt"));
    EXPECT_TRUE(f.logged("No version for tag version in ManifestRegisterComponentAction Action. Assuming EMPTY"));
    // base held 3.0, so 2.0 is lower: this log line is written, and the registry still ends at
    // 2.0, as checked above.
    EXPECT_TRUE(f.logged("Component base registred with inferior current version 2.0 - bypass"));
}

TEST(ManifestRegisterComponentAction, ReadsItsElement)
{
    ActionFixture f;
    Manifest manifest;
    EXPECT_FALSE(f.load(manifest, "<file action=\"registerComponent\" version=\"1.0\"/>"));
    EXPECT_TRUE(f.logged("No 'name' attribute in ManifestRegisterComponentAction Action"));
    // The same Manifest object loads again after the failed load, and its first action is then the
    // voices_fr registration.
    ASSERT_TRUE(f.load(manifest, registration("voices_fr", "1.0.2")));
    const auto& action = manifest.getActions().front();
    EXPECT_EQ(L"Register component voices_fr to version 1.0.2", action->toString());
    EXPECT_EQ(ManifestRegisterComponentAction::KIND, action->getKind());
    // Run directly, outside Manifest::install, the action ends by throwing the exception that
    // carries its name and version; ADD_FAILURE fires if execute returns instead.
    ManifestActionContext context{f.installW(), f.patchW(), nullptr};
    try {
        action->execute(context);
        ADD_FAILURE();
    } catch (const ManifestActionSetComponentVersionThenRestartException& e) {
        EXPECT_EQ(L"Exception : restart needed after component version set", e.getMessage());
        EXPECT_EQ(L"voices_fr", e.getComponentName());
        EXPECT_EQ(Version(L"1.0.2"), e.getVersion());
    }
}

TEST(ManifestRegisterComponentAction, BadNamesAndVersionsRefuseTheWholeManifest)
{
    const std::string longName(256, 'n');
    // Name rows: 255 characters pass and 256 fail; a line feed, an escape or the C1 control 0x85
    // fails; a UTF-8 accented name passes. Version rows: the first number may be 2147483647 but
    // not 2147483648; a later number of 4294967296 fails; a version needs a leading number and no
    // control character; a suffix such as rc, or the keyword empty, passes.
    const struct
    {
        const char* label;
        std::string name;
        std::string version;
        bool accepted;
    } cases[] = {
        {"empty name", "", "1.0", false},
        {"line feed in the name", "music&#10;x", "1.0", false},
        {"escape in the name", "mus&#x1B;ic", "1.0", false},
        {"C1 control in the name", "mus&#x85;ic", "1.0", false},
        {"name past the bound", longName, "1.0", false},
        {"name at the bound", std::string(255, 'n'), "1.0", true},
        {"accented name", "musique_\xC3\xA9t\xC3\xA9", "1.0", true},
        {"version past the 32-bit range", "music", "1.4294967296", false},
        {"first number past the range", "music", "2147483648.0", false},
        {"largest number", "music", "2147483647.1", true},
        {"no number", "music", "beta", false},
        {"empty version", "music", "", false},
        {"control character in the suffix", "music", "1.0&#9;b", false},
        {"suffix", "music", "1.2rc", true},
        {"empty keyword", "music", "empty", true},
    };
    for (const auto& c : cases) {
        ActionFixture f;
        StandInRegistry registry;
        // A remove placed before the registration would delete before.txt if the manifest were
        // accepted, so the file staying shows that no action ran.
        writeFile(f.install() / "before.txt", "x");
        const int result =
            f.apply("<file action=\"remove\" name=\"before.txt\"/>" + registration(c.name, c.version));
        if (c.accepted) {
            EXPECT_EQ(Manifest::INSTALL_DONE_RESTART, result) << c.label;
            EXPECT_EQ(2u, registry.calls.size()) << c.label;
            continue;
        }
        // Refused on loading: no action of the manifest runs and nothing is recorded.
        EXPECT_EQ(-1, result) << c.label;
        EXPECT_TRUE(registry.calls.empty()) << c.label;
        EXPECT_TRUE(fs::exists(f.install() / "before.txt")) << c.label;
        // The check is split around the attribute's name so that one check serves both name and
        // version refusals.
        EXPECT_TRUE(f.logged("Invalid '") && f.logged("' attribute in ManifestRegisterComponentAction Action"))
            << c.label;
    }
}
