/*
 * Decides what progress the window sees. meanProgressRatio turns the running component's ratio
 * into an overall ratio that never goes back, and progressWorthSending throttles records by
 * elapsed time, by changes to the record's fields and by movement of whole percentage points.
 */
#include "core/app/CoreProgress.h"

#include <algorithm>

namespace Tirovander {

const boost::posix_time::time_duration MIN_INTERVAL_UI_SEND = boost::posix_time::milliseconds(100);
const boost::posix_time::time_duration MAX_INTERVAL_UI_SEND = boost::posix_time::milliseconds(500);

namespace {

float clampRatio(float ratio)
{
    // The negated test also turns NaN into 0, along with negative values.
    if (!(ratio > 0.0f)) {
        return 0.0f;
    }
    return std::min(ratio, 1.0f);
}

// A change of at least one whole percentage point.
bool movedAPoint(float before, float after)
{
    // The cast truncates toward zero. From 0.40 to 0.409 gives -0.9, so 0 and false; from 0.40 to
    // 0.415 gives -1.5, so -1 and true.
    return static_cast<int>(100.0f * before - 100.0f * after) != 0;
}

} // namespace

float meanProgressRatio(uint32_t componentsUpdated, uint32_t componentsToUpdate, float lastRatio,
                        float componentRatio)
{
    const float floor = clampRatio(lastRatio);
    // With nothing to update, the previous ratio is kept and no division by zero occurs.
    if (componentsToUpdate == 0) {
        return floor;
    }
    // Example: 1 of 4 components done and the running one at 0.5 gives 1.5 / 4 = 0.375; with a
    // previous ratio of 0.5, the result stays 0.5.
    const float ratio = (static_cast<float>(componentsUpdated) + clampRatio(componentRatio)) /
                        static_cast<float>(componentsToUpdate);
    return std::max(floor, clampRatio(ratio));
}

bool progressWorthSending(const DisplayData& last, const DisplayData& next, const boost::posix_time::ptime& lastSent,
                          const boost::posix_time::ptime& now)
{
    if (lastSent.is_not_a_date_time()) {
        return false;
    }
    const bool forced = lastSent.is_neg_infinity();
    // Within 100 ms of the last send nothing goes out, not even a change of component or step.
    if (!forced && now - lastSent <= MIN_INTERVAL_UI_SEND) {
        return false;
    }
    // Past 100 ms, a change in any of these fields is enough on its own, whatever the ratios did.
    if (last.componentName != next.componentName || last.versionBeforePatch != next.versionBeforePatch ||
        last.versionAfterPatch != next.versionAfterPatch || last.installedPatches != next.installedPatches ||
        last.patches != next.patches || last.step != next.step) {
        return true;
    }
    if (forced || now - lastSent > MAX_INTERVAL_UI_SEND) {
        return true;
    }
    return movedAPoint(last.generalRatio, next.generalRatio) || movedAPoint(last.patchRatio, next.patchRatio) ||
           movedAPoint(last.stepRatio, next.stepRatio);
}

} // namespace Tirovander
