// The launcher window under its own Xvfb display, fed scripted core events.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "UiSession.h"
#include "core/TirovanderConfiguration.h"
#include "events/DisplaySummary.h"
#include "events/RemoteUpdateStep.h"
#include "i18n/Translator.h"
#include "support/LogCapture.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/CustomList.h"
#include "ui/wx/ListData.h"
#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/component/CustomProgressBar.h"
#include "ui/wx/component/CustomTabbedPane.h"
#include "ui/wx/wxGUIDialogFree.h"
#include "ui/wx/wxUICore.h"

using namespace Tirovander;

namespace {

// Fixture for the launcher window tests; each test reaches the window through the session that the
// UiSessionTest base provides.
class WindowTest : public UiSessionTest
{
};

// A wxImage pixel as three numbers.
struct Rgb
{
    // Channel values as returned by wxImage, from 0 to 255.
    int r, g, b;
};

// Reads one pixel of a screenshot; x and y must lie inside the image.
Rgb pixel(const wxImage& image, int x, int y)
{
    return Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// Accepts the bright, warm colour of a progress bar's filling: red above 200, green above 110 and
// blue below 190.
bool isFilling(const Rgb& c)
{
    return c.r > 200 && c.g > 110 && c.b < 190;
}

// Accepts the dark empty groove of a progress bar, where every channel is below 70.
bool isGroove(const Rgb& c)
{
    return c.r < 70 && c.g < 70 && c.b < 70;
}

// Builds one progress report for component Varnu, going from 1.4.2 to 1.5.3, with 0 of 2 patches
// and 0 of 2 components done; only the step and the two ratios vary between calls.
DisplayData progress(int step, float stepRatio, float generalRatio)
{
    DisplayData data;
    data.componentName = L"Varnu";
    data.versionBeforePatch = Version(L"1.4.2");
    data.versionAfterPatch = Version(L"1.5.3");
    data.installedPatches = 0;
    data.patches = 2;
    data.step = step;
    data.generalRatio = generalRatio;
    data.stepRatio = stepRatio;
    // 1536 × 1024 = 1572864 for the instant rate and 1200 × 1024 = 1228800 for the mean rate.
    data.instantBitrate = 1536.0f * 1024.0f;
    data.meanBitrate = 1200.0f * 1024.0f;
    data.componentsUpdated = 0;
    data.componentsToUpdate = 2;
    return data;
}

// Simulates a click by sending a button-clicked command event to the first direct child whose
// label matches. The event is processed synchronously by that child's handler, so the dialog
// reacts before this returns. Grandchildren are not searched, and a missing label records a test
// failure instead of aborting.
void clickButtonLabelled(wxWindow* dialog, const wxString& label)
{
    for (wxWindow* child : dialog->GetChildren()) {
        if (child->GetLabel() == label) {
            wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, child->GetId());
            click.SetEventObject(child);
            child->GetEventHandler()->ProcessEvent(click);
            return;
        }
    }
    ADD_FAILURE() << "no button " << label;
}

} // namespace

TEST_F(WindowTest, FormControlsSitAtTheirPixelPlaces)
{
    // Pairs each control's expected rectangle, in window coordinates, with the one it actually
    // has.
    struct Place
    {
        const char* name;
        wxRect expected;
        wxRect actual;
    };
    std::vector<Place> places;
    wxSize windowSize;
    // All rectangles are read on the window thread. They are compared afterwards on the test
    // thread, so a mismatch is reported outside the UI callback.
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        windowSize = w->GetSize();
        places = {
            {"bug report", wxRect(430, 8, 19, 19), w->m_btnBugReport->GetRect()},
            {"flags", wxRect(460, 10, 26, 18), w->m_btnFlags->GetRect()},
            {"minimise", wxRect(497, 10, 20, 19), w->m_btnMinimize->GetRect()},
            {"close", wxRect(522, 10, 20, 19), w->m_btnClose->GetRect()},
            {"general bar", wxRect(16, 154, 532, 17), w->m_generalProgressBar->GetRect()},
            {"details bar", wxRect(16, 171, 532, 17), w->m_detailsProgressBar->GetRect()},
            {"tabbed pane", wxRect(26, 195, 421, 190), w->m_tabbedPane->GetRect()},
            {"play", wxRect(462, 207, 88, 85), w->m_btnPlay->GetRect()},
            {"options", wxRect(488, 341, 36, 36), w->m_btnOptions->GetRect()},
        };
    });
    EXPECT_EQ(wxSize(566, 409), windowSize);
    for (const Place& place : places)
        EXPECT_EQ(place.expected, place.actual) << place.name;
    // The screenshot is 566 pixels wide, the same width as the window.
    const wxImage shot = session->screenshot("startup");
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(566, shot.GetWidth());
}

