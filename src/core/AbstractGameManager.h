#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

namespace Tirovander {

// Starts one game process from the configured command line, counts the running games and
// asks the window to step aside after each launch.
//
// Threads: launches come from the core's thread and, for a restart, from a game's waiter
// thread; each game's end is reported on its own waiter thread. runningGames is guarded by
// its mutex. A game's end reaches the manager only while it exists: the completion goes
// through a shared liveness record that the manager clears before it goes.
class AbstractGameManager
{
public:
    enum LaunchPolicy
    {
        LAUNCH_POLICY_MINIMIZE = 1,
        LAUNCH_POLICY_SYSTRAY = 2
    };

    // The exit code that asks for the game to be started again.
    static const int RELAUNCH_EXIT_CODE = 42;

    AbstractGameManager();
    virtual ~AbstractGameManager();
    AbstractGameManager(const AbstractGameManager&) = delete;
    AbstractGameManager& operator=(const AbstractGameManager&) = delete;

    virtual void launchGame();
    virtual bool requireUpdater() const { return false; }
    virtual void stop() = 0;
    // stillRunning: the games left once this one is no longer counted.
    virtual void onGameProcessEnded(int exitCode, int stillRunning) = 0;

    // Bits of GAME_ON_LAUNCH_POLICY, read once per run.
    int onLaunchPolicy() const;
    void onGameProcessEndedCallback(int exitCode);
    int runningGames() const;

protected:
    // From now on no game's end reaches this manager; the first thing a destructor does.
    void detachFromGames();

private:
    struct Liveness
    {
        boost::mutex mutex;
        AbstractGameManager* manager;
    };
    static void gameEnded(boost::shared_ptr<Liveness> liveness, int exitCode);

    mutable std::atomic<int> m_launchPolicy;
    int m_runningGames;
    mutable boost::mutex m_runningGamesMutex;
    const boost::shared_ptr<Liveness> m_liveness;
};

} // namespace Tirovander
