#pragma once

#include <cstdint>
#include <string>

#include "core/Version.h"

namespace Tirovander {

// Progress of the component being updated, as the window shows it (EVENT_COMPONENT_PROGRESS).
struct DisplayData
{
    // ComponentUpdateProcess::STEP_END
    static const int DEFAULT_STEP = 5;

    DisplayData()
        : installedPatches(0), patches(0), step(DEFAULT_STEP), generalRatio(0.0f), patchRatio(0.0f),
          stepRatio(0.0f), instantBitrate(0.0f), meanBitrate(0.0f), componentsUpdated(0),
          componentsToUpdate(0)
    {
    }

    std::wstring componentName; // in the current language
    Version versionBeforePatch;
    Version versionAfterPatch;
    uint32_t installedPatches;
    uint32_t patches;
    int step; // a ComponentUpdateProcess::Step value
    float generalRatio;
    float patchRatio;
    float stepRatio;
    float instantBitrate; // bytes per second
    float meanBitrate;    // bytes per second
    uint32_t componentsUpdated;
    uint32_t componentsToUpdate;
};

} // namespace Tirovander
