#pragma once

#include <string>

#include "core/Version.h"

namespace Tirovander {

// One known component as the end-of-update summary shows it.
struct ComponentDesc
{
    ComponentDesc() : enabled(false) {}
    ComponentDesc(const std::wstring& name_, const Version& currentVersion_, bool enabled_)
        : name(name_), currentVersion(currentVersion_), enabled(enabled_)
    {
    }

    std::wstring name; // in the current language
    Version currentVersion;
    bool enabled;
};

} // namespace Tirovander
