/*
 * Builds and runs the manifest step that asks for a computer restart. create() gives every such
 * action a complexity of 1, and execute() passes the request to the running core. If the core has
 * a window that accepts the reboot event, the window handles it; otherwise the core's event loop
 * is told to finish. execute() returns 0 on every path, including when no core runs.
 */
#include "patch/actions/ManifestRestartSystemAction.h"

#include "core/AbstractCore.h"
#include "core/Log.h"
#include "events/Event.h"

namespace Tirovander {

boost::shared_ptr<ManifestAction> ManifestRestartSystemAction::create(const TiXmlElement* /*element*/)
{
    boost::shared_ptr<ManifestAction> action(new ManifestRestartSystemAction());
    action->setComplexity(1.0f);
    return action;
}

ManifestRestartSystemAction::ManifestRestartSystemAction() : ManifestAction(KIND) {}

ManifestRestartSystemAction::~ManifestRestartSystemAction() {}

std::wstring ManifestRestartSystemAction::toString() const
{
    return L"Restart System";
}

int ManifestRestartSystemAction::execute(const ManifestActionContext& /*context*/)
{
    AbstractCore* core = AbstractCore::instance();
    if (core == nullptr) {
        TV_LOG(LOG_WARN, L"System restart requested, but no core runs");
        return 0;
    }
    // A window that went away meanwhile refuses the event: the launcher then ends as without one.
    if (!core->hasUI() || !core->postEventToUI(boost::shared_ptr<Event>(new Event(EVENT_SYSTEM_REBOOT_NEEDED)))) {
        core->finishCoreEventLoop();
    }
    return 0;
}

} // namespace Tirovander
