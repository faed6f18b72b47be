// End-to-end runs of the update engine without the window: a small headless driver takes the
// core's part (decide, update the launcher or the components one after another, decide again
// on a reset) against nginx serving definitions and real zip archives with manifests.

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "UpdateManagerTestSupport.h"
#include "update/ComponentsConfigFileReaderWriter.h"

using namespace Tirovander;
using namespace um_test;
namespace fs = boost::filesystem;

namespace {

// What the driver saw, in the order it happened.
struct RunSummary
{
    // One entry per decision the driver ran, holding the PatchDefinitionsLoadingResult as an int;
    // the run stops after the first entry that is not LOADING_OK.
    std::vector<int> decisions;
    // The name the driver picked before each updateFirstComponent call; entry i pairs with
    // finishedStates[i].
    std::vector<std::wstring> updatedComponents;
    // The state of the listener's last report once the component stopped running, such as
    // COMPONENT_UPDATED or COMPONENT_RESET_NEEDED.
    std::vector<int> finishedStates;
    // Set from whether an "updated" or "launcherError" report arrived within the 30-second poll;
    // both stay false if neither came.
    bool launcherUpdated = false;
    bool launcherFailed = false;
};

// Takes the core's part without a window.
class HeadlessUpdater
{
public:
    // The manager is not owned and must outlive the driver.
    explicit HeadlessUpdater(UpdateManager* manager) : m_manager(manager) {}

