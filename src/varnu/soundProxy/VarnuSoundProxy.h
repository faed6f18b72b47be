#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "io/LocalTcpServer.h"

// Relays between the running game(s) and the sound engine, on a thread of its own with two
// loopback servers: the game side (messages end with "|") and the engine side (raw bytes).
// It starts the engine when a game connects and none is connected, holds the games' messages
// until one is, passes every byte of the engine to all games, and tells the engine good-bye
// and quit as games leave.
//
// Threads: the owner's thread calls setListeningCallback, start, isStarted and stop; the proxy
// thread runs the servers, every connection handler and the listening callback (twice: once
// listening, once when the thread ends; once only when it could not listen). The thread
// shares the proxy's state by shared pointer, so a proxy destroyed while its thread still
// winds down leaves that state with the thread.
//
// Flow: while a game's backlog passes ENGINE_PAUSE_BACKLOG the engine is not read (the slowest
// game sets the pace, as in a pipe); a game that keeps it so for SLOW_GAME_MS is closed. The
// other way, a game whose message would take the engine's backlog past ENGINE_PAUSE_BACKLOG is
// not read until that backlog is back to half of it (the engine sets the pace). Both ways the
// low-water mark keeps a pause from following each resume at once.
//
// Bounds: a game whose messages held for an absent engine pass MAX_PENDING_BYTES_PER_GAME
// (what they cost in memory, not only their bytes) is closed; at most MAX_ENGINE_STARTS engines are started per ENGINE_START_WINDOW_MS while none
// connects.
class VarnuSoundProxy
{
public:
    static constexpr std::size_t MAX_PENDING_BYTES_PER_GAME = 16 * 1024 * 1024;
    static constexpr std::size_t ENGINE_PAUSE_BACKLOG = 1024 * 1024;
    static constexpr int SLOW_GAME_MS = 5000;
    static constexpr int MAX_ENGINE_STARTS = 3;
    static constexpr int ENGINE_START_WINDOW_MS = 10000;

    static const char* const VARNU_SOUND_PROXY_PROTOCOL_ENGINE_CONNECTED;
    static const char* const VARNU_SOUND_PROXY_PROTOCOL_ENGINE_DISCONNECTED;
    static const char* const VARNU_SOUND_PROXY_PROTOCOL_ENGINE_QUIT;
    static const char* const VARNU_SOUND_PROXY_PROTOCOL_CLIENT_DISCONNECTED;

    // Reads both ports from the configuration.
    VarnuSoundProxy();
    virtual ~VarnuSoundProxy();
    VarnuSoundProxy(const VarnuSoundProxy&) = delete;
    VarnuSoundProxy& operator=(const VarnuSoundProxy&) = delete;

    void setListeningCallback(const boost::function<void ()>& callback);
    bool start();
    bool isStarted() const;
    // Whether both ports were bound; settled before the first listening notice.
    ListeningState listeningState() const;
    // The games connected now; any thread.
    int getConnectionsCount() const;
    // The bound ports once the first notice came.
    uint16_t varnuPort() const;
    uint16_t zudPort() const;
    // Tells a connected engine to quit, closes everything and waits for the thread at most
    // timeoutMs in all.
    void stop(long timeoutMs);

    static boost::filesystem::path getZudFilePath();
    static std::wstring getZudCommandLine();

    class Relay;

private:
    boost::shared_ptr<Relay> m_relay;
    boost::thread m_thread;
};
