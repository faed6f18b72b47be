/*
 * Exercises the Singleton template, the generic sleep, the permission check and LaunchParameters
 * with Google Test cases. Service counts its successful constructions in a shared atomic and can
 * be told to throw once, so the tests can see how often getInstance builds an instance and what a
 * failure leaves behind. Each Singleton test calls destroyInstance at its start and end, so
 * neither the instance nor the counter carries over between tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <boost/thread/thread.hpp>

#include "core/LaunchParameters.h"
#include "core/Singleton.h"
#include "core/Sleep.h"

using Tirovander::Singleton;

namespace {

// Counts only constructions that got past the refusal check; each test that reads it first resets
// it to zero.
std::atomic<int> g_constructions{0};
std::atomic<bool> g_failNext{false};

struct Service
{
    Service()
    {
        // exchange reads and clears the flag in one step, so exactly one construction is refused
        // per time the flag is set.
        if (g_failNext.exchange(false))
            throw std::runtime_error("refused");
        // Counted after the throw check, so a refused construction never adds to the count.
        ++g_constructions;
        // Widens the window in which a second creator could slip in.
        boost::this_thread::sleep(boost::posix_time::milliseconds(20));
    }
    int value = 7;
};

double secondsOf(unsigned long milliseconds)
{
    // steady_clock keeps wall-clock adjustments from changing the measured length.
    const auto start = std::chrono::steady_clock::now();
    Tirovander::generic_sleep(milliseconds);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(Singleton, ConcurrentFirstUseCreatesOnce)
{
    Singleton<Service>::destroyInstance();
    g_constructions = 0;
    const int count = 16;
    std::atomic<int> ready{0};
    std::vector<Service*> seen(count, nullptr);
    std::vector<boost::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            // A barrier: each thread checks in and then spins until all 16 have arrived, so the
            // getInstance calls start as close together as possible.
            ++ready;
            while (ready.load() < count)
                boost::this_thread::yield();
            // Each thread writes only its own slot, so seen needs no lock; the joins below make
            // the writes visible before the checks.
            seen[i] = Singleton<Service>::getInstance();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(g_constructions, 1);
    for (Service* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_TRUE(Singleton<Service>::exists());
    Singleton<Service>::destroyInstance();
}

TEST(Singleton, DeletedInstanceIsCreatedAgain)
{
    Singleton<Service>::destroyInstance();
    g_constructions = 0;
    // Writing 99 marks this first instance. The default of 7 afterwards proves the second
    // getInstance built a new object.
    Singleton<Service>::getInstance()->value = 99;
    Singleton<Service>::destroyInstance();
    EXPECT_FALSE(Singleton<Service>::exists());
    EXPECT_EQ(Singleton<Service>::getInstance()->value, 7);
    EXPECT_EQ(g_constructions, 2);
    Singleton<Service>::destroyInstance();
}

TEST(Singleton, FailedConstructionLeavesNoInstance)
{
    Singleton<Service>::destroyInstance();
    g_failNext = true;
    EXPECT_THROW(Singleton<Service>::getInstance(), std::runtime_error);
    EXPECT_FALSE(Singleton<Service>::exists());
    // The failed attempt used up the flag, so this call constructs normally.
    EXPECT_NE(Singleton<Service>::getInstance(), nullptr);
    Singleton<Service>::destroyInstance();
}

TEST(Sleep, WholeSecondsRoundedUp)
{
    // Worked numbers: 1 ms sleeps one whole second and 1001 ms sleeps two, while 0 ms returns at
    // once. The upper bounds leave room for scheduler delay.
    EXPECT_LT(secondsOf(0), 0.5);
    const double one = secondsOf(1);
    EXPECT_GE(one, 0.99);
    EXPECT_LT(one, 1.9);
    const double two = secondsOf(1001);
    EXPECT_GE(two, 1.99);
    EXPECT_LT(two, 4.0);
}

TEST(Sleep, PermissionsAreAlwaysGranted)
{
    EXPECT_TRUE(Tirovander::getPermissions(L"/nonexistent", Tirovander::FILE_PERMISSION_WRITE));
    EXPECT_TRUE(Tirovander::getPermissions(L"", Tirovander::FILE_PERMISSION_EXECUTE));
}

TEST(LaunchParameters, CarriesTheCommandLine)
{
    char program[] = "Tirovander";
    char* argv[] = {program, nullptr};
    // Aggregate order is launch mode, argc, then argv.
    const LaunchParameters parameters = {0, 1, argv};
    EXPECT_EQ(parameters.m_launchMode, 0);
    EXPECT_EQ(parameters.m_argc, 1);
    EXPECT_STREQ(parameters.m_argv[0], "Tirovander");
}