    // Each round runs a decision, then either tries the launcher and returns, or updates
    // components one at a time until none is left, one fails or one asks for a reset. Only a reset
    // leads to another decision, and maxDecisions caps the rounds, so by default a run makes at
    // most four decisions.
    RunSummary run(int maxDecisions = 4)
    {
        RunSummary summary;
        for (int decision = 0; decision < maxDecisions; ++decision) {
            const PatchDefinitionsLoadingResult result = decide();
            summary.decisions.push_back(result);
            // A failed decision ends the run before anything is downloaded, leaving it as the only
            // entry.
            if (result != LOADING_OK)
                return summary;
            // The launcher comes first; after its attempt the run returns without touching any
            // component, whatever the outcome.
            if (m_manager->isTirovanderUpdateNeeded()) {
                RecordingListener listener;
                // A return value above 1 is taken as "not started", and the summary then holds
                // only the decision.
                if (m_manager->updateTirovander(&listener) > 1)
                    return summary;
                // Polls every 50 ms, at most 600 times (30 seconds), for the first success or
                // error report.
                for (int i = 0; i < 600 && !listener.count("updated") && !listener.count("launcherError"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                summary.launcherUpdated = listener.count("updated") > 0;
                summary.launcherFailed = listener.count("launcherError") > 0;
                // Waits for the update process to end before removing the listener, so no callback
                // reaches this local object once it goes out of scope.
                while (m_manager->getTirovanderUpdateProcess().isRunning())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                m_manager->getTirovanderUpdateProcess().removeListener(&listener);
                return summary;
            }
            bool reset = false;
            // One component per pass; the loop ends when the manager needs no more game updates or
            // the last component asked for a reset.
            while (m_manager->isGameUpdateNeeded() && !reset) {
                RecordingListener listener;
                std::wstring name;
                {
                    // The lock is held only for this scan and released before updateFirstComponent
                    // is called.
                    auto lock = m_manager->lockComponents();
                    // The recorded name is the first enabled component, in map order, whose
                    // version differs from the expected game version; the summary counts on this
                    // being the component updateFirstComponent picks.
                    for (const auto& entry : m_manager->getComponents()) {
                        if (entry.second.isEnabled()
                            && entry.second.getCurrentVersion() != m_manager->getExpectedGameVersion()) {
                            name = entry.first;
                            break;
                        }
                    }
                }
                // Zero means an update was started; any other value ends the run with nothing
                // recorded for this component.
                const int started = m_manager->updateFirstComponent(&listener);
                if (started != 0)
                    return summary;
                // Gives the component 60 seconds to report "finished"; on timeout the run returns
                // without recording it.
                if (!listener.waitFor("finished", std::chrono::seconds(60)))
                    return summary;
                // Waits as well for the component to stop running before unregistering the local
                // listener.
                while (m_manager->componentRunning(name))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                m_manager->unregisterListener(&listener);
                // The state is read from the last report, which after these waits is taken to be
                // the finished one.
                const int state = listener.reports().back().state;
                summary.updatedComponents.push_back(name);
                summary.finishedStates.push_back(state);
                // A failure ends the run; the failed component still appears in the summary.
                if (state == COMPONENT_UPDATE_FAILED)
                    return summary;
                // A reset leaves the inner loop with reset set, so the outer loop runs a new
                // decision instead of returning.
                reset = state == COMPONENT_RESET_NEEDED;
            }
            if (!reset)
                return summary;
        }
        return summary;
    }

private:
    // Starts the manager's asynchronous decision and blocks up to 60 seconds for its callback; -1
    // marks "no answer yet", because the wait ends only on a non-negative result.
    PatchDefinitionsLoadingResult decide()
    {
        std::mutex mutex;
        std::condition_variable done;
        int result = -1;
        // The callback writes result under the mutex, and the wait predicate reads it under the
        // same mutex.
        m_manager->computeAvailablePatchesAsynchronously([&](PatchDefinitionsLoadingResult r) {
            std::lock_guard<std::mutex> lock(mutex);
            result = r;
            done.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        done.wait_for(lock, std::chrono::seconds(60), [&] { return result >= 0; });
        return static_cast<PatchDefinitionsLoadingResult>(result);
    }

    UpdateManager* m_manager;
};

class UpdateInstall : public UpdateManagerTest
{
protected:
    void SetUp() override
    {
        UpdateManagerTest::SetUp();
        // The core creates the temporary directory before the first component update.
        fs::create_directories(".tirovander");
        // Archive source trees are built here, apart from the web root, so only the finished zips
        // are served.
        m_staging.reset(new ScratchDir("tv-um-staging"));
    }

    void TearDown() override
    {
        // The staging folder is removed before the base fixture tears down the manager, the server
        // and the web root.
        m_staging.reset();
        UpdateManagerTest::TearDown();
    }

    // A zip served under /arch/ whose manifest adds each file to the installation, then runs the
    // extra actions.
    ArchiveSpec makeArchive(const std::string& name, const std::map<std::string, std::string>& files,
                            const std::string& extraActions = "")
    {
        // Needs startServer to have run, since the archive URL is taken from m_nginx.
        return makeAddArchive(m_staging->path(), m_www->path(), *m_nginx, name, files, extraActions);
    }

    // Writes the components configuration file from (name, version) pairs, so a test starts with
    // those components installed at those versions.
    static void writeInstalled(const std::vector<std::pair<std::wstring, std::wstring> >& installed)
    {
        std::list<Component> components;
        for (const auto& entry : installed)
            components.push_back(Component(entry.first, Version(entry.second)));
        ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(components));
    }

    // Keeps only URIs that start with "/arch/" (rfind at position 0 is a prefix test), so
    // definition downloads under /defs/ drop out.
    std::vector<std::string> archiveRequests() const
    {
        std::vector<std::string> uris;
        for (const std::string& uri : requests())
            if (uri.rfind("/arch/", 0) == 0)
                uris.push_back(uri);
        return uris;
    }

    std::unique_ptr<ScratchDir> m_staging;
};

// One locale to run under, and whether voices-fr, whose condition is lang=='fr', is expected to be
// installed under it.
struct FreshInstallCase
{
    i18n::Language language;
    bool voicesInstalled;
};

// Gives gtest a readable parameter in failure messages; only the language's numeric value is
// printed.
void PrintTo(const FreshInstallCase& c, std::ostream* os)
{
    *os << "language " << static_cast<int>(c.language);
}

class UpdateInstallFresh : public UpdateInstall, public ::testing::WithParamInterface<FreshInstallCase>
{
};

// With nothing installed, the "empty" definition lists a patch from "empty" to 1.0 for each
// component; core is always installed, the optional voices-fr only when the locale makes its
// condition true. The launcher entry matches TIROVANDER_VERSION, so no launcher update comes
// first.
TEST_P(UpdateInstallFresh, InstallsEveryComponentFromEmpty)
{
    i18n::setLocale(GetParam().language);
    startServer();
    DefinitionSpec dEmpty{"1.0", "2.5.2241", "http://127.0.0.1:1/never", {}, ""};
    dEmpty.components = {
        ComponentSpec{"core", false, "", {PatchSpec{"empty", "1.0", {makeArchive("core_empty_1.0", {{"game/core.txt", "core 1.0"}})}}}},
        ComponentSpec{"voices-fr", true, "lang=='fr'",
                      {PatchSpec{"empty", "1.0", {makeArchive("voices_empty_1.0", {{"game/voices/fr.txt", "bonjour"}})}}}}};
    writeDefinition("empty", dEmpty);
    // The 1.0 definition has no patches and names game version 1.0, so the chain of definitions
    // ends there.
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.5.2241", "", {ComponentSpec{"core", false, "", {}},
                                                                 ComponentSpec{"voices-fr", true, "lang=='fr'", {}}},
                                          ""});

