#pragma once

#include <cstdint>
#include <string>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include "io/ByteBuffer.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/MessageFields.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/ProtocolMessage.h"

// The five requests of the game. Each decodes itself from a frame's body with unserialize();
// its fields, in wire order, are listed once in fields().
namespace VarnuRemoteControl {

const uint16_t GetPartsList_ID = 1501;
const uint16_t DownloadPart_ID = 1503;
const uint16_t GetPartInfo_ID = 1506;
const uint16_t DownloadGetCurrentSpeedRequest_ID = 1510;
const uint16_t DownloadSetSpeedRequest_ID = 1512;

typedef boost::shared_ptr<InputMessage> (*Unserializer)(uint16_t id, boost::shared_array<char> body,
                                                        unsigned long size);

// "InputProtocol::{<name> Message. Id : <id>}".
std::wstring inputDescription(const wchar_t* name, uint16_t id);
// False, with the level-0 line, when a decoder meets another message's id.
bool acceptsId(const wchar_t* name, uint16_t ownId, uint16_t id);
// Logs the bytes of a message that has no fields (they are ignored).
void reportUnexpectedContent(const wchar_t* name, unsigned long size);

// What every request shares: its id, its text and its decoding from the fields it lists.
template <class Derived, uint16_t Id>
class RequestMessage : public InputMessage
{
public:
    static constexpr uint16_t ID = Id;

    RequestMessage() : InputMessage(Id) {}
    std::wstring toString() const override { return inputDescription(Derived::NAME, Id); }

    // Reads the fields from the body in place; bytes behind them are ignored, a body shorter
    // than them throws io::BufferUnderflowException.
    static boost::shared_ptr<InputMessage> unserialize(uint16_t id, boost::shared_array<char> body, unsigned long size)
    {
        if (!acceptsId(Derived::NAME, Id, id))
            return boost::shared_ptr<InputMessage>();
        boost::shared_ptr<Derived> message(new Derived());
        FieldCounter counter;
        Derived::fields(counter, *message);
        if (counter.count == 0) {
            if (size != 0)
                reportUnexpectedContent(Derived::NAME, size);
            return message;
        }
        io::ByteBuffer buffer(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, body.get(), static_cast<uint32_t>(size), true);
        FieldReader reader(buffer);
        Derived::fields(reader, *message);
        return message;
    }

    template <class Visitor, class Self>
    static void fields(Visitor&, Self&)
    {
    }
};

// A request about one part, named by its id.
template <class Derived, uint16_t Id>
class PartRequest : public RequestMessage<Derived, Id>
{
public:
    std::string getId() const { return m_id; }

    template <class Visitor, class Self>
    static void fields(Visitor& visitor, Self& message)
    {
        visitor.string("id", message.m_id);
    }

private:
    std::string m_id;
};

class GetPartsList : public RequestMessage<GetPartsList, GetPartsList_ID>
{
public:
    static constexpr const wchar_t* NAME = L"GetPartsList";
};

class DownloadPart : public PartRequest<DownloadPart, DownloadPart_ID>
{
public:
    static constexpr const wchar_t* NAME = L"DownloadPart";
};

class GetPartInfo : public PartRequest<GetPartInfo, GetPartInfo_ID>
{
public:
    static constexpr const wchar_t* NAME = L"GetPartInfo";
};

class DownloadGetCurrentSpeedRequest
    : public RequestMessage<DownloadGetCurrentSpeedRequest, DownloadGetCurrentSpeedRequest_ID>
{
public:
    static constexpr const wchar_t* NAME = L"DownloadGetCurrentSpeedRequest";
};

class DownloadSetSpeedRequest : public RequestMessage<DownloadSetSpeedRequest, DownloadSetSpeedRequest_ID>
{
public:
    static constexpr const wchar_t* NAME = L"DownloadSetSpeedRequest";

    int8_t getDownloadSpeed() const { return m_downloadSpeed; }

    template <class Visitor, class Self>
    static void fields(Visitor& visitor, Self& message)
    {
        visitor.signedByte("downloadSpeed", message.m_downloadSpeed);
    }

private:
    int8_t m_downloadSpeed = 0;
};

} // namespace VarnuRemoteControl
