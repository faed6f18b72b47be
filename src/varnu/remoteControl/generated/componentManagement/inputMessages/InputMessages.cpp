/*
 * Helpers that every request decoder shares: the text each request returns from toString(), the id
 * check that makes a decoder return an empty pointer when it meets another message's id, and the
 * log line for bytes that arrive with a message that has no fields.
 */
#include "varnu/remoteControl/generated/componentManagement/inputMessages/InputMessages.h"

#include <sstream>

#include "core/Log.h"

using namespace Tirovander;

namespace VarnuRemoteControl {

std::wstring inputDescription(const wchar_t* name, uint16_t id)
{
    std::wostringstream text;
    text << L"InputProtocol::{" << name << L" Message. Id : " << id << L"}";
    return text.str();
}

bool acceptsId(const wchar_t* name, uint16_t ownId, uint16_t id)
{
    if (id == ownId)
        return true;
    TV_LOG(LOG_ERROR, L"CONCEPTION ERROR %s !!! ID of received message : %i. ID of unserializing class : %i", name,
           static_cast<int>(id), static_cast<int>(ownId));
    return false;
}

void reportUnexpectedContent(const wchar_t* name, unsigned long size)
{
    TV_LOG(LOG_ERROR, L"CONCEPTION ERROR %s !!! Dta present for a message without content (size=%i)", name,
           static_cast<int>(size));
}

} // namespace VarnuRemoteControl