    RunSummary summary = HeadlessUpdater(manager()).run();

    EXPECT_EQ(std::vector<int>{LOADING_OK}, summary.decisions);
    EXPECT_EQ("core 1.0", readWholeFile("game/core.txt"));
    EXPECT_EQ(GetParam().voicesInstalled, fs::exists("game/voices/fr.txt"));
    EXPECT_EQ(GetParam().voicesInstalled ? 2u : 1u, summary.updatedComponents.size());
    for (int state : summary.finishedStates)
        EXPECT_EQ(COMPONENT_UPDATED, state);
    EXPECT_FALSE(manager()->isGameUpdateNeeded());
    const std::string file = readWholeFile("tirovanderComponents.xml");
    EXPECT_NE(std::string::npos, file.find("<component name=\"core\" version=\"1.0\" />")) << file;
    // A component left uninstalled is still written to the configuration, only without a version
    // attribute.
    EXPECT_NE(std::string::npos,
              file.find(GetParam().voicesInstalled ? "<component name=\"voices-fr\" version=\"1.0\" />"
                                                   : "<component name=\"voices-fr\" />"))
        << file;
    std::vector<std::string> expected{"/arch/core_empty_1.0.zip"};
    if (GetParam().voicesInstalled)
        expected.push_back("/arch/voices_empty_1.0.zip");
    // Archives are requested in the definition's component order, one per installed component.
    EXPECT_EQ(expected, archiveRequests());
    EXPECT_TRUE(logged("Patch applied to component 'core'. Version is now 1.0"));
}

// Runs English and French; the name generator also knows "de", though no such case is listed.
INSTANTIATE_TEST_SUITE_P(Languages, UpdateInstallFresh,
                         ::testing::Values(FreshInstallCase{i18n::EN, false}, FreshInstallCase{i18n::FR, true}),
                         [](const ::testing::TestParamInfo<FreshInstallCase>& info) {
                             return std::string(info.param.language == i18n::FR   ? "fr"
                                                : info.param.language == i18n::DE ? "de"
                                                                                  : "en");
                         });

// Core at 1.0 must reach 1.2 through two definitions, each one naming the next game version.
TEST_F(UpdateInstall, AppliesAChainOfTwoPatches)
{
    writeInstalled({{L"core", L"1.0"}});
    fs::create_directories("game");
    ScratchDir::writeFile(fs::path("game") / "core.txt", "core 1.0");
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.1", "2.5.2241", "",
                                          {ComponentSpec{"core", false, "",
                                                         {PatchSpec{"1.0", "1.1", {makeArchive("core_1.0_1.1", {{"game/core.txt", "core 1.1"}})}}}}},
                                          ""});
    writeDefinition("1.1", DefinitionSpec{"1.2", "2.5.2241", "",
                                          {ComponentSpec{"core", false, "",
                                                         {PatchSpec{"1.1", "1.2", {makeArchive("core_1.1_1.2", {{"game/core.txt", "core 1.2"}, {"game/new.txt", "new"}})}}}}},
                                          ""});
    writeDefinition("1.2", DefinitionSpec{"1.2", "2.5.2241", "", {ComponentSpec{"core", false, "", {}}}, ""});

    RunSummary summary = HeadlessUpdater(manager()).run();

    EXPECT_EQ(std::vector<int>{LOADING_OK}, summary.decisions);
    EXPECT_EQ(std::vector<int>{COMPONENT_UPDATED}, summary.finishedStates);
    EXPECT_EQ("core 1.2", readWholeFile("game/core.txt"));
    EXPECT_EQ("new", readWholeFile("game/new.txt"));
    EXPECT_EQ(L"1.2", manager()->getComponentVersion(L"core").string());
    EXPECT_TRUE(manager()->checkCurrentVersionsConsistency());
    // All three definitions are fetched before any archive, so the decision follows the whole
    // chain first; both patches are then applied within a single component update, as the one
    // COMPONENT_UPDATED state shows.
    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.0.xml", "/defs/varnu2_1.1.xml", "/defs/varnu2_1.2.xml",
                                        "/arch/core_1.0_1.1.zip", "/arch/core_1.1_1.2.zip"}),
              requests());
    const std::string file = readWholeFile("tirovanderComponents.xml");
    EXPECT_NE(std::string::npos, file.find("<component name=\"core\" version=\"1.2\" />")) << file;
    EXPECT_TRUE(logged("Component core seems to be obsolete. Version : 1.0 Expected : 1.2"));
    EXPECT_TRUE(logged("Patch applied to component 'core'. Version is now 1.1"));
    EXPECT_TRUE(logged("Patch applied to component 'core'. Version is now 1.2"));
    // With nothing left to do, updateFirstComponent returns 2 and logs why.
    EXPECT_EQ(2, manager()->updateFirstComponent(nullptr));
    EXPECT_TRUE(logged("Unable to update first available component : no component needs to be updated"));
}

