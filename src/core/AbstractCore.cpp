/*
 * Keeps the process-wide core pointer: reads are lock-free, while registration takes the shared
 * mutex exclusively, so it waits for any postToRegisteredUI still holding it shared.
 */
#include "core/AbstractCore.h"

#include <atomic>
#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

namespace Tirovander {

namespace {
std::atomic<AbstractCore*> g_core{nullptr};

boost::shared_mutex& registration()
{
    static boost::shared_mutex mutex;
    return mutex;
}
}

AbstractCore* AbstractCore::instance()
{
    return g_core.load(std::memory_order_acquire);
}

void AbstractCore::setInstance(AbstractCore* core)
{
    boost::unique_lock<boost::shared_mutex> lock(registration());
    g_core.store(core, std::memory_order_release);
}

bool AbstractCore::postToRegisteredUI(boost::shared_ptr<Event> e)
{
    // The shared lock keeps the core from being replaced, and so destroyed, in the middle of a
    // post.
    boost::shared_lock<boost::shared_mutex> lock(registration());
    AbstractCore* core = g_core.load(std::memory_order_acquire);
    return core != nullptr && core->hasUI() && core->postEventToUI(e);
}

} // namespace Tirovander
