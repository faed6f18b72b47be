#include "patch/actions/ManifestRegisterComponentAction.h"

#include <tinyxml.h>

#include "core/Log.h"
#include "patch/ManifestActionSetComponentVersionThenRestartException.h"

namespace Tirovander {

boost::shared_ptr<ManifestAction> ManifestRegisterComponentAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestRegisterComponentAction> action(new ManifestRegisterComponentAction());
    if (!getStringAttribute(element, "name", action->m_name)) {
        TV_LOG(LOG_ERROR, L"No 'name' attribute in ManifestRegisterComponentAction Action");
        return boost::shared_ptr<ManifestAction>();
    }
    std::wstring version;
    if (getStringAttribute(element, "version", version)) {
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
    throw ManifestActionSetComponentVersionThenRestartException(
        L"Exception : restart needed after component version set", m_name, m_version);
}

} // namespace Tirovander
