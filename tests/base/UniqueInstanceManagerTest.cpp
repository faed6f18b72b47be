#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <boost/filesystem.hpp>

#include "support/LogCapture.h"
#include "support/LockHolder.h"
#include "support/PeerProcess.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "system/UniqueInstanceManager.h"

namespace fs = boost::filesystem;
using Tirovander::UniqueInstanceManager;

namespace {

const char* const LOCK_FILE = "net.tirovander.varnu2.lock";

} // namespace

TEST(UniqueInstanceManager, LockFollowsItsHolder)
{
    LogCapture capture("tv-lock");
    UniqueInstanceManager::freeInstance();

    LockHolder other(capture.directory() / LOCK_FILE);
    ASSERT_EQ("locked", other.outcome());

    // Held elsewhere: every attempt fails and leaves the other's file and lock in place.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(UniqueInstanceManager::setUnique());
    }
    EXPECT_EQ(LOCK_FILE, UniqueInstanceManager::lockFileName());
    EXPECT_TRUE(fs::exists(capture.directory() / LOCK_FILE));
    // Not the holder: nothing to release, and the other's file stays.
    EXPECT_FALSE(UniqueInstanceManager::freeInstance());
    EXPECT_TRUE(fs::exists(capture.directory() / LOCK_FILE));

    // The holder is killed: the lock is ours at once, although the file is still there.
    kill(other.process().pid(), SIGKILL);
    other.process().stop();
    ASSERT_TRUE(fs::exists(capture.directory() / LOCK_FILE));
    EXPECT_TRUE(UniqueInstanceManager::setUnique());
    EXPECT_TRUE(UniqueInstanceManager::setUnique());

    LockHolder refused(capture.directory() / LOCK_FILE);
    EXPECT_EQ("refused", refused.outcome());
    refused.process().stop();

    // Released: the file is gone and another process takes a fresh lock while we still run.
    EXPECT_TRUE(UniqueInstanceManager::freeInstance());
    EXPECT_FALSE(fs::exists(capture.directory() / LOCK_FILE));
    LockHolder next(capture.directory() / LOCK_FILE);
    EXPECT_EQ("locked", next.outcome());
    EXPECT_FALSE(UniqueInstanceManager::freeInstance());
    EXPECT_TRUE(fs::exists(capture.directory() / LOCK_FILE));
}

TEST(UniqueInstanceManager, NameFollowsTheGameName)
{
    LogCapture capture("tv-lock");
    Tirovander::TirovanderConfiguration* configuration =
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance();
    configuration->setProperty(L"GAME_INTERNAL_NAME", L"jeu");
    const bool locked = UniqueInstanceManager::setUnique();
    configuration->setProperty(L"GAME_INTERNAL_NAME", configuration->defaultProperty(L"GAME_INTERNAL_NAME"));
    ASSERT_TRUE(locked);
    EXPECT_EQ("net.tirovander.jeu.lock", UniqueInstanceManager::lockFileName());
    EXPECT_TRUE(fs::exists(capture.directory() / "net.tirovander.jeu.lock"));
    EXPECT_TRUE(UniqueInstanceManager::freeInstance());
}

TEST(UniqueInstanceManager, UnwritableDirectoryIsLikeAHeldLock)
{
    LogCapture capture("tv-lock");
    // A directory in the lock's place cannot be opened for writing, even by root.
    fs::create_directory(capture.directory() / LOCK_FILE);
    EXPECT_FALSE(UniqueInstanceManager::setUnique());
    EXPECT_FALSE(UniqueInstanceManager::freeInstance());
}

// Two launchers that come and go as fast as they can: whichever holds the lock, the other never
// holds it too, also when it opened the file just before the holder deleted it.
TEST(UniqueInstanceManager, NeverTwoHoldersWhileCopiesComeAndGo)
{
    LogCapture capture("tv-lock");
    UniqueInstanceManager::freeInstance();
    const fs::path holding = capture.directory() / "holding";
    struct Counts
    {
        int taken;
        int together;
    };
    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    std::vector<pid_t> copies;
    std::vector<int> reports;
    for (int copy = 0; copy < 2; ++copy) {
        int report[2];
        ASSERT_EQ(0, ::pipe(report));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            ::close(report[0]);
            char byte;
            // Both start when the test closes its end.
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            Counts counts{0, 0};
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < end; ++i) {
                if (!UniqueInstanceManager::setUnique())
                    continue;
                ++counts.taken;
                // Only one holder at a time can create the marker.
                const int marker = ::open(holding.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (marker < 0) {
                    ++counts.together;
                } else {
                    ::close(marker);
                    ::unlink(holding.c_str());
                }
                UniqueInstanceManager::freeInstance();
            }
            const bool sent = ::write(report[1], &counts, sizeof counts) == sizeof counts;
            ::_exit(sent ? 0 : 1);
        }
        ::close(report[1]);
        copies.push_back(pid);
        reports.push_back(report[0]);
    }
    ::close(go[0]);
    ::close(go[1]);

    int taken = 0;
    for (std::size_t copy = 0; copy < copies.size(); ++copy) {
        Counts counts{0, 0};
        EXPECT_EQ(static_cast<ssize_t>(sizeof counts), ::read(reports[copy], &counts, sizeof counts));
        ::close(reports[copy]);
        int status = 0;
        EXPECT_EQ(copies[copy], ::waitpid(copies[copy], &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(0, counts.together) << "copy " << copy << " held the lock with the other " << counts.together
                                      << " times out of " << counts.taken;
        taken += counts.taken;
    }
    EXPECT_GT(taken, 0);
    // Whatever the last copy left, the lock is free.
    EXPECT_TRUE(UniqueInstanceManager::setUnique());
    EXPECT_TRUE(UniqueInstanceManager::freeInstance());
}