TEST_F(WindowTest, StartsRegisteredWithPlayDisabledAndBarsHidden)
{
    boost::shared_ptr<Event> started = session->core().waitFor(EVENT_UI_STARTED, 0);
    // This empty call gives the window thread a chance to work through what it was sent before the
    // state is read.
    session->runOnUi([] {});
    bool playEnabled = true, generalShown = true, detailsShown = true;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        playEnabled = w->m_btnPlay->IsEnabled();
        generalShown = w->m_generalProgressBar->IsShown();
        detailsShown = w->m_detailsProgressBar->IsShown();
    });
    EXPECT_FALSE(playEnabled);
    EXPECT_FALSE(generalShown);
    EXPECT_FALSE(detailsShown);
    // With no launch enabled yet, the UI side must also report that the game cannot be launched.
    EXPECT_FALSE(session->ui().gameCanBeLanch());
}

TEST_F(WindowTest, HalfProgressFillsHalfTheFillingArea)
{
    session->post(EventPtr(new Event(EVENT_GAME_UPDATE_STARTED)));
    // Starting an update shows the bars; the progress value 0.5 is then half of the general bar.
    session->post(EventPtr(new EventTemplate<float>(EVENT_UPDATER_UPDATE_PROGRESS, 0.5f)));
    int filled = 0;
    unsigned percent = 0;
    bool shown = false;
    session->runOnUi([&] {
        shown = session->ui().mainWindow()->m_generalProgressBar->IsShown();
        filled = session->ui().mainWindow()->m_generalProgressBar->getFilledWidth();
        percent = session->ui().mainWindow()->m_generalProgressBar->getDisplayedPercent();
    });
    // With 483 steps spread over 482 pixels, half progress gives 241 filled pixels.
    EXPECT_EQ(241, filled) << "483 filling steps over 482 pixels";
    EXPECT_EQ(50u, percent);
    EXPECT_TRUE(shown);

    const wxImage shot = session->screenshot("progress-half");
    // The filling starts 4 pixels into the bar at (16, 154); sample its fourth row.
    const int y = 154 + 2 + 3;
    // Filling begins at x 16 + 4 = 20.
    const int left = 16 + 4;
    // The check starts two pixels into the filling and ends before x 20 + 241 = 261. This skips
    // the rounded edge at the start of the filling.
    for (int x = left + 2; x < left + filled; ++x)
        ASSERT_TRUE(isFilling(pixel(shot, x, y))) << "x " << x;
    // From x 261 to 495 the groove must stay dark. The last 6 pixels of the 482-pixel area are
    // left out.
    for (int x = left + filled; x < left + 482 - 6; ++x)
        ASSERT_TRUE(isGroove(pixel(shot, x, y))) << "x " << x;
}

