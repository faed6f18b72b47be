/*
 * Relays byte streams between the game connections and one sound engine process, on a thread of
 * its own that runs a Boost.Asio io_service. VarnuSoundProxy is the handle used from other
 * threads: it starts the thread, reads the Relay's atomics and posts the shutdown onto the proxy
 * thread. Relay listens on two local ports and launches the engine program when a game arrives and
 * no engine is connected. It holds game data until an engine connects, then forwards each side's
 * data to the other. When the receiving side's send backlog grows, it stops reading from the side
 * that is ahead. Shutdown asks the engine to quit, then closes everything and stops the
 * io_service.
 */
#include "varnu/soundProxy/VarnuSoundProxy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <list>
#include <map>
#include <vector>
#include <boost/asio/io_service.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/bind/bind.hpp>
#include <boost/chrono/duration.hpp>

#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "io/LocalTcpServer.h"
#include "io/RepeatedLogLines.h"
#include "io/TcpConnection.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"
#include "system/StringHelper.h"
#include "core/CommandTemplate.h"

using namespace Tirovander;
using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;

// Protocol strings written to the games and to the engine. The good-bye prefix bound for the
// engine is followed by the departing game's last data.
const char* const VarnuSoundProxy::VARNU_SOUND_PROXY_PROTOCOL_ENGINE_CONNECTED = "zudIsUp|";
const char* const VarnuSoundProxy::VARNU_SOUND_PROXY_PROTOCOL_ENGINE_DISCONNECTED = "zudShutDown|";
const char* const VarnuSoundProxy::VARNU_SOUND_PROXY_PROTOCOL_ENGINE_QUIT = "0=>Quit()|";
const char* const VarnuSoundProxy::VARNU_SOUND_PROXY_PROTOCOL_CLIENT_DISCONNECTED = "0=>sayGoodBye();";

namespace {

// Configuration keys that give the ports to listen on. The ports actually bound are written back
// under the same keys.
const wchar_t* const GAME_PORT_PROPERTY = L"VARNU_SOUND_PROXY_GAME_PORT";
const wchar_t* const ENGINE_PORT_PROPERTY = L"VARNU_SOUND_PROXY_ENGINE_PORT";

TirovanderConfiguration* configuration()
{
    return Singleton<TirovanderConfiguration>::getInstance();
}

// One chunk received from a game. It is kept either for the engine or as that game's last data.
struct Message
{
    boost::shared_array<char> bytes;
    unsigned long length;
    TcpConnection* from; // the game it came from; only compared, never followed
};

// What a message held for the engine costs in memory.
std::size_t costOf(const Message& message)
{
    // The per-send overhead makes many small messages count as well; with an overhead of, say, 64,
    // a 10-byte message costs 74.
    return message.length + TcpConnection::QUEUED_SEND_OVERHEAD;
}

} // namespace

// Everything the proxy thread touches. Its handlers run on that thread only; a send never closes
// a connection from inside them (the close is posted), and their loops over the games walk a
// copy all the same.
class VarnuSoundProxy::Relay
{
public:
    // The ports start from the configured values, and listen() replaces them with the ones
    // actually bound. The timers are built on ioService, which is declared before them and so is
    // constructed first.
    Relay()
        : started(false), listening(ListeningState::NOT_YET), clientCount(0), varnuPort(static_cast<uint16_t>(configuration()->propertyUint(GAME_PORT_PROPERTY))),
          zudPort(static_cast<uint16_t>(configuration()->propertyUint(ENGINE_PORT_PROPERTY))),
          m_enginePaused(false), m_slowGameTimer(ioService), m_stopTimer(ioService)
    {
    }

    // run is the proxy thread's body and holds the Relay by shared pointer, so the Relay outlives
    // the handle if the thread is left detached.
    static void run(boost::shared_ptr<Relay> relay);
    // Takes a weak pointer because it is posted onto the Relay's own io_service, where a shared
    // pointer would keep the Relay alive from inside its own queue.
    static void shutDown(boost::weak_ptr<Relay> relay, long timeoutMs);

