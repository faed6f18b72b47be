#pragma once

#include <list>

#include "core/Version.h"
#include "events/ComponentDesc.h"

namespace Tirovander {

// End-of-update summary sent to the window (EVENT_DISPLAY_SUMMARY).
struct DisplaySummary
{
    std::list<ComponentDesc> components; // in the update engine's component order
    Version expectedGameVersion;
    Version launcherVersion;
};

} // namespace Tirovander
