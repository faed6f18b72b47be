/*
 * Declares a ManifestComponentRegistry whose every override forwards to an UpdateManager, holding
 * only a pointer to it.
 */
#pragma once

#include "patch/ManifestComponentRegistry.h"

namespace Tirovander {

class UpdateManager;

// Hands a manifest's component registrations to the update manager.
class UpdateManagerComponentRegistry : public ManifestComponentRegistry
{
public:
    explicit UpdateManagerComponentRegistry(UpdateManager* manager);

    bool componentExists(const std::wstring& name) override;
    Version getComponentVersion(const std::wstring& name) override;
    bool setComponentVersion(const std::wstring& name, const Version& version) override;
    bool registerNewComponent(const std::wstring& name, const Version& version) override;
    bool flushFile() override;

private:
    // Not owned and never deleted here, so the manager must stay valid for as long as the registry
    // is used.
    UpdateManager* m_manager;
};

} // namespace Tirovander