// The 1.0 definition offers 1.0 to 1.1 to 1.2, but the forced maximum of 1.1 ends the chain there,
// so only the first archive is fetched and no 1.2 definition is needed.
TEST_F(UpdateInstall, MaximumVersionStopsTheInstallationThere)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.2", "2.5.2241", "",
                                          {ComponentSpec{"core", false, "",
                                                         {PatchSpec{"1.0", "1.1", {makeArchive("core_1.0_1.1", {{"game/core.txt", "core 1.1"}})}},
                                                          PatchSpec{"1.1", "1.2", {makeArchive("core_1.1_1.2", {{"game/core.txt", "core 1.2"}})}}}}},
                                          ""});
    writeDefinition("1.1", DefinitionSpec{"1.2", "2.5.2241", "",
                                          {ComponentSpec{"core", false, "",
                                                         {PatchSpec{"1.1", "1.2", {makeArchive("core_1.1_1.2", {{"game/core.txt", "core 1.2"}})}}}}},
                                          ""});
    // Set before the run so the decision already sees it.
    manager()->forceMaximumVersion(Version(L"1.1"));

    RunSummary summary = HeadlessUpdater(manager()).run();

    EXPECT_EQ(std::vector<int>{LOADING_OK}, summary.decisions);
    EXPECT_EQ("core 1.1", readWholeFile("game/core.txt"));
    EXPECT_EQ(L"1.1", manager()->getComponentVersion(L"core").string());
    EXPECT_EQ((std::vector<std::string>{"/arch/core_1.0_1.1.zip"}), archiveRequests());
}

