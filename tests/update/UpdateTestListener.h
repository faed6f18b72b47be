/*
 * Records, under one mutex, every component-update report a process sends: starts, finished
 * states, progress snapshots, errors and freezes, with a list of event names in arrival order. The
 * update thread calls the on... methods while the test thread reads copies through the getters or
 * blocks in waitFinished. The condition variable is signalled on each finished and freeze report,
 * and waitFinished re-checks its predicate on each wake. Reports about Tirovander's own update are
 * accepted and dropped. reset empties every record so one listener can serve several runs.
 */
#pragma once

#include <string>
#include <vector>
#include <chrono>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "update/AbstractUpdateError.h"
#include "update/Component.h"
#include "update/UpdateEventListener.h"

// Records every report of an update process, thread-safely, for the tests to inspect.
class RecordingListener : public Tirovander::UpdateEventListener
{
public:
    // One snapshot per progression report; step holds the Step enum as an int.
    struct Progress
    {
        int step;
        float stepProgression;
        float patchProgression;
        float processProgression;
    };

    void onComponentUpdateStarted(Tirovander::Component*) override
    {
        boost::mutex::scoped_lock lock(m_mutex);
        ++m_started;
        m_events.push_back("started");
    }
    void onComponentUpdateFinished(Tirovander::Component*, Tirovander::ComponentState state) override
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_finished.push_back(state);
        m_events.push_back("finished");
        // Wakes waitFinished, whose predicate now sees a non-empty list.
        m_condition.notify_all();
    }
    void onComponentUpdateProgression(Tirovander::Component* component) override
    {
        // Unlike the other callbacks this one dereferences the component, so it must not be null.
        // The four figures are read before the lock is taken, so the mutex guards only the vector.
        const Tirovander::ComponentUpdateProcess& process = component->getUpdateProcess();
        Progress p{static_cast<int>(process.getCurrentStep()), process.getCurrentStepProgression(),
                   process.getCurrentPatchProgression(), process.getCurrentProcessProgression()};
        boost::mutex::scoped_lock lock(m_mutex);
        m_progress.push_back(p);
    }
    void onComponentUpdateError(Tirovander::Component*, boost::shared_ptr<Tirovander::AbstractUpdateError> error) override
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_errors.push_back(error);
        m_events.push_back("error");
    }
    void onComponentUpdateFreezed(Tirovander::Component*, long seconds) override
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_freezes.push_back(seconds);
        // A steady-clock stamp per freeze, so tests can measure the delay from their own start to
        // the warning.
        m_freezeTimes.push_back(std::chrono::steady_clock::now());
        m_condition.notify_all();
    }
    void onTirovanderUpdated() override {}
    void onTirovanderUpdateProgression(float) override {}
    void onTirovanderUpdateError(boost::shared_ptr<Tirovander::AbstractUpdateError>) override {}

    // Waiting threads are not woken; a thread in waitFinished keeps waiting for the next finished
    // report.
    void reset()
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_started = 0;
        m_finished.clear();
        m_progress.clear();
        m_errors.clear();
        m_freezes.clear();
        m_freezeTimes.clear();
        m_events.clear();
    }

    // Waits for a finished report; false after the delay.
    bool waitFinished(int seconds)
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        // The predicate form returns true at once if a finished report is already recorded, even
        // one from before the call, and false only when the delay runs out with the list still
        // empty.
        return m_condition.timed_wait(lock, boost::posix_time::seconds(seconds), [this] { return !m_finished.empty(); });
    }

    // Each getter returns a copy made under the lock, so the caller can iterate it while reports
    // keep arriving.
    int started() { boost::mutex::scoped_lock l(m_mutex); return m_started; }
    std::vector<Tirovander::ComponentState> finished() { boost::mutex::scoped_lock l(m_mutex); return m_finished; }
    std::vector<Progress> progress() { boost::mutex::scoped_lock l(m_mutex); return m_progress; }
    std::vector<boost::shared_ptr<Tirovander::AbstractUpdateError>> errors() { boost::mutex::scoped_lock l(m_mutex); return m_errors; }
    std::vector<long> freezes() { boost::mutex::scoped_lock l(m_mutex); return m_freezes; }
    std::vector<std::chrono::steady_clock::time_point> freezeTimes() { boost::mutex::scoped_lock l(m_mutex); return m_freezeTimes; }
    std::vector<std::string> events() { boost::mutex::scoped_lock l(m_mutex); return m_events; }

private:
    // Guards every field below it.
    boost::mutex m_mutex;
    boost::condition_variable m_condition;
    int m_started = 0;
    std::vector<Tirovander::ComponentState> m_finished;
    std::vector<Progress> m_progress;
    std::vector<boost::shared_ptr<Tirovander::AbstractUpdateError>> m_errors;
    std::vector<long> m_freezes;
    std::vector<std::chrono::steady_clock::time_point> m_freezeTimes;
    std::vector<std::string> m_events;
};
