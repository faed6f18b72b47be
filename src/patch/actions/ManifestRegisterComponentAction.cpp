/*
 * Parses and runs the component registration action. create accepts the element only with a
 * non-empty printable name of at most 255 characters. When a version is given, it must also be
 * printable and accepted by Version::parses; without one, m_version stays default-constructed.
 * execute does no work itself: it carries the name and version out in a
 * ManifestActionSetComponentVersionThenRestartException for whoever handles it.
 */
#include "patch/actions/ManifestRegisterComponentAction.h"

#include <tinyxml.h>

#include "core/Log.h"
#include "patch/ManifestActionSetComponentVersionThenRestartException.h"

namespace Tirovander {

namespace {

// The name goes to the installed-components file and to the addresses of definitions.
const std::size_t MAXIMUM_NAME_LENGTH = 255;

// Rejects C0 controls below 0x20, DEL and the C1 range 0x80 to 0x9F. For example, a name holding a
// tab (0x09) is refused, while an empty text passes, which is why create tests emptiness
// separately.
bool printable(const std::wstring& text)
{
    for (wchar_t c : text) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;
    }
    return true;
}

} // namespace

boost::shared_ptr<ManifestAction> ManifestRegisterComponentAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestRegisterComponentAction> action(new ManifestRegisterComponentAction());
    const boost::shared_ptr<ManifestAction> refused;
    if (!getStringAttribute(element, "name", action->m_name)) {
        TV_LOG(LOG_ERROR, L"No 'name' attribute in ManifestRegisterComponentAction Action");
        return refused;
    }
    // Recorded as it is, a bad name or version would make every later start inconsistent.
    if (action->m_name.empty() || action->m_name.size() > MAXIMUM_NAME_LENGTH || !printable(action->m_name)) {
        TV_LOG(LOG_ERROR, L"Invalid 'name' attribute in ManifestRegisterComponentAction Action : '%s'",
               action->m_name.c_str());
        return refused;
    }
    std::wstring version;
    if (getStringAttribute(element, "version", version)) {
        if (!printable(version) || !Version::parses(version)) {
            TV_LOG(LOG_ERROR, L"Invalid 'version' attribute in ManifestRegisterComponentAction Action : '%s'",
                   version.c_str());
            return refused;
        }
        // Only a version that parsed is stored.
        action->m_version = Version(version);
    } else {
        TV_LOG(LOG_INFO, L"No version for tag version in ManifestRegisterComponentAction Action. Assuming EMPTY");
    }
    action->setComplexity(1.0f);
    return action;
}

ManifestRegisterComponentAction::ManifestRegisterComponentAction() : ManifestAction(KIND) {}

ManifestRegisterComponentAction::~ManifestRegisterComponentAction() {}

std::wstring ManifestRegisterComponentAction::toString() const
{
    return L"Register component " + m_name + L" to version " + m_version.normalizedString();
}

int ManifestRegisterComponentAction::execute(const ManifestActionContext& /*context*/)
{
    // Never returns normally: the registration travels in the exception.
    throw ManifestActionSetComponentVersionThenRestartException(
        L"Exception : restart needed after component version set", m_name, m_version);
}

} // namespace Tirovander
