#pragma once

#include <boost/shared_ptr.hpp>

namespace Tirovander {

class Component;
class AbstractUpdateError;

// How a component update ended; handed to onComponentUpdateFinished unchanged.
enum ComponentState
{
    COMPONENT_UPDATED = 0,
    COMPONENT_UPDATE_FAILED = 1,
    COMPONENT_RESET_NEEDED = 2
};

// What an update process tells the callback it was started with.
enum ComponentUpdateEvent
{
    COMPONENT_PATCH_APPLIED = 0
};

// Reports of the component update processes and of the launcher download. Called on the
// reporting thread with the reporter's listener lock held: never add or remove listeners of
// the same process from inside a call, and hand longer work to another thread.
class UpdateEventListener
{
public:
    virtual ~UpdateEventListener() {}

    virtual void onComponentUpdateStarted(Component* component) = 0;
    virtual void onComponentUpdateFinished(Component* component, ComponentState state) = 0;
    // Progress changed; read it from component->getUpdateProcess().
    virtual void onComponentUpdateProgression(Component* component) = 0;
    virtual void onComponentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error) = 0;
    // No progress for that many whole seconds.
    virtual void onComponentUpdateFreezed(Component* component, long seconds) = 0;

    virtual void onTirovanderUpdated() = 0;
    virtual void onTirovanderUpdateProgression(float progression) = 0;
    virtual void onTirovanderUpdateError(boost::shared_ptr<AbstractUpdateError> error) = 0;
};

} // namespace Tirovander
