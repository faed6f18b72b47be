/*
 * Exercises UpdateManager's component bookkeeping and update control: queries, registration,
 * version changes, reset, per-component update runs, listener registration, patch events and
 * stopping. Each test works through the UpdateManagerTest fixture, which provides manager(), a log
 * searched with logged and linesContaining, a working directory holding tirovanderComponents.xml,
 * and a local web server whose definitions decide() reads. Installed components must be written
 * before the first manager() call, because the manager reads the components file when it is
 * created. Update runs are asynchronous, so tests wait for the listener's "finished" report and
 * then for componentRunning to turn false before checking state.
 */
#include <chrono>
#include <thread>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "UpdateManagerTestSupport.h"
#include "support/Wait.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateError.h"

using namespace Tirovander;
using namespace um_test;
namespace fs = boost::filesystem;

namespace {

class UpdateControl : public UpdateManagerTest
{
protected:
    // Writes the components file with the same reader/writer the manager loads it with; every
    // entry is written enabled at the given version.
    static void writeInstalled(const std::vector<std::pair<std::wstring, std::wstring> >& installed)
    {
        std::list<Component> components;
        for (const auto& entry : installed)
            components.push_back(Component(entry.first, Version(entry.second)));
        ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(components));
    }

    // Polls for up to ten seconds until the component's update run is gone, so that version checks
    // and any next run start only after that run has ended.
    static void waitWhileRunning(UpdateManager* um, const std::wstring& name)
    {
        waitUntil([&] { return !um->componentRunning(name); }, std::chrono::seconds(10));
    }
};

// Two installed entries plus one disabled registration give three known components but only two
// installed ones: a disabled component is not counted as installed.
TEST_F(UpdateControl, QueriesOverTheKnownComponents)
{
    writeInstalled({{L"core", L"1.0"}, {L"data", L"1.2"}});
    UpdateManager* um = manager();
    Component optional(L"music", Version(L"1.0"));
    optional.setEnabled(false);
    EXPECT_TRUE(um->registerNewComponent(optional));

    EXPECT_EQ(3u, um->getKnownComponentsCount());
    EXPECT_EQ(2u, um->getInstalledComponentsCount());
    EXPECT_TRUE(um->componentExists(L"music"));
    // componentExists and getComponentVersion also accept a Component, matched by its name only;
    // the empty Version passed here does not matter.
    EXPECT_TRUE(um->componentExists(Component(L"core", Version())));
    EXPECT_FALSE(um->componentExists(L"absent"));
    EXPECT_TRUE(um->isComponentActive(L"core"));
    EXPECT_FALSE(um->isComponentActive(L"music"));
    EXPECT_FALSE(um->isComponentActive(L"absent"));
    EXPECT_FALSE(um->componentRunning(L"core"));
    EXPECT_FALSE(um->componentRunning(L"absent"));
    EXPECT_EQ(L"1.2", um->getComponentVersion(L"data").string());
    EXPECT_EQ(L"1.2", um->getComponentVersion(Component(L"data", Version())).string());
    // An unknown name yields an empty version rather than an error.
    EXPECT_TRUE(um->getComponentVersion(L"absent").isEmpty());
    // No decision yet: the expected version is empty, so every enabled component differs.
    EXPECT_EQ(2u, um->getComponentsToUpdateCount());
    // Follows from the count above: with components to update, a game update is needed.
    EXPECT_TRUE(um->isGameUpdateNeeded());
    EXPECT_FALSE(um->isBusy());
    EXPECT_EQ(0.0f, um->getProgressMeanProgression());
    // The check compares each enabled component with the expected game version, which is still
    // empty before any decision; the log prints that version as 'empty'.
    EXPECT_FALSE(um->checkCurrentVersionsConsistency());
    EXPECT_TRUE(logged("CurrentVersions consistency check failed. Component core has version '1.0', expected version "
                       "is 'empty'"));
}

// A second registration under the same name is refused in both overloads, and the first version
// stays.
TEST_F(UpdateControl, ChangesToTheKnownComponents)
{
    UpdateManager* um = manager();
    EXPECT_TRUE(um->registerNewComponent(L"core", Version(L"1.0")));
    EXPECT_FALSE(um->registerNewComponent(L"core", Version(L"2.0")));
    EXPECT_FALSE(um->registerNewComponent(Component(L"core", Version(L"3.0"))));
    EXPECT_EQ(L"1.0", um->getComponentVersion(L"core").string());
    EXPECT_TRUE(um->isComponentActive(L"core"));

    EXPECT_FALSE(um->setComponentVersion(L"absent", Version(L"1.0")));
    Component disabled(L"music", Version(L"0.5"));
    disabled.setEnabled(false);
    ASSERT_TRUE(um->registerNewComponent(disabled));
    // Setting a version on a disabled component also enables it, while an unknown name is refused.
    EXPECT_TRUE(um->setComponentVersion(L"music", Version(L"0.7")));
    EXPECT_TRUE(um->isComponentActive(L"music")) << "setting a version enables";
    EXPECT_EQ(L"0.7", um->getComponentVersion(L"music").string());

    EXPECT_FALSE(um->activateComponent(L"absent"));
    Component other(L"other", Version(L"1.0"));
    other.setEnabled(false);
    ASSERT_TRUE(um->registerNewComponent(other));
    EXPECT_TRUE(um->activateComponent(L"other"));
    EXPECT_TRUE(um->isComponentActive(L"other"));
    EXPECT_TRUE(logged("Activation du composant other"));
    // All these changes stay in memory; only flushFile writes the components file.
    EXPECT_FALSE(fs::exists("tirovanderComponents.xml")) << "none of these writes the file";
    EXPECT_TRUE(um->flushFile());
    EXPECT_TRUE(fs::exists("tirovanderComponents.xml"));
}

