/*
 * Drives UpdateManager's decision walk over update definitions served by a local web server.
 * decide() makes the manager fetch /defs/varnu2_<version>.xml, starting from the lowest current
 * component version (or "empty"), and follow each definition's announced version while registering
 * patches, new components and a launcher update; requests() records the fetched paths in order.
 * Tests trace this walk through fresh installations, chains, a forced maximum version, launcher
 * choices, download failures, hostile XML, inconsistencies and cycles, the "fantomas" variant and
 * the reading of the components file. Two parameterised suites vary the interface language and the
 * announced launcher version. Where a test needs a second manager, it destroys the singleton so
 * the next manager() re-reads the components file.
 */
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "UpdateManagerTestSupport.h"
#include "support/HostileHttpServer.h"
#include "support/HostileXml.h"
#include "core/Log.h"
#include "i18n/Translator.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "update/ComponentsConfigFileReaderWriter.h"

using namespace Tirovander;
using namespace um_test;

namespace {

// Launcher version the manager runs as, according to the logged "Current version : 2.5.2241";
// definitions announcing it ask for no launcher update.
const std::string CURRENT_LAUNCHER = "2.5.2241";

// Every archive URL targets port 1 on the local host; decision tests never download, so only its
// name varies.
ArchiveSpec archive(const std::string& name)
{
    return ArchiveSpec{"0000abcd", 100, 1000, 1, {"http://127.0.0.1:1/" + name}};
}

// The archive name always starts with core_, even for other components; nothing in these tests
// reads it.
PatchSpec patch(const std::string& from, const std::string& to)
{
    return PatchSpec{from, to, {archive("core_" + from + "_" + to + ".zip")}};
}

// Same as the fixture helper in the control tests; it must run before the first manager() call of
// a test.
void writeInstalled(const std::vector<std::pair<std::wstring, std::wstring> >& installed)
{
    std::list<Component> components;
    for (const auto& entry : installed)
        components.push_back(Component(entry.first, Version(entry.second)));
    ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(components));
}

class UpdateDecision : public UpdateManagerTest
{
};

// A fresh installation: the first definition creates every listed component, the optional
// one enabled only when its condition admits the interface language.
struct FreshCase
{
    // Interface language set before the decision.
    i18n::Language language;
    // Whether voices-fr is expected enabled: its condition admits only French.
    bool voicesEnabled;
};

// Lets gtest show the parameter as the numeric language value.
void PrintTo(const FreshCase& c, std::ostream* os)
{
    *os << "language " << static_cast<int>(c.language);
}

class UpdateDecisionFresh : public UpdateManagerTest, public ::testing::WithParamInterface<FreshCase>
{
};

