#pragma once

#include <boost/shared_ptr.hpp>

#include "events/RemoteUpdateStep.h"

namespace Tirovander {

class AbstractUpdateError;
class Component;

// Mirrors a game-requested update in the launcher window, when there is one. Any thread.
class RemoteUpdateLocalUiNotifier
{
public:
    static void notifyUiAboutStep(RemoteUpdateStep::e step);
    static void notifyUiAboutUpdateStarded();
    static void notifyUiAboutUpdateError();
    static void notifyUiAboutUpdateFinished();
    // The error box (Cancel and help link), then the window raised.
    static void notifyUiAboutUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error);
};

} // namespace Tirovander