    boost::asio::io_service ioService;
    // These atomics are written on the proxy thread and read by VarnuSoundProxy from any thread.
    std::atomic<bool> started;
    std::atomic<ListeningState> listening;
    std::atomic<int> clientCount;
    std::atomic<uint16_t> varnuPort;
    std::atomic<uint16_t> zudPort;
    // Called on the proxy thread once listen() has finished, and again when the thread ends.
    boost::function<void ()> listeningCallback;

private:
    void listen();
    void doStop();
    void newClientConnectionCallback(TcpConnection::Ptr connection);
    void clientDataReceivedCallback(const TcpConnection::Ptr& connection, const boost::shared_array<char>& bytes,
                                    unsigned long length);
    void clientDisconnectedCallback(TcpConnection::Ptr connection, bool remotely);
    void newEngineConnectionCallback(TcpConnection::Ptr connection);
    void engineDataReceivedCallback(const boost::shared_array<char>& bytes, unsigned long length);
    void engineDisconnectedCallback(TcpConnection::Ptr connection, bool remotely);
    void startEngine();
    bool mayStartEngine();
    void holdForEngine(const TcpConnection::Ptr& game, const Message& message);
    void dropPendingOf(TcpConnection* game);
    bool aGameLagsBehind(std::size_t backlog) const;
    void pauseEngine();
    void resumeEngineWhenCaughtUp();
    void pauseGame(const TcpConnection::Ptr& game);
    void resumeGamesWhenEngineCaughtUp();
    void closeSlowGames(const boost::system::error_code& error);
    // The games now, to walk while a send may end up closing one.
    std::vector<TcpConnection::Ptr> games() const
    {
        return std::vector<TcpConnection::Ptr>(m_clients.begin(), m_clients.end());
    }

    boost::shared_ptr<LocalTcpServer> m_engineServer;
    boost::shared_ptr<LocalTcpServer> m_gameServer;
    // Every connected game; clientCount mirrors the size of this list.
    std::list<TcpConnection::Ptr> m_clients;
    std::vector<TcpConnection::Ptr> m_chunkGames;
    TcpConnection::Ptr m_engine;
    // The engine connection's lines that repeat per chunk read.
    RepeatedLogLines m_engineLines;
    bool m_enginePaused;
    // Games not read while the engine's backlog passes ENGINE_PAUSE_BACKLOG.
    std::vector<TcpConnection::Ptr> m_pausedGames;
    boost::asio::steady_timer m_slowGameTimer;
    // Game data received while no engine was connected, in arrival order. It is flushed to the
    // next engine that connects.
    std::list<Message> m_pendingData;
    // The cost held for each game, checked against MAX_PENDING_BYTES_PER_GAME.
    std::map<TcpConnection*, std::size_t> m_pendingBytes;
    // Each game's most recent chunk, appended to the good-bye sent to the engine when that game
    // leaves.
    std::map<TcpConnection*, Message> m_lastClientData;
    // Times of recent engine launches; mayStartEngine keeps only those inside
    // ENGINE_START_WINDOW_MS.
    std::deque<std::chrono::steady_clock::time_point> m_engineStarts;
    // Bounds how long shutDown waits for the engine to hang up.
    boost::asio::steady_timer m_stopTimer;
};

VarnuSoundProxy::VarnuSoundProxy() : m_relay(new Relay())
{
}

VarnuSoundProxy::~VarnuSoundProxy()
{
    // There is nothing to do when the thread was never started or has already been joined or
    // detached.
    if (!m_thread.joinable())
        return;
    // The owner normally stopped the proxy already; this only bounds a forgotten stop.
    m_relay->ioService.stop();
    // run() gets two seconds to return after the io_service stops. Past that, the thread is
    // detached and keeps its own shared pointer to the Relay.
    if (!m_thread.try_join_for(boost::chrono::milliseconds(2000))) {
        TV_LOG(LOG_ERROR, L"VarnuSoundProxy destroyed while its thread still runs : thread left detached");
        m_thread.detach();
    }
}

void VarnuSoundProxy::setListeningCallback(const boost::function<void ()>& callback)
{
    m_relay->listeningCallback = callback;
}