TEST_P(UpdateDecisionFresh, CreatesComponentsAndAdmitsOptionalOneByLanguage)
{
    // With no components file, the walk starts from "empty", so the "empty" definition is fetched
    // first and then "1.0".
    i18n::setLocale(GetParam().language);
    startServer();
    DefinitionSpec empty{"1.0", CURRENT_LAUNCHER, "http://127.0.0.1:1/launcher", {}, ""};
    empty.components.push_back(ComponentSpec{"core", false, "", {patch("empty", "1.0")}});
    empty.components.push_back(ComponentSpec{"voices-fr", true, "lang=='fr'", {patch("empty", "1.0")}});
    writeDefinition("empty", empty);
    DefinitionSpec one{"1.0", CURRENT_LAUNCHER, "http://127.0.0.1:1/launcher", {}, ""};
    one.components.push_back(ComponentSpec{"core", false, "", {}});
    one.components.push_back(ComponentSpec{"voices-fr", true, "lang=='fr'", {}});
    writeDefinition("1.0", one);

    EXPECT_EQ(LOADING_OK, decide());

    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_empty.xml", "/defs/varnu2_1.0.xml"}), requests());
    UpdateManager* um = manager();
    EXPECT_EQ(2u, um->getKnownComponentsCount());
    EXPECT_TRUE(um->isComponentActive(L"core"));
    EXPECT_EQ(GetParam().voicesEnabled, um->isComponentActive(L"voices-fr"));
    EXPECT_EQ(L"1.0", um->getExpectedGameVersion().string());
    EXPECT_FALSE(um->isTirovanderUpdateNeeded());
    {
        auto lock = um->lockComponents();
        const Component& voices = um->getComponents().at(L"voices-fr");
        EXPECT_TRUE(voices.isOptional());
        // The disabled optional component still receives its patch from empty to 1.0; only the
        // count of components to update excludes it.
        EXPECT_EQ(1, voices.getPatchesToApplyCount()) << "a disabled component takes part in the walk";
        EXPECT_EQ(1, um->getComponents().at(L"core").getPatchesToApplyCount());
    }
    // Only enabled components count: two under French, one otherwise.
    EXPECT_EQ(GetParam().voicesEnabled ? 2u : 1u, um->getComponentsToUpdateCount());
    EXPECT_TRUE(logged("Registering new component : core"));
    EXPECT_TRUE(logged("Registering new component : voices-fr"));
    EXPECT_TRUE(logged("At least one new component registered. Need to check from empty"));
    EXPECT_TRUE(logged("Patch stored for component core ( empty -> 1.0 )"));
    EXPECT_TRUE(logged("No patch to apply. Potential version would be just fine"));
    EXPECT_TRUE(logged("Components versions match. Final game version should be '1.0'"));

    // The file was written after the walk: installed at "empty", or not installed.
    const std::string file = readWholeFile("tirovanderComponents.xml");
    EXPECT_NE(std::string::npos, file.find("<component name=\"core\" version=\"empty\" />")) << file;
    if (GetParam().voicesEnabled)
        EXPECT_NE(std::string::npos, file.find("<component name=\"voices-fr\" version=\"empty\" />")) << file;
    else
        EXPECT_NE(std::string::npos, file.find("<component name=\"voices-fr\" />")) << file;
}

// Each case is named fr, de or en after its language.
INSTANTIATE_TEST_SUITE_P(Languages, UpdateDecisionFresh,
                         ::testing::Values(FreshCase{i18n::EN, false}, FreshCase{i18n::FR, true},
                                           FreshCase{i18n::DE, false}),
                         [](const ::testing::TestParamInfo<FreshCase>& info) {
                             return std::string(info.param.language == i18n::FR   ? "fr"
                                                : info.param.language == i18n::DE ? "de"
                                                                                  : "en");
                         });

TEST_F(UpdateDecision, FollowsAChainOfTwoDefinitions)
{
    writeInstalled({{L"core", L"1.0"}, {L"data", L"1.0"}});
    startServer();
    DefinitionSpec d10{"1.1", CURRENT_LAUNCHER, "", {}, ""};
    d10.components = {ComponentSpec{"core", false, "", {patch("1.0", "1.1")}},
                      ComponentSpec{"data", false, "", {patch("1.0", "1.1")}}};
    writeDefinition("1.0", d10);
    DefinitionSpec d11{"1.2", CURRENT_LAUNCHER, "", {}, ""};
    d11.components = {ComponentSpec{"core", false, "", {patch("1.1", "1.2")}},
                      ComponentSpec{"data", false, "", {patch("1.1", "1.2")}}};
    writeDefinition("1.1", d11);
    DefinitionSpec d12{"1.2", CURRENT_LAUNCHER, "", {}, ""};
    d12.components = {ComponentSpec{"core", false, "", {}}, ComponentSpec{"data", false, "", {}}};
    writeDefinition("1.2", d12);

    EXPECT_EQ(LOADING_OK, decide());

    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.0.xml", "/defs/varnu2_1.1.xml", "/defs/varnu2_1.2.xml"}),
              requests());
    UpdateManager* um = manager();
    EXPECT_EQ(L"1.2", um->getExpectedGameVersion().string());
    {
        auto lock = um->lockComponents();
        const Component& core = um->getComponents().at(L"core");
        // Patches pile up while the current version stays 1.0: the walk only plans and applies
        // nothing.
        EXPECT_EQ(2, core.getPatchesToApplyCount());
        EXPECT_EQ(L"1.0", core.getCurrentVersion().string());
        EXPECT_EQ(L"1.2", core.getVersionAvailableWithPatches().string());
    }
    EXPECT_TRUE(um->isGameUpdateNeeded());
    EXPECT_EQ(2u, um->getComponentsToUpdateCount());
    // Logged once per component, for core and for data.
    EXPECT_EQ(2u, linesContaining("Patches to apply : 2").size());
    EXPECT_TRUE(logged("Patch stored for component data ( 1.1 -> 1.2 )"));
    EXPECT_TRUE(logged("Looking available patches for Components lowest version '1.2'"));
    EXPECT_EQ(L"1.0", um->getComponentVersion(L"core").string());
}

