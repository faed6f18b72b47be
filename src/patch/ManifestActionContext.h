#pragma once

#include <string>

#include "patch/ManifestActionListener.h"

namespace Tirovander {

// What every action is executed against.
struct ManifestActionContext
{
    std::wstring installDirectory;
    std::wstring patchDirectory;
    ManifestActionListener* listener;
};

} // namespace Tirovander