bool VarnuSoundProxy::start()
{
    // exchange makes a second start() return false without creating a second thread, even when two
    // threads call start() at once.
    if (m_relay->started.exchange(true))
        return false;
    // boost::bind copies m_relay into the thread.
    m_thread = boost::thread(boost::bind(&Relay::run, m_relay));
    return true;
}

bool VarnuSoundProxy::isStarted() const
{
    return m_relay->started;
}

ListeningState VarnuSoundProxy::listeningState() const
{
    return m_relay->listening;
}

int VarnuSoundProxy::getConnectionsCount() const
{
    return m_relay->clientCount;
}

uint16_t VarnuSoundProxy::varnuPort() const
{
    return m_relay->varnuPort;
}

uint16_t VarnuSoundProxy::zudPort() const
{
    return m_relay->zudPort;
}

boost::filesystem::path VarnuSoundProxy::getZudFilePath()
{
    return boost::filesystem::path() / FilesystemUtility::toPath(configuration()->property(L"VARNU_SOUND_PROXY_EXECUTABLE"));
}

std::wstring VarnuSoundProxy::getZudCommandLine()
{
    return FilesystemUtility::toWide(getZudFilePath());
}

void VarnuSoundProxy::stop(long timeoutMs)
{
    // started becomes false only in doStop, so a proxy that has already stopped also lands here.
    if (!m_relay->started) {
        std::cout << "not running" << std::endl;
        return;
    }
    // The shutdown runs on the proxy thread, where the Relay's state lives.
    m_relay->ioService.post(boost::bind(&Relay::shutDown, boost::weak_ptr<Relay>(m_relay), timeoutMs));
    // Joining from the proxy thread itself would wait forever. A timeout below 1 asks for the stop
    // without waiting for it.
    if (timeoutMs < 1 || !m_thread.joinable() || boost::this_thread::get_id() == m_thread.get_id())
        return;
    TV_LOG(LOG_DEBUG, L"varnusoundproxy joignable");
    TV_LOG(LOG_DEBUG, L"Attente du varnusoundproxy pour %d", static_cast<int>(timeoutMs));
    // When the thread outlives the timeout, the io_service is stopped directly so that run()
    // returns even if doStop has not run.
    if (!m_thread.try_join_for(boost::chrono::milliseconds(timeoutMs))) {
        m_relay->ioService.stop();
        TV_LOG(LOG_WARN, L"VarnuSoundProxy not stopped in time. May cause memory leaks");
    }
}

void VarnuSoundProxy::Relay::run(boost::shared_ptr<Relay> relay)
{
    TV_LOG(LOG_INFO, L"Lancement effectif du Thread VarnuSoundProxy");
    try {
        // An exception from listen() or from any handler ends the loop and is logged below.
        relay->listen();
        if (relay->listeningCallback)
            relay->listeningCallback();
        relay->ioService.run();
    } catch (const std::exception& e) {
        TV_LOG(LOG_ERROR, L"Exception : %s", StringHelper::fromUtf8Str(e.what()).c_str());
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Exception non standard");
    }
    // Only an exception thrown before listen() set the state leaves NOT_YET; turning it into
    // FAILED means the callback never reports a state that is still undecided.
    if (relay->listening == ListeningState::NOT_YET)
        relay->listening = ListeningState::FAILED;
    TV_LOG(LOG_INFO, L"Fin du Thread VarnuSoundProxy");
    // This second call tells the owner that the thread has ended.
    if (relay->listeningCallback)
        relay->listeningCallback();
}

