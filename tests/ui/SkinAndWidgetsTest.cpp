// Skin resources, fonts and widgets inside the running window (own Xvfb display).
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/xrc/xmlres.h>

#include "UiSession.h"
#include "events/DisplaySummary.h"
#include "i18n/Translator.h"
#include "support/LogCapture.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/GeneratedTestFrame.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/CustomList.h"
#include "ui/wx/ListData.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/component/CustomFlagsBar.h"
#include "ui/wx/component/CustomTabbedPane.h"
#include "ui/wx/wxGUIDialogFree.h"
#include "ui/wx/wxUICore.h"

using namespace Tirovander;

namespace {

// Fixture with no members of its own; each test drives the window through the session that
// UiSessionTest provides.
class SkinAndWidgetsTest : public UiSessionTest
{
};

// Counts only modal prompts, so a prompt that exists but is not in its modal loop does not count
// as one on screen.
int modalPrompts()
{
    const std::vector<wxGUIDialogFreeWithHelp*> prompts = topLevelWindows<wxGUIDialogFreeWithHelp>();
    return static_cast<int>(
        std::count_if(prompts.begin(), prompts.end(), [](wxGUIDialogFreeWithHelp* p) { return p->IsModal(); }));
}

void clickChoice(const wxString& label)
{
    // Walks the global top-level list rather than using topLevelWindows so each window can be cast
    // and checked for modality in the same pass.
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        wxGUIDialogFreeWithHelp* prompt = dynamic_cast<wxGUIDialogFreeWithHelp*>(node->GetData());
        if (prompt == nullptr || !prompt->IsModal())
            continue;
        // Only the prompt's direct children are searched, so a button nested in a sub-panel would
        // not be found.
        for (wxWindow* child : prompt->GetChildren()) {
            if (child->GetLabel() == label) {
                // Builds the click a real button press would send and processes it at once in the
                // child's handler chain, so the prompt's choice runs before this returns.
                wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, child->GetId());
                click.SetEventObject(child);
                child->GetEventHandler()->ProcessEvent(click);
                return;
            }
        }
    }
    // Throwing makes a missing button fail the test at once instead of leaving a modal prompt open
    // for the tests that follow.
    throw std::runtime_error("no such choice on screen");
}

} // namespace

TEST_F(SkinAndWidgetsTest, EveryResourceHasItsSize)
{
    // Expected pixel sizes per resource name, including language-suffixed variants, so a resource
    // that is missing or swapped for another shows up as a size mismatch.
    const std::map<std::string, wxSize> sizes = {
        {"WND_SKIN_BACKGROUND", wxSize(566, 409)}, {"GAME_ICON_128", wxSize(128, 128)},
        {"BTN_CLOSE_OVER", wxSize(20, 19)},        {"BTN_MINIMIZE_PRESSED", wxSize(20, 19)},
        {"BTN_PLAY_DISABLED", wxSize(88, 85)},     {"BTN_PLAY_OVER_DE", wxSize(88, 85)},
        {"BTN_PLAY_PRESSED_JP", wxSize(88, 85)},   {"BTN_OPTIONS_DISABLED", wxSize(36, 36)},
        {"PROGRESSBAR_BACKGROUND", wxSize(532, 17)}, {"PROGRESSBAR_FILLING", wxSize(483, 13)},
        {"BTN_TABBEDPANE_HOVER", wxSize(75, 20)},  {"THUMB_TABBEDPANE", wxSize(10, 21)},
        {"BTN_SCROLLBAR_UP_DEFAULT", wxSize(12, 10)}, {"BTN_BUGREPORT_OVER", wxSize(19, 19)},
        {"FLAG_BR", wxSize(26, 18)},               {"FLAG_NL", wxSize(26, 18)},
        {"NEWS_ZORVAN", wxSize(28, 27)},           {"NEWS_QUESK", wxSize(28, 27)},
    };
    std::map<std::string, wxSize> found;
    wxSize icon, alternate;
    session->runOnUi([&] {
        for (const auto& entry : sizes) {
            const wxBitmap bitmap = skinBitmap(entry.first.c_str());
            // A resource that fails to load is recorded as the default wxSize, which then fails
            // against its expected entry.
            found[entry.first] = bitmap.IsOk() ? bitmap.GetSize() : wxSize();
        }
        // Icons are checked apart from bitmaps: both named icons must come out at 32 by 32.
        icon = skinIcon("GAME_ICON").GetSize();
        alternate = skinIcon("GAME_ICON_ALTERNATE").GetSize();
    });
    for (const auto& entry : sizes)
        EXPECT_EQ(entry.second, found[entry.first]) << entry.first;
    EXPECT_EQ(wxSize(32, 32), icon);
    EXPECT_EQ(wxSize(32, 32), alternate);
}

