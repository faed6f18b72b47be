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
    bool removeAnswers;
    bool renameAnswers;
    // With "<dest>" and "<src>" standing for the paths.
    std::string line;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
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

    std::vector<std::string> removed;
    std::vector<std::string> renamed;
    Core::ReplacementFiles files;
    files.forcedRemove = [&](const fs::path& path) {
        removed.push_back(path.string());
        return c.removeAnswers;
    };
    files.rename = [&](const fs::path& from, const fs::path& to, bool copyOnFailure) {
        renamed.push_back(from.string() + " -> " + to.string() + (copyOnFailure ? " (copy)" : ""));
        return c.renameAnswers;
    };
    m_core->setReplacementFiles(files);
    ASSERT_TRUE(UniqueInstanceManager::setUnique());
    const fs::path lockFile = fs::current_path() / UniqueInstanceManager::lockFileName();

    EXPECT_EQ(1, m_core->finishSelfReplacement("Varnu"));

    const std::string line = replaced(replaced(c.line, "<dest>", destination.string()), "<src>", source.string());
    EXPECT_EQ(1u, m_log->linesContaining(line).size()) << line;
    EXPECT_EQ(1u, m_log->linesContaining("On a trouvé le bundle : " + destination.string()).size());
    EXPECT_TRUE(m_log->linesContaining("On lance la seconde instance").empty());
    EXPECT_FALSE(UniqueInstanceManager::isHeld());
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(c.destinationPresent ? "the old launcher" : "", readWholeFile(destination));
    EXPECT_EQ(c.destinationPresent ? std::vector<std::string>{destination.string()} : std::vector<std::string>{},
              removed);
    EXPECT_EQ(c.destinationPresent ? std::vector<std::string>{}
                                   : std::vector<std::string>{source.string() + " -> " + destination.string() + " (copy)"},
              renamed);
}

INSTANTIATE_TEST_SUITE_P(
    Branches, SelfReplacementFailure,
    ::testing::Values(FailureCase{"OldLauncherCannotBeRemoved", true, false, true,
                                  "<dest> still exists. Can't rename updater!"},
                      FailureCase{"OldLauncherStaysAfterItsRemoval", true, true, true,
                                  "Unable to suppress <dest>. Can't rename updater!"},
                      FailureCase{"RenameFails", false, true, false, "Rename <src> -> <dest> fail. Updater not renamed!"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
