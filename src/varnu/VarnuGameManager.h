#pragma once

#include <boost/thread/mutex.hpp>

#include "core/AbstractGameManager.h"
#include "remoteControl/Server.h"
#include "varnu/soundProxy/VarnuSoundProxy.h"

namespace Tirovander {

// The game manager of Varnu. At the first Play of a run it brings the game's "config.xml" up
// to date, starts the remote-control server and the sound proxy, and starts the game once
// both listen (their listening notices are moved onto the core's thread). A game that ends
// with code 42 is started again; the end of the last game asks the core to quit.
//
// The game is given only ports that this launcher holds: a server whose port another process
// holds listens on one the system chooses, and that one is passed on. When a server could not
// listen at all, the game is not started and the window tells the player (no sound engine for
// the sound proxy, no game for the remote-control server).
//
// Threads: the core's thread launches, receives the notices and stops; each game's waiter
// thread reports its end (and restarts it). serversStarted is guarded by its mutex, which is
// held while the game starts on the second notice.
class VarnuGameManager : public AbstractGameManager
{
public:
    VarnuGameManager();
    virtual ~VarnuGameManager();

    void launchGame() override;
    bool requireUpdater() const override;
    // Stops the sound proxy, then the server, 2000 ms each.
    void stop() override;
    void onGameProcessEnded(int exitCode, int stillRunning) override;

    void startServers();
    void onServerStart();

    RemoteControl::Server& getRemoteControlServer() { return m_remoteControlServer; }
    VarnuSoundProxy& getSoundProxy() { return m_soundProxy; }

private:
    // True when both servers hold their ports; otherwise says why the game does not start.
    bool serversHoldTheirPorts();

    bool m_firstLaunch;
    bool m_soundProxyStarted;
    int m_serversStarted;
    int m_lastLanguage;
    VarnuSoundProxy m_soundProxy;
    RemoteControl::Server m_remoteControlServer;
    boost::mutex m_serversStartedMutex;
};

// The one game manager, created on first use; gameManagerKill() deletes it.
VarnuGameManager* gameManager();
// The game manager when one was created, else null.
VarnuGameManager* existingGameManager();
void gameManagerKill();

} // namespace Tirovander
