// Decisions replaced while they run, the remote-control thread reading and asking for updates
// meanwhile, and the stop bounds while a transfer is stalled. Meant to run under
// ThreadSanitizer too (a build with -DTIROVANDER_TSAN=ON).

#include <atomic>
#include <chrono>
#include <thread>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "UpdateManagerTestSupport.h"
#include "update/ComponentsConfigFileReaderWriter.h"

using namespace Tirovander;
using namespace um_test;
namespace fs = boost::filesystem;

namespace {

// A steady clock keeps the measured bounds independent of wall-clock changes.
typedef std::chrono::steady_clock Clock;

class UpdateConcurrency : public UpdateManagerTest
{
protected:
    // Both components start installed at 1.0, matching the 1.0 definitions that the tests serve.
    void SetUp() override
    {
        UpdateManagerTest::SetUp();
        std::list<Component> installed{Component(L"core", Version(L"1.0")), Component(L"data", Version(L"1.0"))};
        ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(installed));
        fs::create_directories(".tirovander");
    }

    // Definition 1.0 patches both components to 1.1, which needs nothing more.
    void writeChainTo11(const std::vector<ArchiveSpec>& coreArchives = {},
                        const std::vector<ArchiveSpec>& dataArchives = {})
    {
        // Definition 1.0 offers one 1.0 to 1.1 patch per component, with whatever archives the
        // test passes; definition 1.1 lists the components with no patches, so the chain stops
        // there.
        DefinitionSpec d10{"1.1", "2.5.2241", "", {}, ""};
        d10.components = {ComponentSpec{"core", false, "", {PatchSpec{"1.0", "1.1", coreArchives}}},
                          ComponentSpec{"data", false, "", {PatchSpec{"1.0", "1.1", dataArchives}}}};
        writeDefinition("1.0", d10);
        writeDefinition("1.1", DefinitionSpec{"1.1", "2.5.2241", "", {ComponentSpec{"core", false, "", {}},
                                                                     ComponentSpec{"data", false, "", {}}},
                                              ""});
    }

    // Waits until the log shows a transfer of that URL has started.
    bool waitForDownloadOf(const std::string& url, std::chrono::seconds delay)
    {
        // Polls the log every 20 ms until the deadline; returning false lets the caller fail
        // through ASSERT instead of hanging.
        const auto end = Clock::now() + delay;
        while (Clock::now() < end) {
            if (logged("Downloading " + url))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Collects decision callbacks from whatever thread runs them; every access goes through the
    // mutex, and notify_all wakes waiters after each record.
    struct Callbacks
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<int, int> > calls; // (decision number, result)

        // Each callback carries its decision number so the order of reports can be checked; it
        // captures this, so the Callbacks must outlive any decision still able to report.
        UpdateManager::ComputeCallback make(int number)
        {
            return [this, number](PatchDefinitionsLoadingResult result) {
                std::lock_guard<std::mutex> lock(mutex);
                calls.push_back(std::make_pair(number, static_cast<int>(result)));
                changed.notify_all();
            };
        }
        bool waitFor(std::size_t count, std::chrono::seconds delay)
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate covers spurious wakeups as well as callbacks that arrived before the
            // wait began.
            return changed.wait_for(lock, delay, [&] { return calls.size() >= count; });
        }
        std::vector<std::pair<int, int> > snapshot()
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The copy is made under the lock, so the checks run without holding it.
            return calls;
        }
    };
};

