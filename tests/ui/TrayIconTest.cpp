// The tray icon under a display with a window manager and a tray host (trayer): the window goes
// to the tray and back, and the icon's menu reaches the core.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "UiSession.h"
#include "support/LogCapture.h"
#include "core/Options.h"
#include "core/Singleton.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/SysTrayIcon.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxUICore.h"

using namespace Tirovander;

namespace {

class TrayIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test here runs on the display that has a tray host, and its recorded core events
        // are cleared first.
        session = &UiSession::get(UiSession::DESKTOP_WITH_TRAY);
        session->core().clear();
    }
    // Fails the test if the toolkit raised any assertion while it ran.
    void TearDown() override { EXPECT_EQ(0u, toolkitAssertions()) << "see the log for the toolkit's assertions"; }

    // Chooses that entry of the icon's menu, as the toolkit does (window thread).
    static void choose(SysTrayIcon* icon, int id)
    {
        wxCommandEvent selected(wxEVT_COMMAND_MENU_SELECTED, id);
        // Processes the menu event on the icon at once, so whatever the entry does has run before
        // choose returns.
        icon->ProcessEvent(selected);
    }

    // Set in SetUp; points at the session shared by every test in this fixture.
    UiSession* session = nullptr;
};

} // namespace

TEST_F(TrayIconTest, MinimisingHidesIntoTheTrayOnceNotifiedAndTheMenuReachesTheCore)
{
    session->runOnUi([&] {
        Options* options = Singleton<Options>::getInstance();
        // Options are read from and written to a file in the log directory, where the tray notice
        // flag below is stored.
        options->setFile(session->log().directory() / "options.xml");
        options->load();
    });
    // Hidden at once, while the window manager may still be mapping the window: its late notice
    // must not mark the window shown again (it would then never come back from the tray).
    session->post(EventPtr(new Event(EVENT_ENABLE_LAUNCH)));
    session->post(EventPtr(new Event(EVENT_MINIMIZE_TO_SYSTRAY)));
    bool hasIcon = false, inTray = false, shown = true, installed = false, notified = false, playEnabled = false;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        hasIcon = w->trayIcon() != nullptr;
        // Without a tray icon every other reading is skipped; the flags keep their starting values
        // and the assertion below stops the test.
        if (!hasIcon)
            return;
        inTray = w->isInTray();
        shown = w->IsShown();
        installed = w->trayIcon()->IsIconInstalled();
        notified = Singleton<Options>::getInstance()->get<bool>("Setup.systray_already_notified", false);
        // CreatePopupMenu hands over a new menu; unique_ptr deletes it once its state has been
        // read.
        std::unique_ptr<wxMenu> menu(w->trayIcon()->CreatePopupMenu());
        playEnabled = menu->IsEnabled(SysTrayIcon::MENU_PLAY);
    });
    // Polls every 20 ms, up to two seconds, for the window to be hidden.
    for (int i = 0; i < 100 && hasIcon && shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        session->runOnUi([&] { shown = session->ui().mainWindow()->IsShown(); });
    }
    ASSERT_TRUE(hasIcon) << "the tray host owns the tray selection";
    EXPECT_TRUE(inTray);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(installed);
    EXPECT_TRUE(notified) << "the first visit to the tray gives the notice";
    EXPECT_TRUE(playEnabled);

    session->runOnUi([&] { choose(session->ui().mainWindow()->trayIcon(), SysTrayIcon::MENU_PLAY); });
    EXPECT_TRUE(session->core().waitFor(EVENT_LAUNCH_GAME, 2000)) << "Play";

    // Options opens the modal dialog; its OK reaches the core.
    session->ui().CallAfter([this] { choose(session->ui().mainWindow()->trayIcon(), SysTrayIcon::MENU_OPTIONS); });
    bool closed = false;
    // Up to 100 passes through the window thread look for the modal options dialog and end it with
    // OK.
    for (int i = 0; i < 100 && !closed; ++i) {
        session->runOnUi([&] {
            if (wxGUIOptions* dialog = modalDialog<wxGUIOptions>()) {
                dialog->EndModal(wxID_OK);
                closed = true;
            }
        });
    }
    ASSERT_TRUE(closed) << "the options dialog opened";
    EXPECT_TRUE(session->core().waitFor(EVENT_OPTIONS_CHANGED, 2000)) << "Options";

    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        // Maximize brings the window out of the tray: it must be shown again and the icon removed.
        choose(w->trayIcon(), SysTrayIcon::MENU_MAXIMIZE);
        inTray = w->isInTray();
        shown = w->IsShown();
        installed = w->trayIcon()->IsIconInstalled();
    });
    EXPECT_FALSE(inTray) << "Maximize";
    EXPECT_TRUE(shown);
    EXPECT_FALSE(installed);
    // Drawn again where it was (the window manager maps it a moment later): the screen's black
    // until then, the skin's colours after.
    bool drawn = false;
    for (int attempt = 0; attempt < 100 && !drawn; ++attempt) {
        const wxImage shot = session->screenshot("back-from-tray");
        long lit = 0;
        for (int y = 0; y < shot.GetHeight(); ++y)
            for (int x = 0; x < shot.GetWidth(); ++x)
                lit += shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) > 120 ? 1 : 0;
        // Drawn once more than a quarter of the shot is lit; a 640 by 480 shot needs over 76800
        // lit pixels.
        drawn = lit > static_cast<long>(shot.GetWidth()) * shot.GetHeight() / 4;
    }
    EXPECT_TRUE(drawn) << "the window drawn again once back from the tray";

    // Exit from the icon's menu must reach the core as a quit within two seconds.
    session->runOnUi([&] { choose(session->ui().mainWindow()->trayIcon(), SysTrayIcon::MENU_EXIT); });
    EXPECT_TRUE(session->core().waitFor(EVENT_QUIT_APPLICATION, 2000)) << "Exit";
}

