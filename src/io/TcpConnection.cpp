#include "io/TcpConnection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/bind/bind.hpp>

#include "core/Log.h"
#include "io/ProtocolHandler.h"
#include "system/StringHelper.h"

using namespace Tirovander;
namespace asio = boost::asio;
using boost::system::error_code;

TcpConnection::Ptr TcpConnection::create(asio::io_service& ioService)
{
    Ptr connection(new TcpConnection(ioService));
    connection->m_readHandler = boost::bind(&TcpConnection::onDataAvailable, connection,
                                            boost::placeholders::_1, boost::placeholders::_2);
    return connection;
}

TcpConnection::TcpConnection(asio::io_service& ioService)
    : m_socket(ioService), m_inputBegin(0), m_inputEnd(0), m_inputPosition(0), m_searched(0), m_stretchPosition(0),
      m_stretchSize(0), m_useDelimiter(false), m_closed(false),
      m_inputClosed(false), m_closePosted(false), m_queuedCost(0), m_inFlight(0), m_writePosted(false),
      m_readPaused(false), m_readStalled(false)
{
    TV_LOG(LOG_INFO, L"New connection : %p", static_cast<void*>(this));
}

TcpConnection::~TcpConnection()
{
    TV_LOG(LOG_INFO, L"Conenction deleted : %p", static_cast<void*>(this));
    error_code ignored;
    if (m_socket.is_open())
        m_socket.close(ignored);
}

void TcpConnection::setProtocolHandler(const boost::shared_ptr<ProtocolHandler>& handler)
{
    m_protocolHandler = handler;
}

void TcpConnection::setDelimiter(const std::string& delimiter)
{
    m_useDelimiter = true;
    m_delimiter = delimiter;
    m_searched = 0;
    m_protocolHandler.reset();
}

void TcpConnection::startIO()
{
    if (!m_readHandler)
        return;
    const Ptr self = shared_from_this();
    if (delimited() && bufferedMessageLength() != 0) {
        // A whole message is buffered already: handed on without reading the socket.
        asio::post(m_socket.get_executor(), [self] {
            if (!self->m_closed)
                self->deliverBuffered();
        });
        return;
    }
    if (buffered() == 0 && m_input.size() > RAW_READ_BUFFER) {
        // A large message is consumed: the buffer goes back to its normal size.
        std::vector<char>().swap(m_input);
        m_inputBegin = 0;
        m_inputEnd = 0;
    }
    std::size_t room = RAW_READ_BUFFER;
    if (delimited()) {
        if (buffered() >= MAX_DELIMITED_MESSAGE) {
            // As a read-until whose buffer is full: the delimiter is not found.
            const boost::function<void (const error_code&, std::size_t)> handler = m_readHandler;
            asio::post(m_socket.get_executor(), [handler] { handler(asio::error::not_found, 0); });
            return;
        }
        room = std::min(room, MAX_DELIMITED_MESSAGE - buffered());
    }
    if (m_input.size() - m_inputEnd < room) {
        // The bytes not handed on yet go to the front first (none while nothing was read).
        if (buffered() != 0)
            std::memmove(m_input.data(), m_input.data() + m_inputBegin, buffered());
        m_inputEnd -= m_inputBegin;
        m_inputBegin = 0;
        if (m_input.size() - m_inputEnd < room)
            m_input.resize(m_inputEnd + room);
    }
    m_socket.async_read_some(asio::buffer(m_input.data() + m_inputEnd, room), m_readHandler);
}

void TcpConnection::onDataAvailable(const error_code& error, std::size_t count)
{
    if (!error) {
        m_inputEnd += count;
        deliverBuffered();
        return;
    }
    if (error == asio::error::eof && m_inputClosed)
        return; // our own closeInput(): stay open for the sends still queued
    if (error == asio::error::eof || error == asio::error::operation_aborted) {
        doClose(true);
        return;
    }
    TV_LOG(LOG_DEBUG, L"Erreur : (%i) %s", error.value(), StringHelper::fromUtf8Str(error.message()).c_str());
    doClose(false);
}

// The length of the first buffered message, delimiter included; 0 while none is whole. The
// bytes searched already are not searched again.
std::size_t TcpConnection::bufferedMessageLength()
{
    if (m_delimiter.empty())
        return 0;
    const char* begin = m_input.data() + m_inputBegin;
    const std::size_t size = buffered();
    const std::size_t from = std::min(m_searched, size);
    if (from == size)
        return 0;
    const void* found = m_delimiter.size() == 1
                            ? std::memchr(begin + from, m_delimiter[0], size - from)
                            : ::memmem(begin + from, size - from, m_delimiter.data(), m_delimiter.size());
    if (found == nullptr) {
        // A delimiter may still end in bytes to come.
        m_searched = size >= m_delimiter.size() ? size - (m_delimiter.size() - 1) : 0;
        return 0;
    }
    return static_cast<std::size_t>(static_cast<const char*>(found) - begin) + m_delimiter.size();
}