TEST_F(UpdateConcurrency, SecondDecisionReplacesTheRunningOne)
{
    // The first decision reads a definition served at 30 bytes per second; it announces a game
    // version that must never be taken.
    startServer("location /slow/ { alias " + (m_www->path() / "slowdefs").string() + "/; limit_rate 30; }");
    // At 30 bytes per second, the 3000 padding bytes alone take 100 s, far beyond the 30 s waits,
    // so this decision can only end by being replaced.
    DefinitionSpec slow{"9.9", "2.5.2241", "", {ComponentSpec{"core", false, "", {PatchSpec{"1.0", "9.9", {}}}},
                                                ComponentSpec{"data", false, "", {PatchSpec{"1.0", "9.9", {}}}}},
                        std::string(3000, 'p')};
    writeWebFile("slowdefs/varnu2_1.0.xml", toXml(slow));
    writeChainTo11();
    UpdateManager* um = manager();

    // The remote-control thread keeps reading, and asks for an update in the middle.
    std::atomic<bool> done(false);
    std::atomic<bool> askNow(false);
    std::atomic<int> updateResult(-1);
    RecordingListener remoteListener;
    // Reads go on while decisions start and are replaced; the component map is iterated only while
    // lockComponents is held.
    std::thread remote([&] {
        while (!done) {
            {
                auto lock = um->lockComponents();
                for (const auto& entry : um->getComponents()) {
                    (void)entry.second.getVersionAvailableWithPatches().string();
                    (void)entry.second.getUpdateProcess().getCurrentProcessProgression();
                }
            }
            (void)um->componentExists(L"core");
            (void)um->getComponentVersion(L"data");
            (void)um->isBusy();
            (void)um->getProgressMeanProgression();
            (void)um->getExpectedGameVersion();
            // updateResult stays -1 until the call returns, so after askNow the request is made
            // exactly once.
            if (askNow && updateResult < 0)
                updateResult = um->updateComponent(L"data", &remoteListener);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    Callbacks callbacks;
    setProperty(L"UPDATE_URL", m_nginx->wurl("/slow"));
    um->computeAvailablePatchesAsynchronously(callbacks.make(1));
    ASSERT_TRUE(waitForDownloadOf(m_nginx->url("/slow/varnu2_1.0.xml"), std::chrono::seconds(10)));
    // The update request is issued while the slow decision is downloading; the 100 ms gives the
    // remote thread time to make it before the replacement starts.
    askNow = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setProperty(L"UPDATE_URL", m_nginx->wurl("/defs"));
    um->computeAvailablePatchesAsynchronously(callbacks.make(2));

    ASSERT_TRUE(callbacks.waitFor(1, std::chrono::seconds(30)));
    ASSERT_TRUE(remoteListener.waitFor("finished", std::chrono::seconds(30)));
    // The extra half second lets a late report from the replaced decision show up in the snapshot.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    done = true;
    remote.join();

    const auto calls = callbacks.snapshot();
    ASSERT_EQ(1u, calls.size()) << "the replaced decision never reports";
    EXPECT_EQ(2, calls[0].first);
    EXPECT_EQ(LOADING_OK, calls[0].second);
    EXPECT_EQ(L"1.1", um->getExpectedGameVersion().string());
    EXPECT_TRUE(logged("Thread de calcul des patchs disponibles interrompu"));
    // No 9.9 in the log shows the slow definition was never taken.
    EXPECT_FALSE(logged("9.9"));
    // The remote request waited for the decision, then ran the patch it had registered.
    EXPECT_EQ(0, updateResult.load());
    EXPECT_EQ(COMPONENT_UPDATED, remoteListener.reports().back().state);
    EXPECT_EQ(L"1.1", um->getComponentVersion(L"data").string());
}

TEST_F(UpdateConcurrency, ManyDecisionsInARowEndWithTheLastOne)
{
    startServer();
    writeChainTo11();
    UpdateManager* um = manager();
    Callbacks callbacks;
    // Six decisions are started back to back, each replacing the previous one.
    for (int i = 1; i <= 6; ++i)
        um->computeAvailablePatchesAsynchronously(callbacks.make(i));
    ASSERT_TRUE(callbacks.waitFor(1, std::chrono::seconds(30)));
    // Stopping after the first report ends any decision still running.
    um->stop();
    const auto calls = callbacks.snapshot();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(6, calls.back().first) << "the last decision asked for always reports";
    // Reports that do arrive come in the order they were asked for, never an older one after a
    // newer one.
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_LT(calls[i - 1].first, calls[i].first);
}

TEST_F(UpdateConcurrency, StopReturnsWithinItsBoundWhileTheDefinitionStalls)
{
    // The definition request goes to the hole, where the transfer stalls.
    BlackHole hole;
    setProperty(L"UPDATE_URL", StringHelper::fromUtf8Str(hole.url("/defs")));
    UpdateManager* um = manager();
    Callbacks callbacks;
    um->computeAvailablePatchesAsynchronously(callbacks.make(1));
    ASSERT_TRUE(waitForDownloadOf(hole.url("/defs/varnu2_1.0.xml"), std::chrono::seconds(10)));

    const auto start = Clock::now();
    um->stop();
    // stop must end the stalled decision without waiting for its transfer.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "1 s for the decision, nothing else runs";
    // Destroying the manager must also return, within 10 s counted from the same start.
    Singleton<UpdateManager>::destroyInstance();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(logged("Thread de calcul des patchs disponibles interrompu"));
    // An interrupted decision never calls back.
    EXPECT_TRUE(callbacks.snapshot().empty());
}

TEST_F(UpdateConcurrency, StopAllProcessesReturnsWithinItsBoundWhileAnArchiveStalls)
{
    BlackHole hole;
    startServer();
    // Each component's only archive comes from the hole, so both updates stall in their download.
    writeChainTo11({ArchiveSpec{"00000001", 1000, 1000, 1, {hole.url("/core.zip")}}},
                   {ArchiveSpec{"00000002", 1000, 1000, 1, {hole.url("/data.zip")}}});
    ASSERT_EQ(LOADING_OK, decide());
    UpdateManager* um = manager();
    RecordingListener listener;
    ASSERT_EQ(0, um->updateComponent(L"core", &listener));
    ASSERT_EQ(0, um->updateComponent(L"data", &listener));
    ASSERT_TRUE(waitForDownloadOf(hole.url("/core.zip"), std::chrono::seconds(10)));
    ASSERT_TRUE(waitForDownloadOf(hole.url("/data.zip"), std::chrono::seconds(10)));
    EXPECT_TRUE(um->isBusy());

    const auto start = Clock::now();
    EXPECT_TRUE(um->stopAllProcesses());
    // 5500 ms: 2 s for each of the two components plus 1.5 s of slack.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * 2000 + 1500)) << "at most 2 s per component";
    // Both were interrupted before the first wait: the second may already be gone by its turn.
    EXPECT_TRUE(logged("Waiting for process for component 'core' to finish"));
    EXPECT_TRUE(logged("Update process for component 'core' interrupted."));
    EXPECT_TRUE(logged("Update process for component 'data' interrupted.")
                || logged("Update process for component 'data' non joinable"));
    EXPECT_FALSE(logged("not interrupted in given time"));
    EXPECT_FALSE(um->isBusy());
    // The interrupted update leaves core at its installed 1.0.
    EXPECT_EQ(L"1.0", um->getComponentVersion(L"core").string());
}

TEST_F(UpdateConcurrency, StopEndsADecisionAndTheComponentUpdates)
{
    BlackHole hole;
    startServer();
    writeChainTo11({ArchiveSpec{"00000001", 1000, 1000, 1, {hole.url("/core.zip")}}});
    ASSERT_EQ(LOADING_OK, decide());
    UpdateManager* um = manager();
    RecordingListener listener;
    ASSERT_EQ(0, um->updateComponent(L"core", &listener));
    ASSERT_TRUE(waitForDownloadOf(hole.url("/core.zip"), std::chrono::seconds(10)));

    const auto start = Clock::now();
    um->stop();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * 2000 + 1500));
    EXPECT_FALSE(um->isBusy());
    // decide() has already finished, so stop only ends the update; no message about the decision
    // process is expected.
    EXPECT_FALSE(logged("Le process de calcul des patch"));
}

} // namespace