// The maximum version caps the expected version and skips the patches that lead past it.
TEST_F(UpdateDecision, ForcedMaximumVersionCapsTheChain)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    DefinitionSpec d10{"1.2", CURRENT_LAUNCHER, "", {}, ""};
    d10.components = {ComponentSpec{"core", false, "", {patch("1.0", "1.1"), patch("1.1", "1.2")}}};
    writeDefinition("1.0", d10);
    // The copy keeps the announced 1.2; the 1.1 definition is still fetched because the cap stops
    // the walk at 1.1.
    DefinitionSpec d11 = d10;
    d11.components = {ComponentSpec{"core", false, "", {patch("1.1", "1.2")}}};
    writeDefinition("1.1", d11);

    manager()->forceMaximumVersion(Version(L"1.1"));
    EXPECT_TRUE(manager()->isMaximumVersionForced());
    EXPECT_EQ(LOADING_OK, decide());

    EXPECT_EQ(L"1.1", manager()->getExpectedGameVersion().string());
    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.0.xml", "/defs/varnu2_1.1.xml"}), requests());
    // The patch past the cap is skipped twice, once in each of the two definitions.
    EXPECT_EQ(2u, linesContaining("Bypassing patch core (1.1 -> 1.2) : limited by forced version : 1.1").size());
    auto lock = manager()->lockComponents();
    EXPECT_EQ(L"1.1", manager()->getComponents().at(L"core").getVersionAvailableWithPatches().string());
}

// An empty Version clears the forced maximum.
TEST_F(UpdateDecision, EmptyMaximumVersionLiftsTheCap)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    DefinitionSpec d10{"1.2", CURRENT_LAUNCHER, "", {}, ""};
    d10.components = {ComponentSpec{"core", false, "", {patch("1.0", "1.1"), patch("1.1", "1.2")}}};
    writeDefinition("1.0", d10);
    DefinitionSpec d12{"1.2", CURRENT_LAUNCHER, "", {ComponentSpec{"core", false, "", {}}}, ""};
    // No 1.1 definition is served: both patches of 1.0 apply in one step, so the walk jumps
    // straight to 1.2.
    writeDefinition("1.2", d12);

    manager()->forceMaximumVersion(Version(L"1.1"));
    manager()->forceMaximumVersion(Version());
    EXPECT_FALSE(manager()->isMaximumVersionForced());
    EXPECT_EQ(LOADING_OK, decide());
    EXPECT_EQ(L"1.2", manager()->getExpectedGameVersion().string());
    EXPECT_FALSE(logged("Bypassing patch"));
}

// The announced launcher: taken when newer, unless suffixed "donttake" or an "updater-noop"
// file is present; an older one is only logged.
struct LauncherCase
{
    // Case name, also used as the test name.
    const char* name;
    std::string announced;
    // Whether the updater-noop file is created before the decision.
    bool bypassFile;
    // Whether the launcher update is expected to be taken.
    bool taken;
    const char* line; // expected log text, or nullptr
};

