/*
 * Tests EventHandler. Posted events go into a queue and are handed to onEvent, either by popEvents
 * on the calling thread or by runEventLoop on a thread of its own. High-priority posts jump ahead
 * of queued events, and finishEventLoop stops the loop. executeInThread runs a function at once on
 * the loop thread or queues it for the loop otherwise. Exceptions thrown by onEvent are logged and
 * the loop goes on. RecordingHandler keeps the handled types under a mutex because the loop thread
 * appends while the test thread reads, and its action hook lets each test act from inside onEvent.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "events/Event.h"
#include "events/EventHandler.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

using namespace Tirovander;

namespace {

// An empty type that matches no specific catch clause, used to reach the handler's last-resort log
// message.
struct Thrower
{
};

// Records the types it handles; may run an action for a given type.
class RecordingHandler : public EventHandler
{
public:
    // The type is recorded under the lock, but the action runs after the lock is released. An
    // action can therefore call types() or post events without blocking on the non-recursive
    // mutex.
    void onEvent(boost::shared_ptr<Event> e) override
    {
        {
            boost::mutex::scoped_lock lock(m_mutex);
            m_types.push_back(e->getType());
        }
        if (m_action) {
            m_action(*e);
        }
    }
    // The flags are atomic because the loop thread sets them while the test thread polls them.
    void onEventLoopStart() override { m_started = true; }
    void onEventLoopFinish() override { m_finished = true; }

    // Returns a copy made under the lock, so callers can inspect it while the loop keeps
    // appending.
    std::vector<int> types()
    {
        boost::mutex::scoped_lock lock(m_mutex);
        return m_types;
    }

    std::function<void(const Event&)> m_action;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};

private:
    boost::mutex m_mutex;
    std::vector<int> m_types;
};

boost::shared_ptr<Event> plain(EventType type)
{
    return boost::make_shared<Event>(type);
}

bool waitFor(const std::function<bool()>& condition)
{
    // Polls for at most five seconds and returns false on timeout, so a broken handler fails the
    // ASSERT instead of hanging the test.
    return waitUntil(condition, std::chrono::seconds(5));
}

} // namespace

TEST(EventHandlerTest, HighPriorityEventGoesBeforeQueuedOnes)
{
    RecordingHandler handler;
    handler.postEvent(plain(EVENT_OPTIONS_CHANGED));
    handler.postEvent(plain(EVENT_LAUNCH_GAME));
    handler.postEvent(plain(EVENT_RESTART_UPDATER));
    handler.postHighPriorityEvent(plain(EVENT_UI_CLOSED));
    handler.popEvents();
    // The numbers are the event type values. The high-priority UI_CLOSED (6) comes first, then the
    // three normal posts in posting order: 1, 2, 3.
    EXPECT_EQ(handler.types(), (std::vector<int>{6, 1, 2, 3}));
}

TEST(EventHandlerTest, FinishFromHandlerDrainsQueueAndDropsLaterPosts)
{
    RecordingHandler handler;
    // Finishing from inside onEvent lets LAUNCH_GAME, queued earlier, still be handled. The
    // CLOSE_UI posted after the finish never is.
    handler.m_action = [&](const Event& e) {
        if (e.getType() == EVENT_QUIT_APPLICATION) {
            handler.finishEventLoop();
            handler.postEvent(plain(EVENT_CLOSE_UI)); // dropped
        }
    };
    handler.postEvent(plain(EVENT_QUIT_APPLICATION));
    handler.postEvent(plain(EVENT_LAUNCH_GAME)); // queued before the finish: still handled
    std::thread loop([&] { handler.runEventLoop(100); });
    ASSERT_TRUE(waitFor([&] { return handler.m_finished.load(); }));
    loop.join();
    // QUIT_APPLICATION is 4 and LAUNCH_GAME is 2; CLOSE_UI is absent.
    EXPECT_EQ(handler.types(), (std::vector<int>{4, 2}));
    EXPECT_FALSE(handler.isEventLoopRunning());

    // After the loop has finished, both normal and high-priority posts are dropped, so popEvents
    // adds nothing and the count stays at 2.
    handler.postEvent(plain(EVENT_LAUNCH_GAME));
    handler.postHighPriorityEvent(plain(EVENT_UI_CLOSED));
    handler.popEvents();
    EXPECT_EQ(handler.types().size(), 2u);
}

TEST(EventHandlerTest, FinishBeforeRunIsClearedAndEarlierPostsAreLost)
{
    RecordingHandler handler;
    // A finish requested before the loop runs is cleared when the loop starts, but the event
    // posted in between is lost. Only the later LAUNCH_GAME (2) is recorded.
    handler.finishEventLoop();
    handler.postEvent(plain(EVENT_OPTIONS_CHANGED)); // lost
    std::thread loop([&] { handler.runEventLoop(50); });
    ASSERT_TRUE(waitFor([&] { return handler.isEventLoopRunning(); }));
    // The loop says it runs just before it calls onEventLoopStart.
    EXPECT_TRUE(waitFor([&] { return handler.m_started.load(); }));
    handler.postEvent(plain(EVENT_LAUNCH_GAME));
    ASSERT_TRUE(waitFor([&] { return handler.types().size() == 1; }));
    handler.finishEventLoop();
    loop.join();
    EXPECT_EQ(handler.types(), (std::vector<int>{2}));
    EXPECT_TRUE(handler.m_finished);
}

TEST(EventHandlerTest, ExecuteInThreadOnAndOffTheLoopThread)
{
    RecordingHandler handler;
    std::atomic<bool> ranInline{false};
    std::thread::id loopThread;
    std::atomic<bool> inlineBeforeReturn{false};
    std::atomic<bool> handled{false};
    // Inside onEvent, on the loop thread, executeInThread runs the function before returning, so
    // ranInline is already true when read on the next line.
    handler.m_action = [&](const Event& e) {
        if (e.getType() == EVENT_LAUNCH_GAME) {
            loopThread = std::this_thread::get_id();
            handler.executeInThread([&] { ranInline = true; });
            inlineBeforeReturn = ranInline.load();
            handled = true;
        }
    };

    // Before the loop ever ran, nothing is the loop thread: the function is queued.
    std::atomic<int> earlyRuns{0};
    // The loop has not run yet, so no thread counts as the loop thread and the function is only
    // queued. The loop runs it once after starting.
    handler.executeInThread([&] { ++earlyRuns; });
    EXPECT_EQ(earlyRuns, 0);

    std::thread loop([&] { handler.runEventLoop(100); });
    ASSERT_TRUE(waitFor([&] { return earlyRuns == 1; }));

    handler.postEvent(plain(EVENT_LAUNCH_GAME));
    ASSERT_TRUE(waitFor([&] { return handled.load(); }));
    EXPECT_TRUE(inlineBeforeReturn);

    // From another thread: returns at once, runs later on the loop thread.
    std::atomic<bool> release{false};
    std::atomic<bool> ranOff{false};
    std::thread::id offThread;
    handler.m_action = [&](const Event& e) {
        if (e.getType() == EVENT_OPTIONS_CHANGED) {
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    // The loop is stuck in this handler until release is set. executeInThread, called from the
    // test thread, must therefore return without having run its function.
    handler.postEvent(plain(EVENT_OPTIONS_CHANGED)); // blocks the loop until released
    handler.executeInThread([&] {
        offThread = std::this_thread::get_id();
        ranOff = true;
    });
    EXPECT_FALSE(ranOff);
    release = true;
    ASSERT_TRUE(waitFor([&] { return ranOff.load(); }));
    // The deferred function ran on the thread recorded earlier inside onEvent.
    EXPECT_EQ(offThread, loopThread);

    handler.finishEventLoop();
    loop.join();
    // Type 0 never reaches onEvent.
    for (int type : handler.types()) {
        EXPECT_NE(type, EVENT_EXECUTE_IN_THREAD);
    }
}

TEST(EventHandlerTest, FailingHandlersAreLoggedAndTheLoopGoesOn)
{
    LogCapture log("tv-events");
    struct Case
    {
        std::function<void()> raise;
        std::string line;
    };
    // Each kind of thrown value has its own expected log text. int, std::string and a string
    // literal share one prefix; the wide string's message has no colon; thread_interrupted and
    // runtime_error have messages of their own; Thrower gets the "aucune information" text.
    const std::vector<Case> cases = {
        {[] { throw 42; }, "Exception catchee dans la boucle d'event de l'EventHandler : 42"},
        {[] { throw std::string("narrow text"); }, "Exception catchee dans la boucle d'event de l'EventHandler : narrow text"},
        {[] { throw "literal text"; }, "Exception catchee dans la boucle d'event de l'EventHandler : literal text"},
        {[] { throw std::wstring(L"wide text"); }, "Exception catchee dans la boucle d'event de l'EventHandler wide text"},
        {[] { throw boost::thread_interrupted(); }, "Exception catchee - Thread interrompu"},
        {[] { throw std::runtime_error("caf\xc3\xa9 failed"); }, "Exception : caf\xc3\xa9 failed"},
        {[] { throw Thrower(); }, "std::Exception catchee dans la boucle d'event de l'EventHandler - aucune information"},
    };
    RecordingHandler handler;
    std::size_t index = 0;
    handler.m_action = [&](const Event& e) {
        if (e.getType() == EVENT_LAUNCH_GAME) {
            // Each LAUNCH_GAME consumes the next case in order. The type is recorded before the
            // action throws, so all seven events plus OPTIONS_CHANGED are counted.
            cases[index++].raise();
        }
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        handler.postEvent(plain(EVENT_LAUNCH_GAME));
    }
    handler.postEvent(plain(EVENT_OPTIONS_CHANGED));
    handler.popEvents();
    EXPECT_EQ(handler.types().size(), cases.size() + 1);
    for (const Case& c : cases) {
        EXPECT_EQ(log.linesContaining(c.line).size(), 1u) << c.line;
    }
    // Two lines carry this prefix, one of them the Thrower message.
    EXPECT_EQ(log.linesContaining("std::Exception catchee dans la boucle d'event de l'EventHandler").size(), 2u);
    // Every logged exception line is at ERROR level.
    for (const std::string& line : log.linesContaining("Exception")) {
        EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
    }
}

TEST(EventHandlerTest, InterruptionWhileWaitingIsLoggedAndTheLoopKeepsRunning)
{
    LogCapture log("tv-events");
    RecordingHandler handler;
    boost::thread loop([&] { handler.runEventLoop(10000); });
    ASSERT_TRUE(waitFor([&] { return handler.isEventLoopRunning(); }));
    // Pending until the loop's wait, its first interruption point.
    loop.interrupt();
    ASSERT_TRUE(waitFor([&] { return !log.linesContaining(" test").empty(); }));
    handler.postEvent(plain(EVENT_LAUNCH_GAME));
    ASSERT_TRUE(waitFor([&] { return handler.types().size() == 1; }));
    // After the interruption has been logged, the loop still handles new events and reports itself
    // running.
    EXPECT_TRUE(handler.isEventLoopRunning());
    handler.finishEventLoop();
    // timed_join makes a loop that never stops fail the test instead of hanging it.
    ASSERT_TRUE(loop.timed_join(boost::posix_time::seconds(5)));
}

TEST(EventHandlerTest, TypedEventsCarryTheirValues)
{
    EventTemplate<bool> quit(EVENT_QUIT_APPLICATION, true);
    EXPECT_EQ(quit.getType(), EVENT_QUIT_APPLICATION);
    EXPECT_TRUE(quit.getValue());
    EventTemplate2<std::string, int> two(EVENT_UPDATE_ERROR, "message", 4);
    EXPECT_EQ(two.getValue1(), "message");
    EXPECT_EQ(two.getValue2(), 4);
    EventText text(L"/some/dir");
    EXPECT_EQ(text.getType(), EVENT_FILE_ACCESS_ERROR);
    EXPECT_EQ(text.getText(), L"/some/dir");
    DisplayData data;
    // A default DisplayData starts at step 5 with a general ratio of 0.
    EXPECT_EQ(data.step, 5);
    EXPECT_EQ(data.generalRatio, 0.0f);
    data.componentName = L"Base";
    data.versionAfterPatch = Version(L"1.2");
    EventPatchFullDescription progress(data);
    EXPECT_EQ(progress.getType(), EVENT_COMPONENT_PROGRESS);
    EXPECT_EQ(progress.getData().componentName, L"Base");
    EXPECT_EQ(progress.getData().versionAfterPatch, Version(L"1.2"));
    int calls = 0;
    // ExecuteInThreadEvent carries type 0, and execute calls the stored function directly.
    ExecuteInThreadEvent call([&] { ++calls; });
    EXPECT_EQ(call.getType(), EVENT_EXECUTE_IN_THREAD);
    call.execute();
    EXPECT_EQ(calls, 1);
}
