#pragma once

#include <list>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <wx/app.h>
#include <wx/event.h>

#include "core/AbstractUICore.h"
#include "core/LaunchParameters.h"
#include "events/Event.h"
#include "update/AbstractUpdateErrorNotifier.h"

class GenericSkinnedWindow;
class wxDialog;
class wxIconizeEvent;

// The launcher window's application object and its end of the bridge to the core.
//
// Threads: startInstance() (core thread) starts the window thread, which runs the toolkit
// (wxEntry) and is joined by the core's shut-down with a bound; every window object lives and is touched on that thread only.
// postEvent() and notifyErrorImpl() may be called from any thread: they append to the queue
// under m_eventsMutex and wake the window thread with one toolkit event when the queue was
// empty (and for a close request); the window thread drains the queue in posting order and
// dispatches each event, one prompt at a time (see takeNextEvent). When
// the toolkit's loop ends, the window thread posts EVENT_UI_CLOSED at the front of the core's
// queue. Requests to the core are posted to its queue from the window thread.
namespace Tirovander {

wxDECLARE_EVENT(UI_EXTERNAL_TRIGGER, wxNotifyEvent);

// The wake-up of the window thread (and the wrapper of a dispatched event).
class wxUIEvent : public wxNotifyEvent
{
public:
    explicit wxUIEvent(boost::shared_ptr<Event> event);
    wxUIEvent(const wxUIEvent& other);
    virtual ~wxUIEvent();
    virtual wxEvent* Clone() const override;

    boost::shared_ptr<Event> getEvent() const { return m_event; }

private:
    boost::shared_ptr<Event> m_event;
};

class wxUICore : public wxApp, public AbstractUpdateErrorNotifier, public AbstractUICore
{
public:
    wxUICore();
    virtual ~wxUICore();

    // Starts the window thread and returns at once.
    static void startInstance(LaunchParameters parameters);
    // Joins the window thread once the toolkit has ended; false when it is still running after
    // the bound (true when it never started).
    static bool joinInstance(long timeoutMs);
    // Body of the window thread.
    static void launchWxThread(LaunchParameters parameters);

    virtual bool OnInit() override;

    // Any thread. Dropped once the application object is being destroyed.
    virtual void postEvent(boost::shared_ptr<Event> e) override;
    virtual AbstractUpdateErrorNotifier* errorNotifier() override { return this; }
    // Any thread: moves the error onto the window thread as EVENT_UPDATE_ERROR.
    virtual void notifyErrorImpl(const FormattedError& error, AnswerCallback answer) override;

    void onEvent(wxUIEvent& event);
    void handleEvent(wxUIEvent& event);

    void closeUI();
    void onClose();
    void restore();
    void raiseOnTop();
    void minimizeToTaskBar();
    void minimizeToSystray();
    void requestUserAttentionIfMinimized();
    bool gameCanBeLanch() const { return m_gameCanBeLaunched; }
    void onIconizeOrRestore(wxIconizeEvent& event);

    // Requests to the core and prompts (window thread).
    void requestApplicationExit(bool force);
    static void launchGame();
    bool showOptions();
    void resetLog();
    void askExitConfirmation(int busy);
    void quitWithMessageAndHelp(wxString message, unsigned int helpId);
    void askForWaiting(wxString message, unsigned int helpId);
    // A modal box over the main window, titled with the game's name; wxYES, wxNO, wxOK or
    // wxCANCEL (also when a forced close ends it).
    int messageBox(const wxString& message, long style);

    // The main window, null before OnInit and once it is closing.
    GenericSkinnedWindow* mainWindow() const { return m_mainWindow; }
    // The main window has been drawn on screen (its paint handler, each time).
    void onMainWindowDrawn();

    // Exceptions leaving a window handler are logged here and the program goes on.
    virtual void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
    virtual bool OnExceptionInMainLoop() override;

private:
    // Marks a prompt on the window thread's stack for its whole life (declare it before the
    // dialog). The main window is destroyed only once no prompt is left, since the toolkit
    // would otherwise delete the prompts' dialogs, its children, under them. When the last one
    // goes, the events it held back are drained at the outer level.
    class PromptScope
    {
    public:
        explicit PromptScope(wxUICore& core);
        ~PromptScope();

    private:
        wxUICore& m_core;
    };

    void showUpdateError(const Event& event);
    void showComponentProgress(const Event& event);
    void showUpdateDone();
    void askLowDiskSpace(unsigned long long bytes);
    void showDiskFull(unsigned long long bytes);
    // Every prompt is shown here, modal: once the main window is on screen (a prompt asked for
    // while it is shown but not yet drawn waits for its first drawing), sized to its content
    // unless told not to, centred over the main window (on the screen while it is iconised or
    // absent), then raised above it with the keyboard focus. Returns the dialog's code; the
    // forced close's when a close was asked for (or the main window went) before it showed.
    int showPrompt(wxDialog& dialog, bool sizeToContent = true);
    void awaitMainWindowOnScreen();
    // The main window is shown but not yet drawn on screen.
    bool mainWindowComing() const;
    // The next event to handle, taken from the queue, or null. Under a prompt, an event that
    // would open another one keeps its place (and holds back those behind it) until that prompt
    // has returned, except for a close request further on.
    boost::shared_ptr<Event> takeNextEvent();
    bool opensPrompt(const Event& event) const;
    // One wake-up of the window thread's drain.
    void wake();
    void wakeIfQueued();
    // Ends the innermost open prompt, from whose modal loop (the running one) this is called.
    void endInnermostPrompt();
    static void postToCore(boost::shared_ptr<Event> e);

    GenericSkinnedWindow* m_mainWindow;
    bool m_diskPromptShown;
    std::list<boost::shared_ptr<Event> > m_events;
    boost::mutex m_eventsMutex;
    // Written under m_eventsMutex and read there by posters.
    bool m_destroying;
    bool m_gameCanBeLaunched;
    // Prompts on the window thread's stack, shown or waiting to be.
    int m_promptDepth;
    // The prompts' dialogs in their modal loops, innermost last.
    std::vector<wxDialog*> m_openPrompts;
    // A close was asked for: no prompt shows any more, and the main window closes once no
    // prompt is left on the stack.
    bool m_closing;
    bool m_mainWindowDrawn;
};

wxAppConsole* wxCreateApp();
wxUICore& wxGetApp();

// Number of toolkit assertion failures since the window thread started (each is logged).
unsigned toolkitAssertionCount();
// Sends the toolkit's assertion failures and its own log messages to our log instead of
// dialogs.
void routeToolkitDiagnostics();

} // namespace Tirovander