void VarnuSoundProxy::Relay::listen()
{
    // Both servers share the proxy thread's io_service, so every callback below runs on that
    // thread.
    m_engineServer.reset(new LocalTcpServer(ioService));
    m_gameServer.reset(new LocalTcpServer(ioService));
    m_engineServer->setNewConnectionsCallback(boost::bind(&Relay::newEngineConnectionCallback, this, _1));
    m_gameServer->setNewConnectionsCallback(boost::bind(&Relay::newClientConnectionCallback, this, _1));
    m_engineServer->setConnectionClosedCallback(boost::bind(&Relay::engineDisconnectedCallback, this, _1, _2));
    m_gameServer->setConnectionClosedCallback(boost::bind(&Relay::clientDisconnectedCallback, this, _1, _2));
    // listenOrOnAFreePort may change port to the one it actually bound; the result is stored back
    // either way.
    unsigned short port = zudPort;
    bool bound = m_engineServer->listenOrOnAFreePort(port);
    if (!bound)
        TV_LOG(LOG_ERROR, L"Unable to listen for the varnu Zud Engine  (sound)");
    zudPort = port;
    port = varnuPort;
    if (!m_gameServer->listenOrOnAFreePort(port)) {
        TV_LOG(LOG_ERROR, L"Unable to listen for the varnu game (sound)");
        bound = false;
    }
    varnuPort = port;
    // LISTENING only when both ports are bound; for example, a failed engine port gives FAILED
    // even if games can connect.
    listening = bound ? ListeningState::LISTENING : ListeningState::FAILED;
    // Writing the bound ports back makes the next Relay, whose constructor reads these keys, try
    // the same ports first.
    configuration()->setProperty(ENGINE_PORT_PROPERTY, static_cast<unsigned int>(zudPort));
    configuration()->setProperty(GAME_PORT_PROPERTY, static_cast<unsigned int>(varnuPort));
}

void VarnuSoundProxy::Relay::newClientConnectionCallback(TcpConnection::Ptr connection)
{
    m_clients.push_back(connection);
    clientCount = static_cast<int>(m_clients.size());
    connection->setDataAvailableCallback(boost::bind(&Relay::clientDataReceivedCallback, this, _1, _2, _3));
    connection->setDelimiter("|");
    TV_LOG(LOG_DEBUG, L"Callback : new Connection ! (%p) Total : %i connections", static_cast<void*>(connection.get()),
           static_cast<int>(m_clients.size()));
    // A game that arrives while an engine is connected is told at once. Otherwise its arrival
    // triggers a launch, limited by mayStartEngine, and it is told later, when the engine
    // connects.
    if (m_engine)
        connection->send(VARNU_SOUND_PROXY_PROTOCOL_ENGINE_CONNECTED);
    else
        startEngine();
}

bool VarnuSoundProxy::Relay::mayStartEngine()
{
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // A sliding window: launches older than ENGINE_START_WINDOW_MS are forgotten. With a cap of,
    // say, 3, a fourth game arriving while three launches are still inside the window gets no new
    // launch.
    while (!m_engineStarts.empty() && now - m_engineStarts.front() > std::chrono::milliseconds(ENGINE_START_WINDOW_MS))
        m_engineStarts.pop_front();
    if (m_engineStarts.size() >= static_cast<std::size_t>(MAX_ENGINE_STARTS))
        return false;
    // Only a permitted launch is recorded, so refusals do not extend the window.
    m_engineStarts.push_back(now);
    return true;
}

void VarnuSoundProxy::Relay::startEngine()
{
    if (!mayStartEngine()) {
        TV_LOG(LOG_WARN, L"Sound engine not started : %i started in the last %i s and none connected",
               MAX_ENGINE_STARTS, ENGINE_START_WINDOW_MS / 1000);
        return;
    }
    ExpandedCommand command;
    // fromTemplate fails when the configured template yields no program to run.
    if (!ExpandedCommand::fromTemplate(configuration()->property(L"VARNU_ZUD_CMD"), command)) {
        TV_LOG(LOG_ERROR, L"Sound engine not started : VARNU_ZUD_CMD names no program");
        return;
    }
    std::cout << StringHelper::toUtf8Str(command.text) << std::endl;
    ProcessCall call;
    call.executable = command.executable;
    call.arguments = command.arguments;
    // The launched process is not tracked here. The proxy learns of the engine only when a
    // connection arrives on the engine server.
    Singleton<ProcessManager>::getInstance()->createSeparateProcess(call);
}

