/*
 * Adapts UpdateManager to the ManifestComponentRegistry interface. Each override passes its
 * arguments straight to the manager method of the same name and returns that result, with no
 * checks or state of its own. The pointer is dereferenced on every call, so it must be non-null.
 */
#include "update/UpdateManagerComponentRegistry.h"

#include "update/UpdateManager.h"

namespace Tirovander {

UpdateManagerComponentRegistry::UpdateManagerComponentRegistry(UpdateManager* manager) : m_manager(manager)
{
}

bool UpdateManagerComponentRegistry::componentExists(const std::wstring& name)
{
    return m_manager->componentExists(name);
}

Version UpdateManagerComponentRegistry::getComponentVersion(const std::wstring& name)
{
    return m_manager->getComponentVersion(name);
}

bool UpdateManagerComponentRegistry::setComponentVersion(const std::wstring& name, const Version& version)
{
    return m_manager->setComponentVersion(name, version);
}

bool UpdateManagerComponentRegistry::registerNewComponent(const std::wstring& name, const Version& version)
{
    return m_manager->registerNewComponent(name, version);
}

bool UpdateManagerComponentRegistry::flushFile()
{
    return m_manager->flushFile();
}

} // namespace Tirovander