TEST_F(SkinAndWidgetsTest, SharedAndMissingResources)
{
    bool jpIsEn = false, missingValid = true;
    session->runOnUi([&] {
        const wxImage jp = skinBitmap("BTN_PLAY_DEFAULT_JP").ConvertToImage();
        const wxImage en = skinBitmap("BTN_PLAY_DEFAULT_EN").ConvertToImage();
        // Compares width and the RGB bytes only, three per pixel (an 88 by 85 button gives 22440
        // bytes); alpha is not part of the comparison.
        jpIsEn = jp.GetWidth() == en.GetWidth() &&
                 std::equal(jp.GetData(), jp.GetData() + 3 * jp.GetWidth() * jp.GetHeight(), en.GetData());
        // Asking for an unknown name must give an invalid bitmap, and the toolkit's error about it
        // is expected in the captured log below.
        missingValid = skinBitmap("NO_SUCH_RESOURCE").IsOk();
    });
    EXPECT_TRUE(jpIsEn);
    EXPECT_FALSE(missingValid);
    EXPECT_FALSE(session->log().linesContaining("Toolkit : ").empty()) << "the toolkit's complaint reaches our log";
}

TEST_F(SkinAndWidgetsTest, ShapedArtIsCutByExactBlack)
{
    struct Finding
    {
        bool cornerIsMask = false;
        bool opaqueBlack = false;
        bool playCentreInside = false;
        // Starts true so that a lambda that never runs leaves the corner check failing.
        bool playCornerInside = true;
    } finding;
    session->runOnUi([&] {
        const wxImage skin = skinBitmap("WND_SKIN_BACKGROUND").ConvertToImage();
        // The top-left pixel must be exact black made fully transparent, which shows the black
        // there became the mask.
        finding.cornerIsMask = skin.GetRed(0, 0) == 0 && skin.GetGreen(0, 0) == 0 && skin.GetBlue(0, 0) == 0 &&
                               skin.HasAlpha() && skin.GetAlpha(0, 0) == 0;
        // Scans every pixel: no fully opaque pure black may remain anywhere in the background.
        for (int y = 0; y < skin.GetHeight(); ++y) {
            for (int x = 0; x < skin.GetWidth(); ++x) {
                if (skin.GetAlpha(x, y) == 255 && skin.GetRed(x, y) == 0 && skin.GetGreen(x, y) == 0 &&
                    skin.GetBlue(x, y) == 0)
                    finding.opaqueBlack = true;
            }
        }
        const wxRegion& play = session->ui().mainWindow()->m_btnPlay->region();
        // The play button's hit region must hold its centre point (44, 42) but not the point (1,
        // 1) near its corner.
        finding.playCentreInside = play.Contains(44, 42) == wxInRegion;
        // Counts a partial hit as inside, so only a clean wxOutRegion passes the check.
        finding.playCornerInside = play.Contains(1, 1) != wxOutRegion;
    });
    EXPECT_TRUE(finding.cornerIsMask);
    EXPECT_FALSE(finding.opaqueBlack);
    EXPECT_TRUE(finding.playCentreInside);
    EXPECT_FALSE(finding.playCornerInside) << "hover follows the round button, not its rectangle";
}

TEST_F(SkinAndWidgetsTest, TheAppFontIsSharedAndTabLabelsFitInEveryLanguage)
{
    bool shared = false;
    std::vector<std::string> tooWide;
    session->runOnUi([&] {
        const wxFont first = getAppFont();
        const wxFont second = getAppFont();
        // Equal reference data means both calls hand out the same shared font rather than two
        // separately built ones.
        shared = first.GetRefData() == second.GetRefData();
        // The tab buttons draw their label in the bold 11-point skin font over a 75-pixel tab.
        wxClientDC dc(session->ui().mainWindow());
        dc.SetFont(getAppFont(11, wxFONTWEIGHT_BOLD));
        // Measures both tab labels in every language with the same DC font; any label wider than
        // 69 pixels is recorded with its key.
        for (i18n::Language language : i18n::languages()) {
            for (const char* key : {"I18N_TAB_NEWS_LABEL", "I18N_TAB_LOG_LABEL"}) {
                const wxString label(Translator::translate(language, key));
                if (dc.GetTextExtent(label).GetWidth() > 75 - 6)
                    tooWide.push_back(std::string(key) + " " + label.utf8_string());
            }
        }
    });
    EXPECT_TRUE(shared);
    // The message, and so front(), is only evaluated when the expectation fails, which is when
    // tooWide is non-empty.
    EXPECT_TRUE(tooWide.empty()) << tooWide.front();
}