void PrintTo(const LauncherCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateDecisionLauncher : public UpdateManagerTest, public ::testing::WithParamInterface<LauncherCase>
{
};

// A taken launcher update ends the walk after the first definition, with no patch registered;
// otherwise the walk goes on to 1.1 and registers core's patch.
TEST_P(UpdateDecisionLauncher, DecidesOnTheAnnouncedLauncher)
{
    const LauncherCase& c = GetParam();
    writeInstalled({{L"core", L"1.0"}});
    if (c.bypassFile)
        ScratchDir::writeFile("updater-noop", "");
    startServer();
    // The launcher URL is only compared, never fetched.
    DefinitionSpec d10{"1.1", c.announced, "http://example.invalid/Tirovander", {}, ""};
    d10.components = {ComponentSpec{"core", false, "", {patch("1.0", "1.1")}}};
    writeDefinition("1.0", d10);
    DefinitionSpec d11{"1.1", c.announced, "http://example.invalid/Tirovander", {}, ""};
    d11.components = {ComponentSpec{"core", false, "", {}}};
    writeDefinition("1.1", d11);

    EXPECT_EQ(LOADING_OK, decide());
    UpdateManager* um = manager();
    EXPECT_EQ(c.taken, um->isTirovanderUpdateNeeded());
    if (c.taken) {
        EXPECT_EQ(L"http://example.invalid/Tirovander", um->getTirovanderUpdateDownloadUrl());
        EXPECT_EQ(StringHelper::fromUtf8Str(c.announced), um->getTirovanderSuggestedVersion().string());
        EXPECT_EQ(1u, requests().size());
        auto lock = um->lockComponents();
        EXPECT_EQ(0, um->getComponents().at(L"core").getPatchesToApplyCount()) << "nothing registered";
    } else {
        EXPECT_EQ(L"", um->getTirovanderUpdateDownloadUrl());
        EXPECT_EQ(2u, requests().size());
        auto lock = um->lockComponents();
        EXPECT_EQ(1, um->getComponents().at(L"core").getPatchesToApplyCount());
    }
    if (c.line) {
        EXPECT_TRUE(logged(c.line)) << logText();
    }
    // A "donttake" suffix suppresses the launcher update without its own log line.
    if (c.announced.find("donttake") != std::string::npos) {
        EXPECT_FALSE(logged("Tirovander update needed"));
    }
}

// Against the current 2.5.2241: 2.6.1 is newer and taken; 2.6.0 is newer but blocked by the file
// or the suffix; 2.4 is older and only logged; an equal version does nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateDecisionLauncher,
    ::testing::Values(
        LauncherCase{"Newer", "2.6.1", false, true,
                     "Tirovander update needed. Current version : 2.5.2241. Expected version : 2.6.1"},
        LauncherCase{"NewerWithBypassFile", "2.6.0", true, false,
                     "Bypass file 'updater-noop' present. Updater won't be updated."},
        LauncherCase{"Donttake", "2.6.0donttake", false, false, nullptr},
        LauncherCase{"Older", "2.4", false, false,
                     "Current tirovander version is 2.5.2241. Expected version : 2.4. Keeping current."},
        LauncherCase{"Same", "2.5.2241", false, false, nullptr}),
    [](const ::testing::TestParamInfo<LauncherCase>& info) { return std::string(info.param.name); });

// The older-launcher line is logged once, at error level.
TEST_F(UpdateDecision, OlderLauncherIsLoggedAsErrorAndKept)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.4", "", {ComponentSpec{"core", false, "", {}}}, ""});
    EXPECT_EQ(LOADING_OK, decide());
    auto lines = linesContaining("Current tirovander version is 2.5.2241. Expected version : 2.4. Keeping current.");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(StringHelper::toUtf8Str(getLevelString(LOG_ERROR))));
}

