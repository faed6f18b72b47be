#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/window.h>

#include "core/AbstractCore.h"
#include "events/Event.h"

class GenericSkinnedWindow;
class wxButton;
class wxStaticText;
class wxWindow;
class LogCapture;
class PeerProcess;
class XvfbDisplay;

namespace Tirovander {
class wxUICore;
}

// Plays the core's part for the window: records what the window posts to the core's queue
// (in queue order: a high-priority event goes to the front) and registers the window on
// EVENT_UI_STARTED.
class RecordingCore : public Tirovander::AbstractCore
{
public:
    bool hasUI() const override;
    bool postEventToUI(boost::shared_ptr<Tirovander::Event> e) override;
    void postEvent(boost::shared_ptr<Tirovander::Event> e) override;
    void postHighPriorityEvent(boost::shared_ptr<Tirovander::Event> e) override;
    void finishCoreEventLoop() override {}
    Tirovander::AbstractUpdateErrorNotifier* uiErrorNotifier() override;
    void unsetUI() override;

    // The queue as the core would handle it, front first.
    std::vector<Tirovander::EventType> queuedTypes() const;
    // Waits (at most timeoutMs) for an event of that type; null when none came.
    boost::shared_ptr<Tirovander::Event> waitFor(Tirovander::EventType type, int timeoutMs);
    void clear();
    Tirovander::AbstractUICore* ui() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<boost::shared_ptr<Tirovander::Event> > m_queue;
    Tirovander::AbstractUICore* m_ui = nullptr;
    bool m_unset = false;
};

// One window thread per test process (the toolkit starts once per process): an Xvfb display,
// a log in a scratch folder, the recording core and the launcher window, started on first use.
class UiSession
{
public:
    // The desktop around the window; the first use in a process decides.
    enum Desktop
    {
        DESKTOP_BARE,
        DESKTOP_WITH_WINDOW_MANAGER,
        // A window manager and a tray host (trayer) owning the tray before the window starts.
        DESKTOP_WITH_TRAY,
        // A window manager that puts the main window on its second desktop, which is not shown:
        // the window is drawn once that desktop is (showSecondDesktop).
        DESKTOP_WINDOW_ELSEWHERE
    };

    // The screen's size as Xvfb takes it ("1366x768"); the first use decides, as for the desktop.
    static UiSession& get(Desktop desktop = DESKTOP_BARE, const std::string& screenSize = "1280x1024");
    // Closes the window the way the core does and joins its thread, then removes the display
    // and the log folder; nothing when no session was started. Run once all tests are done.
    static void shutDown();

    RecordingCore& core() { return *m_core; }
    Tirovander::wxUICore& ui();
    // Runs the function on the window thread and waits for it (at most 10 s). Everything the
    // window posted before the call has been handled when it runs.
    void runOnUi(const std::function<void()>& function);
    // Posts like the core does, then waits until the window has handled it.
    void post(boost::shared_ptr<Tirovander::Event> e);
    // The main window, read on the window thread.
    GenericSkinnedWindow* mainWindow();
    // Repaints the main window and grabs its rectangle from the screen.
    wxImage screenshot(const std::string& name);
    // The same for the window the function returns (called on the window thread).
    wxImage screenshot(const std::string& name, const std::function<wxWindow*()>& target);
    // The whole screen, as the player sees it.
    wxImage screenshotOfScreen(const std::string& name);
    // Where the display shows the window, its frame included (window thread). The toolkit's
    // record of a top-level window's place can keep where the window manager first put it, the
    // screen's corner, while the window is elsewhere: only the client area's place is asked of
    // the display server, the frame's borders taken as alike left, right and below.
    static wxRect shownRect(wxWindow* window);
    // Shows the window manager's second desktop.
    void showSecondDesktop();
    LogCapture& log() { return *m_log; }

private:
    UiSession(Desktop desktop, const std::string& screenSize);
    void startTrayHost();
    // Grabs that rectangle of the screen once the window thread has flushed its drawing, saved
    // as <name>.png among the window tests' screenshots.
    wxImage grab(const wxRect& rect, const std::string& name);

    std::unique_ptr<XvfbDisplay> m_display;
    std::unique_ptr<PeerProcess> m_trayHost;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<RecordingCore> m_core;
};

// The top-level windows of that class, in the toolkit's order (window thread).
template <class Window>
std::vector<Window*> topLevelWindows()
{
    std::vector<Window*> found;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        if (Window* window = dynamic_cast<Window*>(node->GetData()))
            found.push_back(window);
    }
    return found;
}

// The modal dialog of that class now on screen, or null (window thread).
template <class Dialog>
Dialog* modalDialog()
{
    for (Dialog* dialog : topLevelWindows<Dialog>())
        if (dialog->IsModal())
            return dialog;
    return nullptr;
}

// Waits (at most 10 s) until a dialog of that class is modal on screen.
template <class Dialog>
bool waitForModal(UiSession& session)
{
    for (int i = 0; i < 500; ++i) {
        bool found = false;
        session.runOnUi([&] { found = modalDialog<Dialog>() != nullptr; });
        if (found)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every descendant of that class, in creation order.
template <class Control>
std::vector<Control*> controls(wxWindow* parent)
{
    std::vector<Control*> found;
    for (wxWindow* child : parent->GetChildren()) {
        if (Control* control = dynamic_cast<Control*>(child))
            found.push_back(control);
        for (Control* inner : controls<Control>(child))
            found.push_back(inner);
    }
    return found;
}

// Lines of faults as one text, each line ended.
inline std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A click as the button's own handlers receive it (window thread).
void click(wxWindow* button);
// The lines the toolkit lays the label out in, as it draws them: every separator it breaks at and
// its own wrapping counted (window thread).
int drawnLines(wxStaticText* label);
// The longest text, in bytes, that any label of the toolkit was given since forgetLabelTexts, as
// the toolkit has it (underscores doubled).
size_t longestLabelText();
void forgetLabelTexts();
// The button of that label among the window's descendants, or null (window thread).
wxButton* buttonLabelled(wxWindow* dialog, const wxString& label);

// Toolkit assertion failures since the window started; every test checks it stays 0.
unsigned toolkitAssertions();
// The window suites' fixture: the one session, its recording core cleared, and no toolkit
// assertion left behind.
class UiSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = &UiSession::get();
        session->core().clear();
    }
    void TearDown() override { EXPECT_EQ(0u, toolkitAssertions()) << "see the log for the toolkit's assertions"; }

    UiSession* session = nullptr;
};
