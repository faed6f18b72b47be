/*
 * Runs a background thread that checks once a second whether the watched update has gone past its
 * deadline without its progress figures changing. When that happens it disarms and calls its
 * listener with the seconds since the last change. A changed progression re-arms it and moves the
 * deadline forward. m_mutex guards the state shared by the notifying thread and the watch thread,
 * and nothing is checked until start launches the thread.
 */
#include "update/watchdog/WatchDog.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/Log.h"
#include "system/StringHelper.h"
#include "update/Component.h"

namespace Tirovander {

namespace {

// second_clock has whole-second resolution, so deadlines and elapsed times are whole seconds.
boost::posix_time::ptime nowInSeconds()
{
    return boost::posix_time::second_clock::universal_time();
}

} // namespace

const boost::posix_time::time_duration WatchDog::MAX_DELTA_BETWEEN_NOTIFICATIONS = boost::posix_time::seconds(3);

WatchDog::WatchDog(WatchDogListener* listener)
    : m_lastProgressTime(nowInSeconds()),
      m_deadline(boost::posix_time::not_a_date_time),
      m_lastProgression(0.0f, 0.0f),
      m_notificationCounter(0),
      m_listener(listener),
      m_armed(false)
{
}

WatchDog::~WatchDog()
{
    {
        boost::mutex::scoped_lock lock(m_mutex);
        // Cleared under the lock, so a check running after this finds no listener to call.
        m_listener = nullptr;
    }
    if (m_thread.joinable()) {
        m_thread.interrupt();
        if (!m_thread.timed_join(boost::posix_time::seconds(1)))
            m_thread.detach();
    }
}

void WatchDog::start()
{
    m_thread = boost::thread(&WatchDog::run, this);
}

void WatchDog::stop()
{
    TV_LOG(LOG_INFO, L"Tentative de fermeture du WatchDog");
    m_thread.interrupt();
    if (m_thread.joinable() && !m_thread.timed_join(boost::posix_time::seconds(1)))
        TV_LOG(LOG_ERROR, L"Le thread du watchdog ne s'est pas fermé proprement !");
    else
        TV_LOG(LOG_INFO, L"Thread du watchdog stoppé");
}

void WatchDog::run()
{
    {
        boost::mutex::scoped_lock lock(m_mutex);
        // The first deadline counts from the thread's start, so an update that never reports
        // progress is still flagged after about 3 s.
        m_deadline = nowInSeconds() + MAX_DELTA_BETWEEN_NOTIFICATIONS;
        m_armed = true;
    }
    try {
        for (;;) {
            // The sleep is an interruption point: interrupt from stop or the destructor throws
            // thread_interrupted here, which the catch below turns into a normal return.
            boost::this_thread::sleep(boost::posix_time::seconds(1));

            WatchDogListener* listener = nullptr;
            boost::posix_time::time_duration elapsed;
            {
                boost::mutex::scoped_lock lock(m_mutex);
                if (!m_armed) {
                    lock.unlock();
                    TV_LOG(LOG_INFO, L"Watchdog : still waiting for something to happen");
                    continue;
                }
                boost::posix_time::ptime now = nowInSeconds();
                if (now < m_deadline)
                    continue;
                // Measured from the last change, not the deadline: a change at 10:00:00 checked at
                // 10:00:04 gives 4 s.
                elapsed = now - m_lastProgressTime;
                listener = m_listener;
                // The watchdog fires once and stays disarmed until the figures change again. The
                // callback then runs without holding m_mutex.
                m_armed = false;
            }
            long seconds = static_cast<long>(elapsed.total_seconds());
            TV_LOG(LOG_WARN, L"Un delais trop grand a été atteint depuis la derniere progression");
            TV_LOG(LOG_DEBUG, L"attente effectuée : %s",
                   StringHelper::fromUtf8Str(boost::posix_time::to_simple_string(elapsed)).c_str());
            TV_LOG(LOG_DEBUG, L"attente effectuée : %i", static_cast<int>(seconds));
            if (listener != nullptr)
                listener->onComponentUpdateFreezed(seconds);
        }
    } catch (const boost::thread_interrupted&) {
    }
}

void WatchDog::onComponentUpdateProgression(Component* component)
{
    boost::mutex::scoped_lock lock(m_mutex);
    // The counter cycles through 1, 2, 3, 0, so only every fourth notification reads the figures.
    m_notificationCounter = static_cast<short>((m_notificationCounter + 1) % 4);
    if (m_notificationCounter != 0 || component == nullptr)
        return;
    const ComponentUpdateProcess& process = component->getUpdateProcess();
    WatchDogProgression progression(process.getCurrentPatchProgression(), process.getCurrentStepProgression());
    // Identical figures leave the deadline in place, so repeated notifications without movement
    // still count as a stall.
    if (progression == m_lastProgression)
        return;
    m_lastProgressTime = nowInSeconds();
    m_deadline = m_lastProgressTime + MAX_DELTA_BETWEEN_NOTIFICATIONS;
    m_lastProgression = progression;
    m_armed = true;
}

void WatchDog::onComponentUpdateError(Component*, boost::shared_ptr<AbstractUpdateError>)
{
    TV_LOG(LOG_ERROR, L"On detecte une erreur qui doit etre catchée par le processus principal");
}

void WatchDog::onComponentUpdateStarted(Component*) {}
void WatchDog::onComponentUpdateFinished(Component*, ComponentState) {}
void WatchDog::onComponentUpdateFreezed(Component*, long) {}
void WatchDog::onTirovanderUpdated() {}
void WatchDog::onTirovanderUpdateProgression(float) {}
void WatchDog::onTirovanderUpdateError(boost::shared_ptr<AbstractUpdateError>) {}

} // namespace Tirovander