// A 404 on the first definition stops the walk and leaves the status, the HTTP code and the
// requested URL in the last downloader result.
TEST_F(UpdateDecision, MissingDefinitionFailsTheDownload)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    EXPECT_EQ(LOADING_DOWNLOAD_FAILED, decide());
    NetDownloaderResult result = manager()->getLastDownloaderResult();
    EXPECT_EQ(NETDL_HTTP_STATUS_ERROR, result.state);
    EXPECT_EQ(404, result.httpStatus);
    EXPECT_EQ(m_nginx->wurl("/defs/varnu2_1.0.xml"), result.url);
    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.0.xml"}), requests());
}

// The hostile server sends a body without end; the download stops at 4194304 bytes (4 × 1024 ×
// 1024), and the error maps to the network-problem message.
TEST_F(UpdateDecision, EndlessDefinitionFailsAtItsBound)
{
    writeInstalled({{L"core", L"1.0"}});
    HostileHttpServer server;
    setProperty(L"UPDATE_URL", server.endlessUrl());
    EXPECT_EQ(LOADING_DOWNLOAD_FAILED, decide());
    const NetDownloaderResult result = manager()->getLastDownloaderResult();
    EXPECT_EQ(NETDL_TRANSFER_ERROR, result.state);
    EXPECT_EQ(CURLE_FILESIZE_EXCEEDED, result.curlCode);
    EXPECT_TRUE(logged("Download stopped: the body passes its bound of 4194304 bytes")) << logText();
    EXPECT_EQ(trans("I18N_NETWORK_NET_PROBLEM"), formatPatchError(LOADING_DOWNLOAD_FAILED).message)
        << "a server problem, not a file of the game";
}

TEST_F(UpdateDecision, DeeplyNestedDefinitionIsUnusableAndTheDecisionGoesOn)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    // 100000 nested elements make the XML parser refuse the text, so the definition counts as
    // unusable.
    writeWebFile("defs/varnu2_1.0.xml", "<?xml version=\"1.0\">" + hostile_xml::deepNesting(100000));
    EXPECT_EQ(LOADING_DEFINITION_UNUSABLE, decide());
    EXPECT_TRUE(logged("XML text refused: Elements nested too deeply")) << logText();
    // A second decision ends the same way: the unusable state does not stick and break later runs.
    EXPECT_EQ(LOADING_DEFINITION_UNUSABLE, decide());
}

TEST_F(UpdateDecision, UnusableDefinitions)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    // The root element is never closed, so the document cannot be used.
    writeWebFile("defs/varnu2_1.0.xml", "<update version=\"1.1\"><updater/>");
    EXPECT_EQ(LOADING_DEFINITION_UNUSABLE, decide());
}

TEST_F(UpdateDecision, DefinitionLeadingDownIsInconsistent)
{
    writeInstalled({{L"core", L"1.2"}});
    startServer();
    // A definition announcing 1.1 for a component already at 1.2 would lead downwards and is
    // refused as inconsistent.
    writeDefinition("1.2", DefinitionSpec{"1.1", CURRENT_LAUNCHER, "", {ComponentSpec{"core", false, "", {}}}, ""});
    EXPECT_EQ(LOADING_INCONSISTENT, decide());
    EXPECT_TRUE(logged("Inconsistency problem : Patch would install version '1.1', which is less or equal to current "
                       "version '1.2'"));
}

TEST_F(UpdateDecision, SameVersionTwiceIsCycling)
{
    // Patches only for the component above the lowest one: the lowest version never moves.
    writeInstalled({{L"core", L"1.0"}, {L"data", L"1.1"}});
    startServer();
    DefinitionSpec d10{"1.2", CURRENT_LAUNCHER, "", {}, ""};
    d10.components = {ComponentSpec{"core", false, "", {}}, ComponentSpec{"data", false, "", {patch("1.1", "1.2")}}};
    writeDefinition("1.0", d10);
    // Trace: the lowest version is core's 1.0, which has no patch; data moves to 1.2, yet the
    // lowest stays 1.0, so the next step would fetch 1.0 again and the walk stops after one
    // request.
    EXPECT_EQ(LOADING_INCONSISTENT, decide());
    EXPECT_TRUE(logged("PBM : we're cycling on the same version : 1.0"));
    EXPECT_EQ(1u, requests().size());
}

