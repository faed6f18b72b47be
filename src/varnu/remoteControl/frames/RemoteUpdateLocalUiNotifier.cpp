/*
 * Passes the steps of a remote update to the launcher window by posting events to the core's UI
 * queue, and does nothing when there is no core or no UI. Every step call goes through
 * notifyUiAboutStep. The error overload shows the error through the core's UI error notifier, with
 * no answer callback, then posts an event that raises the window.
 */
#include "varnu/remoteControl/frames/RemoteUpdateLocalUiNotifier.h"

#include "core/AbstractCore.h"
#include "events/Event.h"
#include "update/AbstractUpdateErrorNotifier.h"

namespace Tirovander {

void RemoteUpdateLocalUiNotifier::notifyUiAboutStep(RemoteUpdateStep::e step)
{
    AbstractCore* core = AbstractCore::instance();
    if (core && core->hasUI())
        core->postEventToUI(EventPtr(new EventTemplate<RemoteUpdateStep::e>(EVENT_REMOTE_UPDATE_STEP, step)));
}

void RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateStarded()
{
    notifyUiAboutStep(RemoteUpdateStep::REMOTE_UPDATE_STARTED);
}

void RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateError()
{
    notifyUiAboutStep(RemoteUpdateStep::REMOTE_UPDATE_ERROR);
}

void RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateFinished()
{
    notifyUiAboutStep(RemoteUpdateStep::REMOTE_UPDATE_FINISHED);
}

void RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateError(Component* component,
                                                           boost::shared_ptr<AbstractUpdateError> error)
{
    AbstractCore* core = AbstractCore::instance();
    if (!core || !core->hasUI())
        return;
    // The window is raised even when the core has no UI error notifier.
    if (AbstractUpdateErrorNotifier* notifier = core->uiErrorNotifier())
        notifier->notifyError(error, AbstractUpdateErrorNotifier::AnswerCallback(), component,
                              AbstractUpdateErrorNotifier::CHOICE_CANCEL | AbstractUpdateErrorNotifier::CHOICE_HELP);
    core->postEventToUI(EventPtr(new Event(EVENT_RAISE_ON_TOP)));
}

} // namespace Tirovander
