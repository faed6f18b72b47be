/*
 * Test threads set the atomic input fields of the scripted engine and game and read their
 * counters, while the core thread calls into them. RecordingUI keeps events, errors and answer
 * callbacks under one mutex and wakes waiters through a condition variable. CoreFixture builds the
 * Core with the engine and game before each test. startLoop must come before onCoreThread, settle
 * or startUI, since those wait on the loop. TearDown stops the loop, joins engine threads, then
 * destroys the core and the log.
 */
#pragma once

// Stand-ins for what the core drives (update engine, game manager, window) and a fixture that
// runs a core's event loop on a thread of the test, in a scratch working directory.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "core/AbstractUICore.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "core/app/Core.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "support/LogCapture.h"
#include "support/Wait.h"
#include "update/AbstractUpdateErrorNotifier.h"

namespace core_test {

using namespace Tirovander;

// True once the condition holds, false after timeoutMs.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    // Converts the millisecond count for the chrono-based support waitUntil; the default is 20 s.
    return ::waitUntil(condition, std::chrono::milliseconds(timeoutMs));
}

// The update engine as a script: each answer is a field the test sets.
class StandInUpdates : public CoreUpdateEngine
{
public:
    // Joins the computation threads so that none outlives the engine.
    ~StandInUpdates() override { joinAll(); }

    void joinAll()
    {
        // Threads are swapped out under the lock and joined outside it, so a callback that starts
        // another computation can take m_mutex without deadlock; threads started during the join
        // wait for the next call.
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads)
            thread.join();
    }

    // Each computation answers `computeResult` on a thread of its own, as the engine does.
    void computeAvailablePatchesAsynchronously(const ComputeCallback& callback) override
    {
        // Counted even when held, so tests see that a computation was requested although its
        // callback never runs.
        ++computations;
        if (holdComputation)
            return;
        // computeResult is read at call time; a later change only affects later computations.
        const PatchDefinitionsLoadingResult result = computeResult;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.emplace_back([callback, result] { callback(result); });
    }
    unsigned getComponentsToUpdateCount() const override { return componentsToUpdate; }
    bool isTirovanderUpdateNeeded() const override { return launcherNeeded; }
    Version getTirovanderSuggestedVersion() const override { return Version(L"2.6"); }
    // Tests set componentsLeft to 0 to make the core see the game as up to date.
    bool isGameUpdateNeeded() const override { return componentsLeft > 0; }
    int updateTirovander(UpdateEventListener*) override
    {
        ++launcherUpdates;
        return 0;
    }
    int updateFirstComponent(UpdateEventListener*) override
    {
        ++componentUpdates;
        // NothingToUpdateLeadsToPlay sets this answer to 2.
        return firstComponentAnswer;
    }
    bool stopAllProcesses() override
    {
        ++stops;
        return true;
    }
    bool resetInstallation() override
    {
        ++resets;
        return true;
    }
    bool isBusy() const override { return busy; }
    Version getExpectedGameVersion() const override { return Version(L"1.2"); }
    void forceMaximumVersion(const Version&) override {}
    std::list<ComponentDesc> describeComponents(i18n::Language) const override
    {
        return {ComponentDesc(L"core", Version(L"1.2"), true)};
    }
    void activateComponentsFor(i18n::Language) override { ++activations; }
    void unregisterListener(UpdateEventListener*) override {}
    bool stop() override
    {
        ++engineStops;
        return true;
    }

    // Inputs set by the test thread and read by the core and engine threads, hence atomic.
    std::atomic<PatchDefinitionsLoadingResult> computeResult{LOADING_OK};
    std::atomic<bool> holdComputation{false};
    std::atomic<unsigned> componentsToUpdate{1};
    std::atomic<bool> launcherNeeded{false};
    std::atomic<int> componentsLeft{1};
    std::atomic<int> firstComponentAnswer{0};
    std::atomic<bool> busy{false};

    // Counters incremented from the core thread and read by the test thread.
    std::atomic<int> computations{0};
    std::atomic<int> launcherUpdates{0};
    std::atomic<int> componentUpdates{0};
    std::atomic<int> stops{0};
    std::atomic<int> resets{0};
    std::atomic<int> activations{0};
    std::atomic<int> engineStops{0};

private:
    // Guards m_threads only; the atomics need no lock.
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

class StandInGame : public CoreGameManager
{
public:
    void launchGame() override { ++launches; }
    // The quit cases read a running game as busy value 2.
    bool requireUpdater() const override { return gameRunning; }
    void stop() override { ++stops; }

    std::atomic<int> launches{0};
    std::atomic<bool> gameRunning{false};
    std::atomic<int> stops{0};
};

