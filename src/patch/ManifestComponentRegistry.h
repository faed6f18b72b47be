#pragma once

#include <string>

#include "core/Version.h"

namespace Tirovander {

// The component operations a manifest needs when an action registers a component. The update
// manager provides them (Manifest::setComponentRegistry); the patch layer cannot link it.
class ManifestComponentRegistry
{
public:
    virtual ~ManifestComponentRegistry() {}
    virtual bool componentExists(const std::wstring& name) = 0;
    virtual Version getComponentVersion(const std::wstring& name) = 0;
    virtual bool setComponentVersion(const std::wstring& name, const Version& version) = 0;
    virtual bool registerNewComponent(const std::wstring& name, const Version& version) = 0;
    virtual bool flushFile() = 0;
};

} // namespace Tirovander
