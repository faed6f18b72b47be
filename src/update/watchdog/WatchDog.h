#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "update/UpdateEventListener.h"
#include "update/watchdog/WatchDogListener.h"
#include "update/watchdog/WatchDogProgression.h"

namespace Tirovander {

// Watches the progress notifications of one component update and warns its listener once
// when the figures did not change for MAX_DELTA_BETWEEN_NOTIFICATIONS.
class WatchDog : public UpdateEventListener
{
public:
    static const boost::posix_time::time_duration MAX_DELTA_BETWEEN_NOTIFICATIONS;

    // The listener must outlive the running thread.
    explicit WatchDog(WatchDogListener* listener);
    // Stops a thread still running (bounded) before the members go away.
    ~WatchDog() override;

    void start();
    // Returns within about 1 s.
    void stop();

    void onComponentUpdateStarted(Component* component) override;
    void onComponentUpdateFinished(Component* component, ComponentState state) override;
    void onComponentUpdateProgression(Component* component) override;
    void onComponentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error) override;
    void onComponentUpdateFreezed(Component* component, long seconds) override;
    void onTirovanderUpdated() override;
    void onTirovanderUpdateProgression(float progression) override;
    void onTirovanderUpdateError(boost::shared_ptr<AbstractUpdateError> error) override;

private:
    void run();

    boost::mutex m_mutex;
    boost::posix_time::ptime m_lastProgressTime;
    boost::posix_time::ptime m_deadline;
    WatchDogProgression m_lastProgression;
    short m_notificationCounter;
    boost::thread m_thread;
    WatchDogListener* m_listener;
    bool m_armed;
};

} // namespace Tirovander
