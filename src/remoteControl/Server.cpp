/*
 * Runs the remote-control TCP server on its own boost thread. The public Server methods work on a
 * shared State, and run() holds its own shared pointer to it, so State lives as long as either
 * side needs it. run() builds the LocalTcpServer and wires callbacks that keep State::connections
 * current. It then binds a port, calls the listening callback and blocks in the io_service. stop()
 * posts doStop() onto that loop, which closes every connection and lets run() return.
 */
#include "remoteControl/Server.h"

#include <exception>
#include <boost/bind/bind.hpp>
#include <boost/chrono/duration.hpp>

#include "core/Log.h"
#include "system/StringHelper.h"

using namespace Tirovander;

namespace RemoteControl {

// A new server is not started, and its listening state begins as NOT_YET.
Server::State::State(uint16_t port)
    : ioService(new boost::asio::io_service()), started(false), listening(ListeningState::NOT_YET), listeningPort(port)
{
}

Server::Server(uint16_t port) : m_state(new State(port))
{
}

// Unlike stop(), this stops the io_service outright and skips doStop()'s closing of connections. A
// detached thread keeps its State alive through run()'s own pointer.
Server::~Server()
{
    if (!m_thread.joinable())
        return;
    // The owner normally stopped the server already; this only bounds a forgotten stop.
    m_state->ioService->stop();
    if (!m_thread.try_join_for(boost::chrono::milliseconds(2000))) {
        TV_LOG(LOG_ERROR, L"RemoteControl::Server destroyed while its thread still runs : thread left detached");
        m_thread.detach();
    }
}

// Ignored once started, because run() has already read the port or is about to.
void Server::setListeningPort(uint16_t port)
{
    if (!m_state->started)
        m_state->listeningPort = port;
}

uint16_t Server::port() const
{
    return m_state->listeningPort;
}

bool Server::isStarted() const
{
    return m_state->started;
}

ListeningState Server::listeningState() const
{
    return m_state->listening;
}

void Server::setProtocolHandlerFactory(const ProtocolHandlerFactory& factory)
{
    if (m_state->started) {
        TV_LOG(LOG_ERROR, L"Unable to define ProtocolHandlerFactory : Server is already started");
        return;
    }
    m_state->protocolHandlerFactory = factory;
}

void Server::setListeningCallback(const ListeningCallback& callback)
{
    m_state->listeningCallback = callback;
}

bool Server::start()
{
    // The atomic exchange lets only the first caller spawn the thread; any later call returns
    // false.
    if (m_state->started.exchange(true))
        return false;
    // bind copies the shared pointer into the thread, which is the reference that keeps State
    // alive there.
    m_thread = boost::thread(boost::bind(&Server::run, m_state));
    return true;
}

void Server::run(boost::shared_ptr<State> state)
{
    TV_LOG(LOG_INFO, L"Lancement effectif du Thread RemoteControl::Server");
    try {
        state->tcpServer.reset(new LocalTcpServer(*state->ioService));
        // The callbacks get a raw State*; run()'s shared pointer keeps it valid for as long as
        // this function runs.
        state->tcpServer->setNewConnectionsCallback(boost::bind(&Server::newConnectionCallback, state.get(),
                                                                boost::placeholders::_1));
        state->tcpServer->setConnectionClosedCallback(boost::bind(&Server::connectionClosedCallback, state.get(),
                                                                  boost::placeholders::_1, boost::placeholders::_2));
        if (state->protocolHandlerFactory)
            state->tcpServer->setProtocolHandlerFactory(state->protocolHandlerFactory);
        // Stored back below whatever the outcome, so port() reports the port that was actually
        // tried.
        unsigned short port = state->listeningPort;
        if (state->tcpServer->listenOrOnAFreePort(port)) {
            state->listening = ListeningState::LISTENING;
        } else {
            TV_LOG(LOG_ERROR, L"Unable to listen for on the port %i", static_cast<int>(port));
            state->listening = ListeningState::FAILED;
        }
        // Stored before the callback so that the callback sees the final port.
        state->listeningPort = port;
        if (state->listeningCallback)
            state->listeningCallback();
        // Blocks until doStop() or the destructor stops the io_service, or until it runs out of
        // work.
        state->ioService->run();
    } catch (const std::exception& e) {
        TV_LOG(LOG_ERROR, L"Exception : %s", StringHelper::fromUtf8Str(e.what()).c_str());
    }
    // If an exception came before binding finished, the state still ends as FAILED, never NOT_YET.
    if (state->listening == ListeningState::NOT_YET)
        state->listening = ListeningState::FAILED;
    TV_LOG(LOG_INFO, L"Fin du Thread RemoteControl::Server");
    // The callback runs once after binding and again as the thread ends, and this second call may
    // still see LISTENING.
    if (state->listeningCallback)
        state->listeningCallback();
}

void Server::stop(long timeoutMs)
{
    // Posted rather than done here, because connections belong to the network thread. The weak
    // pointer makes a stop that runs after State is freed do nothing. A timeout below 1 only
    // posts, and the network thread never waits for itself.
    m_state->ioService->post(boost::bind(&Server::doStop, boost::weak_ptr<State>(m_state)));
    if (timeoutMs < 1 || !m_thread.joinable() || boost::this_thread::get_id() == m_thread.get_id())
        return;
    TV_LOG(LOG_DEBUG, L"Attente du RemoteControl::Server pour %d", static_cast<int>(timeoutMs));
    const bool finished = m_thread.try_join_for(boost::chrono::milliseconds(timeoutMs));
    TV_LOG(LOG_DEBUG, L"Thread RemoteControl::Server finished normally : %s", finished ? L"Yes" : L"No");
}

// Each close callback is cleared before its connection is closed, so connectionClosedCallback()
// does not remove entries from the list being iterated.
void Server::doStop(boost::weak_ptr<State> weakState)
{
    const boost::shared_ptr<State> state = weakState.lock();
    TV_LOG(LOG_DEBUG, L"Execution de la Fermeture du RemoteControlServer");
    if (!state || !state->started)
        return;
    state->started = false;
    for (const TcpConnection::Ptr& connection : state->connections) {
        connection->setCloseCallback(TcpConnection::CloseCallback());
        connection->close();
    }
    state->connections.clear();
    if (state->tcpServer)
        state->tcpServer->stop();
    state->ioService->stop();
}

void Server::executeInNetworkThread(const boost::function<void ()>& function)
{
    m_state->ioService->post(function);
}

boost::weak_ptr<boost::asio::io_service> Server::networkService() const
{
    return m_state->ioService;
}

// The event is only logged by type, on the network thread.
void Server::postEvent(boost::shared_ptr<Event> event)
{
    m_state->ioService->post(boost::bind(&Server::onEvent, event));
}

void Server::onEvent(boost::shared_ptr<Event> event)
{
    TV_LOG(LOG_DEBUG, L"Event reçu : %i", static_cast<int>(event->getType()));
}

int Server::getConnectionsCount() const
{
    return static_cast<int>(m_state->connections.size());
}

// Runs on the network thread, like every change to connections.
void Server::newConnectionCallback(State* state, TcpConnection::Ptr connection)
{
    TV_LOG(LOG_DEBUG, L"Nouvelle connection");
    state->connections.push_back(connection);
    TV_LOG(LOG_DEBUG, L"Callback RCServer : new Connection ! Total : %i connections",
           static_cast<int>(state->connections.size()));
}

// Removes every list entry equal to this connection; if none matches, nothing happens.
void Server::connectionClosedCallback(State* state, TcpConnection::Ptr connection, bool remotely)
{
    state->connections.remove(connection);
    TV_LOG(LOG_DEBUG, L"Callback RCServer : connection closed ! Remotely : %i. Now : %i connections",
           remotely ? 1 : 0, static_cast<int>(state->connections.size()));
}

} // namespace RemoteControl