TEST_F(SkinAndWidgetsTest, TabsSwitchPagesAndTheLogShowsItsLines)
{
    // Three summaries with versions 1.5.0, 1.5.1 and 1.5.2 go through the session before the tabs
    // are touched.
    for (int i = 0; i < 3; ++i) {
        DisplaySummary summary;
        summary.expectedGameVersion = Version(L"1.5." + std::to_wstring(i));
        session->post(EventPtr(new EventTemplate<DisplaySummary>(EVENT_DISPLAY_SUMMARY, summary)));
    }
    TransparentBitmapButton* logTab = nullptr;
    // The button pointer is read in one call and clicked in another, so the click runs as its own
    // step on the window thread.
    session->runOnUi([&] { logTab = session->ui().mainWindow()->m_tabbedPane->tabs()[1].button; });
    session->runOnUi([&] { logTab->generateClickEvent(); });
    // An empty pass through the window thread, so work following the click has run before the
    // state is read.
    session->runOnUi([] {});
    int active = -1;
    bool newsShown = true, logsShown = false, logTabEnabled = true, newsTabEnabled = false;
    session->runOnUi([&] {
        CustomTabbedPane* pane = session->ui().mainWindow()->m_tabbedPane;
        active = pane->activeTab();
        newsShown = pane->tabs()[0].page->IsShown();
        logsShown = pane->tabs()[1].page->IsShown();
        newsTabEnabled = pane->tabs()[0].button->IsEnabled();
        logTabEnabled = pane->tabs()[1].button->IsEnabled();
    });
    EXPECT_EQ(1, active);
    EXPECT_FALSE(newsShown);
    EXPECT_TRUE(logsShown);
    // The tab being shown has its button disabled and the other tab's button enabled.
    EXPECT_TRUE(newsTabEnabled);
    EXPECT_FALSE(logTabEnabled);
    session->screenshot("log-tab");

    // Enough lines to scroll: the bar appears and the view follows the end.
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        // Thirty lines are more than the list shows at once, so it needs its scrollbar and an
        // offset past zero.
        for (int i = 0; i < 30; ++i)
            w->updateUnamedLog(wxString::Format("Ligne %d", i), GenericSkinnedWindow::LOG_STATE_SUCCESS);
    });
    bool scrollbar = false;
    int offset = 0;
    session->runOnUi([&] {
        scrollbar = session->ui().mainWindow()->logsList()->scrollbarVisible();
        offset = session->ui().mainWindow()->logsList()->offset();
    });
    EXPECT_TRUE(scrollbar);
    EXPECT_GT(offset, 0);
    session->screenshot("log-tab-scrolled");
    // Clears the log and returns to the first tab so tests that share this session start from the
    // same state.
    session->runOnUi([&] {
        session->ui().mainWindow()->eraseLog();
        session->ui().mainWindow()->m_tabbedPane->tabs()[0].button->generateClickEvent();
    });
}

TEST_F(SkinAndWidgetsTest, OneDiskPromptAtATime)
{
    // Two low-space warnings and a disk-full for 5 GiB (5 << 30 = 5368709120 bytes) arrive back to
    // back; only one modal prompt may show for all three.
    session->ui().postEvent(EventPtr(new EventTemplate<unsigned long long>(EVENT_LOW_DISK_SPACE, 5ull << 30)));
    session->ui().postEvent(EventPtr(new EventTemplate<unsigned long long>(EVENT_LOW_DISK_SPACE, 5ull << 30)));
    session->ui().postEvent(EventPtr(new EventTemplate<unsigned long long>(EVENT_DISK_FULL, 5ull << 30)));
    int prompts = 0;
    session->runOnUi([&] { prompts = modalPrompts(); });
    ASSERT_EQ(1, prompts);
    // The next warning only once the Continue has returned: its prompt destroyed, the flag that
    // holds back a second prompt cleared before.
    const std::shared_ptr<std::promise<void> > returned(new std::promise<void>);
    std::future<void> continued = returned->get_future();
    session->runOnUi([&] {
        wxGUIDialogFreeWithHelp* prompt = modalDialog<wxGUIDialogFreeWithHelp>();
        prompt->Bind(wxEVT_DESTROY, [returned, prompt](wxWindowDestroyEvent& event) {
            // Only the prompt's own destruction fulfils the promise; calling set_value a second
            // time would throw.
            if (event.GetEventObject() == prompt)
                returned->set_value();
            // Skip lets the toolkit's own destroy processing carry on after this handler.
            event.Skip();
        });
        clickChoice(trans_wx("I18N_CONTINUE"));
    });
    // Waits up to ten seconds on this thread for the prompt's destruction after Continue.
    ASSERT_EQ(std::future_status::ready, continued.wait_for(std::chrono::seconds(10))) << "the Continue returned";
    // A zero timeout checks that no quit event has been recorded, without waiting.
    EXPECT_FALSE(session->core().waitFor(EVENT_QUIT_APPLICATION, 0)) << "Continue keeps the launcher";

    // A 1 MiB warning (1 << 20 bytes) after Continue must open a fresh prompt; choosing Cancel
    // then has to quit the application within two seconds.
    session->ui().postEvent(EventPtr(new EventTemplate<unsigned long long>(EVENT_LOW_DISK_SPACE, 1ull << 20)));
    session->runOnUi([&] { prompts = modalPrompts(); });
    EXPECT_EQ(1, prompts) << "after Continue the next warning prompts again";
    session->runOnUi([&] { clickChoice(trans_wx("I18N_CANCEL")); });
    EXPECT_TRUE(session->core().waitFor(EVENT_QUIT_APPLICATION, 2000));
}