TEST_F(UpdateControl, ResetInstallationEmptiesTheEnabledComponents)
{
    writeInstalled({{L"core", L"1.0"}, {L"data", L"1.2"}});
    startServer();
    // The archive URL points at port 1, where nothing listens; this test never downloads it, and
    // it only gives core a patch to clear.
    DefinitionSpec d10{"1.2", "2.5.2241", "", {}, ""};
    d10.components = {ComponentSpec{"core", false, "",
                                    {PatchSpec{"1.0", "1.2", {ArchiveSpec{"1", 1, 1, 1, {"http://127.0.0.1:1/a.zip"}}}}}},
                      ComponentSpec{"data", false, "", {}}};
    writeDefinition("1.0", d10);
    writeDefinition("1.2", DefinitionSpec{"1.2", "2.5.2241", "", {}, ""});
    ASSERT_EQ(LOADING_OK, decide());
    UpdateManager* um = manager();
    Component disabled(L"music", Version(L"1.1"));
    disabled.setEnabled(false);
    ASSERT_TRUE(um->registerNewComponent(disabled));

    // Reset empties the version of each enabled component and drops its patches and reachable
    // version; the disabled music keeps 1.1 in memory, and the file records it with no version
    // attribute.
    EXPECT_TRUE(um->resetInstallation());

    EXPECT_TRUE(logged("Resetting game installation to Empty"));
    // The lock is held until the end of the test while the map returned by getComponents is read.
    auto lock = um->lockComponents();
    const UpdateManager::ComponentsMap& components = um->getComponents();
    EXPECT_TRUE(components.at(L"core").getCurrentVersion().isEmpty());
    EXPECT_EQ(0, components.at(L"core").getPatchesToApplyCount());
    EXPECT_TRUE(components.at(L"core").getVersionAvailableWithPatches().isEmpty());
    EXPECT_TRUE(components.at(L"data").getCurrentVersion().isEmpty());
    EXPECT_EQ(L"1.1", components.at(L"music").getCurrentVersion().string());
    const std::string file = readWholeFile("tirovanderComponents.xml");
    EXPECT_NE(std::string::npos, file.find("<component name=\"core\" version=\"empty\" />")) << file;
    EXPECT_NE(std::string::npos, file.find("<component name=\"music\" />")) << file;
}

// In these tests updateComponent and updateFirstComponent return 0 when a run starts, 1 when it
// joins a running one and 2 when they refuse.
TEST_F(UpdateControl, UpdateOfAnAbsentComponent)
{
    UpdateManager* um = manager();
    RecordingListener listener;
    EXPECT_EQ(2, um->updateComponent(L"absent", &listener));
    EXPECT_TRUE(logged("Unable to update component absent : it doesn't exist"));
    EXPECT_EQ(2, um->updateFirstComponent(&listener));
    EXPECT_TRUE(logged("Unable to update first available component : no component needs to be updated"));
}

// No decision was made, so music has no patches; the run enables it, writes it to the file at 1.0,
// reports COMPONENT_UPDATED and sends exactly one "started".
TEST_F(UpdateControl, UpdatingADisabledComponentEnablesAndRecordsItFirst)
{
    UpdateManager* um = manager();
    Component music(L"music", Version(L"1.0"));
    music.setEnabled(false);
    ASSERT_TRUE(um->registerNewComponent(music));
    RecordingListener listener;

    EXPECT_EQ(0, um->updateComponent(L"music", &listener));
    EXPECT_TRUE(listener.waitFor("finished", std::chrono::seconds(30)));
    waitWhileRunning(um, L"music");

    EXPECT_TRUE(um->isComponentActive(L"music"));
    const std::string file = readWholeFile("tirovanderComponents.xml");
    EXPECT_NE(std::string::npos, file.find("<component name=\"music\" version=\"1.0\" />")) << file;
    EXPECT_EQ(COMPONENT_UPDATED, listener.reports().back().state);
    EXPECT_EQ(1u, listener.count("started"));
}