// Hands on what is buffered, each whole message in delimiter mode and pieces of at most
// RAW_READ_SIZE otherwise (the mode may change in between), then reads again.
void TcpConnection::deliverBuffered()
{
    try {
        for (;;) {
            if (m_readPaused) {
                m_readStalled = true;
                return;
            }
            const std::size_t count =
                delimited() ? bufferedMessageLength() : std::min<std::size_t>(buffered(), RAW_READ_SIZE);
            if (count == 0)
                break;
            deliver(count);
            if (m_closed)
                return;
        }
        startIO();
    } catch (const std::exception& e) {
        TV_LOG(LOG_DEBUG, L"### Exception while working with ByteBuffer : %s", StringHelper::fromUtf8Str(e.what()).c_str());
        doClose(false);
    }
}

void TcpConnection::resumeReading()
{
    m_readPaused = false;
    if (!m_readStalled || m_closed)
        return;
    m_readStalled = false;
    const Ptr self = shared_from_this();
    asio::post(m_socket.get_executor(), [self] {
        if (!self->m_closed)
            self->deliverBuffered();
    });
}

boost::shared_array<char> TcpConnection::chunk(std::size_t count)
{
    if (!m_stretch || m_inputPosition < m_stretchPosition ||
        m_inputPosition + count > m_stretchPosition + m_stretchSize) {
        // A new stretch: every byte buffered now, copied once for all the chunks cut from it.
        m_stretchSize = buffered();
        m_stretch.reset(new char[m_stretchSize]);
        std::memcpy(m_stretch.get(), m_input.data() + m_inputBegin, m_stretchSize);
        m_stretchPosition = m_inputPosition;
    }
    return boost::shared_array<char>(m_stretch, m_stretch.get() + (m_inputPosition - m_stretchPosition));
}

// Hands the first count buffered bytes on as one chunk. The handler and the callback are held
// for the call: a close made inside them releases the connection's own.
void TcpConnection::deliver(std::size_t count)
{
    const boost::shared_array<char> bytes = chunk(count);
    m_inputBegin += count;
    m_inputPosition += count;
    m_searched = 0;
    if (m_inputBegin == m_inputEnd) {
        m_inputBegin = 0;
        m_inputEnd = 0;
        // The stretch is not kept beyond the bytes it was cut for.
        m_stretch.reset();
    }
    if (const boost::shared_ptr<ProtocolHandler> handler = m_protocolHandler) {
        handler->onDataAvailable(bytes, count);
    } else if (m_dataAvailableCallback) {
        const DataCallback callback = m_dataAvailableCallback;
        callback(shared_from_this(), bytes, count);
    } else {
        TV_LOG(LOG_DEBUG, L"Données reçues sur la socket %p, mais aucun gestionnaire de données présent pour les traiter",
               static_cast<void*>(this));
    }
}

void TcpConnection::doClose(bool remotely)
{
    TV_LOG(LOG_INFO, L"CLosing connection %p", static_cast<void*>(this));
    if (m_closed)
        return;
    m_closed = true;
    // The caller may hold no reference of its own: keep this alive until the end.
    const Ptr self = shared_from_this();
    if (!m_socket.is_open()) {
        TV_LOG(LOG_INFO, L"Socket already closed in conn %p", static_cast<void*>(this));
    } else {
        TV_LOG(LOG_INFO, L"CLosing socket in conn %p", static_cast<void*>(this));
        error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }
    if (m_inFlight == 0) {
        // No write will complete to drop what is queued.
        std::deque<PendingSend> dropped;
        dropped.swap(m_sendQueue);
        m_queuedCost = 0;
        for (const PendingSend& pending : dropped)
            completeLater(pending, asio::error::operation_aborted);
    }
    const CloseCallback closeCallback = m_closeCallback;
    const boost::shared_ptr<ProtocolHandler> handler = m_protocolHandler;
    m_readHandler.clear();
    m_closeCallback.clear();
    m_dataAvailableCallback.clear();
    m_protocolHandler.reset();
    if (closeCallback)
        closeCallback(self, remotely);
    if (handler)
        handler->close();
}

void TcpConnection::closeInput()
{
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_receive);
    m_inputClosed = true;
}

void TcpConnection::send(boost::shared_array<char> bytes, unsigned long count, const SendCallback& callback)
{
    PendingSend pending;
    pending.bytes = std::move(bytes);
    pending.count = count;
    pending.callback = callback;
    enqueue(std::move(pending));
}