// The window: records every event and error it is handed, in order.
class RecordingUI : public AbstractUICore, public AbstractUpdateErrorNotifier
{
public:
    void postEvent(boost::shared_ptr<Event> e) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        // Wakes waitFor callers.
        m_changed.notify_all();
    }
    AbstractUpdateErrorNotifier* errorNotifier() override { return this; }
    // The error and its answer are appended together, so answer(i) answers errors()[i].
    void notifyErrorImpl(const FormattedError& error, AnswerCallback answer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(error);
        m_answers.push_back(answer);
        m_changed.notify_all();
    }

    std::vector<int> types() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> result;
        for (const auto& e : m_events)
            result.push_back(e->getType());
        return result;
    }
    std::vector<boost::shared_ptr<Event> > events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The last event of the type (null when none).
    boost::shared_ptr<Event> last(int type) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
            if ((*it)->getType() == type)
                return *it;
        return boost::shared_ptr<Event>();
    }
    std::vector<FormattedError> errors() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    AnswerCallback answer(std::size_t index) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // at() throws std::out_of_range when no error has that index yet.
        return m_answers.at(index);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only events are cleared; errors and answers accumulate for the whole test, so
        // waitForErrors counts from the start.
        m_events.clear();
    }

    // True once `count` events of the type have arrived, false after 10 s.
    bool waitFor(int type, std::size_t count = 1) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts matching events since the last clear, so waitFor(type, 2) needs two of them.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t seen = 0;
            for (const auto& e : m_events)
                seen += e->getType() == type ? 1 : 0;
            return seen >= count;
        });
    }
    bool waitForErrors(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_errors.size() >= count; });
    }

private:
    // Mutable so const readers can lock and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<boost::shared_ptr<Event> > m_events;
    std::vector<FormattedError> m_errors;
    std::vector<AnswerCallback> m_answers;
};

// A core with stand-ins whose loop runs on a thread of the test.
class CoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log capture comes first, because its directory holds the options file.
        m_log.reset(new LogCapture("tv-core"));
        // Destroying both singletons drops properties set by an earlier test.
        Singleton<TirovanderConfiguration>::destroyInstance();
        Singleton<Options>::destroyInstance();
        Options* options = Singleton<Options>::getInstance();
        options->setFile(m_log->directory() / "tirovander.xml");
        options->load();
        // The version that MainRoadFromWindowToPlay expects in the summary.
        Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_VERSION", L"2.5.2241");
        Translator::initialize();
        i18n::init();
        m_core.reset(new Core());
        CoreServices services;
        services.updates = m_updates;
        services.game = m_game;
        services.fetchAdvertisement = [this] { ++m_adverts; };
        m_core->setServices(services);
        // Every test starts from this step unless it sets another.
        m_core->setStep(CORE_STEP_COMMAND_LINE_DONE);
    }

    void TearDown() override
    {
        // The loop stops before engine threads are joined, and those threads are joined before the
        // core they call back is destroyed.
        stopLoop();
        m_updates->joinAll();
        m_core.reset();
        m_log.reset();
    }

    void startLoop()
    {
        // startLoop waits up to 10 s for the loop to run and ignores the result.
        m_loop = std::thread([this] { m_core->runEventLoop(100); });
        ::waitUntil([this] { return m_core->isEventLoopRunning(); }, std::chrono::seconds(10));
    }

    void stopLoop()
    {
        // Returns at once in tests that never started a loop.
        if (!m_loop.joinable())
            return;
        m_core->finishEventLoop();
        m_loop.join();
    }

    // Runs f on the core thread and waits for it (and for everything queued before it).
    void onCoreThread(const std::function<void()>& f)
    {
        // The locals live on this frame; f runs before the lock is taken, so it may post or wait
        // freely.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        m_core->executeInThread([&] {
            f();
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            done.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        // On timeout, ASSERT_TRUE only ends this helper, not the test.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }));
    }

    // Waits until the core thread has handled everything queued so far.
    void settle() { onCoreThread([] {}); }

    void post(EventType type) { m_core->postEvent(boost::shared_ptr<Event>(new Event(type))); }
    void postBool(EventType type, bool value)
    {
        // The bool payload is the force flag for EVENT_QUIT_APPLICATION.
        m_core->postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(type, value)));
    }
    void startUI()
    {
        // Hands the core a pointer to m_ui, then settles so the registration is handled before
        // startUI returns.
        m_core->postEvent(boost::shared_ptr<Event>(new EventUIStarted(&m_ui)));
        settle();
    }

    std::unique_ptr<LogCapture> m_log;
    // Created with the fixture and handed to the core in SetUp; tests change its fields before or
    // during the loop.
    boost::shared_ptr<StandInUpdates> m_updates{boost::make_shared<StandInUpdates>()};
    boost::shared_ptr<StandInGame> m_game{boost::make_shared<StandInGame>()};
    // Counts advert fetches through the service lambda.
    std::atomic<int> m_adverts{0};
    RecordingUI m_ui;
    // Declared after m_ui; TearDown resets it explicitly.
    std::unique_ptr<Core> m_core;
    std::thread m_loop;
};

} // namespace core_test
