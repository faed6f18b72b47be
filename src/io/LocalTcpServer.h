#pragma once

#include <cstddef>
#include <list>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "io/TcpConnection.h"

class ProtocolHandler;

// Where an owner of servers stands: it binds once, and a port it failed to bind is another
// process's, which must be given to no one.
enum class ListeningState
{
    NOT_YET,
    LISTENING,
    FAILED
};

// Accepts TCP connections on 127.0.0.1 and hands each one, wired up, to its owner. Created,
// used and stopped on the thread that runs the owner's I/O service, and always held by
// shared pointer (the accept completion holds a weak one). Only peers of this process's own
// user are kept, and at most MAX_CONNECTIONS accepted connections are open at once.
class LocalTcpServer : public boost::enable_shared_from_this<LocalTcpServer>
{
public:
    typedef boost::function<void (TcpConnection::Ptr)> NewConnectionCallback;
    typedef boost::function<boost::shared_ptr<ProtocolHandler> (TcpConnection::Ptr)> ProtocolHandlerFactory;

    static constexpr std::size_t MAX_CONNECTIONS = 16;
    // Pause before accepting again when the process is out of descriptors or memory.
    static constexpr int ACCEPT_RETRY_DELAY_MS = 100;

    explicit LocalTcpServer(boost::asio::io_service& ioService);
    virtual ~LocalTcpServer();

    void setNewConnectionsCallback(const NewConnectionCallback& callback) { m_newConnectionsCallback = callback; }
    void setConnectionClosedCallback(const TcpConnection::CloseCallback& callback) { m_connectionClosedCallback = callback; }
    void setProtocolHandlerFactory(const ProtocolHandlerFactory& factory) { m_protocolHandlerFactory = factory; }

    // Binds 127.0.0.1:port (0: any free port), writes the bound port back and starts
    // accepting. False when this server has listened before; boost::system::system_error
    // when the system refuses a step (logged with the port).
    bool listen(unsigned short& port);
    // As listen(), but a port that another program holds gives way to one the system chooses
    // (both numbers logged at error level); it raises only when that fails too.
    bool listenOrOnAFreePort(unsigned short& port);
    void stop();

private:
    void waitForNewConnection();
    static void acceptCompleted(boost::weak_ptr<LocalTcpServer> server, const boost::system::error_code& error);
    void onNewConnection(const boost::system::error_code& error);
    void retryLater();
    // Refuses peers of other users and connections past the limit; true when kept.
    bool admit(const TcpConnection::Ptr& connection);

    boost::asio::io_service& m_ioService;
    boost::asio::ip::tcp::acceptor m_acceptor;
    NewConnectionCallback m_newConnectionsCallback;
    TcpConnection::CloseCallback m_connectionClosedCallback;
    bool m_listening;
    ProtocolHandlerFactory m_protocolHandlerFactory;
    TcpConnection::Ptr m_pendingConnection;
    boost::asio::steady_timer m_retryTimer;
    // Connections handed over; weak, so that their owners alone decide how long they live.
    std::list<boost::weak_ptr<TcpConnection> > m_accepted;
};