TEST_F(WindowTest, ComponentProgressDrivesBarsLabelsAndKeyedLogLines)
{
    trans("I18N_OK"); // the table is filled by the window's start
    session->post(EventPtr(new Event(EVENT_GAME_UPDATE_STARTED)));
    // Step 1 and then step 2 of the same component. The later report must update the existing log
    // lines rather than append new ones.
    session->post(EventPtr(new EventPatchFullDescription(progress(1, 0.25f, 0.1f))));
    session->post(EventPtr(new EventPatchFullDescription(progress(2, 0.5f, 0.3f))));
    wxString general, details;
    std::vector<wxString> lines;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        general = w->m_generalProgressBar->getLabel();
        details = w->m_detailsProgressBar->getLabel();
        for (int i = 0; i < w->logsList()->dataCount(); ++i)
            lines.push_back(w->logsList()->data(i)->m_text);
    });
    // This pins the translation that the later Contains checks depend on: the format expands to
    // "Updating component 1/2 (Varnu)".
    EXPECT_EQ(wxString::Format("Updating component %i/%i (%s)", 1, 2, "Varnu"),
              wxString(trans_format("I18N_UPDATING_COMPONENT", 1, 2, L"Varnu")));
    EXPECT_TRUE(general.Contains("1/2")) << general;
    EXPECT_TRUE(general.Contains("Varnu")) << general;
    EXPECT_TRUE(details.Contains("Varnu")) << details;
    EXPECT_TRUE(details.Contains("1.5.3")) << details;
    ASSERT_EQ(5u, lines.size()) << "main information, parts and the three step lines, each once";
    EXPECT_TRUE(lines[0].Contains("1.4.2")) << lines[0];
    EXPECT_TRUE(lines[1].Contains("1/2")) << lines[1];
    // At step 2 the download line reads 100.00 even though the report's step ratio is 0.25 for
    // step 1. The third line carries the step-2 ratio of 0.5, shown as 50.00.
    EXPECT_TRUE(lines[2].Contains("100.00")) << "download done once decompressing: " << lines[2];
    EXPECT_TRUE(lines[3].Contains("50.00")) << lines[3];
    session->screenshot("progress-component");
}

TEST_F(WindowTest, UpdateDoneAndPlayEnabled)
{
    DisplaySummary summary;
    summary.expectedGameVersion = Version(L"1.5.3");
    session->post(EventPtr(new Event(EVENT_GAME_UPDATE_STARTED)));
    // Step 5 with both ratios at 1 is the report of a finished component.
    session->post(EventPtr(new EventPatchFullDescription(progress(5, 1.0f, 1.0f))));
    session->post(EventPtr(new Event(EVENT_UPDATE_DONE)));
    // The summary's expected version 1.5.3 is expected to appear as the third log line.
    session->post(EventPtr(new EventTemplate<DisplaySummary>(EVENT_DISPLAY_SUMMARY, summary)));
    session->post(EventPtr(new Event(EVENT_ENABLE_LAUNCH)));
    bool playEnabled = false, detailsShown = true;
    std::vector<wxString> lines;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        playEnabled = w->m_btnPlay->IsEnabled();
        detailsShown = w->m_detailsProgressBar->IsShown();
        for (int i = 0; i < w->logsList()->dataCount(); ++i)
            lines.push_back(w->logsList()->data(i)->m_text);
    });
    EXPECT_TRUE(playEnabled);
    EXPECT_TRUE(session->ui().gameCanBeLanch());
    EXPECT_FALSE(detailsShown);
    // After completion only three lines are expected.
    ASSERT_EQ(3u, lines.size());
    EXPECT_TRUE(lines[2].Contains("1.5.3")) << lines[2];
    session->screenshot("update-done-play-enabled");

    // Disabling is checked right after posting, with no wait for the window thread. gameCanBeLanch
    // must therefore change as soon as the event is posted.
    session->post(EventPtr(new Event(EVENT_DISABLE_LAUNCH)));
    EXPECT_FALSE(session->ui().gameCanBeLanch());
}

