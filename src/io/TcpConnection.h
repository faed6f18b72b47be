#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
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
// chunks that each end with a delimiter. One socket read takes what has come (up to
// RAW_READ_BUFFER) and hands it on chunk by chunk before the next read; an owner that relays
// to slower peers pauses the reading meanwhile. The chunks handed on share one array per read
// (each chunk's shared array points into it, so a chunk kept keeps that array), copied once
// from the connection's read buffer.
//
// Sends go through a queue so that two writes never interleave on the wire; what a handler
// queues is written together once it returns. A peer that lets the queue's cost grow past
// MAX_QUEUED_SEND_BYTES is closed. That close is posted, never made inside send(): a handler
// or loop that sends is never left holding a connection, handler or list entry that the close
// freed.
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
    static constexpr std::size_t RAW_READ_BUFFER = 64 * 1024;
    // A delimited message longer than this closes the connection.
    static constexpr std::size_t MAX_DELIMITED_MESSAGE = 1024 * 1024;
    static constexpr std::size_t MAX_QUEUED_SEND_BYTES = 16 * 1024 * 1024;
    // What a queued send costs beyond its bytes: its queue entry, the allocations of its array
    // and of its message (measured at about 200 bytes for a small remote-control reply).
    static constexpr std::size_t QUEUED_SEND_OVERHEAD = 256;
    // One write gathers at most this many queued sends and bytes.
    static constexpr std::size_t MAX_GATHERED_SENDS = 256;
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
    // No chunk is handed on and nothing more is read from the next chunk on, until resumed.
    void pauseReading() { m_readPaused = true; }
    void resumeReading();

    void send(boost::shared_array<char> bytes, unsigned long count, const SendCallback& callback = SendCallback());
    void send(const std::string& bytes, const SendCallback& callback = SendCallback());
    void send(const char* text, const SendCallback& callback = SendCallback());
    void send(boost::shared_ptr<ProtocolMessage> message, const MessageSentCallback& callback = MessageSentCallback());

    // Nothing more is read; what is queued is still sent. Throws boost::system::system_error
    // when the socket is not open or the system refuses.
    void closeInput();
    void close() { doClose(false); }
    void doClose(bool remotely);

    bool isClosed() const { return m_closed; }
    // The memory the queued sends hold, overhead included.
    std::size_t queuedSendCost() const { return m_queuedCost; }
    // The memory the read buffer holds.
    std::size_t readBufferSize() const { return m_input.capacity(); }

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

    bool delimited() const { return !m_protocolHandler && m_useDelimiter; }
    void onDataAvailable(const boost::system::error_code& error, std::size_t count);
    std::size_t buffered() const { return m_inputEnd - m_inputBegin; }
    std::size_t bufferedMessageLength();
    void deliverBuffered();
    void deliver(std::size_t count);
    // The first count buffered bytes as an array of their own, sharing the stretch's array.
    boost::shared_array<char> chunk(std::size_t count);
    void enqueue(PendingSend&& pending);
    void writeNext();
    void onWritten(const boost::system::error_code& error);
    void complete(const PendingSend& pending, const boost::system::error_code& error);
    void completeLater(const PendingSend& pending, const boost::system::error_code& error);
    static std::size_t costOf(const PendingSend& pending) { return pending.count + QUEUED_SEND_OVERHEAD; }

    boost::asio::ip::tcp::socket m_socket;
    // Bytes read and not handed on: m_input[m_inputBegin, m_inputEnd), the first of them at
    // m_inputPosition in the stream. In delimiter mode the first m_searched of them hold no
    // delimiter.
    std::vector<char> m_input;
    std::size_t m_inputBegin;
    std::size_t m_inputEnd;
    std::uint64_t m_inputPosition;
    std::size_t m_searched;
    // The array that chunks are cut from: the stream's bytes from m_stretchPosition on.
    boost::shared_array<char> m_stretch;
    std::uint64_t m_stretchPosition;
    std::size_t m_stretchSize;
    CloseCallback m_closeCallback;
    DataCallback m_dataAvailableCallback;
    boost::function<void (const boost::system::error_code&, std::size_t)> m_readHandler;
    bool m_useDelimiter;
    std::string m_delimiter;
    boost::shared_ptr<ProtocolHandler> m_protocolHandler;
    bool m_closed;
    bool m_inputClosed;
    // The peer let its backlog pass the bound: the close is posted, nothing more is queued.
    bool m_closePosted;
    std::deque<PendingSend> m_sendQueue;
    std::size_t m_queuedCost;
    // Sends at the queue's front being written now.
    std::size_t m_inFlight;
    bool m_writePosted;
    bool m_readPaused;
    // Reading stopped at a pause: resuming hands on what is buffered and reads again.
    bool m_readStalled;
};
