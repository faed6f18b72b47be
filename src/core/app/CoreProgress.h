#pragma once

#include <cstdint>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "events/DisplayData.h"

namespace Tirovander {

// Progress records go to the window at most every 100 ms, and at least every 500 ms while
// something moves.
extern const boost::posix_time::time_duration MIN_INTERVAL_UI_SEND;
extern const boost::posix_time::time_duration MAX_INTERVAL_UI_SEND;

// The overall ratio over every component to update, given the running component's own ratio;
// never below the previous overall ratio, always within [0, 1].
float meanProgressRatio(uint32_t componentsUpdated, uint32_t componentsToUpdate, float lastRatio,
                        float componentRatio);

// Whether the next record is worth sending, the last one having been sent at lastSent
// (not-a-time: no update started yet; minus infinity: send the next one).
bool progressWorthSending(const DisplayData& last, const DisplayData& next, const boost::posix_time::ptime& lastSent,
                          const boost::posix_time::ptime& now);

} // namespace Tirovander
