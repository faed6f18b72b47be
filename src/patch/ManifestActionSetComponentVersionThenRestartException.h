#pragma once

#include "core/Version.h"
#include "patch/ManifestActionException.h"

namespace Tirovander {

// Not a failure: asks the manifest to register a component at a version.
class ManifestActionSetComponentVersionThenRestartException : public ManifestActionException
{
public:
    ManifestActionSetComponentVersionThenRestartException(const std::wstring& message, const std::wstring& componentName,
                                                          const Version& version)
        : ManifestActionException(message), m_componentName(componentName), m_version(version)
    {
    }

    const std::wstring& getComponentName() const { return m_componentName; }
    const Version& getVersion() const { return m_version; }

private:
    std::wstring m_componentName;
    Version m_version;
};

} // namespace Tirovander