void TcpConnection::send(const std::string& bytes, const SendCallback& callback)
{
    boost::shared_array<char> copy(new char[bytes.size() + 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    send(copy, bytes.size(), callback);
}

void TcpConnection::send(const char* text, const SendCallback& callback)
{
    send(std::string(text), callback);
}

void TcpConnection::send(boost::shared_ptr<ProtocolMessage> message, const MessageSentCallback& callback)
{
    if (!m_protocolHandler) {
        TV_LOG(LOG_ERROR, L"Can't send ProtocolMessage : no ProtocolHandler defined");
        return;
    }
    const std::pair<boost::shared_array<char>, unsigned long> bytes = m_protocolHandler->serialize(message);
    if (!bytes.first) {
        TV_LOG(LOG_ERROR, L"Message non envoyé car non sérialisé...");
        return;
    }
    PendingSend pending;
    pending.bytes = bytes.first;
    pending.count = bytes.second;
    pending.message = message;
    pending.messageCallback = callback;
    enqueue(std::move(pending));
}

void TcpConnection::enqueue(PendingSend&& pending)
{
    if (m_closed || m_closePosted) {
        // Completes like a write on a closed socket, after the caller has returned.
        completeLater(pending, asio::error::bad_descriptor);
        return;
    }
    m_queuedCost += costOf(pending);
    m_sendQueue.push_back(std::move(pending));
    if (m_queuedCost > MAX_QUEUED_SEND_BYTES) {
        TV_LOG(LOG_WARN, L"Connection %p : the peer does not read what is sent (%u bytes waiting), closing it",
               static_cast<void*>(this), static_cast<unsigned>(m_queuedCost));
        m_closePosted = true;
        const Ptr self = shared_from_this();
        asio::post(m_socket.get_executor(), [self] { self->doClose(false); });
        return;
    }
    if (m_inFlight == 0 && !m_writePosted) {
        // Started once the running handler returns, with whatever else it queued.
        m_writePosted = true;
        const Ptr self = shared_from_this();
        asio::post(m_socket.get_executor(), [self] {
            self->m_writePosted = false;
            if (!self->m_closed && self->m_inFlight == 0)
                self->writeNext();
        });
    }
}

// Everything queued so far (up to a bound) goes out in one gathered write.
void TcpConnection::writeNext()
{
    if (m_sendQueue.empty())
        return;
    std::vector<asio::const_buffer> buffers;
    std::size_t sends = 0;
    std::size_t bytes = 0;
    for (const PendingSend& pending : m_sendQueue) {
        if (sends > 0 && (sends == MAX_GATHERED_SENDS || bytes + pending.count > MAX_GATHERED_BYTES))
            break;
        ++sends;
        bytes += pending.count;
        // Chunks cut one after the other from one array go out as one piece.
        const char* start = pending.bytes.get();
        if (!buffers.empty() &&
            static_cast<const char*>(buffers.back().data()) + buffers.back().size() == start && pending.count > 0) {
            buffers.back() = asio::buffer(buffers.back().data(), buffers.back().size() + pending.count);
            continue;
        }
        buffers.push_back(asio::buffer(start, pending.count));
    }
    m_inFlight = sends;
    asio::async_write(m_socket, buffers,
                      boost::bind(&TcpConnection::onWritten, shared_from_this(), boost::placeholders::_1));
}

void TcpConnection::onWritten(const error_code& error)
{
    std::vector<PendingSend> done;
    done.reserve(m_inFlight);
    for (std::size_t i = 0; i < m_inFlight; ++i)
        done.push_back(std::move(m_sendQueue[i]));
    m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + m_inFlight);
    m_inFlight = 0;
    for (const PendingSend& pending : done) {
        m_queuedCost -= costOf(pending);
        complete(pending, error);
    }
    if (m_closed) {
        // The socket is gone: what is still queued will never be written.
        std::deque<PendingSend> dropped;
        dropped.swap(m_sendQueue);
        m_queuedCost = 0;
        for (const PendingSend& pending : dropped)
            complete(pending, asio::error::operation_aborted);
        return;
    }
    writeNext();
}

void TcpConnection::completeLater(const PendingSend& pending, const error_code& error)
{
    const Ptr self = shared_from_this();
    asio::post(m_socket.get_executor(), [self, pending, error] { self->complete(pending, error); });
}

void TcpConnection::complete(const PendingSend& pending, const error_code& error)
{
    if (pending.message) {
        if (pending.messageCallback)
            pending.messageCallback(shared_from_this(), error, pending.message);
    } else if (pending.callback) {
        pending.callback(shared_from_this(), error);
    }
}
