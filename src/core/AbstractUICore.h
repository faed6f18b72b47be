#pragma once

#include <boost/shared_ptr.hpp>

#include "events/Event.h"

namespace Tirovander {

class AbstractUpdateErrorNotifier;

// What the core and the lower layers see of the window: its own event queue. The window
// class (src/ui) implements it; the core keeps the registered one from EVENT_UI_STARTED on.
class AbstractUICore
{
public:
    virtual ~AbstractUICore() {}

    // Thread-safe; the window handles its events in posting order on its own thread.
    virtual void postEvent(boost::shared_ptr<Event> e) = 0;

    // Shows the core's update errors to the player; valid as long as the window is registered.
    virtual AbstractUpdateErrorNotifier* errorNotifier() = 0;
};

} // namespace Tirovander
