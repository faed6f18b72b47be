#pragma once

#include <boost/shared_ptr.hpp>

#include "events/Event.h"

namespace Tirovander {

class AbstractUpdateErrorNotifier;

// What the layers below the core (patch actions, game link, news, child processes) may ask
// of it. The core registers itself when it is created and unregisters when it goes; tests
// register a stand-in. Every call may come from any thread.
class AbstractCore
{
public:
    virtual ~AbstractCore() {}

    // The registered core, or null when none exists (a lower layer then posts nothing).
    static AbstractCore* instance();
    // Waits for the posts of postToRegisteredUI still running on the previous core, so a core
    // may be destroyed once it has unregistered; call it holding no lock that posting takes.
    static void setInstance(AbstractCore* core);

    // For threads that may outlive the core (news, adverts): posts to the registered core's
    // window when it has one, holding the registration for the time of the call. False, and
    // nothing posted, without a core or a window.
    static bool postToRegisteredUI(boost::shared_ptr<Event> e);

    // True from the core's handling of EVENT_UI_STARTED until the window unregisters.
    virtual bool hasUI() const = 0;

    // Posts to the registered window's queue; false, and nothing posted, without one.
    virtual bool postEventToUI(boost::shared_ptr<Event> e) = 0;

    // The core's own queue (dropped once its loop has finished).
    virtual void postEvent(boost::shared_ptr<Event> e) = 0;

    // Before everything already waiting in the core's queue: the window's last event. The core
    // overrides it; a stand-in may keep this default, which queues at the back.
    virtual void postHighPriorityEvent(boost::shared_ptr<Event> e) { postEvent(e); }

    // Called by the window thread when the main window goes: from then on hasUI() is false and
    // nothing is posted to the window. The core overrides it.
    virtual void unsetUI() {}

    // Ends the core's loop after the events already queued.
    virtual void finishCoreEventLoop() = 0;

    // The window's error notifier, or null without a window.
    virtual AbstractUpdateErrorNotifier* uiErrorNotifier() = 0;
};

} // namespace Tirovander