void VarnuSoundProxy::Relay::clientDataReceivedCallback(const TcpConnection::Ptr& connection,
                                                        const boost::shared_array<char>& bytes, unsigned long length)
{
    const Message message{bytes, length, connection.get()};
    // Kept even when the chunk is forwarded, for the good-bye sent when this game leaves.
    m_lastClientData[connection.get()] = message;
    if (m_engine) {
        // The backlog counts this message as already queued. With ENGINE_PAUSE_BACKLOG at, say,
        // 1000: 400 queued plus a message costing 200 gives 600, which passes half, so the send
        // carries the resume handler while the game is still read. At 1100 the game is paused as
        // well.
        const std::size_t backlog = m_engine->queuedSendCost() + costOf(message);
        // As for the engine: only a send that leaves the backlog past half the pause's can be
        // the one whose completion lets the paused games go on.
        if (backlog <= ENGINE_PAUSE_BACKLOG / 2)
            m_engine->send(bytes, length);
        else
            m_engine->send(bytes, length, [this](TcpConnection::Ptr, const boost::system::error_code&) {
                resumeGamesWhenEngineCaughtUp();
            });
        // Pausing stops reads from this game until resumeGamesWhenEngineCaughtUp runs after an
        // engine send completes.
        if (backlog > ENGINE_PAUSE_BACKLOG)
            pauseGame(connection);
        return;
    }
    holdForEngine(connection, message);
}

void VarnuSoundProxy::Relay::holdForEngine(const TcpConnection::Ptr& game, const Message& message)
{
    // Logged once per buffering run, when the first message is held.
    if (m_pendingData.empty())
        TV_LOG(LOG_INFO, L"Pas d'engine connecté. On bufferise les données reçues");
    // operator[] starts the count of a new game at zero.
    std::size_t& held = m_pendingBytes[game.get()];
    held += costOf(message);
    // The message that crosses the cap is not kept. Everything already held from this game is
    // dropped and the game is closed.
    if (held > MAX_PENDING_BYTES_PER_GAME) {
        TV_LOG(LOG_WARN, L"Game %p sent more than %u bytes while no sound engine was connected : closing it",
               static_cast<void*>(game.get()), static_cast<unsigned>(MAX_PENDING_BYTES_PER_GAME));
        dropPendingOf(game.get());
        game->close();
        return;
    }
    m_pendingData.push_back(message);
}

void VarnuSoundProxy::Relay::dropPendingOf(TcpConnection* game)
{
    // Matches by connection address only; the pointer is never dereferenced.
    m_pendingData.remove_if([game](const Message& message) { return message.from == game; });
    m_pendingBytes.erase(game);
}

void VarnuSoundProxy::Relay::newEngineConnectionCallback(TcpConnection::Ptr connection)
{
    // Only one engine at a time. A later connection has its input closed, is told to quit and is
    // closed once that send completes.
    if (m_engine) {
        TV_LOG(LOG_INFO, L"Connection d'un Sound Engine alors qu'il y en a déjà un identifié. On envoie une commande de fermeture");
        try {
            // A failure here is only logged; the quit command is still sent.
            connection->closeInput();
        } catch (const boost::system::system_error& e) {
            TV_LOG(LOG_DEBUG, L"Erreur : (%i) %s", e.code().value(), StringHelper::fromUtf8Str(e.what()).c_str());
        }
        connection->send(VARNU_SOUND_PROXY_PROTOCOL_ENGINE_QUIT,
                         [](TcpConnection::Ptr rejected, const boost::system::error_code&) { rejected->close(); });
        return;
    }
    // Adopting an engine resets the flow-control state left by any previous engine. It also clears
    // the launch history, so after this engine leaves, launches are allowed again up to the cap.
    m_engine = connection;
    m_engineLines = RepeatedLogLines();
    m_enginePaused = false;
    m_slowGameTimer.cancel();
    m_engineStarts.clear();
    TV_LOG(LOG_DEBUG, L"SoundEngine connecté ! (%p)", static_cast<void*>(connection.get()));
    // Only the bytes and the length are bound; the sending connection is always m_engine.
    connection->setDataAvailableCallback(boost::bind(&Relay::engineDataReceivedCallback, this, _2, _3));
    std::list<Message> pending;
    // Swapped out before sending, so the held list and the counts are empty once the engine is
    // adopted.
    pending.swap(m_pendingData);
    m_pendingBytes.clear();
    for (const Message& message : pending) {
        // Held messages go out in arrival order, with all games interleaved; empty chunks are
        // skipped.
        if (message.bytes && message.length > 0)
            connection->send(message.bytes, message.length);
    }
    TV_LOG(LOG_DEBUG, L"Donnees bufferises envoyes au nouveau zud");
    // Games are told the engine is up only after the held data has been queued for it.
    for (const TcpConnection::Ptr& game : games())
        game->send(VARNU_SOUND_PROXY_PROTOCOL_ENGINE_CONNECTED);
}