TEST_F(SkinAndWidgetsTest, AnExceptionInAHandlerIsLoggedAndTheWindowGoesOn)
{
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        // The handler is bound to id 4242 only, so just the event queued next reaches it and it
        // throws.
        w->Bind(wxEVT_COMMAND_MENU_SELECTED, [](wxCommandEvent&) { throw std::runtime_error("boom"); }, 4242);
        // QueueEvent defers handling, so the throw happens later in the window's event loop, not
        // inside this call.
        w->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_COMMAND_MENU_SELECTED, 4242));
    });
    // An empty pass so the queued event has been handled before the log is checked.
    session->runOnUi([] {});
    // Exactly one log line with the handler's message: the exception was caught and logged once.
    EXPECT_EQ(1u, session->log().linesContaining("Exception dans un gestionnaire de la fenetre : boom").size());
    session->post(EventPtr(new Event(EVENT_ENABLE_LAUNCH)));
    EXPECT_TRUE(session->ui().gameCanBeLanch()) << "later events are still handled";
    // Disables launch again so later tests start with it off.
    session->post(EventPtr(new Event(EVENT_DISABLE_LAUNCH)));
}

TEST_F(SkinAndWidgetsTest, FlagsPopUpLayoutAndFocusRule)
{
    wxSize size;
    bool keepsForFlag = false, keepsForMain = true, keepsForNone = true;
    session->runOnUi([&] {
        // A fresh bar parented to the main window, then destroyed, so the checks need no open
        // pop-up.
        CustomFlagsBar* bar = new CustomFlagsBar(session->ui().mainWindow(), wxID_ANY, wxDefaultPosition);
        size = bar->GetClientSize();
        // The bar stays open when the new focus is one of its own flag buttons, and closes for the
        // main window or for no window at all.
        keepsForFlag = bar->keepsOpenFor(bar->m_btnFlagJP);
        keepsForMain = bar->keepsOpenFor(session->ui().mainWindow());
        keepsForNone = bar->keepsOpenFor(nullptr);
        bar->Destroy();
    });
    EXPECT_EQ(wxSize(30, 198), size);
    EXPECT_TRUE(keepsForFlag);
    EXPECT_FALSE(keepsForMain);
    EXPECT_FALSE(keepsForNone);
}

TEST_F(SkinAndWidgetsTest, DialogChoicesAndButtonValues)
{
    int first = 0, second = 0, cancelValue = 0, proxyValue = 0, linkValue = 0, unknown = 0;
    int proxyId = 0;
    session->runOnUi([&] {
        // Both dialogs live on the stack and are destroyed when the lambda returns, so none is
        // shown.
        wxGUIDialogFreeWithHelp prompt("Question", "Varnu", nullptr, 0);
        // addChoice returns the value the choice stands for: the first two added are given 4 and
        // 5.
        first = prompt.addChoice("Cancel", false);
        second = prompt.addChoice("Retry", true);

        Tirovander::CustomMessageBox box(nullptr, "Varnu");
        box.setMessage("Message");
        const int link = box.addLink("Help", "https://example.com/");
        box.addButton("Cancel", 1, true, wxID_CANCEL);
        // With wxID_ANY the box allocates an id, which must differ from wxID_CANCEL, and maps it
        // to value 4.
        proxyId = box.addButton("Proxy", 4, true, wxID_ANY);
        cancelValue = box.value(wxID_CANCEL);
        proxyValue = box.value(proxyId);
        // A link's id and an id the box never handed out (16) both map to -1.
        linkValue = box.value(link);
        unknown = box.value(16);
    });
    EXPECT_EQ(4, first);
    EXPECT_EQ(5, second);
    EXPECT_EQ(1, cancelValue);
    EXPECT_EQ(4, proxyValue);
    EXPECT_NE(wxID_CANCEL, proxyId);
    EXPECT_EQ(-1, linkValue) << "a link ends nothing";
    EXPECT_EQ(-1, unknown) << "the forced close's code is no answer";
}

