/*
 * Implements an event queue that any thread may post to and that one thread drains. enqueue adds
 * at the front or back under m_queueMutex and wakes the loop. runEventLoop records the calling
 * thread. It then alternates manageScheduledEvents, a bounded wait while the queue is empty, and
 * popEvents, which handles one event at a time outside the lock. finishEventLoop stops new posts
 * and ends the loop once the queue is drained. executeInThread uses the recorded thread to run a
 * function at once or queue it.
 */
#include "events/EventHandler.h"

#include <exception>
#include <string>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread_time.hpp>

#include "core/Log.h"
#include "system/StringHelper.h"

namespace Tirovander {

std::atomic<bool> g_eventsEnabled(true);

EventHandler::EventHandler() : m_finishRequested(false), m_running(false)
{
}

EventHandler::~EventHandler()
{
    boost::mutex::scoped_lock lock(m_queueMutex);
    m_queue.clear();
}

void EventHandler::postEvent(boost::shared_ptr<Event> e)
{
    enqueue(e, false);
}

void EventHandler::postHighPriorityEvent(boost::shared_ptr<Event> e)
{
    enqueue(e, true);
}

void EventHandler::enqueue(const boost::shared_ptr<Event>& e, bool first)
{
    // Once a finish is requested, posts are dropped silently, including ExecuteInThreadEvent
    // functions, which then never run.
    if (m_finishRequested) {
        return;
    }
    {
        boost::mutex::scoped_lock lock(m_queueMutex);
        if (first) {
            m_queue.push_front(e);
        } else {
            m_queue.push_back(e);
        }
    }
    // Notified outside the lock; the loop checks the queue under the lock before waiting, so the
    // wake-up is not lost.
    m_wakeUp.notify_all();
}

void EventHandler::onEventLoopStart()
{
}

void EventHandler::manageScheduledEvents()
{
}

void EventHandler::onEventLoopFinish()
{
}

void EventHandler::finishEventLoop()
{
    m_finishRequested = true;
    m_wakeUp.notify_all();
}

bool EventHandler::isEventLoopRunning() const
{
    return m_running && !m_finishRequested;
}

void EventHandler::runEventLoop(long timeoutMs)
{
    {
        boost::mutex::scoped_lock lock(m_queueMutex);
        m_loopThread = boost::this_thread::get_id();
    }
    m_running = true;
    // A finish requested before this call is cleared here, so only a request from onEventLoopStart
    // onward ends this run.
    m_finishRequested = false;
    onEventLoopStart();

    if (m_finishRequested) {
        popEvents();
        onEventLoopFinish();
        m_running = false;
        return;
    }

    for (;;) {
        manageScheduledEvents();
        try {
            boost::mutex::scoped_lock lock(m_queueMutex);
            if (m_queue.empty() && !m_finishRequested) {
                // Waits only when idle; a notify or the timeout both fall through, so
                // manageScheduledEvents runs at least every timeoutMs.
                m_wakeUp.timed_wait(lock, boost::get_system_time() + boost::posix_time::milliseconds(timeoutMs));
            }
        } catch (...) {
            TV_LOG(LOG_INFO, L"test");
        }
        popEvents();
        if (m_finishRequested) {
            popEvents();
            onEventLoopFinish();
            m_running = false;
            return;
        }
    }
}

void EventHandler::popEvents()
{
    for (;;) {
        boost::shared_ptr<Event> e;
        {
            // The lock is held only to pop, so a handler may post to this same queue without
            // deadlocking.
            boost::mutex::scoped_lock lock(m_queueMutex);
            if (m_queue.empty()) {
                return;
            }
            e = m_queue.front();
            m_queue.pop_front();
        }
        handleEvent(e);
    }
}

void EventHandler::handleEvent(const boost::shared_ptr<Event>& e)
{
    try {
        if (e && e->getType() == EVENT_EXECUTE_IN_THREAD) {
            ExecuteInThreadEvent* call = dynamic_cast<ExecuteInThreadEvent*>(e.get());
            if (call != nullptr) {
                call->execute();
            }
        } else {
            onEvent(e);
        }
    } catch (int value) {
        TV_LOG(LOG_ERROR, L"Exception catchee dans la boucle d'event de l'EventHandler : %i", value);
    } catch (const std::string& text) {
        TV_LOG(LOG_ERROR, L"Exception catchee dans la boucle d'event de l'EventHandler : %s",
               StringHelper::fromUtf8Str(text).c_str());
    } catch (const char* text) {
        TV_LOG(LOG_ERROR, L"Exception catchee dans la boucle d'event de l'EventHandler : %s",
               StringHelper::fromUtf8Str(text != nullptr ? text : "").c_str());
    } catch (const std::wstring& text) {
        TV_LOG(LOG_ERROR, L"Exception catchee dans la boucle d'event de l'EventHandler %s", text.c_str());
    } catch (const wchar_t* text) {
        TV_LOG(LOG_ERROR, L"Exception catchee dans la boucle d'event de l'EventHandler %s",
               text != nullptr ? text : L"");
    } catch (const boost::thread_interrupted&) {
        TV_LOG(LOG_ERROR, L"Exception catchee - Thread interrompu");
    } catch (const std::exception& ex) {
        TV_LOG(LOG_ERROR, L"std::Exception catchee dans la boucle d'event de l'EventHandler");
        TV_LOG(LOG_ERROR, L"Exception : %s", StringHelper::fromUtf8Str(ex.what()).c_str());
    } catch (...) {
        TV_LOG(LOG_ERROR, L"std::Exception catchee dans la boucle d'event de l'EventHandler - aucune information");
    }
}

bool EventHandler::isLoopThread() const
{
    boost::mutex::scoped_lock lock(m_queueMutex);
    // A default id means no loop has run yet, so every caller counts as another thread.
    return m_loopThread != boost::thread::id() && m_loopThread == boost::this_thread::get_id();
}

void EventHandler::executeInThread(const boost::function<void()>& f)
{
    if (isLoopThread()) {
        f();
        return;
    }
    // Off the loop thread, f runs later in queue order, or never if a finish was already
    // requested.
    postEvent(boost::shared_ptr<Event>(new ExecuteInThreadEvent(f)));
}

} // namespace Tirovander