void VarnuSoundProxy::Relay::engineDataReceivedCallback(const boost::shared_array<char>& bytes, unsigned long length)
{
    TV_LOG_REPEATED(m_engineLines, LOG_INFO, L"Données reçues de l'engine : %i. On les transfert aux clients",
                    static_cast<int>(length));
    // An empty chunk is only logged.
    if (length == 0)
        return;
    // A copy as in every loop over the games, in a vector kept from one chunk to the next.
    m_chunkGames.assign(m_clients.begin(), m_clients.end());
    for (const TcpConnection::Ptr& game : m_chunkGames) {
        // Only a send that leaves the game's backlog past half the pause's can be the one whose
        // completion lets the engine go on: those look for it, the others cost nothing more.
        if (game->queuedSendCost() + length + TcpConnection::QUEUED_SEND_OVERHEAD <= ENGINE_PAUSE_BACKLOG / 2) {
            // With a limit of, say, 1000: a game with 300 queued and a 150-byte chunk plus the
            // overhead stays under 500, so it gets a plain send.
            game->send(bytes, length);
            continue;
        }
        game->send(bytes, length, [this](TcpConnection::Ptr, const boost::system::error_code&) {
            resumeEngineWhenCaughtUp();
        });
    }
    // Cleared so that the vector holds no connections between chunks.
    m_chunkGames.clear();
    // Checked after the sends, so the engine is paused as soon as any game's backlog passes the
    // limit, and the slow-game timer starts at the same moment.
    if (!m_enginePaused && aGameLagsBehind(ENGINE_PAUSE_BACKLOG))
        pauseEngine();
}

bool VarnuSoundProxy::Relay::aGameLagsBehind(std::size_t backlog) const
{
    // Strictly greater: a game exactly at the limit does not count as lagging.
    for (const TcpConnection::Ptr& game : m_clients) {
        if (game->queuedSendCost() > backlog)
            return true;
    }
    return false;
}

void VarnuSoundProxy::Relay::pauseEngine()
{
    m_enginePaused = true;
    // No more engine data is read, so no game's backlog grows while the slowest game catches up.
    m_engine->pauseReading();
    // If the engine is still paused after SLOW_GAME_MS, closeSlowGames closes the games that are
    // still behind.
    m_slowGameTimer.expires_after(std::chrono::milliseconds(SLOW_GAME_MS));
    m_slowGameTimer.async_wait(boost::bind(&Relay::closeSlowGames, this, boost::placeholders::_1));
}

void VarnuSoundProxy::Relay::resumeEngineWhenCaughtUp()
{
    // Half the pause's backlog: the engine is not paused again at once.
    if (!m_enginePaused || aGameLagsBehind(ENGINE_PAUSE_BACKLOG / 2))
        return;
    m_enginePaused = false;
    // The timer's pending wait then ends with an error, and closeSlowGames does nothing.
    m_slowGameTimer.cancel();
    if (m_engine)
        m_engine->resumeReading();
}

void VarnuSoundProxy::Relay::pauseGame(const TcpConnection::Ptr& game)
{
    TV_LOG_REPEATED(m_engineLines, LOG_DEBUG, L"Game %p not read : the sound engine has %u bytes waiting",
                    static_cast<void*>(game.get()), static_cast<unsigned>(m_engine->queuedSendCost()));
    game->pauseReading();
    // A game paused by several messages is listed once, so it is resumed once.
    if (std::find(m_pausedGames.begin(), m_pausedGames.end(), game) == m_pausedGames.end())
        m_pausedGames.push_back(game);
}

