#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <boost/asio/io_service.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

#include "events/Event.h"
#include "io/LocalTcpServer.h"
#include "io/TcpConnection.h"

namespace RemoteControl {

// The launcher's end of the remote-control link: a loopback server on a network thread of
// its own. The owner's thread sets it up and calls start() once; the network thread runs the
// accept loop, every connection and protocol handler, the listening callback and whatever is
// posted with executeInNetworkThread(). Other threads come in only by posting or by stop().
//
// The network thread shares the server's state by shared pointer, so a server destroyed while
// its thread is still winding down (after stop() gave up waiting) leaves that state behind
// with the thread instead of freeing it under it.
class Server
{
public:
    typedef boost::function<boost::shared_ptr<ProtocolHandler> (TcpConnection::Ptr)> ProtocolHandlerFactory;
    typedef boost::function<void ()> ListeningCallback;

    explicit Server(uint16_t port);
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void setListeningPort(uint16_t port);
    // The bound port once the server has given its first listening notice.
    uint16_t port() const;
    bool isStarted() const;
    // Whether the port was bound; settled before the first listening notice.
    ListeningState listeningState() const;
    void setProtocolHandlerFactory(const ProtocolHandlerFactory& factory);
    void setListeningCallback(const ListeningCallback& callback);

    bool start();
    // Asks the network thread to close everything and waits for it at most timeoutMs.
    void stop(long timeoutMs);

    // Runs the function on the network thread, after the running handler, in posting order;
    // never once the server has stopped.
    void executeInNetworkThread(const boost::function<void ()>& function);
    // A handle that posts onto the network thread and outlives nothing it should not.
    boost::weak_ptr<boost::asio::io_service> networkService() const;
    void postEvent(boost::shared_ptr<Tirovander::Event> event);

    // Network thread only.
    int getConnectionsCount() const;

private:
    struct State
    {
        explicit State(uint16_t port);

        boost::shared_ptr<boost::asio::io_service> ioService;
        std::atomic<bool> started;
        std::atomic<ListeningState> listening;
        boost::shared_ptr<LocalTcpServer> tcpServer;
        std::atomic<uint16_t> listeningPort;
        std::list<TcpConnection::Ptr> connections;
        ProtocolHandlerFactory protocolHandlerFactory;
        ListeningCallback listeningCallback;
    };

    static void run(boost::shared_ptr<State> state);
    static void doStop(boost::weak_ptr<State> weakState);
    static void onEvent(boost::shared_ptr<Tirovander::Event> event);
    static void newConnectionCallback(State* state, TcpConnection::Ptr connection);
    static void connectionClosedCallback(State* state, TcpConnection::Ptr connection, bool remotely);

    boost::thread m_thread;
    boost::shared_ptr<State> m_state;
};

} // namespace RemoteControl
