// The game's loader page: a process call naming it opens it in the browser through the window.
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "UiSession.h"
#include "support/FakeBrowser.h"
#include "system/ProcessManager.h"

using namespace Tirovander;

TEST(LoaderPageTest, TheLoaderArgumentOpensTheWorkingFoldersPageInTheBrowser)
{
    FakeBrowser browser;
    UiSession::get();
    ProcessManager manager;
    bool completed = false;
    ProcessCall call;
    call.id = 3;
    call.executable = "/bin/true";
    call.arguments = {"loader.swf"};
    call.completion = [&completed](int, int) { completed = true; };
    manager.createBlockingProcess(call);

    const std::vector<std::string> opened = browser.waitForOpened(1);
    ASSERT_EQ(1u, opened.size());
    // The toolkit hands the desktop's opener a "file://" address as the path it names.
    EXPECT_EQ((boost::filesystem::current_path() / "loader.swf").string(), opened[0]);
    EXPECT_FALSE(completed);
}