TEST_F(UpdateControl, SecondUpdateRequestJoinsTheRunningOne)
{
    writeInstalled({{L"core", L"1.0"}});
    fs::create_directories(".tirovander");
    // 300000 bytes served at the 100k rate limit take about three seconds, which keeps the run
    // alive while the second requests arrive.
    writeWebFile("slow/core_1.0_1.1.zip", std::string(300000, 'z'));
    startServer("location /slow/ { limit_rate 100k; }");
    DefinitionSpec d10{"1.1", "2.5.2241", "", {}, ""};
    d10.components = {ComponentSpec{"core", false, "",
                                    {PatchSpec{"1.0", "1.1",
                                               {ArchiveSpec{"00000001", 300000, 300000, 1,
                                                            {m_nginx->url("/slow/core_1.0_1.1.zip")}}}}}}};
    writeDefinition("1.0", d10);
    writeDefinition("1.1", DefinitionSpec{"1.1", "2.5.2241", "", {ComponentSpec{"core", false, "", {}}}, ""});
    ASSERT_EQ(LOADING_OK, decide());
    UpdateManager* um = manager();
    RecordingListener first;
    RecordingListener second;

    EXPECT_EQ(0, um->updateFirstComponent(&first));
    EXPECT_TRUE(um->componentRunning(L"core"));
    EXPECT_TRUE(um->isBusy());
    // A request for a component already running returns 1 and attaches the listener to that run
    // instead of starting another.
    EXPECT_EQ(1, um->updateComponent(L"core", &second));
    EXPECT_EQ(1, um->updateComponent(L"core", &second));
    EXPECT_TRUE(logged("Component core already being updated"));

    ASSERT_TRUE(second.waitFor("finished", std::chrono::seconds(60)));
    ASSERT_TRUE(first.waitFor("finished", std::chrono::seconds(5)));
    waitWhileRunning(um, L"core");
    // The listener was handed over twice but hears "finished" once, so it is registered only once.
    EXPECT_EQ(1u, second.count("finished")) << "registered once";
    EXPECT_GE(second.count("progression"), 1u);
    // The archive fails its CRC check: the update ends failed, the component keeps its version.
    EXPECT_EQ(COMPONENT_UPDATE_FAILED, second.reports().back().state);
    EXPECT_EQ(L"1.0", um->getComponentVersion(L"core").string());

    // Unregistered listeners hear nothing of the next run.
    um->unregisterListener(&first);
    um->unregisterListener(&second);
    // Unregistering nullptr must be accepted without effect.
    um->unregisterListener(nullptr);
    const std::size_t before = second.reports().size();
    RecordingListener third;
    // The third run starts afresh (returns 0) because the previous run has fully ended.
    EXPECT_EQ(0, um->updateComponent(L"core", &third));
    ASSERT_TRUE(third.waitFor("finished", std::chrono::seconds(60)));
    waitWhileRunning(um, L"core");
    EXPECT_EQ(before, second.reports().size());
}

// An event for an unknown component hands an UPDATE_ERROR to the callback; an event for a known
// one calls nothing and rewrites the components file.
TEST_F(UpdateControl, PatchReportedForAnUnknownComponentBecomesAnError)
{
    writeInstalled({{L"core", L"1.0"}});
    UpdateManager* um = manager();
    boost::shared_ptr<AbstractUpdateError> received;
    um->onComponentUpdateEvent(L"ghost", COMPONENT_PATCH_APPLIED,
                               [&](boost::shared_ptr<AbstractUpdateError> error) { received = error; });
    ASSERT_TRUE(received);
    EXPECT_EQ(AbstractUpdateError::UPDATE_ERROR, received->getType());
    EXPECT_TRUE(logged("Le composant ghost est signalé comme updaté, mais il n'est pas connu"));

    // The file is removed first so that its return proves the rewrite.
    fs::remove("tirovanderComponents.xml");
    bool called = false;
    um->onComponentUpdateEvent(L"core", COMPONENT_PATCH_APPLIED,
                               [&](boost::shared_ptr<AbstractUpdateError>) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(fs::exists("tirovanderComponents.xml")) << "a known component's patch rewrites the file";
}

// With no run in progress, stopAllProcesses succeeds, logs its start once and reports no
// per-component process.
TEST_F(UpdateControl, StopAllProcessesWithNothingToStop)
{
    UpdateManager* um = manager();
    EXPECT_TRUE(um->stopAllProcesses());
    EXPECT_EQ(1u, linesContaining("Stopping all update processes").size());
    EXPECT_TRUE(linesContaining("Update process for component").empty());

    ASSERT_TRUE(um->registerNewComponent(L"core", Version(L"1.0")));
    const auto start = std::chrono::steady_clock::now();
    // stop() returns at once when the registered component never ran: its process is only logged
    // as not joinable.
    um->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "nothing to wait for";
    EXPECT_TRUE(logged("Update process for component 'core' non joinable"));
    EXPECT_FALSE(logged("Le process de calcul des patch"));
}

} // namespace