TEST_F(UpdateDecision, NewComponentsChainLeadsBackToAVersionWalkedBeforeIt)
{
    // 1.0 brings a new component, whose chain from empty leads back to 1.0: walked again once.
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    DefinitionSpec d10{"1.0", CURRENT_LAUNCHER, "", {}, ""};
    // Trace: extra is new, so the walk jumps to "empty", which brings extra to 0.5; the lowest
    // becomes 0.5, then 0.5 brings extra to 1.0, so 1.0 is fetched a second time.
    d10.components = {ComponentSpec{"core", false, "", {}}, ComponentSpec{"extra", false, "", {patch("0.5", "1.0")}}};
    writeDefinition("1.0", d10);
    DefinitionSpec dEmpty{"1.0", CURRENT_LAUNCHER, "", {}, ""};
    dEmpty.components = {ComponentSpec{"extra", false, "", {patch("empty", "0.5")}}};
    writeDefinition("empty", dEmpty);
    DefinitionSpec d05{"1.0", CURRENT_LAUNCHER, "", {}, ""};
    d05.components = {ComponentSpec{"extra", false, "", {patch("0.5", "1.0")}}};
    writeDefinition("0.5", d05);

    EXPECT_EQ(LOADING_OK, decide()) << logText();
    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.0.xml", "/defs/varnu2_empty.xml", "/defs/varnu2_0.5.xml",
                                        "/defs/varnu2_1.0.xml"}),
              requests());
    EXPECT_EQ(L"1.0", manager()->getExpectedGameVersion().string());

    // A chain that swings between two versions with no new component still ends as cycling.
    Singleton<UpdateManager>::destroyInstance();
    writeInstalled({{L"core", L"1.0"}, {L"extra", L"1.0"}});
    // Now extra's only patch leads from 1.0 down to 0.5 and no component is new, so returning to
    // 1.0 counts as a cycle.
    d10.components = {ComponentSpec{"core", false, "", {}}, ComponentSpec{"extra", false, "", {patch("1.0", "0.5")}}};
    writeDefinition("1.0", d10);
    EXPECT_EQ(LOADING_INCONSISTENT, decide());
    EXPECT_TRUE(logged("PBM : we're cycling on the same version : 1.0")) << logText();
}

TEST_F(UpdateDecision, OptionalPartNotInstalledIsMetAgainAtEachStart)
{
    // An up-to-date installation without its optional part: the part is new at every start, its
    // chain from empty ends at the version the walk started from.
    writeInstalled({{L"core", L"1.1"}});
    startServer();
    writeDefinition("1.1", DefinitionSpec{"1.1", CURRENT_LAUNCHER, "", {ComponentSpec{"core", false, "", {}},
                                          ComponentSpec{"music", true, "", {}}}, ""});
    writeDefinition("empty", DefinitionSpec{"1.1", CURRENT_LAUNCHER, "", {ComponentSpec{"core", false, "",
                                            {patch("empty", "1.1")}}, ComponentSpec{"music", true, "",
                                            {patch("empty", "1.1")}}}, ""});
    // Each start destroys the singleton and decides again, fetching 1.1, empty and 1.1; music is
    // written without a version, so it is new again at the next start.
    for (int start = 0; start < 2; ++start) {
        Singleton<UpdateManager>::destroyInstance();
        EXPECT_EQ(LOADING_OK, decide()) << logText();
        EXPECT_FALSE(manager()->isGameUpdateNeeded());
        EXPECT_TRUE(manager()->componentExists(L"music"));
    }
    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.1.xml", "/defs/varnu2_empty.xml", "/defs/varnu2_1.1.xml",
                                        "/defs/varnu2_1.1.xml", "/defs/varnu2_empty.xml", "/defs/varnu2_1.1.xml"}),
              requests());
}

