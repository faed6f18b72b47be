#pragma once

namespace Tirovander {

// The progress figures the stall watchdog compares between notifications.
class WatchDogProgression
{
public:
    WatchDogProgression(float patch = 0.0f, float step = 0.0f) : m_patch(patch), m_step(step) {}

    // Plain float comparison: a NaN never equals anything.
    bool operator==(const WatchDogProgression& other) const { return m_patch == other.m_patch && m_step == other.m_step; }
    bool operator!=(const WatchDogProgression& other) const { return !(*this == other); }

    float patch() const { return m_patch; }
    float step() const { return m_step; }

private:
    float m_patch;
    float m_step;
};

} // namespace Tirovander
