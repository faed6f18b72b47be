#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include <boost/shared_ptr.hpp>

#include "core/AbstractCore.h"
#include "events/Event.h"
#include "net/NetTestFixture.h"
#include "support/Wait.h"

// A stand-in core with a window: registered for its lifetime, it keeps what is posted to the
// window.
class RecordingCore : public Tirovander::AbstractCore
{
public:
    explicit RecordingCore(bool hasWindow = true) : m_hasUI(hasWindow) { setInstance(this); }
    ~RecordingCore() override { setInstance(nullptr); }

    bool hasUI() const override { return m_hasUI; }
    bool postEventToUI(boost::shared_ptr<Tirovander::Event> e) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_posted.notify_all();
        return true;
    }
    void postEvent(boost::shared_ptr<Tirovander::Event>) override {}
    void finishCoreEventLoop() override {}
    Tirovander::AbstractUpdateErrorNotifier* uiErrorNotifier() override { return nullptr; }

    // The events posted so far, once there are count of them or after the timeout.
    std::vector<boost::shared_ptr<Tirovander::Event> > waitForEvents(std::size_t count,
                                                                     std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_posted.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
        return m_events;
    }

private:
    const bool m_hasUI;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<boost::shared_ptr<Tirovander::Event> > m_events;
};

// Waits, 10 s at most, for a log line holding the text; true when it came.
inline bool waitForLogLine(LogCapture& log, const std::string& text, std::size_t count = 1)
{
    return waitUntil([&] { return log.linesContaining(text).size() >= count; }, std::chrono::seconds(10));
}