TEST_F(WindowTest, EventsFromSeveralThreadsAreHandledInPostingOrder)
{
    // Unknown types are only logged: their log lines show the handling order.
    const int firstType = 35, typeCount = 29, total = 300;
    // The mutex covers both the push into posted and the postEvent call. The recorded order is
    // therefore exactly the order in which the three threads enqueued.
    std::mutex posting;
    int ticket = 0;
    std::vector<int> posted;
    // Keep the window thread busy so that the queue fills up while the threads post.
    session->ui().CallAfter([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                std::lock_guard<std::mutex> lock(posting);
                if (ticket == total)
                    return;
                const int type = firstType + ticket % typeCount;
                ++ticket;
                posted.push_back(type);
                session->ui().postEvent(EventPtr(new Event(static_cast<EventType>(type))));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Waits until the window thread has drained the queue before the log is read.
    session->runOnUi([] {});
    std::vector<int> handled;
    for (const std::string& line : session->log().linesContaining("Event recu inconnu : type "))
        handled.push_back(std::atoi(line.substr(line.rfind(' ') + 1).c_str()));
    ASSERT_GE(handled.size(), posted.size());
    // Earlier unknown-type lines may come from other tests. Only the last posted.size() lines, 300
    // here, belong to this test.
    handled.erase(handled.begin(), handled.end() - static_cast<long>(posted.size()));
    EXPECT_EQ(posted, handled);
}

TEST_F(WindowTest, ExitWithoutBusyBitsIsForcedWithoutAsking)
{
    // A value of 0 means no busy bits, so the window asks the core to quit without a prompt.
    session->post(EventPtr(new EventTemplate<int>(EVENT_ASK_EXIT_CONFIRMATION, 0)));
    boost::shared_ptr<Event> quit = session->core().waitFor(EVENT_QUIT_APPLICATION, 1000);
    ASSERT_TRUE(quit);
    // A value of true in the quit event marks a forced exit. The Play-and-close test expects false
    // when confirmation is wanted.
    EXPECT_TRUE(boost::dynamic_pointer_cast<EventTemplate<bool> >(quit)->getValue());
}

TEST_F(WindowTest, UpdateErrorFromAnotherThreadIsAnsweredOnTheWindowThread)
{
    std::atomic<int> answer{0};
    std::atomic<bool> onWindowThread{false};
    std::thread::id windowThread;
    // The window thread's id is recorded so the callback can check which thread it runs on.
    session->runOnUi([&] { windowThread = std::this_thread::get_id(); });
    AbstractUpdateErrorNotifier::FormattedError error;
    error.message = L"Le t\u00e9l\u00e9chargement a \u00e9chou\u00e9.";
    error.helpUrl = L"https://support.example.com/en/faq/1276";
    // Cancel and reinstall become buttons. The help choice shows as a link, which is why four
    // children are expected.
    error.choices = AbstractUpdateErrorNotifier::CHOICE_CANCEL | AbstractUpdateErrorNotifier::CHOICE_REINSTALL |
                    AbstractUpdateErrorNotifier::CHOICE_HELP;
    std::thread reporter([&] {
        // The error is raised from a plain thread. Its answer callback records whether it runs on
        // the window thread.
        session->ui().notifyErrorImpl(error, [&](int value) {
            onWindowThread = std::this_thread::get_id() == windowThread;
            answer = value;
        });
    });
    reporter.join();

    std::vector<wxString> labels;
    session->runOnUi([&] {
        Tirovander::CustomMessageBox* box = modalDialog<Tirovander::CustomMessageBox>();
        ASSERT_NE(nullptr, box);
        for (wxWindow* child : box->GetChildren())
            labels.push_back(child->GetLabel());
    });
    // Index 0 is the message; the next three labels come from the translated table.
    ASSERT_EQ(4u, labels.size()) << "message, help link, cancel, reinstall";
    EXPECT_EQ(trans_wx("I18N_HELP"), labels[1]);
    EXPECT_EQ(trans_wx("I18N_CANCEL"), labels[2]);
    EXPECT_EQ(trans_wx("I18N_REINSTALL"), labels[3]);
    session->runOnUi([&] { clickButtonLabelled(modalDialog<Tirovander::CustomMessageBox>(), trans_wx("I18N_REINSTALL")); });
    // The answer is polled up to 200 times, 10 ms apart, which is about 2 seconds. Each pass also
    // lets the window thread run.
    for (int i = 0; i < 200 && answer == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        session->runOnUi([] {});
    }
    EXPECT_EQ(AbstractUpdateErrorNotifier::CHOICE_REINSTALL, answer.load());
    EXPECT_TRUE(onWindowThread.load());
}

TEST_F(WindowTest, WaitPromptRetryKeepsRunningAndCancelQuits)
{
    // The frozen-install event opens a modal prompt with Retry and Cancel. Retry is clicked inside
    // the same UI call that finds the dialog.
    session->ui().postEvent(EventPtr(new EventTemplate<long>(EVENT_INSTALL_FROZEN, 90)));
    wxString message;
    session->runOnUi([&] {
        wxGUIDialogFreeWithHelp* prompt = modalDialog<wxGUIDialogFreeWithHelp>();
        ASSERT_NE(nullptr, prompt);
        clickButtonLabelled(prompt, trans_wx("I18N_RETRY"));
    });
    session->runOnUi([] {});
    // Within 100 ms no quit must reach the core after Retry.
    EXPECT_FALSE(session->core().waitFor(EVENT_QUIT_APPLICATION, 100)) << "Retry keeps the launcher";

    session->ui().postEvent(EventPtr(new EventTemplate<long>(EVENT_INSTALL_FROZEN, 90)));
    // A second frozen event opens a fresh prompt. This time Cancel must end in a forced quit.
    session->runOnUi([&] { clickButtonLabelled(modalDialog<wxGUIDialogFreeWithHelp>(), trans_wx("I18N_CANCEL")); });
    boost::shared_ptr<Event> quit = session->core().waitFor(EVENT_QUIT_APPLICATION, 2000);
    ASSERT_TRUE(quit);
    EXPECT_TRUE(boost::dynamic_pointer_cast<EventTemplate<bool> >(quit)->getValue());
}

// The test runs in a death-test child process because closing the UI ends the session. The
// "threadsafe" style re-executes the binary, which is needed while window and core threads are
// running.
TEST(WindowEndTest, CloseEndsPromptsAndPostsTheLastEventAtTheFrontOfTheCoresQueue)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Inside the child, the prompt is opened and a launch event is left queued on the core. The UI
    // is then told to close. Exit code 0 requires five things: the closed event arrived, it sits
    // at the head of the core's queue ahead of the launch, no quit was sent, the core no longer
    // has a UI, and no toolkit assertion fired. std::_Exit skips destructors and atexit handlers.
    EXPECT_EXIT(
        {
            UiSession& session = UiSession::get();
            session.core().clear();
            // A prompt is waiting when the core asks the window to close.
            session.ui().postEvent(EventPtr(new EventTemplate<long>(EVENT_INSTALL_FROZEN, 90)));
            session.runOnUi([] {});
            session.core().postEvent(EventPtr(new Event(EVENT_LAUNCH_GAME))); // still waiting in the queue
            session.ui().postEvent(EventPtr(new Event(EVENT_CLOSE_UI)));
            const bool closed = bool(session.core().waitFor(EVENT_UI_CLOSED, 10000));
            const std::vector<EventType> queue = session.core().queuedTypes();
            const bool first = !queue.empty() && queue.front() == EVENT_UI_CLOSED;
            const bool refused = bool(session.core().waitFor(EVENT_QUIT_APPLICATION, 0));
            const bool unset = !session.core().hasUI();
            std::_Exit(closed && first && refused && unset && toolkitAssertions() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// Moves the real pointer of the test display (xdotool), then lets the window handle it.
void pointer(UiSession& session, const std::string& action)
{
    // xdotool drives the real pointer of the test display. A non-zero status from std::system
    // fails the step.
    ASSERT_EQ(0, std::system(("xdotool " + action).c_str())) << action;
    // Five rounds of 30 ms, about 150 ms, let the X server deliver the pointer events and the
    // window handle them.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        session.runOnUi([] {});
    }
}

} // namespace

TEST_F(WindowTest, PointerHoversAndClicksTheSkinnedButtons)
{
    // Play must be enabled for hover and click to have an effect.
    session->post(EventPtr(new Event(EVENT_ENABLE_LAUNCH)));
    wxPoint play, close;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        // (44, 42) is roughly the centre of the 88 × 85 Play button. (10, 9) is the centre of the
        // 20 × 19 close button.
        play = w->m_btnPlay->GetScreenRect().GetPosition() + wxPoint(44, 42);
        close = w->m_btnClose->GetScreenRect().GetPosition() + wxPoint(10, 9);
    });
    pointer(*session, "mousemove " + std::to_string(play.x) + " " + std::to_string(play.y));
    pointer(*session, "mousemove_relative 1 1"); // a move within the button, as a hand makes
    bool hover = false;
    // Hover is read from the button's own state, not from the pixels.
    session->runOnUi([&] { hover = session->ui().mainWindow()->m_btnPlay->state().hover; });
    EXPECT_TRUE(hover) << "the pointer is over the round Play button";
    session->screenshot("play-hover");

    pointer(*session, "click 1");
    // The click on Play must reach the core as a launch event within 2 seconds.
    EXPECT_TRUE(session->core().waitFor(EVENT_LAUNCH_GAME, 2000)) << "Play reaches the core";

    pointer(*session, "mousemove " + std::to_string(close.x) + " " + std::to_string(close.y));
    session->screenshot("close-hover");
    pointer(*session, "click 1");
    boost::shared_ptr<Event> quit = session->core().waitFor(EVENT_QUIT_APPLICATION, 2000);
    ASSERT_TRUE(quit) << "the close button asks the core";
    // The close button asks for a quit with the value false, meaning confirmation is wanted.
    EXPECT_FALSE(boost::dynamic_pointer_cast<EventTemplate<bool> >(quit)->getValue()) << "with confirmation";
    // Parks the pointer in the display's corner and disables Play again, undoing what this test
    // set up.
    pointer(*session, "mousemove 5 5");
    session->post(EventPtr(new Event(EVENT_DISABLE_LAUNCH)));
}

TEST_F(WindowTest, RemoteUpdateStepsFileErrorsAndUnknownTypes)
{
    // A remote update error step first resets the log to the launcher's version line and then adds
    // the failure line.
    session->post(EventPtr(new EventTemplate<RemoteUpdateStep::e>(EVENT_REMOTE_UPDATE_STEP, RemoteUpdateStep::REMOTE_UPDATE_ERROR)));
    std::vector<wxString> lines;
    session->runOnUi([&] {
        CustomList<LogsData>* list = session->ui().mainWindow()->logsList();
        for (int i = 0; i < list->dataCount(); ++i)
            lines.push_back(list->data(i)->m_text);
    });
    ASSERT_EQ(2u, lines.size()) << "the log is reset to the launcher's version, then the step";
    EXPECT_EQ(trans_wx("I18N_UI_EXTERNAL_UPDATE_FAILED"), lines[1]);

    // The file access error shows a modal prompt. Its static text must name the file, and
    // confirming it leads to a quit.
    session->ui().postEvent(EventPtr(new EventText(EVENT_FILE_ACCESS_ERROR, L"donn\u00e9es.q3v")));
    wxString message;
    session->runOnUi([&] {
        wxGUIDialogFreeWithHelp* prompt = modalDialog<wxGUIDialogFreeWithHelp>();
        ASSERT_NE(nullptr, prompt);
        for (wxWindow* child : prompt->GetChildren()) {
            if (dynamic_cast<wxStaticText*>(child) != nullptr)
                message = child->GetLabel();
        }
        clickButtonLabelled(prompt, trans_wx("I18N_OK"));
    });
    EXPECT_TRUE(message.Contains(L"donn\u00e9es.q3v")) << message;
    EXPECT_TRUE(session->core().waitFor(EVENT_QUIT_APPLICATION, 2000)) << "a fatal message ends the launcher";

    // Type 18 has no handler and is only logged. Posting through the session waits for handling,
    // so the log line is already present.
    session->post(EventPtr(new Event(static_cast<EventType>(18))));
    EXPECT_FALSE(session->log().linesContaining("Event recu inconnu : type 18").empty());
}
