/*
 * Accepts loopback TCP connections one at a time. Each accept gets a fresh connection object, and
 * its completion vets the peer, wires the owner's callbacks and protocol handler into the
 * connection, starts its I/O and posts the next accept. Completions reach the server through a
 * weak pointer, so a server destroyed while an accept waits simply drops the result. Errors from
 * exhausted descriptors or memory pause the loop on a timer instead of accepting again at once,
 * while an aborted accept or a closed acceptor ends it. stop() cancels both the accept and the
 * timer and closes the connection still waiting.
 */
#include "io/LocalTcpServer.h"

#include <boost/asio/error.hpp>
#include <boost/bind/bind.hpp>
#include <boost/system/error_code.hpp>

#include "core/Log.h"
#include "io/LoopbackPeer.h"
#include "io/ProtocolHandler.h"
#include "system/StringHelper.h"

using namespace Tirovander;
namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Errors where accepting again at once would most likely fail the same way, so the loop waits
// before the next try.
bool outOfResources(const error_code& error)
{
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space
        || error == asio::error::no_memory || error == boost::system::errc::too_many_files_open_in_system;
}

} // namespace

LocalTcpServer::LocalTcpServer(asio::io_service& ioService)
    : m_ioService(ioService), m_acceptor(ioService), m_listening(false), m_retryTimer(ioService)
{
    TV_LOG(LOG_DEBUG, L"Création d'un LocalTcpServer");
}

LocalTcpServer::~LocalTcpServer()
{
    TV_LOG(LOG_DEBUG, L"Destruction d'un LocalTcpServer : %p", static_cast<void*>(this));
    // A connection holds itself through its read handler until it is closed.
    if (m_pendingConnection) {
        m_pendingConnection->close();
        m_pendingConnection.reset();
    }
    error_code ignored;
    // Close errors are dropped: a destructor has no caller to report them to.
    if (m_acceptor.is_open())
        m_acceptor.close(ignored);
}

bool LocalTcpServer::listen(unsigned short& port)
{
    if (m_listening)
        return false;
    // Set before any step can fail, so a failed attempt also blocks a second call;
    // listenOrOnAFreePort clears it before its own retry.
    m_listening = true;
    try {
        m_acceptor.open(asio::ip::tcp::v4());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
        m_acceptor.listen(128);
        // With port 0 the system chooses the port; reading it back here is how the caller learns
        // it through the reference.
        port = m_acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& e) {
        TV_LOG(LOG_ERROR, L"LocalTcpServer : unable to listen on port %i : %s", static_cast<int>(port),
               StringHelper::fromUtf8Str(e.what()).c_str());
        // Rethrown after logging so that listenOrOnAFreePort can tell address_in_use apart from
        // other failures.
        throw;
    }
    TV_LOG(LOG_INFO, L"LocalTcpServer en ecoute sur le port %i %p", static_cast<int>(port), static_cast<void*>(this));
    waitForNewConnection();
    return true;
}

bool LocalTcpServer::listenOrOnAFreePort(unsigned short& port)
{
    const unsigned short wanted = port;
    try {
        return listen(port);
    } catch (const boost::system::system_error& e) {
        // Only a busy, explicitly chosen port is given up; with port 0 or any other error there is
        // nothing better to try.
        if (wanted == 0 || e.code() != asio::error::address_in_use)
            throw;
    }
    error_code ignored;
    // The failed attempt left the acceptor open but unbound, so it is closed and the flag reset so
    // listen() starts from scratch. Example: with 8080 taken, port becomes 0, listen binds to a
    // free port and writes it back, and both numbers are logged.
    m_acceptor.close(ignored);
    m_listening = false;
    port = 0;
    const bool listening = listen(port);
    TV_LOG(LOG_ERROR, L"LocalTcpServer : port %i is held by another socket, listening on port %i instead",
           static_cast<int>(wanted), static_cast<int>(port));
    return listening;
}

void LocalTcpServer::waitForNewConnection()
{
    TV_LOG(LOG_INFO, L"Creating nowconnection for port %i", static_cast<int>(m_acceptor.local_endpoint().port()));
    m_pendingConnection = TcpConnection::create(m_ioService);
    // With this option, an accept whose connection the peer reset before it was taken completes
    // with an error, and onNewConnection answers that by accepting again.
    m_acceptor.set_option(asio::socket_base::enable_connection_aborted(true));
    asio::socket_base::enable_connection_aborted reported;
    m_acceptor.get_option(reported);
    TV_LOG(LOG_INFO, L"connection aborted option : %s", reported.value() ? L"yes" : L"no");
    m_acceptor.async_accept(m_pendingConnection->socket(),
                            boost::bind(&LocalTcpServer::acceptCompleted, boost::weak_ptr<LocalTcpServer>(shared_from_this()),
                                        boost::placeholders::_1));
}