namespace {

// The form alone, with none of its handlers overridden.
class PlainForm : public GeneratedTestFrame
{
public:
    // Built at 566 by 409, the same size as the skin background, with no border.
    PlainForm() : GeneratedTestFrame(NULL, wxID_ANY, "form", wxDefaultPosition, wxSize(566, 409), wxBORDER_NONE) {}
};

} // namespace

TEST_F(SkinAndWidgetsTest, TheBareFormBehavesLikeAFrameAndKeepsThePaneSize)
{
    wxSize paneAfterResize;
    bool closing = false;
    session->runOnUi([&] {
        PlainForm* form = new PlainForm;
        // Enlarging the form must leave the tabbed pane at 421 by 190 after layout.
        form->SetSize(800, 600);
        form->Layout();
        paneAfterResize = form->m_tabbedPane->GetSize();
        // The form's close handler lets the event go on: the default processing destroys it.
        form->Close(false);
        // Being on wxPendingDelete shows that destruction was scheduled rather than vetoed or done
        // at once.
        closing = wxPendingDelete.Member(form);
    });
    EXPECT_EQ(wxSize(421, 190), paneAfterResize);
    EXPECT_TRUE(closing);
}

TEST_F(SkinAndWidgetsTest, HeldScrollArrowRepeatsUntilReleased)
{
    wxPoint downArrow;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        // Shows the Logs tab and adds 25 lines so the list can scroll.
        w->m_tabbedPane->tabs()[1].button->generateClickEvent();
        for (int i = 0; i < 25; ++i)
            w->updateLog(wxString::Format("Ligne %d", i), GenericSkinnedWindow::LOG_STATE_NORMAL, wxString::Format("l%d", i));
    });
    session->runOnUi([&] {
        CustomList<LogsData>* list = session->ui().mainWindow()->logsList();
        // A scroll far larger than the content, after which the offset is checked to be 0.
        list->scrollUp(100000);
        const wxRect panel = list->GetScreenRect();
        // The down arrow is sought 5 pixels in from the right and 7 up from the bottom of the
        // list's screen rectangle.
        downArrow = wxPoint(panel.GetRight() - 5, panel.GetBottom() - 7);
    });
    // Each read of the offset is made on the window thread.
    auto offset = [&] {
        int value = 0;
        session->runOnUi([&] { value = session->ui().mainWindow()->logsList()->offset(); });
        return value;
    };
    ASSERT_EQ(0, offset());
    // The Logs page and its arrows are on screen before the pointer goes there.
    session->screenshot("log-arrows");
    // xdotool moves the real pointer on the test display; a non-zero exit status stops the test
    // before any button is pressed.
    ASSERT_EQ(0, std::system(("xdotool mousemove " + std::to_string(downArrow.x) + " " + std::to_string(downArrow.y))
                                 .c_str()));
    // Lets the window handle the pointer's arrival before the button goes down.
    session->runOnUi([] {});
    ASSERT_EQ(0, std::system("xdotool mousedown 1"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Polls every 20 ms for up to three seconds until the offset reaches 15, at least three steps
    // of 5 pixels.
    while (offset() < 15 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(0, std::system("xdotool mouseup 1"));
    EXPECT_GE(offset(), 15) << "5 pixels every 50 ms while held";
    // Every repeat step is 5 pixels, so the offset stays a multiple of 5.
    EXPECT_EQ(0, offset() % 5);
    // Once the release has been handled the offset settles and stays.
    int released = offset();
    // Reads every 100 ms, up to 20 times, until two reads agree, so the release has been handled.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = offset();
        if (now == released)
            break;
        released = now;
    }
    // After 150 ms more, three 50 ms repeat periods, an unchanged offset shows the repeat ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(released, offset()) << "the repeat ends with the release";
    session->runOnUi([&] {
        session->ui().mainWindow()->eraseLog();
        session->ui().mainWindow()->m_tabbedPane->tabs()[0].button->generateClickEvent();
    });
    // Moves the pointer off to (5, 5) so it rests on no button when later tests run.
    ASSERT_EQ(0, std::system("xdotool mousemove 5 5"));
}
