#pragma once

#include <atomic>
#include <list>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "events/Event.h"

namespace Tirovander {

// True from program start; the core clears it once its event loop has returned.
extern std::atomic<bool> g_eventsEnabled;

// Anything that receives events.
class IEventHandler
{
public:
    virtual ~IEventHandler() {}
    virtual void postEvent(boost::shared_ptr<Event> e) = 0;
};

// An event queue drained by a run loop on one thread. Any thread may post; handlers run
// without the queue lock, so a handler may post to its own queue.
class EventHandler : public IEventHandler
{
public:
    EventHandler();
    virtual ~EventHandler();

    // Appends at the back; dropped once a finish was requested.
    virtual void postEvent(boost::shared_ptr<Event> e);
    virtual void onEvent(boost::shared_ptr<Event> e) = 0;
    virtual void onEventLoopStart();
    virtual void manageScheduledEvents();
    virtual void onEventLoopFinish();

    // Inserts before every queued event; dropped once a finish was requested.
    void postHighPriorityEvent(boost::shared_ptr<Event> e);
    // The loop ends after the events already queued.
    void finishEventLoop();
    bool isEventLoopRunning() const;
    // Runs on the calling thread until a finish is requested; an idle pass lasts timeoutMs.
    void runEventLoop(long timeoutMs);
    void popEvents();
    // On the loop thread f runs at once; elsewhere it is queued and runs on the loop thread.
    void executeInThread(const boost::function<void()>& f);

private:
    // At the front or the back of the queue; nothing once a finish is requested.
    void enqueue(const boost::shared_ptr<Event>& e, bool first);
    void handleEvent(const boost::shared_ptr<Event>& e);
    bool isLoopThread() const;

    std::list<boost::shared_ptr<Event> > m_queue;
    mutable boost::mutex m_queueMutex;
    boost::condition_variable m_wakeUp;
    std::atomic<bool> m_finishRequested;
    std::atomic<bool> m_running;
    boost::thread::id m_loopThread; // guarded by m_queueMutex
};

} // namespace Tirovander
