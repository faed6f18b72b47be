#pragma once

#include <utility>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include "io/ByteBuffer.h"

class ProtocolMessage;

// Cuts the messages of one connection out of its raw bytes and turns outgoing messages into
// bytes. Runs on the connection's I/O thread. The derived class owns the receive buffer's
// read cycle: findNextMessage() leaves the unconsumed bytes at the buffer's front, ready for
// the next append.
class ProtocolHandler
{
public:
    ProtocolHandler(int initialCapacity, bool growing, io::ByteBuffer::ByteOrder order);
    virtual ~ProtocolHandler();

    // The bytes that carry the message; an empty array when it cannot be sent.
    virtual std::pair<boost::shared_array<char>, unsigned long> serialize(boost::shared_ptr<ProtocolMessage> message) = 0;
    virtual void close() = 0;
    // The next complete message, or none while none is buffered whole.
    virtual boost::shared_ptr<ProtocolMessage> findNextMessage() = 0;
    virtual void onMessage(boost::shared_ptr<ProtocolMessage> message) = 0;

    // Appends a received chunk and hands on every complete message. Exceptions (buffer
    // overflow, a malformed message) reach the connection, which closes.
    void onDataAvailable(boost::shared_array<char> bytes, unsigned long count);

protected:
    io::ByteBuffer m_buffer;
};
