/*
 * Declares the launcher's reply messages and the ids they travel under. ReplyMessage gives each
 * one its id, its text and a serialize() that walks the derived class's fields() list with a
 * FieldWriter. Adding a field to fields() therefore changes both the wire body and any layout
 * check that walks the same list. The setters only copy values into the message; nothing is
 * written until serialize() runs.
 */
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "varnu/remoteControl/generated/componentManagement/inputMessages/ContentPart.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/MessageFields.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/ProtocolMessage.h"

// The four messages of the launcher. Each writes its body with serialize(); its fields, in
// wire order, are listed once in fields(). The sender sets every field before sending.
namespace VarnuRemoteControl {

const uint16_t PartsList_ID = 1502;
const uint16_t PartInfoMessage_ID = 1508;
const uint16_t DownloadCurrentSpeed_ID = 1511;
const uint16_t ErrorMessage_ID = 1513;

// "OutputProtocol::{<name> Message. Id : <id>}".
std::wstring outputDescription(const wchar_t* name, uint16_t id);

// Derived supplies NAME and fields(). Id is also passed to OutputMessage, so getMessageId() and
// toString() always agree.
template <class Derived, uint16_t Id>
class ReplyMessage : public OutputMessage
{
public:
    static constexpr uint16_t ID = Id;

    ReplyMessage() : OutputMessage(Id) {}
    std::wstring toString() const override { return outputDescription(Derived::NAME, Id); }

    // Always returns true. A list of more than 65535 entries makes FieldWriter throw
    // std::length_error rather than return false.
    bool serialize(io::ByteBuffer& buffer) override
    {
        FieldWriter writer(buffer);
        Derived::fields(writer, static_cast<const Derived&>(*this));
        return true;
    }
};

class PartsList : public ReplyMessage<PartsList, PartsList_ID>
{
public:
    static constexpr const wchar_t* NAME = L"PartsList";

    // Stored by copy. It is serialized as an unsigned 16-bit count and then each part's id string
    // and state byte, so two parts give the 2-byte count followed by two id/state pairs.
    void setParts(const std::list<ContentPart>& parts) { m_parts = parts; }

    template <class Visitor, class Self>
    static void fields(Visitor& visitor, Self& message)
    {
        visitor.list("parts", message.m_parts);
    }

private:
    std::list<ContentPart> m_parts;
};

class PartInfoMessage : public ReplyMessage<PartInfoMessage, PartInfoMessage_ID>
{
public:
    static constexpr const wchar_t* NAME = L"PartInfoMessage";

    void setPart(const ContentPart& part) { m_part = part; }
    void setInstallationPercent(float percent) { m_installationPercent = percent; }

    template <class Visitor, class Self>
    static void fields(Visitor& visitor, Self& message)
    {
        // The part is written field by field rather than through ContentPart::fields: the id
        // string, the state byte, then the 4-byte float.
        visitor.string("id", message.m_part.id);
        // Only the low byte of state travels, so values above 255 wrap; 256 is sent as 0.
        visitor.byte("state", message.m_part.state);
        visitor.float32("installationPercent", message.m_installationPercent);
    }

private:
    ContentPart m_part;
    float m_installationPercent = 0.0f;
};

class DownloadCurrentSpeed : public ReplyMessage<DownloadCurrentSpeed, DownloadCurrentSpeed_ID>
{
public:
    static constexpr const wchar_t* NAME = L"DownloadCurrentSpeed";

    void setDownloadSpeed(int8_t speed) { m_downloadSpeed = speed; }

    template <class Visitor, class Self>
    static void fields(Visitor& visitor, Self& message)
    {
        visitor.signedByte("downloadSpeed", message.m_downloadSpeed);
    }

private:
    int8_t m_downloadSpeed = 0;
};

class ErrorMessage : public ReplyMessage<ErrorMessage, ErrorMessage_ID>
{
public:
    static constexpr const wchar_t* NAME = L"ErrorMessage";

    void setError(ErrorState error) { m_error = error; }

    template <class Visitor, class Self>
    static void fields(Visitor& visitor, Self& message)
    {
        // The enum goes out as one unsigned byte.
        visitor.byte("error", message.m_error);
    }

private:
    // Without setError() it says the part cannot be obtained.
    ErrorState m_error = ERROR_COMPONENT_UNAVAILABLE;
};

} // namespace VarnuRemoteControl