void VarnuSoundProxy::Relay::resumeGamesWhenEngineCaughtUp()
{
    // Half the pause's backlog, as for the engine; without an engine nothing is left to wait for.
    if (m_pausedGames.empty() || (m_engine && m_engine->queuedSendCost() > ENGINE_PAUSE_BACKLOG / 2))
        return;
    if (m_engine)
        TV_LOG_REPEATED(m_engineLines, LOG_DEBUG, L"Games read again : the sound engine has %u bytes waiting",
                        static_cast<unsigned>(m_engine->queuedSendCost()));
    std::vector<TcpConnection::Ptr> paused;
    // The list is emptied before any game is resumed.
    paused.swap(m_pausedGames);
    for (const TcpConnection::Ptr& game : paused)
        game->resumeReading();
}

void VarnuSoundProxy::Relay::closeSlowGames(const boost::system::error_code& error)
{
    // A cancelled wait (engine resumed, replaced or stopping) arrives with an error and does
    // nothing.
    if (error || !m_enginePaused)
        return;
    for (const TcpConnection::Ptr& game : games()) {
        // Games at or below half the pause backlog are kept; only those still well behind are
        // closed.
        if (game->queuedSendCost() <= ENGINE_PAUSE_BACKLOG / 2)
            continue;
        TV_LOG(LOG_WARN, L"Game %p does not read the sound engine's data (%u bytes waiting for %i s) : closing it",
               static_cast<void*>(game.get()), static_cast<unsigned>(game->queuedSendCost()), SLOW_GAME_MS / 1000);
        game->close();
    }
    // resumeEngineWhenCaughtUp checks the games still listed, so the engine reads again here only
    // if every one of them is at or below half.
    resumeEngineWhenCaughtUp();
}

void VarnuSoundProxy::Relay::clientDisconnectedCallback(TcpConnection::Ptr connection, bool remotely)
{
    // Removing the game from the lists first means resumeEngineWhenCaughtUp ignores its backlog,
    // so a slow game leaving can let the engine read again.
    m_clients.remove(connection);
    m_pausedGames.erase(std::remove(m_pausedGames.begin(), m_pausedGames.end(), connection), m_pausedGames.end());
    clientCount = static_cast<int>(m_clients.size());
    m_pendingBytes.erase(connection.get());
    resumeEngineWhenCaughtUp();
    const std::map<TcpConnection*, Message>::iterator last = m_lastClientData.find(connection.get());
    if (m_engine) {
        if (last == m_lastClientData.end()) {
            TV_LOG(LOG_DEBUG, L"Pas de données envoyées avant déco -> Rien a forwarder au soundEngine.");
        } else {
            const std::string prefix(VARNU_SOUND_PROXY_PROTOCOL_CLIENT_DISCONNECTED);
            // The good-bye is the prefix followed by the game's last chunk; the 16-character
            // prefix and a 20-byte last chunk give a 36-byte buffer.
            const unsigned long length = prefix.size() + last->second.length;
            boost::shared_array<char> goodBye(new char[length]);
            std::memcpy(goodBye.get(), prefix.data(), prefix.size());
            std::memcpy(goodBye.get() + prefix.size(), last->second.bytes.get(), last->second.length);
            TV_LOG(LOG_DEBUG, L"Dernieres donnes envoyes envoyes avant deco donnees au client (avant)");
            m_engine->send(goodBye, length);
            TV_LOG(LOG_DEBUG, L"Dernieres donnes envoyes envoyes avant deco donnees au client (apres)");
        }
    } else {
        TV_LOG(LOG_DEBUG, L"Deconnection d'un client, mais aucun engine a prevenir");
    }
    // The last chunk is forgotten whether or not an engine received the good-bye.
    if (last != m_lastClientData.end())
        m_lastClientData.erase(last);
    TV_LOG(LOG_DEBUG, L"Callback CLIENT : connection closed ! Remotely : %i. Now : %i connections", remotely ? 1 : 0,
           static_cast<int>(m_clients.size()));
    if (m_engine && m_clients.empty()) {
        TV_LOG(LOG_DEBUG, L"Dernier client deconnecte => On ferme le soundEngine");
        // Queued behind the good-bye.
        m_engine->send(VARNU_SOUND_PROXY_PROTOCOL_ENGINE_QUIT);
    }
}