// No components file: core reaches 1.0 from empty, but late has no patch from empty and stays
// there, so the lowest version never leaves "empty".
TEST_F(UpdateDecision, NewComponentWithoutPatchEndsCyclingOnEmpty)
{
    startServer();
    DefinitionSpec dEmpty{"1.0", CURRENT_LAUNCHER, "", {}, ""};
    dEmpty.components = {ComponentSpec{"core", false, "", {patch("empty", "1.0")}},
                         ComponentSpec{"late", false, "", {patch("0.9", "1.0")}}};
    writeDefinition("empty", dEmpty);
    EXPECT_EQ(LOADING_INCONSISTENT, decide());
    EXPECT_TRUE(logged("PBM : we're cycling on the same version : empty"));
}

TEST_F(UpdateDecision, EnabledComponentShortOfTheTargetIsInconsistent)
{
    // No patch leads on, yet the definition announces a higher game version.
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    DefinitionSpec d10{"1.1", CURRENT_LAUNCHER, "", {}, ""};
    d10.components = {ComponentSpec{"core", false, "", {}}, ComponentSpec{"extra", true, "", {}}};
    writeDefinition("1.0", d10);
    // A new optional component takes no patch and brings the walk back to "empty".
    DefinitionSpec dEmpty{"1.1", CURRENT_LAUNCHER, "", {}, ""};
    // The empty definition lists no components, so nothing moves core from 1.0 toward 1.1.
    writeDefinition("empty", dEmpty);
    EXPECT_EQ(LOADING_INCONSISTENT, decide());
    EXPECT_TRUE(logged("PotentialVersions consistency check failed. Component 'core' would have version '1.0', "
                       "expected version is '1.1'"))
        << logText();
}

TEST_F(UpdateDecision, FantomasDefinitionFirstThenPlainOne)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    // With this option the manager first asks for the _fantomas variant of each definition and
    // falls back to the plain one when it is missing.
    Singleton<Options>::getInstance()->set("Debug.fantomas", true);
    writeDefinition("1.0", DefinitionSpec{"1.0", CURRENT_LAUNCHER, "", {ComponentSpec{"core", false, "", {}}}, ""});
    EXPECT_EQ(LOADING_OK, decide());
    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.0_fantomas.xml", "/defs/varnu2_1.0.xml"}), requests());

    // With the alternative document present, only it is read.
    writeWebFile("defs/varnu2_1.0_fantomas.xml",
                 toXml(DefinitionSpec{"1.0", "9.0", "http://example.invalid/fantomas", {}, ""}));
    EXPECT_EQ(LOADING_OK, decide());
    EXPECT_EQ(3u, requests().size());
    EXPECT_EQ(L"http://example.invalid/fantomas", manager()->getTirovanderUpdateDownloadUrl());
}

// The file is read when the manager is created; before any decision both lowest versions equal the
// smallest installed version, 1.0.
TEST_F(UpdateDecision, ComponentsFileIsReadOnceAtCreation)
{
    writeInstalled({{L"core", L"1.0"}, {L"data", L"2.0"}});
    UpdateManager* um = manager();
    EXPECT_EQ(2u, um->getKnownComponentsCount());
    EXPECT_EQ(L"2.0", um->getComponentVersion(L"data").string());
    EXPECT_TRUE(logged("2 component(s) known, 2 present on drive"));
    EXPECT_EQ(L"1.0", um->getComponentsLowestCurrentVersion().string());
    EXPECT_EQ(L"1.0", um->getComponentsLowestPotentialVersion().string());
}

// Without a components file the manager tries an older format and ends with no components; the
// potential-version check passes with nothing to compare.
TEST_F(UpdateDecision, NoComponentsFileTriesOldFormat)
{
    UpdateManager* um = manager();
    EXPECT_EQ(0u, um->getKnownComponentsCount());
    EXPECT_TRUE(logged("Unable to load componentsConfiguration. Trying with older format"));
    EXPECT_TRUE(um->getComponentsLowestPotentialVersion().isEmpty());
    EXPECT_TRUE(um->checkPotentialVersionsConsistency());
}

} // namespace
