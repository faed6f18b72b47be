#pragma once

namespace Tirovander {

// Told by the stall watchdog when an update made no progress for a while.
class WatchDogListener
{
public:
    virtual ~WatchDogListener() {}

    // seconds: whole seconds since the last progress was seen.
    virtual void onComponentUpdateFreezed(long seconds) = 0;
};

} // namespace Tirovander