void LocalTcpServer::acceptCompleted(boost::weak_ptr<LocalTcpServer> server, const error_code& error)
{
    if (const boost::shared_ptr<LocalTcpServer> alive = server.lock())
        alive->onNewConnection(error);
}

void LocalTcpServer::onNewConnection(const error_code& error)
{
    // Taken out first because waitForNewConnection below replaces the pending connection.
    const TcpConnection::Ptr connection = m_pendingConnection;
    m_pendingConnection.reset();
    if (error) {
        if (connection)
            connection->close();
        // A cancelled or closed acceptor ends the loop: no new accept is posted.
        if (error == asio::error::operation_aborted) {
            TV_LOG(LOG_DEBUG, L"Acceptor closed. Cleaning connection");
            return;
        }
        TV_LOG(LOG_ERROR, L"Error while accepting connections : (%i) : %s", error.value(),
               StringHelper::fromUtf8Str(error.message()).c_str());
        if (!m_acceptor.is_open())
            return;
        if (outOfResources(error))
            retryLater();
        else
            waitForNewConnection();
        return;
    }
    TV_LOG(LOG_DEBUG, L"Connection entrante %p !!!", static_cast<void*>(connection.get()));
    // The callbacks and protocol handler are set before startIO, so the first bytes read already
    // reach them.
    if (admit(connection)) {
        if (m_connectionClosedCallback)
            connection->setCloseCallback(m_connectionClosedCallback);
        if (m_protocolHandlerFactory)
            connection->setProtocolHandler(m_protocolHandlerFactory(connection));
        if (m_newConnectionsCallback)
            m_newConnectionsCallback(connection);
        connection->startIO();
    }
    // Posted whether the connection was kept or refused, so one refused peer does not stop the
    // server.
    waitForNewConnection();
}

bool LocalTcpServer::admit(const TcpConnection::Ptr& connection)
{
    if (!LoopbackPeer::belongsToSameUser(connection->socket())) {
        TV_LOG(LOG_WARN, L"Connection %p refused : its peer is not of this user", static_cast<void*>(connection.get()));
        connection->close();
        return false;
    }
    std::size_t open = 0;
    // Counts the connections still open and drops entries whose connection is gone or closed, so
    // the list never grows past what is open. Example: with 16 still open, a 17th is refused.
    for (std::list<boost::weak_ptr<TcpConnection> >::iterator it = m_accepted.begin(); it != m_accepted.end();) {
        const TcpConnection::Ptr accepted = it->lock();
        if (!accepted || accepted->isClosed()) {
            it = m_accepted.erase(it);
        } else {
            ++open;
            ++it;
        }
    }
    if (open >= MAX_CONNECTIONS) {
        TV_LOG(LOG_WARN, L"Connection %p refused : %i connections already open", static_cast<void*>(connection.get()),
               static_cast<int>(open));
        connection->close();
        return false;
    }
    m_accepted.push_back(connection);
    return true;
}

void LocalTcpServer::retryLater()
{
    const boost::weak_ptr<LocalTcpServer> weak(shared_from_this());
    m_retryTimer.expires_after(asio::chrono::milliseconds(ACCEPT_RETRY_DELAY_MS));
    m_retryTimer.async_wait([weak](const error_code& error) {
        const boost::shared_ptr<LocalTcpServer> server = weak.lock();
        // The wait completes with an error when stop() cancels the timer. In that case, or once
        // the server is gone or its acceptor closed, no accept is posted.
        if (!error && server && server->m_acceptor.is_open())
            server->waitForNewConnection();
    });
}

void LocalTcpServer::stop()
{
    TV_LOG(LOG_DEBUG, L"Fermeture d'un LocalTcpServer : %p", static_cast<void*>(this));
    error_code error;
    // Cancelling first makes a waiting accept complete with operation_aborted. error keeps the
    // last failure of cancel and close, and only that one is logged.
    m_acceptor.cancel(error);
    if (!m_acceptor.is_open()) {
        TV_LOG(LOG_INFO, L"Acceptor already closed");
    } else {
        TV_LOG(LOG_INFO, L"CLosing acceptor");
        m_acceptor.close(error);
    }
    m_retryTimer.cancel();
    if (m_pendingConnection) {
        m_pendingConnection->close();
        m_pendingConnection.reset();
    }
    if (error)
        TV_LOG(LOG_ERROR, L"Error while closing LocalTcpServer : %i %s", error.value(),
               StringHelper::fromUtf8Str(error.message()).c_str());
    // Clearing the callbacks drops whatever objects they had bound.
    m_newConnectionsCallback.clear();
    m_connectionClosedCallback.clear();
}
