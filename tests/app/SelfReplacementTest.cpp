// The second half of the launcher's self-replacement when the file operations fail: the line
// that says why, exit code 1, the lock released, the old launcher left in place, nothing started.

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "core/LaunchParameters.h"
#include "support/PeerProcess.h"
#include "support/ScratchDir.h"
#include "system/FilesystemUtility.h"
#include "system/UniqueInstanceManager.h"

namespace fs = boost::filesystem;
using namespace core_test;

namespace {

struct FailureCase
{
    const char* name;
    bool destinationPresent;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SelfReplacementFailure : public CoreFixture, public ::testing::WithParamInterface<FailureCase>
{
};

} // namespace

TEST_P(SelfReplacementFailure, LogsWhyAndLeavesTheOldLauncher)
{
    const FailureCase& c = GetParam();
    // The running program is the new launcher; the old one lies in the bundle of the working folder.
    char program[] = "test_app";
    char* argv[] = {program, nullptr};
    LaunchParameters parameters = {0, 1, argv};
    FilesystemUtility::initExeFilePath(parameters);
    const fs::path source = FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryPath());
    const fs::path bundle = fs::current_path() / "Varnu.app/Contents/MacOS";
    fs::create_directories(bundle);
    const fs::path destination = bundle / "Tirovander";
    if (c.destinationPresent)
        ScratchDir::writeFile(destination, "the old launcher");

    std::vector<std::string> renamed;
    Core::ReplacementFiles files;
    files.renameOver = [&](const fs::path& from, const fs::path& to) {
        renamed.push_back(from.string() + " -> " + to.string());
        return false;
    };
    m_core->setReplacementFiles(files);
    ASSERT_TRUE(UniqueInstanceManager::setUnique());
    const fs::path lockFile = fs::current_path() / UniqueInstanceManager::lockFileName();

    EXPECT_EQ(1, m_core->finishSelfReplacement("Varnu"));

    const std::string line = "Rename " + source.string() + " -> " + destination.string() + " fail. Updater not renamed!";
    EXPECT_EQ(1u, m_log->linesContaining(line).size()) << line;
    EXPECT_EQ(1u, m_log->linesContaining("On a trouvé le bundle : " + destination.string()).size());
    EXPECT_TRUE(m_log->linesContaining("On lance la seconde instance").empty());
    EXPECT_FALSE(UniqueInstanceManager::isHeld());
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_TRUE(fs::exists(source));
    // Nothing was removed before the one rename over the old launcher.
    EXPECT_EQ(c.destinationPresent, fs::exists(destination));
    EXPECT_EQ(c.destinationPresent ? "the old launcher" : "", readWholeFile(destination));
    EXPECT_EQ(std::vector<std::string>{source.string() + " -> " + destination.string()}, renamed);
}

INSTANTIATE_TEST_SUITE_P(Branches, SelfReplacementFailure,
                         ::testing::Values(FailureCase{"RenameOverTheOldLauncherFails", true},
                                           FailureCase{"RenameFailsWithoutAnOldLauncher", false}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
