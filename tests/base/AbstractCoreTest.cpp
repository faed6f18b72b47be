/*
 * Checks that unregistering the core with setInstance(nullptr) waits for a postToRegisteredUI
 * already inside the core's postEventToUI, so the core can then be destroyed, and that later posts
 * return false. The test core signals a promise on entry and sleeps 300 ms before it finishes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <boost/make_shared.hpp>

#include "core/AbstractCore.h"

using Tirovander::AbstractCore;

namespace {

// A core whose window takes its time to accept each event.
class SlowWindowCore : public AbstractCore
{
public:
    bool hasUI() const override { return true; }
    bool postEventToUI(boost::shared_ptr<Tirovander::Event>) override
    {
        // Signals the test before the 300 ms sleep, so the test can unregister while a post is
        // under way.
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        posted = true;
        return true;
    }
    void postEvent(boost::shared_ptr<Tirovander::Event>) override {}
    void finishCoreEventLoop() override {}
    Tirovander::AbstractUpdateErrorNotifier* uiErrorNotifier() override { return nullptr; }

    std::promise<void> entered;
    std::atomic<bool> posted{false};
};

} // namespace

TEST(AbstractCore, UnregisteringWaitsForAPostInProgressAndLaterPostsReachNothing)
{
    std::unique_ptr<SlowWindowCore> core(new SlowWindowCore());
    AbstractCore::setInstance(core.get());
    std::future<void> entered = core->entered.get_future();
    std::thread poster([] {
        EXPECT_TRUE(AbstractCore::postToRegisteredUI(
            boost::make_shared<Tirovander::Event>(Tirovander::EVENT_NEWS_RECEIVED)));
    });
    entered.wait();
    // Called during that sleep; posted being true right after it shows that this call waited.
    AbstractCore::setInstance(nullptr);
    // The core may go now: the post that had begun has ended.
    EXPECT_TRUE(core->posted);
    core.reset();
    poster.join();

    EXPECT_EQ(nullptr, AbstractCore::instance());
    EXPECT_FALSE(AbstractCore::postToRegisteredUI(boost::make_shared<Tirovander::Event>(Tirovander::EVENT_NEWS_RECEIVED)));
}
