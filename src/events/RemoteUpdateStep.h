#pragma once

namespace Tirovander {

// A game-requested update as the window shows it: payload of EVENT_REMOTE_UPDATE_STEP.
struct RemoteUpdateStep
{
    enum e
    {
        REMOTE_UPDATE_STARTED = 0,
        REMOTE_UPDATE_ERROR = 1,
        REMOTE_UPDATE_FINISHED = 2
    };
};

} // namespace Tirovander