void VarnuSoundProxy::Relay::engineDisconnectedCallback(TcpConnection::Ptr connection, bool remotely)
{
    // A rejected extra engine also closes through here, and must not clear the adopted one.
    if (connection == m_engine) {
        m_engine.reset();
        m_enginePaused = false;
        m_slowGameTimer.cancel();
        // Games are told the engine has left. A new engine is launched only when a game connects
        // afterwards.
        for (const TcpConnection::Ptr& game : games())
            game->send(VARNU_SOUND_PROXY_PROTOCOL_ENGINE_DISCONNECTED);
    }
    TV_LOG(LOG_DEBUG, L"Callback ENGINE : connection closed ! Remotely : %i.", remotely ? 1 : 0);
}

// The engine is told to quit and given a moment (until it hangs up, at most a second or half
// the caller's bound) to read it before everything closes.
void VarnuSoundProxy::Relay::shutDown(boost::weak_ptr<Relay> weakRelay, long timeoutMs)
{
    const boost::shared_ptr<Relay> relay = weakRelay.lock();
    if (!relay)
        return;
    // Without an engine there is nothing to wait for.
    if (!relay->m_engine) {
        relay->doStop();
        return;
    }
    // The handlers capture a raw pointer so that they do not hold the Relay; they run on its
    // io_service, which doStop stops.
    Relay* self = relay.get();
    // Whichever comes first, the engine hanging up or the timer, runs doStop. doStop then cancels
    // the timer and clears this callback, and a second call would find started false anyway.
    relay->m_engine->setCloseCallback([self](TcpConnection::Ptr, bool) { self->doStop(); });
    TV_LOG(LOG_DEBUG, L"Envoi d'une commande de fermeture a zud");
    relay->m_engine->send(VARNU_SOUND_PROXY_PROTOCOL_ENGINE_QUIT);
    // The wait is half the caller's bound, kept between 1 ms and 1 s: 5000 gives 1000 ms, 600
    // gives 300 ms, and 1 gives 0, which is raised to 1 ms.
    relay->m_stopTimer.expires_after(std::chrono::milliseconds(std::max(1L, std::min(1000L, timeoutMs / 2))));
    relay->m_stopTimer.async_wait([self](const boost::system::error_code& error) {
        // A cancel from doStop is ignored; any other ending, including a normal expiry, stops the
        // proxy.
        if (error != boost::asio::error::operation_aborted)
            self->doStop();
    });
}

void VarnuSoundProxy::Relay::doStop()
{
    TV_LOG(LOG_DEBUG, L"Execution de la Fermeture du VarnuSoundProxy");
    // Runs only once, because started goes back to false here; this is also what makes isStarted
    // report the stop.
    if (!started.exchange(false))
        return;
    m_stopTimer.cancel();
    m_slowGameTimer.cancel();
    TV_LOG(LOG_INFO, L"Client connections to close : %i", static_cast<int>(m_clients.size()));
    for (const TcpConnection::Ptr& game : games()) {
        TV_LOG(LOG_DEBUG, L"Closing connection %p", static_cast<void*>(game.get()));
        // Each connection's close callback is cleared first, so closing it runs no callback set on
        // it.
        game->setCloseCallback(TcpConnection::CloseCallback());
        game->close();
    }
    m_clients.clear();
    clientCount = 0;
    m_lastClientData.clear();
    if (m_engine) {
        m_engine->setCloseCallback(TcpConnection::CloseCallback());
        m_engine->close();
        m_engine.reset();
    }
    m_pendingData.clear();
    m_pendingBytes.clear();
    if (m_engineServer)
        m_engineServer->stop();
    if (m_gameServer)
        m_gameServer->stop();
    // Stopping the io_service makes run() return, so the thread logs its end and calls
    // listeningCallback.
    ioService.stop();
}
