/*
 * Appends each received chunk to the byte buffer, then calls the derived class's findNextMessage
 * until it returns none, passing each message found to onMessage in arrival order.
 */
#include "io/ProtocolHandler.h"

ProtocolHandler::ProtocolHandler(int initialCapacity, bool growing, io::ByteBuffer::ByteOrder order)
    : m_buffer(order, static_cast<uint32_t>(initialCapacity), growing)
{
}

ProtocolHandler::~ProtocolHandler()
{
    m_buffer.clear();
}

void ProtocolHandler::onDataAvailable(boost::shared_array<char> bytes, unsigned long count)
{
    if (count == 0)
        return;
    m_buffer.put(bytes.get(), 0, static_cast<uint32_t>(count));
    for (boost::shared_ptr<ProtocolMessage> message = findNextMessage(); message; message = findNextMessage())
        onMessage(message);
}
