#include "core/AbstractCore.h"

#include <atomic>

namespace Tirovander {

namespace {
std::atomic<AbstractCore*> g_core{nullptr};
}

AbstractCore* AbstractCore::instance()
{
    return g_core.load(std::memory_order_acquire);
}

void AbstractCore::setInstance(AbstractCore* core)
{
    g_core.store(core, std::memory_order_release);
}

} // namespace Tirovander
