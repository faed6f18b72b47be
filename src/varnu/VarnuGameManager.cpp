/*
 * Runs the game's launch sequence. The first launch updates the game's config when the UI language
 * differs from the last one written, which is held as -1 at start. It then starts the
 * remote-control server and the sound proxy, and each listening notice is posted to the core's
 * thread, where onServerStart counts it. On the second notice, onServerStart stores the
 * remote-control port and starts the game if both servers hold their ports. Later launches start
 * the game directly when the servers hold their ports. A game ending with RELAUNCH_EXIT_CODE is
 * launched again, and the end of the last game posts a quit event.
 */
#include "varnu/VarnuGameManager.h"

#include <atomic>
#include <iostream>
#include <boost/bind/bind.hpp>

#include "core/AbstractCore.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "events/Event.h"
#include "i18n/i18n.h"
#include "system/FilesystemUtility.h"
#include "varnu/VarnuConfig.h"
#include "varnu/remoteControl/RemoteControlProtocolHandler.h"

namespace Tirovander {

namespace {

// The pointer is atomic so that existingGameManager and the fast path of gameManager can read it
// without taking the mutex.
std::atomic<VarnuGameManager*> g_gameManager{nullptr};
// This mutex guards creation and deletion of the manager. It is also held while a posted notice
// runs onServerStart, so gameManagerKill cannot delete the manager in the middle of that call.
boost::mutex g_gameManagerMutex;

TirovanderConfiguration* configuration()
{
    return Singleton<TirovanderConfiguration>::getInstance();
}

// A server's listening notice, moved onto the core's thread; dropped without a core or once
// the manager is gone.
void noticeOnCoreThread()
{
    AbstractCore* core = AbstractCore::instance();
    if (!core)
        return;
    // The lambda looks the manager up when it runs instead of capturing it. A manager killed
    // between the post and the run is therefore never touched.
    core->postEvent(EventPtr(new ExecuteInThreadEvent([] {
        boost::mutex::scoped_lock lock(g_gameManagerMutex);
        if (VarnuGameManager* manager = g_gameManager.load())
            manager->onServerStart();
    })));
}

} // namespace

VarnuGameManager* gameManager()
{
    // This is double-checked creation. The acquire load pairs with the release store below. Inside
    // the lock a relaxed reread is enough, because the mutex already orders it against any other
    // creator.
    VarnuGameManager* manager = g_gameManager.load(std::memory_order_acquire);
    if (manager)
        return manager;
    boost::mutex::scoped_lock lock(g_gameManagerMutex);
    manager = g_gameManager.load(std::memory_order_relaxed);
    if (!manager) {
        manager = new VarnuGameManager();
        g_gameManager.store(manager, std::memory_order_release);
    }
    return manager;
}

VarnuGameManager* existingGameManager()
{
    return g_gameManager.load(std::memory_order_acquire);
}

void gameManagerKill()
{
    boost::mutex::scoped_lock lock(g_gameManagerMutex);
    // The pointer is nulled under the mutex before the delete. A notice waiting on the mutex then
    // finds null instead of a deleted manager.
    delete g_gameManager.exchange(nullptr);
}

VarnuGameManager::VarnuGameManager()
    : m_firstLaunch(true), m_soundProxyStarted(false), m_serversStarted(0), m_lastLanguage(-1), m_remoteControlServer(0)
{
}

VarnuGameManager::~VarnuGameManager()
{
    detachFromGames();
    std::cout << "Destroyed" << std::endl;
}

void VarnuGameManager::launchGame()
{
    // Later launches never restart the servers. The game starts only when both servers listen;
    // otherwise serversHoldTheirPorts logs and reports why it does not.
    if (!m_firstLaunch) {
        if (serversHoldTheirPorts())
            AbstractGameManager::launchGame();
        return;
    }
    // The flag is cleared before the servers start. A second Play while they start then takes the
    // branch above and waits on NOT_YET, instead of starting the servers twice.
    m_firstLaunch = false;
    const int language = static_cast<int>(i18n::language());
    if (language != m_lastLanguage) {
        VarnuConfig config;
        config.update();
        m_lastLanguage = language;
    }
    // The game is not launched here. onServerStart launches it once both listening notices have
    // arrived.
    startServers();
}

bool VarnuGameManager::requireUpdater() const
{
    return m_soundProxy.isStarted() && runningGames() > 0;
}

void VarnuGameManager::startServers()
{
    // The factory builds one protocol handler per accepted connection and hands it this server.
    m_remoteControlServer.setProtocolHandlerFactory(boost::bind(&RemoteControlProtocolHandler::createNew,
                                                                boost::placeholders::_1, &m_remoteControlServer));
    m_soundProxy.setListeningCallback(&noticeOnCoreThread);
    m_remoteControlServer.setListeningCallback(&noticeOnCoreThread);
    // The configured value is cut to 16 bits, so 70000 becomes 4464.
    m_remoteControlServer.setListeningPort(
        static_cast<uint16_t>(configuration()->propertyUint(L"VARNU_REMOTE_CONTROL_PORT") & 0xffff));
    if (m_remoteControlServer.start())
        TV_LOG(LOG_DEBUG, L"remote Control Server démarré");
    else
        TV_LOG(LOG_ERROR, L"remote Control Server NON démarré !!!");
    const std::wstring zud = VarnuSoundProxy::getZudCommandLine();
    TV_LOG(LOG_DEBUG, L"Chemin d'execution de zud : %s", zud.c_str());
    TV_LOG(LOG_DEBUG, L"Ligne de commande de zud : %s", zud.c_str());
    if (FilesystemUtility::fileExists(VarnuSoundProxy::getZudFilePath())) {
        TV_LOG(LOG_DEBUG, L"Zud present, lancement du VarnuSoundProxy: %s", zud.c_str());
        // The start result is kept. When it is false, serversHoldTheirPorts counts the proxy as
        // listening and only the remote-control server can stop the game.
        m_soundProxyStarted = m_soundProxy.start();
        return;
    }
    TV_LOG(LOG_DEBUG, L"Zud introuvable, on prévient l'utilisateur - emplacement recherché: %s", zud.c_str());
    // Without the zud file the proxy is not started, and a UI, if there is one, is told there is
    // no sound engine.
    AbstractCore* core = AbstractCore::instance();
    if (core && core->hasUI())
        core->postEventToUI(EventPtr(new Event(EVENT_NO_SOUND_ENGINE)));
}

void VarnuGameManager::onServerStart()
{
    boost::mutex::scoped_lock lock(m_serversStartedMutex);
    // The counter is guarded by its mutex. Only the second notice goes on; the first and any after
    // the second return here.
    if (++m_serversStarted != 2)
        return;
    // The port actually held is stored. It can be one the system chose when the configured port
    // was taken, and it is the one passed on to the game.
    configuration()->setProperty(L"VARNU_REMOTE_CONTROL_PORT", static_cast<unsigned int>(m_remoteControlServer.port()));
    if (serversHoldTheirPorts())
        AbstractGameManager::launchGame();
}

bool VarnuGameManager::serversHoldTheirPorts()
{
    AbstractCore* core = AbstractCore::instance();
    const bool withUI = core && core->hasUI();
    const ListeningState remoteControl = m_remoteControlServer.listeningState();
    const ListeningState sound = m_soundProxyStarted ? m_soundProxy.listeningState() : ListeningState::LISTENING;
    // The remote-control server is checked first. When both servers failed, only the
    // no-game-executable event is posted.
    if (remoteControl == ListeningState::FAILED) {
        TV_LOG(LOG_ERROR, L"Game not started : the remote-control server could not listen on port %i",
               static_cast<int>(m_remoteControlServer.port()));
        if (withUI)
            core->postEventToUI(EventPtr(new Event(EVENT_NO_GAME_EXECUTABLE)));
        return false;
    }
    if (sound == ListeningState::FAILED) {
        TV_LOG(LOG_ERROR, L"Game not started : the sound proxy could not listen on ports %i (engine) and %i (game)",
               static_cast<int>(m_soundProxy.zudPort()), static_cast<int>(m_soundProxy.varnuPort()));
        if (withUI)
            core->postEventToUI(EventPtr(new Event(EVENT_NO_SOUND_ENGINE)));
        return false;
    }
    if (remoteControl == ListeningState::NOT_YET || sound == ListeningState::NOT_YET) {
        // A Play while the servers start: the game starts once they listen.
        TV_LOG(LOG_INFO, L"Game not started yet : its servers are starting");
        return false;
    }
    return true;
}

void VarnuGameManager::onGameProcessEnded(int exitCode, int stillRunning)
{
    // m_firstLaunch is already false here, so this relaunch takes the direct path without touching
    // the config or the servers.
    if (exitCode == RELAUNCH_EXIT_CODE) {
        TV_LOG(LOG_INFO, L"Code retour %d : on relance le jeu", exitCode);
        launchGame();
        return;
    }
    // Quit is posted only when no other game is still running.
    if (stillRunning > 0)
        return;
    if (AbstractCore* core = AbstractCore::instance())
        core->postEvent(EventPtr(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, false)));
}

void VarnuGameManager::stop()
{
    m_soundProxy.stop(2000);
    m_remoteControlServer.stop(2000);
}

} // namespace Tirovander
