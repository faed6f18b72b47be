/*
 * Cuts the connection's bytes into frames and decodes each by id through a table built once from
 * the frame's registered unserializers. Each decoded message is offered to the handler's frames in
 * order until one handles it, and serialize writes outgoing messages in the same header layout.
 * The handler owns its frames. close() closes each frame, empties the list and stops any further
 * decoding.
 */
#include "varnu/remoteControl/RemoteControlProtocolHandler.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/Log.h"
#include "remoteControl/Server.h"
#include "varnu/remoteControl/AbstractComponentManagementFrame.h"
#include "varnu/remoteControl/frames/ComponentManagementFrame.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/OutputMessages.h"

using namespace Tirovander;

// The table is built during static initialisation and then only read, shared by every handler.
const std::map<uint16_t, VarnuRemoteControl::Unserializer> RemoteControlProtocolHandler::m_messageUnserializerMap =
    RemoteControlProtocolHandler::initUnserializerMap();

std::map<uint16_t, VarnuRemoteControl::Unserializer> RemoteControlProtocolHandler::initUnserializerMap()
{
    std::map<uint16_t, VarnuRemoteControl::Unserializer> map;
    VarnuRemoteControl::AbstractComponentManagementFrame::registerUnserializers(map);
    return map;
}

boost::shared_ptr<ProtocolHandler> RemoteControlProtocolHandler::createNew(TcpConnection::Ptr connection,
                                                                           RemoteControl::Server* server)
{
    return boost::shared_ptr<ProtocolHandler>(new RemoteControlProtocolHandler(connection, server));
}

RemoteControlProtocolHandler::RemoteControlProtocolHandler(TcpConnection::Ptr connection, RemoteControl::Server* server)
    : ProtocolHandler(16, true, io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN), m_connection(connection), m_server(server),
      m_networkService(server ? server->networkService() : boost::weak_ptr<boost::asio::io_service>()),
      m_closed(false)
{
    // The frame keeps the raw this pointer until close() clears it through the frame's close().
    m_frames.push_back(boost::shared_ptr<MessageFrame>(new ComponentManagementFrame(this)));
}

RemoteControlProtocolHandler::~RemoteControlProtocolHandler()
{
    m_connection.reset();
    m_frames.clear();
}

void RemoteControlProtocolHandler::executeInNetworkThread(const boost::function<void ()>& function)
{
    if (m_server)
        m_server->executeInNetworkThread(function);
}

bool RemoteControlProtocolHandler::takeFrame(uint16_t& id, boost::shared_array<char>& body, unsigned long& size)
{
    // The buffer is flipped for reading. Each early return unflips it, so bytes that arrive later
    // are appended after the partial frame already held.
    m_buffer.flip();
    if (m_buffer.remaining() < 2) {
        m_buffer.unflip();
        return false;
    }
    const uint16_t header = static_cast<uint16_t>(m_buffer.getShort());
    // The low two bits give the number of length bytes and the rest is the id. For example, header
    // 0x0015 gives id 5 and one length byte, and a following byte 0x0A gives a 10-byte body.
    const unsigned lengthBytes = header & 3;
    if (m_buffer.remaining() < lengthBytes) {
        m_buffer.unflip();
        return false;
    }
    size = 0;
    for (unsigned i = 0; i < lengthBytes; ++i)
        size = (size << 8) | static_cast<unsigned char>(m_buffer.get());
    // The length is checked before waiting for the body. Three length bytes could announce up to
    // 16777215 bytes, but anything above 1048576 throws as soon as it is read.
    if (size > MAX_BODY_SIZE)
        throw std::length_error("RemoteControl : frame body of " + std::to_string(size) + " bytes refused");
    if (m_buffer.remaining() < size) {
        m_buffer.unflip();
        return false;
    }
    id = static_cast<uint16_t>(header >> 2);
    // A zero-length frame leaves the body empty.
    body.reset();
    if (size > 0) {
        body.reset(new char[size]);
        m_buffer.get(body.get(), static_cast<uint32_t>(size));
    }
    // Compacting discards the consumed frame and keeps any following bytes for the next call.
    m_buffer.compact();
    return true;
}