// The definition's launcher version 2.6.1 is above TIROVANDER_VERSION 2.5.2241, so the driver
// tries the launcher and then returns; the served file has no signature and is expected to be
// refused.
TEST_F(UpdateInstall, NewerLauncherComesBeforeTheComponents)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.1", "2.6.1", m_nginx->url("/bin/Tirovander"),
                                          {ComponentSpec{"core", false, "",
                                                         {PatchSpec{"1.0", "1.1", {makeArchive("core_1.0_1.1", {{"game/core.txt", "core 1.1"}})}}}}},
                                          ""});
    writeWebFile("bin/Tirovander", "unsigned launcher");

    RunSummary summary = HeadlessUpdater(manager()).run();

    EXPECT_EQ(std::vector<int>{LOADING_OK}, summary.decisions);
    EXPECT_FALSE(summary.launcherUpdated);
    EXPECT_TRUE(summary.launcherFailed) << "an unsigned launcher is refused";
    // Because the run returns after the launcher attempt, no archive is fetched and core's file
    // never appears.
    EXPECT_TRUE(archiveRequests().empty());
    EXPECT_FALSE(fs::exists("_trv"));
    EXPECT_FALSE(fs::exists("game/core.txt"));
}

// The core patch's manifest also registers music at 1.1; the update then finishes with
// COMPONENT_RESET_NEEDED and the driver makes a second decision, which finds nothing left to do.
TEST_F(UpdateInstall, ComponentRegisteredByAManifestLeadsToANewDecision)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    const std::string registration = "<file action=\"registerComponent\" name=\"music\" version=\"1.1\"/>";
    // The optional component is not installed, so its own chain starts at "empty".
    const DefinitionSpec first{"1.1", "2.5.2241", "",
                               {ComponentSpec{"core", false, "",
                                              {PatchSpec{"1.0", "1.1", {makeArchive("core_1.0_1.1", {{"game/core.txt", "core 1.1"}}, registration)}}}},
                                ComponentSpec{"music", true, "lang=='jp'", {}}},
                               ""};
    // The same definition is served under both "empty" and "1.0", so the lookups for music's chain
    // and for core's both find it.
    writeDefinition("empty", first);
    writeDefinition("1.0", first);
    writeDefinition("1.1", DefinitionSpec{"1.1", "2.5.2241", "",
                                          {ComponentSpec{"core", false, "", {}}, ComponentSpec{"music", true, "lang=='jp'", {}}},
                                          ""});

    RunSummary summary = HeadlessUpdater(manager()).run();

    // Two decisions but one finished state: after the second decision isGameUpdateNeeded is false,
    // so the inner loop never runs and the run returns.
    EXPECT_EQ((std::vector<int>{LOADING_OK, LOADING_OK}), summary.decisions);
    EXPECT_EQ(std::vector<int>{COMPONENT_RESET_NEEDED}, summary.finishedStates);
    EXPECT_EQ("core 1.1", readWholeFile("game/core.txt"));
    EXPECT_TRUE(logged("Component music is created to 1.1. Update has to be restarted"));
    EXPECT_EQ(L"1.1", manager()->getComponentVersion(L"music").string());
    EXPECT_EQ(L"1.1", manager()->getComponentVersion(L"core").string());
    EXPECT_FALSE(manager()->isGameUpdateNeeded());
    const std::string file = readWholeFile("tirovanderComponents.xml");
    EXPECT_NE(std::string::npos, file.find("<component name=\"music\" version=\"1.1\" />")) << file;
    EXPECT_NE(std::string::npos, file.find("<component name=\"core\" version=\"1.1\" />")) << file;
    EXPECT_EQ((std::vector<std::string>{"/arch/core_1.0_1.1.zip"}), archiveRequests());
}

// No definition is written, so the first lookup, varnu2_1.0.xml for the installed core 1.0, gets a
// 404 and the run stops with LOADING_DOWNLOAD_FAILED before any archive.
TEST_F(UpdateInstall, MissingDefinitionStopsBeforeAnyDownload)
{
    writeInstalled({{L"core", L"1.0"}});
    startServer();
    RunSummary summary = HeadlessUpdater(manager()).run();
    EXPECT_EQ(std::vector<int>{LOADING_DOWNLOAD_FAILED}, summary.decisions);
    EXPECT_EQ(404, manager()->getLastDownloaderResult().httpStatus);
    EXPECT_EQ((std::vector<std::string>{"/defs/varnu2_1.0.xml"}), requests());
}

} // namespace
