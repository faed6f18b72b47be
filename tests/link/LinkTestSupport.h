#pragma once

// Helpers for the game-link tests: a stand-in for the core that records what is posted to the
// window and to the core, and a remote-control server started on a free port.

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <mutex>
#include <vector>
#include <boost/bind/bind.hpp>
#include <gtest/gtest.h>

#include "support/Sanitizers.h"
#include "core/AbstractCore.h"
#include "events/Event.h"
#include "remoteControl/Server.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "varnu/remoteControl/RemoteControlProtocolHandler.h"

namespace link_test {

// The process's peak resident memory so far, in MiB.
inline double peakResidentMiB()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Memory a hostile peer may make the launcher hold at most: the send bounds of two connections
// and the allocator's slack, plus what a sanitizer keeps beside it: AddressSanitizer holds up to
// 256 MiB of freed memory for its checks, in chunks up to an eighth larger than asked (redzones,
// size classes), and shadows every byte with an eighth of one; ThreadSanitizer shadows every byte.
inline double hostilePeerMemoryAllowanceMiB()
{
#if defined(TV_ADDRESS_SANITIZER)
    return (96.0 + 256.0 * 9 / 8) * 9 / 8;
#elif defined(TV_THREAD_SANITIZER)
    return 96.0 + 256.0;
#else
    return 96.0;
#endif
}

// The window's error box as the stand-in core offers it: records the answers offered.
class RecordingErrorNotifier : public Tirovander::AbstractUpdateErrorNotifier
{
public:
    void notifyErrorImpl(const FormattedError& error, AnswerCallback) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_choices.push_back(error.choices);
    }
    std::vector<int> choices() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_choices;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_choices;
};

// Registers itself as the core for its lifetime. Like the core, it runs the functions posted
// to it (EVENT_EXECUTE_IN_THREAD) in order on a thread of its own, the "core thread".
class StandInCore : public Tirovander::AbstractCore
{
public:
    explicit StandInCore(bool withUI = true) : m_ui(withUI), m_thread([this] { loop(); })
    {
        Tirovander::AbstractCore::setInstance(this);
    }
    ~StandInCore() override
    {
        Tirovander::AbstractCore::setInstance(nullptr);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }

    void runOnCoreThread(const std::function<void()>& work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work.push_back(work);
        m_changed.notify_all();
    }

    bool hasUI() const override { return m_ui; }
    bool postEventToUI(Tirovander::EventPtr e) override
    {
        if (!m_ui)
            return false;
        push(m_uiEvents, e);
        return true;
    }
    void postEvent(Tirovander::EventPtr e) override
    {
        if (e->getType() == Tirovander::EVENT_EXECUTE_IN_THREAD) {
            const boost::shared_ptr<Tirovander::ExecuteInThreadEvent> work =
                boost::static_pointer_cast<Tirovander::ExecuteInThreadEvent>(e);
            runOnCoreThread([work] { work->execute(); });
            return;
        }
        push(m_coreEvents, e);
    }
    void finishCoreEventLoop() override {}
    Tirovander::AbstractUpdateErrorNotifier* uiErrorNotifier() override { return m_ui ? &m_errors : nullptr; }
    const RecordingErrorNotifier& errors() const { return m_errors; }

    std::vector<Tirovander::EventPtr> uiEvents() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uiEvents;
    }
    std::vector<Tirovander::EventPtr> coreEvents() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_coreEvents;
    }
    // True once that many events of the type were posted to the window.
    bool waitForUIEvent(Tirovander::EventType type, std::size_t count = 1, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count_(m_uiEvents, type) >= count; });
    }
    bool waitForCoreEvent(Tirovander::EventType type, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count_(m_coreEvents, type) >= 1; });
    }
    std::size_t countUIEvents(Tirovander::EventType type) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return count_(m_uiEvents, type);
    }
    std::size_t countCoreEvents(Tirovander::EventType type) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return count_(m_coreEvents, type);
    }

private:
    static std::size_t count_(const std::vector<Tirovander::EventPtr>& events, Tirovander::EventType type)
    {
        std::size_t seen = 0;
        for (const Tirovander::EventPtr& e : events)
            seen += e->getType() == type ? 1 : 0;
        return seen;
    }

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_finished || !m_work.empty(); });
            if (m_work.empty())
                return;
            const std::function<void()> work = m_work.front();
            m_work.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    void push(std::vector<Tirovander::EventPtr>& list, const Tirovander::EventPtr& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        list.push_back(e);
        m_changed.notify_all();
    }

    const bool m_ui;
    RecordingErrorNotifier m_errors;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Tirovander::EventPtr> m_uiEvents;
    std::vector<Tirovander::EventPtr> m_coreEvents;
    std::deque<std::function<void()> > m_work;
    bool m_finished = false;
    std::thread m_thread;
};

// The remote-control server as the game manager sets it up, on a port of the system's choice.
class RunningServer
{
public:
    RunningServer() : m_server(0)
    {
        m_server.setProtocolHandlerFactory(
            boost::bind(&RemoteControlProtocolHandler::createNew, boost::placeholders::_1, &m_server));
        m_server.setListeningCallback([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_notices;
            m_changed.notify_all();
        });
        EXPECT_TRUE(m_server.start());
        EXPECT_TRUE(waitForNotices(1));
    }
    ~RunningServer() { m_server.stop(2000); }

    bool waitForNotices(int count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_notices >= count; });
    }
    int notices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }

    RemoteControl::Server& server() { return m_server; }
    unsigned short port() const { return m_server.port(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_notices = 0;
    RemoteControl::Server m_server;
};

} // namespace link_test
