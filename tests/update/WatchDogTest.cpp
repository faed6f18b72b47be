#include <chrono>
#include <thread>
#include <boost/thread/thread.hpp>
#include <limits>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "UpdateTestListener.h"
#include "update/Component.h"
#include "update/watchdog/WatchDog.h"

using Tirovander::AbstractUpdateError;
using Tirovander::Component;
using Tirovander::ComponentUpdateProcess;
using Tirovander::Version;
using Tirovander::WatchDogProgression;
typedef std::chrono::steady_clock Clock;

namespace {

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Sends progress notifications through the process, as the update thread would.
void notify(ComponentUpdateProcess& process, float done, int times)
{
    for (int i = 0; i < times; ++i)
        process.onManifestInstallationProgress(done, 100.0f);
}

// Sends the same notifications every 100 ms until the condition holds (a minute at most).
template <typename Condition>
void notifyUntil(ComponentUpdateProcess& process, float done, Condition condition)
{
    const Clock::time_point started = Clock::now();
    while (!condition() && secondsBetween(started, Clock::now()) < 60.0) {
        notify(process, done, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A component whose update process a watchdog and a recorder listen to, with its own log.
class WatchDog : public ::testing::Test
{
protected:
    WatchDog() : log("tv-watchdog"), component(L"comp", Version(L"1.0")), process(component.getUpdateProcess()),
        watchdog(&process)
    {
        process.addListener(&watchdog);
        process.addListener(&recorder);
    }
    ~WatchDog() override
    {
        process.removeListener(&watchdog);
        process.removeListener(&recorder);
    }

    LogCapture log;
    Component component;
    ComponentUpdateProcess& process;
    RecordingListener recorder;
    Tirovander::WatchDog watchdog;
};

} // namespace

TEST_F(WatchDog, WarnsOnceWithoutProgressAndRelaysThroughTheProcess)
{
    EXPECT_EQ(boost::posix_time::seconds(3), Tirovander::WatchDog::MAX_DELTA_BETWEEN_NOTIFICATIONS);
    const auto stillWaiting = [this] {
        return log.linesContaining("Watchdog : still waiting for something to happen").size();
    };
    const Clock::time_point started = Clock::now();
    watchdog.start();
    // Notifications keep coming with the same figures: that is no progress. They go on past the
    // warning until the watchdog has looked once more (it says it still waits) without warning again.
    notifyUntil(process, 10.0f, [&] { return !recorder.freezes().empty(); });
    notifyUntil(process, 10.0f, [&] { return stillWaiting() > 0; });
    std::vector<long> freezes = recorder.freezes();
    ASSERT_EQ(1u, freezes.size());
    EXPECT_GE(freezes[0], 3);
    // Generous upper bounds: the watchdog looks once a second, at a machine's pace.
    EXPECT_LE(freezes[0], 10);
    const double delay = secondsBetween(started, recorder.freezeTimes()[0]);
    EXPECT_GE(delay, 1.9);
    EXPECT_LE(delay, 10.0);
    EXPECT_EQ(1u, log.linesContaining("Un delais trop grand a été atteint depuis la derniere progression").size());
    EXPECT_GE(stillWaiting(), 1u);

    // A change seen on a fourth notification re-arms it: only the step figure moves here.
    notify(process, 20.0f, 4);
    const Clock::time_point rearmed = Clock::now();
    while (recorder.freezes().size() < 2 && secondsBetween(rearmed, Clock::now()) < 60.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(2u, recorder.freezes().size());
    EXPECT_GE(secondsBetween(rearmed, recorder.freezeTimes()[1]), 1.9);

    const Clock::time_point stopping = Clock::now();
    watchdog.stop();
    EXPECT_LE(secondsBetween(stopping, Clock::now()), 1.5);
    EXPECT_EQ(1u, log.linesContaining("Thread du watchdog stoppé").size());
}

TEST_F(WatchDog, OnlyEveryFourthNotificationIsRead)
{
    const Clock::time_point started = Clock::now();
    watchdog.start();
    notify(process, 10.0f, 4); // first figures seen
    // Figures moving on the three notifications in between and back by the fourth: no progress,
    // so the watchdog warns, then looks once more without warning again.
    const auto stillWaiting = [this] {
        return !log.linesContaining("Watchdog : still waiting for something to happen").empty();
    };
    while (!stillWaiting() && secondsBetween(started, Clock::now()) < 60.0) {
        process.onManifestInstallationProgress(30.0f, 100.0f);
        process.onManifestInstallationProgress(40.0f, 100.0f);
        process.onManifestInstallationProgress(50.0f, 100.0f);
        process.onManifestInstallationProgress(10.0f, 100.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(1u, recorder.freezes().size());
    watchdog.stop();
}

TEST_F(WatchDog, RegularProgressNeverWarnsAndStopIsPrompt)
{
    watchdog.start();
    for (int i = 0; i < 50; ++i) {
        notify(process, static_cast<float>(i), 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(recorder.freezes().empty());
    const Clock::time_point stopping = Clock::now();
    watchdog.stop();
    EXPECT_LE(secondsBetween(stopping, Clock::now()), 1.5);
    EXPECT_TRUE(log.linesContaining("Le thread du watchdog ne s'est pas fermé proprement").empty());

    // Errors are only logged.
    watchdog.onComponentUpdateError(&component, boost::shared_ptr<AbstractUpdateError>());
    EXPECT_EQ(1u, log.linesContaining("On detecte une erreur qui doit etre catchée par le processus principal").size());
}

TEST(WatchDogProgression, ComparesBothFiguresAsFloats)
{
    EXPECT_EQ(WatchDogProgression(0.5f, 0.25f), WatchDogProgression(0.5f, 0.25f));
    EXPECT_NE(WatchDogProgression(0.5f, 0.25f), WatchDogProgression(0.5f, 0.5f));
    EXPECT_NE(WatchDogProgression(0.5f, 0.25f), WatchDogProgression(0.75f, 0.25f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(WatchDogProgression(nan, 0.0f), WatchDogProgression(nan, 0.0f));
}
