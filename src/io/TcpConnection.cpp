#include "io/TcpConnection.h"

#include <cstring>
#include <exception>
#include <vector>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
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
    : m_socket(ioService), m_readBuffer(MAX_DELIMITED_MESSAGE), m_useDelimiter(false), m_closed(false),
      m_inputClosed(false), m_queuedBytes(0), m_inFlight(0)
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
    m_protocolHandler.reset();
}

void TcpConnection::startIO()
{
    if (!m_readHandler)
        return;
    if (!m_protocolHandler && m_useDelimiter) {
        asio::async_read_until(m_socket, m_readBuffer, m_delimiter, m_readHandler);
        return;
    }
    m_socket.async_read_some(m_readBuffer.prepare(RAW_READ_SIZE), m_readHandler);
}

void TcpConnection::onDataAvailable(const error_code& error, std::size_t count)
{
    if (!error) {
        if (!m_protocolHandler && m_useDelimiter) {
            deliver(count);
        } else {
            m_readBuffer.commit(count);
            deliver(m_readBuffer.size());
        }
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

// Hands the first count buffered bytes on as one chunk, then reads again.
void TcpConnection::deliver(std::size_t count)
{
    try {
        boost::shared_array<char> chunk(new char[count]);
        asio::buffer_copy(asio::buffer(chunk.get(), count), m_readBuffer.data());
        m_readBuffer.consume(count);
        if (m_protocolHandler) {
            m_protocolHandler->onDataAvailable(chunk, count);
        } else if (m_dataAvailableCallback) {
            m_dataAvailableCallback(shared_from_this(), chunk, count);
        } else {
            TV_LOG(LOG_DEBUG, L"Données reçues sur la socket %p, mais aucun gestionnaire de données présent pour les traiter",
                   static_cast<void*>(this));
        }
        if (!m_closed)
            startIO();
    } catch (const std::exception& e) {
        TV_LOG(LOG_DEBUG, L"### Exception while working with ByteBuffer : %s", StringHelper::fromUtf8Str(e.what()).c_str());
        doClose(false);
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
    m_inputClosed = true;
    boost::system::error_code error;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_receive, error);
    if (error)
        TV_LOG(LOG_DEBUG, L"Erreur : (%i) %s", error.value(), StringHelper::fromUtf8Str(error.message()).c_str());
}

void TcpConnection::send(boost::shared_array<char> bytes, unsigned long count, const SendCallback& callback)
{
    PendingSend pending;
    pending.bytes = bytes;
    pending.count = count;
    pending.callback = callback;
    enqueue(pending);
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
    enqueue(pending);
}

void TcpConnection::enqueue(const PendingSend& pending)
{
    if (m_closed) {
        // Completes like a write on a closed socket, after the caller has returned.
        const Ptr self = shared_from_this();
        asio::post(m_socket.get_executor(), [self, pending] {
            self->complete(pending, asio::error::bad_descriptor);
        });
        return;
    }
    m_sendQueue.push_back(pending);
    m_queuedBytes += pending.count;
    if (m_queuedBytes > MAX_QUEUED_SEND_BYTES) {
        TV_LOG(LOG_WARN, L"Connection %p : the peer does not read what is sent (%u bytes waiting), closing it",
               static_cast<void*>(this), static_cast<unsigned>(m_queuedBytes));
        doClose(false);
        return;
    }
    if (m_inFlight == 0)
        writeNext();
}

// Everything queued so far (up to a bound) goes out in one gathered write.
void TcpConnection::writeNext()
{
    if (m_sendQueue.empty())
        return;
    std::vector<asio::const_buffer> buffers;
    std::size_t bytes = 0;
    for (const PendingSend& pending : m_sendQueue) {
        if (!buffers.empty() && (buffers.size() == MAX_GATHERED_SENDS || bytes + pending.count > MAX_GATHERED_BYTES))
            break;
        buffers.push_back(asio::buffer(pending.bytes.get(), pending.count));
        bytes += pending.count;
    }
    m_inFlight = buffers.size();
    asio::async_write(m_socket, buffers,
                      boost::bind(&TcpConnection::onWritten, shared_from_this(), boost::placeholders::_1));
}

void TcpConnection::onWritten(const error_code& error)
{
    std::vector<PendingSend> done(m_sendQueue.begin(), m_sendQueue.begin() + m_inFlight);
    m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + m_inFlight);
    m_inFlight = 0;
    for (const PendingSend& pending : done) {
        m_queuedBytes -= pending.count;
        complete(pending, error);
    }
    if (m_closed) {
        // The socket is gone: what is still queued will never be written.
        std::deque<PendingSend> dropped;
        dropped.swap(m_sendQueue);
        m_queuedBytes = 0;
        for (const PendingSend& pending : dropped)
            complete(pending, asio::error::operation_aborted);
        return;
    }
    writeNext();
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
