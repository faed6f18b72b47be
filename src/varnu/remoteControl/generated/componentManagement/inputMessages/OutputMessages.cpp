/*
 * Builds the toString() text of the launcher's messages, for example "OutputProtocol::{PartsList
 * Message. Id : 1502}".
 */
#include "varnu/remoteControl/generated/componentManagement/inputMessages/OutputMessages.h"

#include <sstream>

namespace VarnuRemoteControl {

std::wstring outputDescription(const wchar_t* name, uint16_t id)
{
    std::wostringstream text;
    text << L"OutputProtocol::{" << name << L" Message. Id : " << id << L"}";
    return text.str();
}

} // namespace VarnuRemoteControl