boost::shared_ptr<ProtocolMessage> RemoteControlProtocolHandler::findNextMessage()
{
    uint16_t id = 0;
    boost::shared_array<char> body;
    unsigned long size = 0;
    // The loop ends once the handler is closed or no whole frame is buffered. Frames with an
    // unknown id are skipped within the same call.
    while (!m_closed && takeFrame(id, body, size)) {
        const std::map<uint16_t, VarnuRemoteControl::Unserializer>::const_iterator found =
            m_messageUnserializerMap.find(id);
        if (found == m_messageUnserializerMap.end()) {
            // Skipped: what follows it is read in the same pass.
            TV_LOG_REPEATED(m_repeatedLines, LOG_ERROR, L"RemoteControl : Message received with Unknown ID : %i",
                            static_cast<int>(id));
            continue;
        }
        return found->second(id, body, size);
    }
    return boost::shared_ptr<ProtocolMessage>();
}

void RemoteControlProtocolHandler::onMessage(boost::shared_ptr<ProtocolMessage> message)
{
    if (!message) {
        TV_LOG(LOG_ERROR, L"Unable to handle NULL msg");
        return;
    }
    const boost::shared_ptr<InputMessage> input = boost::static_pointer_cast<InputMessage>(message);
    // A handler may close the connection, which empties the list: walk a copy.
    const std::list<boost::shared_ptr<MessageFrame> > frames = m_frames;
    for (const boost::shared_ptr<MessageFrame>& frame : frames) {
        if (frame->onMessage(input))
            return;
    }
    TV_LOG(LOG_WARN, L"Message ID %id not handled : %s", static_cast<int>(input->getMessageId()),
           input->toString().c_str());
}

std::pair<boost::shared_array<char>, unsigned long> RemoteControlProtocolHandler::serialize(
    boost::shared_ptr<ProtocolMessage> message)
{
    std::pair<boost::shared_array<char>, unsigned long> result(boost::shared_array<char>(), 0);
    io::ByteBuffer body(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, 256, true);
    // A message that is not an OutputMessage, or that fails to serialize, yields an empty array
    // with size 0.
    const boost::shared_ptr<OutputMessage> output = boost::dynamic_pointer_cast<OutputMessage>(message);
    if (!output || !output->serialize(body)) {
        TV_LOG(LOG_DEBUG, L"Message of id %i can't be serialized", static_cast<int>(message->getMessageId()));
        return result;
    }
    body.flip();
    const unsigned long size = body.remaining();
    // Three length bytes hold at most 2^24 - 1, so larger bodies cannot be framed.
    if (size >= (1UL << 24)) {
        TV_LOG(LOG_DEBUG, L"Message of id %i can't be serialized", static_cast<int>(message->getMessageId()));
        return result;
    }
    // A body of 300 bytes needs two length bytes, giving a total of 304. With id 5 the header is
    // (5 << 2) | 2 = 0x0016, followed by the bytes 0x01 0x2C.
    const unsigned lengthBytes = size == 0 ? 0 : size <= 0xff ? 1 : size <= 0xffff ? 2 : 3;
    const unsigned long total = 2 + lengthBytes + size;
    boost::shared_array<char> frame(new char[total]);
    io::ByteBuffer out(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, frame.get(), static_cast<uint32_t>(total), true);
    out.putShort(static_cast<int16_t>(static_cast<uint16_t>((message->getMessageId() << 2) | lengthBytes)));
    for (unsigned i = lengthBytes; i > 0; --i)
        out.put(static_cast<char>((size >> (8 * (i - 1))) & 0xff));
    out.put(body);
    result.first = frame;
    result.second = total;
    return result;
}

void RemoteControlProtocolHandler::close()
{
    TV_LOG(LOG_DEBUG, L"Closing RemoteControlProtocolHandler");
    // The flag is set before the frames are closed, so findNextMessage decodes nothing more, even
    // if a frame's close leads back into this handler.
    m_closed = true;
    for (const boost::shared_ptr<MessageFrame>& frame : m_frames)
        frame->close();
    m_frames.clear();
}
