#include <gtest/gtest.h>

#include <sys/stat.h>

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
