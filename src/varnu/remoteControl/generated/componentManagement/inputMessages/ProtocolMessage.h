#pragma once

#include <cstdint>
#include <string>

namespace io {
class ByteBuffer;
}

// The messages of the remote-control link. Created with new and always held by shared
// pointer; used on the remote-control network thread only.
class ProtocolMessage
{
public:
    explicit ProtocolMessage(uint16_t messageId) : m_messageId(messageId) {}
    virtual ~ProtocolMessage() {}

    uint16_t getMessageId() const { return m_messageId; }

private:
    uint16_t m_messageId;
};

// Sent by the game; each class decodes itself with a static unserialize().
class InputMessage : public ProtocolMessage
{
public:
    explicit InputMessage(uint16_t messageId) : ProtocolMessage(messageId) {}
    virtual ~InputMessage() {}

    virtual std::wstring toString() const = 0;
};

// Sent by the launcher: the message's body in a big-endian buffer.
class OutputMessage : public ProtocolMessage
{
public:
    explicit OutputMessage(uint16_t messageId) : ProtocolMessage(messageId) {}
    virtual ~OutputMessage() {}

    virtual bool serialize(io::ByteBuffer& buffer) = 0;
    virtual std::wstring toString() const = 0;
};
