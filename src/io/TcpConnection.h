#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

class ProtocolHandler;
class ProtocolMessage;

// One accepted loopback connection. Everything here runs on the thread that runs the
// connection's I/O service: reads, sends, callbacks and the close. An open connection keeps
// itself alive through its read handler; the close drops that reference.
//
// Reads come in two modes: raw chunks of at most 512 bytes, or (without a protocol handler)
// chunks that each end with a delimiter. Sends go through a queue so that two writes never
// interleave on the wire; a peer that lets the queue grow past MAX_QUEUED_SEND_BYTES is closed.
class TcpConnection : public boost::enable_shared_from_this<TcpConnection>
{
public:
    typedef boost::shared_ptr<TcpConnection> Ptr;
    typedef boost::function<void (Ptr, bool)> CloseCallback;
    typedef boost::function<void (Ptr, boost::shared_array<char>, unsigned long)> DataCallback;
    typedef boost::function<void (Ptr, const boost::system::error_code&)> SendCallback;
    typedef boost::function<void (Ptr, const boost::system::error_code&, boost::shared_ptr<ProtocolMessage>)>
        MessageSentCallback;

    static constexpr std::size_t RAW_READ_SIZE = 512;
    // A delimited message longer than this closes the connection.
    static constexpr std::size_t MAX_DELIMITED_MESSAGE = 1024 * 1024;
    static constexpr std::size_t MAX_QUEUED_SEND_BYTES = 16 * 1024 * 1024;
    // One write gathers at most this many queued sends and bytes.
    static constexpr std::size_t MAX_GATHERED_SENDS = 64;
    static constexpr std::size_t MAX_GATHERED_BYTES = 256 * 1024;

    static Ptr create(boost::asio::io_service& ioService);
    virtual ~TcpConnection();

    boost::asio::ip::tcp::socket& socket() { return m_socket; }

    void setCloseCallback(const CloseCallback& callback) { m_closeCallback = callback; }
    void setDataAvailableCallback(const DataCallback& callback) { m_dataAvailableCallback = callback; }
    void setProtocolHandler(const boost::shared_ptr<ProtocolHandler>& handler);
    // Delimiter mode; releases the protocol handler.
    void setDelimiter(const std::string& delimiter);
    void unsetDelimiter() { m_useDelimiter = false; }

    void startIO();

    void send(boost::shared_array<char> bytes, unsigned long count, const SendCallback& callback = SendCallback());
    void send(const std::string& bytes, const SendCallback& callback = SendCallback());
    void send(const char* text, const SendCallback& callback = SendCallback());
    void send(boost::shared_ptr<ProtocolMessage> message, const MessageSentCallback& callback = MessageSentCallback());

    // Nothing more is read; what is queued is still sent. A peer already gone is only logged.
    void closeInput();
    void close() { doClose(false); }
    void doClose(bool remotely);

    bool isClosed() const { return m_closed; }
    std::size_t queuedSendBytes() const { return m_queuedBytes; }

private:
    struct PendingSend
    {
        boost::shared_array<char> bytes;
        unsigned long count;
        SendCallback callback;
        boost::shared_ptr<ProtocolMessage> message;
        MessageSentCallback messageCallback;
    };

    explicit TcpConnection(boost::asio::io_service& ioService);

    void onDataAvailable(const boost::system::error_code& error, std::size_t count);
    void deliver(std::size_t count);
    void enqueue(const PendingSend& pending);
    void writeNext();
    void onWritten(const boost::system::error_code& error);
    void complete(const PendingSend& pending, const boost::system::error_code& error);

    boost::asio::ip::tcp::socket m_socket;
    boost::asio::streambuf m_readBuffer;
    CloseCallback m_closeCallback;
    DataCallback m_dataAvailableCallback;
    boost::function<void (const boost::system::error_code&, std::size_t)> m_readHandler;
    bool m_useDelimiter;
    std::string m_delimiter;
    boost::shared_ptr<ProtocolHandler> m_protocolHandler;
    bool m_closed;
    bool m_inputClosed;
    std::deque<PendingSend> m_sendQueue;
    std::size_t m_queuedBytes;
    // Sends at the queue's front being written now.
    std::size_t m_inFlight;
};