TEST_F(TrayIconTest, BlinkStopsWhenTheMenuOpensAndPlayIsGreyedWhileDisabled)
{
    // Launch is disabled before going to the tray, so the menu's Play entry should be greyed.
    session->post(EventPtr(new Event(EVENT_DISABLE_LAUNCH)));
    session->post(EventPtr(new Event(EVENT_MINIMIZE_TO_SYSTRAY)));
    bool blinking = false, stopped = false, playEnabled = true;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        // Without an icon the flags keep values that fail the expectations below.
        if (w->trayIcon() == nullptr)
            return;
        w->requestUserAttention();
        blinking = w->trayIcon()->isBlinking();
        std::unique_ptr<wxMenu> menu(w->trayIcon()->CreatePopupMenu());
        // Opening the menu must stop the blinking that requestUserAttention started.
        stopped = !w->trayIcon()->isBlinking();
        playEnabled = menu->IsEnabled(SysTrayIcon::MENU_PLAY);
        // Choosing Play while it is disabled must send no launch event, checked with a 200 ms wait
        // below.
        choose(w->trayIcon(), SysTrayIcon::MENU_PLAY);
    });
    EXPECT_TRUE(blinking) << "attention asked while in the tray";
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(playEnabled);
    EXPECT_FALSE(session->core().waitFor(EVENT_LAUNCH_GAME, 200)) << "Play while disabled does nothing";
}

TEST(NoTrayTest, WithoutATrayTheWindowIsIconizedAndStaysShown)
{
    // This display has a window manager but no tray host, so the fixture above is not used.
    UiSession& session = UiSession::get(UiSession::DESKTOP_WITH_WINDOW_MANAGER);
    session.post(EventPtr(new Event(EVENT_MINIMIZE_TO_SYSTRAY)));
    bool hasIcon = true, iconized = false, shown = false;
    // Polls every 20 ms, up to two seconds, for the window to become iconized.
    for (int i = 0; i < 100 && !iconized; ++i) {
        session.runOnUi([&] {
            GenericSkinnedWindow* w = session.ui().mainWindow();
            hasIcon = w->trayIcon() != nullptr;
            iconized = w->IsIconized();
            shown = w->IsShown();
        });
        if (!iconized)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(hasIcon) << "no tray host on this display";
    EXPECT_TRUE(iconized) << "the window goes to the task bar instead";
    EXPECT_TRUE(shown) << "iconized without being hidden, so the task bar can bring it back";
    // Restores the window so later tests on this session find it neither iconized nor hidden.
    session.runOnUi([&] { session.ui().mainWindow()->Iconize(false); });
    // Without the fixture's TearDown, toolkit assertions are checked here.
    EXPECT_EQ(0u, toolkitAssertions());
}
