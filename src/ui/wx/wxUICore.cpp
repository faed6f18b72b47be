/*
 * Runs the launcher's window side on a thread of its own. startInstance spawns that thread, which
 * enters the toolkit's main loop with wxUICore as the application, and joinInstance waits for it
 * to end. Other code hands events in through postEvent, which queues them under m_eventsMutex and
 * wakes the window thread with an empty UI_EXTERNAL_TRIGGER. onEvent then drains the queue through
 * takeNextEvent and handleEvent, which update the main window or open modal prompts. Prompts are
 * counted in m_promptDepth by PromptScope and stacked in m_openPrompts by showPrompt, so a queued
 * prompt waits its turn and a close request ends open prompts from the innermost out before the
 * window closes. Answers and player actions go back to the core through postToCore.
 */
#include "ui/wx/wxUICore.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/generic/msgdlgg.h>
#include <wx/xrc/xmlres.h>

#include "core/AbstractCore.h"
#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "events/DisplaySummary.h"
#include "events/RemoteUpdateStep.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "system/StringHelper.h"
#include "system/ProcessManager.h"
#include "system/SystemManager.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/RidevuSkinnedWindow.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/wxGUIDialogFree.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxTools.h"

namespace Tirovander {

// This single event type carries core events into the window thread's toolkit event queue.
wxDEFINE_EVENT(UI_EXTERNAL_TRIGGER, wxNotifyEvent);

namespace {

typedef GenericSkinnedWindow::LogState_ LogState;
// Short names for the window's log states, used by the status lines below.
const LogState NORMAL = GenericSkinnedWindow::LOG_STATE_NORMAL;
const LogState SUCCESS = GenericSkinnedWindow::LOG_STATE_SUCCESS;
const LogState FAILURE = GenericSkinnedWindow::LOG_STATE_ERROR;

// The code with which the forced close ends the prompts still waiting (the value of wxCANCEL).
const int FORCED_CLOSE_RETURN_CODE = 16;
// The answer of an error box closed without a choice.
const int NO_ANSWER = -1;
// How long the tray balloon shown after a finished update stays up, in milliseconds.
const unsigned int BALLOON_TIMEOUT_MS = 5000;

// The values of DisplayData::step as showComponentProgress reads them; any other value falls to
// its default branches.
enum ComponentStep
{
    STEP_START = 0,
    STEP_DOWNLOAD = 1,
    STEP_UNCOMPRESSION = 2,
    STEP_INSTALLATION = 3,
    STEP_PATCH_INSTALLED = 4,
    STEP_END = 5
};

// Toolkit assertions are counted atomically, since any thread may raise one; toolkitAssertionCount
// reads the count.
std::atomic<unsigned> g_assertionCount{0};

void logToolkitAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                         const wxString& message)
{
    ++g_assertionCount;
    TV_LOG(LOG_ERROR, L"Assertion du toolkit %s:%i (%s) : %s %s", file.wc_str(), line, function.wc_str(),
           condition.wc_str(), message.wc_str());
}

// The toolkit's messages (a missing resource, a failed image load) as lines of our log.
class ToolkitLog : public wxLog
{
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override
    {
        // wxLog levels grow less severe as they rise. Error and anything below it (fatal included)
        // map to errors, Warning maps to warnings, the levels from Message to Info map to info,
        // and everything above maps to debug.
        int ours = LOG_DEBUG;
        if (level <= wxLOG_Error)
            ours = LOG_ERROR;
        else if (level == wxLOG_Warning)
            ours = LOG_WARN;
        else if (level <= wxLOG_Info)
            ours = LOG_INFO;
        TV_LOG(ours, L"Toolkit : %s", message.wc_str());
    }
};

wxString caption()
{
    return str2wx(property(L"GAME_NAME"));
}

template <class Payload>
const Payload* payload(const Event& event)
{
    // A dynamic_cast to the expected event class, which gives null when the event carries another
    // payload; each caller checks for that before use.
    return dynamic_cast<const Payload*>(&event);
}

// printf-style directives of a translated text filled by boost::format, which ignores missing
// or surplus values instead of reading past them.
wxString formatComponentLabel(const std::wstring& text, unsigned int number, unsigned int count,
                              const std::wstring& name)
{
    try {
        boost::wformat format(text);
        // no_error_bits turns off the errors for too few or too many values, and the catch keeps
        // the raw text when the text is not a valid format. For example, "%d of %d: %s" with 2, 5
        // and "maps" gives "2 of 5: maps".
        format.exceptions(boost::io::no_error_bits);
        return str2wx((format % number % count % name).str());
    } catch (const std::exception&) {
        return str2wx(text);
    }
}

// Centres the dialog over the window where the display shows it now, kept on the window's
// display: the toolkit's record of a new window's place may still be where the window manager
// first put it.
void centreOver(wxWindow& dialog, wxWindow& window)
{
    // The client area's position on screen is asked of the display now, rather than taken from the
    // window's stored position.
    const wxRect over(window.ClientToScreen(wxPoint(0, 0)), window.GetClientSize());
    const wxSize size = dialog.GetSize();
    wxPoint place(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
    const int display = wxDisplay::GetFromWindow(&window);
    if (display != wxNOT_FOUND) {
        const wxRect area = wxDisplay(display).GetClientArea();
        // The position is clamped so the whole dialog stays in the display's work area, and a
        // dialog wider than the area goes to its left edge. For example, on an area with x from 0
        // to 1919, a 400-wide dialog whose centred x would be 1700 moves to 1920 − 400 = 1520.
        place.x = std::max(area.x, std::min(place.x, area.GetRight() + 1 - size.x));
        place.y = std::max(area.y, std::min(place.y, area.GetBottom() + 1 - size.y));
    }
    dialog.Move(place);
}

} // namespace

wxUIEvent::wxUIEvent(boost::shared_ptr<Event> event) : wxNotifyEvent(UI_EXTERNAL_TRIGGER, 0), m_event(event)
{
    Allow();
}

wxUIEvent::wxUIEvent(const wxUIEvent& other) : wxNotifyEvent(other), m_event(other.m_event) {}

wxUIEvent::~wxUIEvent() {}

wxEvent* wxUIEvent::Clone() const
{
    // The copy shares the same event pointer, so a queued clone still holds the core event.
    return new wxUIEvent(*this);
}

unsigned toolkitAssertionCount()
{
    return g_assertionCount.load();
}

void routeToolkitDiagnostics()
{
    wxSetAssertHandler(logToolkitAssertion);
    // SetActiveTarget hands back the previous target, which is deleted here.
    delete wxLog::SetActiveTarget(new ToolkitLog);
}

wxAppConsole* wxCreateApp()
{
    // Checks that the program and the toolkit library were built with matching options before the
    // application object is created.
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Tirovander");
    return new wxUICore;
}

wxUICore& wxGetApp()
{
    // Valid only while the object made by wxCreateApp is the application instance.
    return *static_cast<wxUICore*>(wxApp::GetInstance());
}

wxUICore::wxUICore()
    : m_mainWindow(NULL),
      m_diskPromptShown(false),
      m_destroying(false),
      m_gameCanBeLaunched(false),
      m_promptDepth(0),
      m_closing(false),
      m_mainWindowDrawn(false)
{
    i18n::init();
    // Every UI_EXTERNAL_TRIGGER that reaches the application lands in onEvent, including the empty
    // wake-up events.
    Bind(UI_EXTERNAL_TRIGGER, [this](wxNotifyEvent& e) { onEvent(static_cast<wxUIEvent&>(e)); });
}

wxUICore::~wxUICore()
{
    TV_LOG(LOG_DEBUG, L"Destruction du wxUICore");
    // Clears the browser opener installed in OnInit, whose lambda captures this object.
    ProcessManager::setUrlOpener(boost::function<bool(const std::string&)>());
    boost::mutex::scoped_lock lock(m_eventsMutex);
    // The flag is set under the lock, so a concurrent postEvent either queues before the clear or
    // sees the flag and drops its event.
    m_destroying = true;
    m_events.clear();
}

namespace {

// The window thread; created once, by the core's thread.
boost::thread* g_windowThread = NULL;

} // namespace

void wxUICore::startInstance(LaunchParameters parameters)
{
    // Shaped windows and pointer-driven moves need X11 (also under a Wayland session). Set
    // here, before the window thread exists and before the core starts its workers.
    setenv("GDK_BACKEND", "x11", 1);
    // boost::bind copies the parameters into the call, and the thread starts in launchWxThread at
    // once.
    g_windowThread = new boost::thread(boost::bind(&wxUICore::launchWxThread, parameters));
}

bool wxUICore::joinInstance(long timeoutMs)
{
    if (g_windowThread == NULL)
        return true;
    // On a timeout the thread object is kept, so a later call can wait again.
    if (!g_windowThread->try_join_for(boost::chrono::milliseconds(timeoutMs)))
        return false;
    delete g_windowThread;
    g_windowThread = NULL;
    // The toolkit's tables of languages, built on first use, outlive its own clean-up.
    wxLocale::DestroyLanguagesDB();
    return true;
}

void wxUICore::launchWxThread(LaunchParameters parameters)
{
    routeToolkitDiagnostics();
    // The initializer must be set before wxEntry, which creates the application through
    // wxCreateApp.
    wxApp::SetInitializerFunction(wxCreateApp);
    int argc = parameters.m_argc;
    try {
        // wxEntry returns when the toolkit's main loop ends. Exceptions that escape it are logged,
        // so the thread still reaches the notice to the core below.
        wxEntry(argc, parameters.m_argv);
    } catch (const std::exception& error) {
        const std::wstring what = StringHelper::fromUtf8Str(error.what());
        TV_LOG(LOG_ERROR, L"Exception sur le thread de la fenetre : %s", what.c_str());
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Exception inconnue sur le thread de la fenetre");
    }
    TV_LOG(LOG_DEBUG, L"Ici, UI Fermée, instance de wxUICore détruite !!!!!");
    AbstractCore* core = AbstractCore::instance();
    // The notice is posted with high priority once the window side has ended.
    if (core != NULL)
        core->postHighPriorityEvent(EventPtr(new Event(EVENT_UI_CLOSED)));
}

bool wxUICore::OnInit()
{
    // Again here: the toolkit's start-up installs its own message boxes as its log.
    routeToolkitDiagnostics();
    wxInitAllImageHandlers();
    wxXmlResource::Get()->InitAllHandlers();
    initCommonXmlResource();
    initFlagsXmlResource();
    initGameSpecificXmlResource();
    initBugReportXmlResource();
    loadIcon();
    // The window is built and shown before EventUIStarted goes to the core at the end of OnInit.
    m_mainWindow = new RidevuSkinnedWindow(this);
    m_mainWindow->Bind(wxEVT_ICONIZE, &wxUICore::onIconizeOrRestore, this);
    m_mainWindow->Centre(wxBOTH | wxCENTRE_ON_SCREEN);
    m_mainWindow->Show(true);
    m_mainWindow->disableGeneralProgressBar();
    m_mainWindow->disableDetailsProgressBar();
    if (g_iconApp && g_iconApp->IsOk())
        m_mainWindow->SetIcon(*g_iconApp);
    SetTopWindow(m_mainWindow);
    // The game's loader page opens in the browser from the window thread.
    ProcessManager::setUrlOpener([this](const std::string& url) {
        const wxString address = str_narrow2wx(url);
        CallAfter([address] {
            if (!wxLaunchDefaultBrowser(address))
                TV_LOG(LOG_WARN, L"No browser available to open %s", address.ToStdWstring().c_str());
        });
        return true;
    });
    postToCore(EventPtr(new EventUIStarted(this)));
    return true;
}

void wxUICore::postToCore(boost::shared_ptr<Event> e)
{
    AbstractCore* core = AbstractCore::instance();
    if (core == NULL) {
        // An event posted while no core exists is dropped with a warning.
        TV_LOG(LOG_WARN, L"Pas de core pour recevoir l'event %i", static_cast<int>(e->getType()));
        return;
    }
    core->postEvent(e);
}

void wxUICore::postEvent(boost::shared_ptr<Event> e)
{
    bool wasEmpty = false;
    {
        boost::mutex::scoped_lock lock(m_eventsMutex);
        // Once destruction has begun, posted events are dropped.
        if (m_destroying)
            return;
        // Apart from close requests, only the post that makes the queue non-empty wakes the window
        // thread; later posts are picked up by the same drain in onEvent.
        wasEmpty = m_events.empty();
        m_events.push_back(e);
    }
    // A close request is taken even from behind events that a prompt holds back.
    if (wasEmpty || e->getType() == EVENT_CLOSE_UI)
        wake();
}

void wxUICore::wake()
{
    // The wake-up carries no event: onEvent ignores its argument and takes from the queue instead.
    // wxQueueEvent may be called from any thread.
    wxQueueEvent(this, new wxUIEvent(boost::shared_ptr<Event>()));
}

void wxUICore::wakeIfQueued()
{
    {
        boost::mutex::scoped_lock lock(m_eventsMutex);
        // An empty queue needs no wake-up.
        if (m_events.empty())
            return;
    }
    wake();
}

bool wxUICore::opensPrompt(const Event& event) const
{
    // Once closing, no event counts as opening a prompt, so every event is let through; showPrompt
    // then refuses to show any prompt.
    if (m_closing)
        return false;
    switch (event.getType()) {
    case EVENT_LOW_DISK_SPACE:
    case EVENT_DISK_FULL:
        // A disk event opens a prompt only while no disk prompt is up; otherwise its handler
        // returns at once, so it need not wait.
        return !m_diskPromptShown;
    case EVENT_ASK_EXIT_CONFIRMATION:
    case EVENT_UPDATER_RESTART_NEEDED:
    case EVENT_SYSTEM_REBOOT_NEEDED:
    case EVENT_UPDATER_RENAME_FAILED:
    case EVENT_FILE_ACCESS_ERROR:
    case EVENT_INSTALL_FROZEN:
    case EVENT_UPDATE_ERROR:
    case EVENT_NO_SOUND_ENGINE:
    case EVENT_NO_GAME_EXECUTABLE:
    case EVENT_UPDATER_ALREADY_RUNNING:
        return true;
    default:
        return false;
    }
}

boost::shared_ptr<Event> wxUICore::takeNextEvent()
{
    boost::mutex::scoped_lock lock(m_eventsMutex);
    if (m_events.empty())
        return boost::shared_ptr<Event>();
    std::list<boost::shared_ptr<Event> >::iterator next = m_events.begin();
    // Opened from here, it would run inside that prompt's modal loop; a close ends them all.
    if (m_promptDepth > 0 && opensPrompt(**next)) {
        next = std::find_if(m_events.begin(), m_events.end(),
                            [](const boost::shared_ptr<Event>& e) { return e->getType() == EVENT_CLOSE_UI; });
        if (next == m_events.end())
            return boost::shared_ptr<Event>();
    }
    const boost::shared_ptr<Event> taken = *next;
    m_events.erase(next);
    return taken;
}

void wxUICore::onEvent(wxUIEvent&)
{
    // The loop drains until takeNextEvent gives nothing. A handler that opens a prompt runs a
    // nested modal loop, and further wake-ups re-enter this loop from inside it.
    for (;;) {
        const boost::shared_ptr<Event> next = takeNextEvent();
        if (!next)
            return;
        wxUIEvent wrapped(next);
        // An exception from one handler is logged, and the drain goes on with the next event.
        try {
            handleEvent(wrapped);
        } catch (const std::exception& error) {
            const std::wstring what = StringHelper::fromUtf8Str(error.what());
            TV_LOG(LOG_ERROR, L"Exception pendant le traitement de l'event %i : %s", static_cast<int>(next->getType()),
                   what.c_str());
        } catch (...) {
            TV_LOG(LOG_ERROR, L"Exception inconnue pendant le traitement de l'event %i", static_cast<int>(next->getType()));
        }
    }
}

void wxUICore::handleEvent(wxUIEvent& wrapped)
{
    const boost::shared_ptr<Event> event = wrapped.getEvent();
    // A wrapper without an event does nothing.
    if (!event)
        return;
    // m_mainWindow is null once onClose has run, so each case that touches the window checks it
    // first.
    GenericSkinnedWindow* window = m_mainWindow;
    switch (event->getType()) {
    case EVENT_CLOSE_UI:
        closeUI();
        break;
    case EVENT_ASK_EXIT_CONFIRMATION:
        if (const EventTemplate<int>* busy = payload<EventTemplate<int> >(*event))
            askExitConfirmation(busy->getValue());
        break;
    case EVENT_MINIMIZE_TO_TASKBAR:
        minimizeToTaskBar();
        break;
    case EVENT_MINIMIZE_TO_SYSTRAY:
        minimizeToSystray();
        break;
    case EVENT_RAISE_ON_TOP:
        raiseOnTop();
        break;
    case EVENT_ENABLE_LAUNCH:
        if (window != NULL) {
            window->enableLaunchBtn();
            requestUserAttentionIfMinimized();
            m_gameCanBeLaunched = true;
        }
        break;
    case EVENT_DISABLE_LAUNCH:
        if (window != NULL) {
            window->disableLaunchBtn();
            m_gameCanBeLaunched = false;
        }
        break;
    case EVENT_UPDATER_RESTART_NEEDED:
        if (window != NULL) {
            resetLog();
            window->updateMainInformation(trans_wx("I18N_RESTARTING_TIROVANDER"), FAILURE);
        }
        messageBox(trans_wx("I18N_RESTART_NEEDED"), wxICON_INFORMATION);
        // The restart is asked of the core only after the player has closed the notice.
        postToCore(EventPtr(new Event(EVENT_RESTART_UPDATER)));
        break;
    case EVENT_SYSTEM_REBOOT_NEEDED:
        if (messageBox(trans_wx("I18N_REBOOT_NEEDED"), wxYES_NO | wxICON_EXCLAMATION) == wxYES)
            SystemManager::restartSystem();
        // The exit is requested whether or not the reboot was accepted.
        requestApplicationExit(true);
        break;
    case EVENT_GAME_UPDATE_STARTED:
        if (window != NULL) {
            window->enableGeneralProgressBar(true);
            // The component's number and name come with its first progress event.
            window->setGeneralProgressionLabel(wxEmptyString);
        }
        break;
    case EVENT_UPDATER_UPDATE_STARTED:
        if (window != NULL) {
            window->enableGeneralProgressBar(true);
            window->setGeneralProgressionLabel(trans_wx("I18N_UPDATING_TIROVANDER"));
        }
        break;
    case EVENT_COMPONENT_PROGRESS:
        showComponentProgress(*event);
        break;
    case EVENT_UPDATE_DONE:
        showUpdateDone();
        break;
    case EVENT_UPDATER_UPDATE_PROGRESS:
        if (const EventTemplate<float>* ratio = payload<EventTemplate<float> >(*event)) {
            if (window != NULL)
                window->setGeneralProgressionRatio(ratio->getValue());
        }
        break;
    case EVENT_REMOTE_UPDATE_STEP:
        if (window != NULL) {
            resetLog();
            const EventTemplate<RemoteUpdateStep::e>* step = payload<EventTemplate<RemoteUpdateStep::e> >(*event);
            // A missing payload becomes -1, which matches no step and changes nothing.
            const int value = step != NULL ? static_cast<int>(step->getValue()) : -1;
            if (value == RemoteUpdateStep::REMOTE_UPDATE_STARTED)
                window->updateMainInformation(trans_wx("I18N_UI_EXTERNAL_UPDATE_STARTED"), SUCCESS);
            else if (value == RemoteUpdateStep::REMOTE_UPDATE_ERROR)
                window->updateMainInformation(trans_wx("I18N_UI_EXTERNAL_UPDATE_FAILED"), FAILURE);
            else if (value == RemoteUpdateStep::REMOTE_UPDATE_FINISHED)
                window->updateMainInformation(trans_wx("I18N_UI_EXTERNAL_UPDATE_FINISHED"), SUCCESS);
        }
        break;
    case EVENT_DISPLAY_SUMMARY:
        if (const EventTemplate<DisplaySummary>* summary = payload<EventTemplate<DisplaySummary> >(*event)) {
            if (window != NULL) {
                const std::wstring version = summary->getValue().expectedGameVersion.normalizedString();
                window->updateUnamedLog(wxGenericFormat(trans_wx("I18N_UI_SUMMARY"), version.c_str()), NORMAL);
            }
        }
        break;
    case EVENT_NEWS_RECEIVED:
        if (const EventNewsReceived* news = payload<EventNewsReceived>(*event)) {
            if (window != NULL)
                window->displayNews(news->getValue());
        }
        break;
    case EVENT_ADVERTISEMENT_RECEIVED:
        if (const EventAdvertisementReceived* advert = payload<EventAdvertisementReceived>(*event)) {
            if (window != NULL)
                window->setAdvertisement(advert->getValue());
        }
        break;
    case EVENT_UPDATER_RENAME_FAILED:
        quitWithMessageAndHelp(trans_wx("I18N_UPDATE_UPDATER_FAILED"), WEB_HELP_CANT_RENAME_UPDATER);
        break;
    case EVENT_LOW_DISK_SPACE:
        if (const EventTemplate<unsigned long long>* bytes = payload<EventTemplate<unsigned long long> >(*event))
            askLowDiskSpace(bytes->getValue());
        break;
    case EVENT_DISK_FULL:
        if (const EventTemplate<unsigned long long>* bytes = payload<EventTemplate<unsigned long long> >(*event))
            showDiskFull(bytes->getValue());
        break;
    case EVENT_FILE_ACCESS_ERROR:
        if (const EventText* file = payload<EventText>(*event)) {
            // An empty file name uses the message without a name.
            if (!file->getText().empty())
                quitWithMessageAndHelp(wxGenericFormat(trans_wx("I18N_CANT_ACCESS_FILE_WITH_FILENAME"),
                                                       file->getText().c_str()),
                                       WEB_HELP_FILE_PERMISSION_ERROR);
            else
                quitWithMessageAndHelp(trans_wx("I18N_CANT_ACCESS_FILE"), WEB_HELP_FILE_PERMISSION_ERROR);
        }
        break;
    case EVENT_INSTALL_FROZEN:
        if (const EventTemplate<long>* seconds = payload<EventTemplate<long> >(*event))
            askForWaiting(wxGenericFormat(trans_wx("I18N_FREEZE_INSTALL"), seconds->getValue()),
                          WEB_HELP_BLOCKED_INSTALLATION_PROBLEM);
        break;
    case EVENT_UPDATE_ERROR:
        showUpdateError(*event);
        break;
    case EVENT_NO_SOUND_ENGINE:
        messageBox(trans_wx("I18N_NO_SOUND_ENGINE"), wxICON_INFORMATION);
        break;
    case EVENT_NO_GAME_EXECUTABLE:
        messageBox(trans_wx("I18N_NO_GAME_EXE"), wxICON_INFORMATION);
        break;
    case EVENT_UPDATER_ALREADY_RUNNING:
        quitWithMessageAndHelp(trans_wx("I18N_UPDATER_ALREADY_LAUNCHED"), WEB_HELP_UPDATER_ALREADY_RUNNING);
        break;
    default:
        TV_LOG(LOG_WARN, L"Event recu inconnu : type %i", static_cast<int>(event->getType()));
        break;
    }
}

void wxUICore::showComponentProgress(const Event& event)
{
    const EventPatchFullDescription* description = payload<EventPatchFullDescription>(event);
    if (m_mainWindow == NULL || description == NULL)
        return;
    GenericSkinnedWindow* window = m_mainWindow;
    const DisplayData& data = description->getData();
    const std::wstring& name = data.componentName;
    const std::wstring before = data.versionBeforePatch.normalizedString();
    const std::wstring after = data.versionAfterPatch.normalizedString();

    window->enableGeneralProgressBar(true);
    // The number shown is one past the components done, capped at the total: with 5 of 5 done it
    // shows 5, not 6.
    const unsigned int number =
        data.componentsUpdated + 1 < data.componentsToUpdate ? data.componentsUpdated + 1 : data.componentsToUpdate;
    window->setGeneralProgressionLabel(
        formatComponentLabel(trans("I18N_UPDATING_COMPONENT"), number, data.componentsToUpdate, name));
    window->setGeneralProgressionRatio(data.generalRatio);
    window->enableDetailsProgressBar(true);

    // A null key, which STEP_START, STEP_END and unknown steps leave, shows the up-to-date text
    // instead.
    const char* detailsKey = NULL;
    switch (data.step) {
    case STEP_DOWNLOAD:
        detailsKey = "I18N_DOWNLOADING";
        break;
    case STEP_UNCOMPRESSION:
        detailsKey = "I18N_UNCOMPRESSING";
        break;
    case STEP_INSTALLATION:
        detailsKey = "I18N_INSTALLING";
        break;
    case STEP_PATCH_INSTALLED:
        detailsKey = "I18N_PATCH_APPLIED";
        break;
    default:
        break;
    }
    window->setDetailsProgressionLabel(detailsKey != NULL
                                           ? wxGenericFormat(trans_wx(detailsKey), name.c_str(), after.c_str())
                                           : trans_wx("I18N_COMPONENT_UP_TO_DATE"));
    window->setDetailsProgressionRatio(data.stepRatio);
    window->updateMainInformation(wxGenericFormat(trans_wx("I18N_UI_MAIN_INFO"), name.c_str(), before.c_str(), after.c_str()),
                                  NORMAL);
    // The same cap applies to parts: with 2 of 3 patches installed it shows part 3 of 3.
    const unsigned int patch = data.installedPatches + 1 < data.patches ? data.installedPatches + 1 : data.patches;
    window->updateParts(wxGenericFormat(trans_wx("I18N_UI_PARTS_INFO"), patch, data.patches), NORMAL);

    const wxString downloadFormat = trans_wx("I18N_UI_DOWNLOADING_INFO");
    const wxString unflatFormat = trans_wx("I18N_UI_UNFLATTING_INFO");
    const wxString installFormat = trans_wx("I18N_UI_INSTALLATION_INFO");
    const double stepPercent = 100.0 * data.stepRatio;
    const wxString meanRate = formatBitrate(data.meanBitrate);
    // Each step marks the earlier columns complete at 100% with the mean rate and zeroes the later
    // ones. Only the download column, and only while downloading, shows the instant rate.
    switch (data.step) {
    case STEP_START:
        // The start step resets all three columns and uses an empty rate text.
        window->updateDownload(wxGenericFormat(downloadFormat, L"", 0.0), NORMAL);
        window->updateUnflatting(wxGenericFormat(unflatFormat, 0.0), NORMAL);
        window->updateInstallation(wxGenericFormat(installFormat, 0.0), NORMAL);
        break;
    case STEP_DOWNLOAD:
        window->updateDownload(wxGenericFormat(downloadFormat, formatBitrate(data.instantBitrate).wc_str(), stepPercent),
                               NORMAL);
        window->updateUnflatting(wxGenericFormat(unflatFormat, 0.0), NORMAL);
        window->updateInstallation(wxGenericFormat(installFormat, 0.0), NORMAL);
        break;
    case STEP_UNCOMPRESSION:
        window->updateDownload(wxGenericFormat(downloadFormat, meanRate.wc_str(), 100.0), SUCCESS);
        window->updateUnflatting(wxGenericFormat(unflatFormat, stepPercent), NORMAL);
        window->updateInstallation(wxGenericFormat(installFormat, 0.0), NORMAL);
        break;
    case STEP_INSTALLATION:
        window->updateDownload(wxGenericFormat(downloadFormat, meanRate.wc_str(), 100.0), SUCCESS);
        window->updateUnflatting(wxGenericFormat(unflatFormat, 100.0), SUCCESS);
        window->updateInstallation(wxGenericFormat(installFormat, stepPercent), NORMAL);
        break;
    case STEP_PATCH_INSTALLED:
    case STEP_END:
        window->updateDownload(wxGenericFormat(downloadFormat, meanRate.wc_str(), 100.0), SUCCESS);
        window->updateUnflatting(wxGenericFormat(unflatFormat, 100.0), SUCCESS);
        window->updateInstallation(wxGenericFormat(installFormat, 100.0), SUCCESS);
        break;
    default:
        break;
    }
}

void wxUICore::showUpdateDone()
{
    GenericSkinnedWindow* window = m_mainWindow;
    if (window == NULL)
        return;
    window->disableDetailsProgressBar();
    window->setGeneralProgressionRatio(1.0f);
    window->setGeneralProgressionLabel(trans_wx("I18N_UPDATE_DONE"));
    resetLog();
    window->updateMainInformation(trans_wx("I18N_GAME_UP_TO_DATE"), SUCCESS);
    if (window->isInTray())
        window->showBalloon(trans_wx("I18N_TASKBAR_NAME"), trans_wx("I18N_UPDATE_DONE"), BALLOON_TIMEOUT_MS);
}

void wxUICore::askLowDiskSpace(unsigned long long bytes)
{
    // A second disk event while one is being shown is ignored.
    if (m_diskPromptShown)
        return;
    m_diskPromptShown = true;
    PromptScope scope(*this);
    const wxString message =
        wxGenericFormat(trans_wx("I18N_WARNING_EMPTY_DISK"), formatBytes(static_cast<float>(bytes)).wc_str());
    wxGUIDialogFreeWithHelp prompt(message, caption(), m_mainWindow, WEB_HELP_DISK_FULL);
    prompt.addChoice(trans_wx("I18N_CANCEL"), false);
    const int continueChoice = prompt.addChoice(trans_wx("I18N_CONTINUE"), true);
    const int code = showPrompt(prompt);
    // Only Continue clears the flag, so a later disk event can ask again. Cancel, closing the box
    // or a forced close all request the exit.
    if (code == wxGUIDialogFreeWithHelp::CHOICE_RETURN_CODE && prompt.choice() == continueChoice)
        m_diskPromptShown = false;
    else
        requestApplicationExit(true);
}

void wxUICore::showDiskFull(unsigned long long bytes)
{
    if (m_diskPromptShown)
        return;
    m_diskPromptShown = true;
    quitWithMessageAndHelp(
        wxGenericFormat(trans_wx("I18N_ABORT_EMPTY_DISK"), formatBytes(static_cast<float>(bytes)).wc_str()),
        WEB_HELP_DISK_FULL);
    // The flag is held only while the message is up.
    m_diskPromptShown = false;
}

wxUICore::PromptScope::PromptScope(wxUICore& core) : m_core(core)
{
    // The count rises before the prompt is shown, so takeNextEvent holds back prompt events that
    // arrive in the meantime.
    ++m_core.m_promptDepth;
}

wxUICore::PromptScope::~PromptScope()
{
    // Only the end of the outermost prompt acts: during a close it closes the window, otherwise it
    // wakes the events held back while prompts were open.
    if (--m_core.m_promptDepth > 0)
        return;
    if (m_core.m_closing && m_core.m_mainWindow != NULL)
        m_core.m_mainWindow->Close(true);
    else
        m_core.wakeIfQueued();
}

void wxUICore::closeUI()
{
    GenericSkinnedWindow* window = m_mainWindow;
    if (window == NULL)
        return;
    TV_LOG(LOG_DEBUG, L"On force la fermeture de la fenêtre principale");
    window->Raise();
    // The flag is set before any prompt is ended, so showPrompt refuses new prompts and each
    // returning prompt ends the next one out.
    m_closing = true;
    // Ending an outer prompt's loop from an inner one would end the inner loop instead and
    // leave the outer one waiting for ever: each prompt, once returned, ends the next one out.
    endInnermostPrompt();
    // The prompts still on the stack close the window once they have returned.
    if (m_promptDepth == 0)
        window->Close(true);
}

void wxUICore::endInnermostPrompt()
{
    if (m_openPrompts.empty())
        return;
    wxDialog* const innermost = m_openPrompts.back();
    // Answered, its loop not yet returned: it keeps the player's answer and ends the next one
    // out once it returns.
    if (!innermost->IsModal())
        return;
    TV_LOG(LOG_DEBUG, L"Fermeture forcée d'une fenêtre modale");
    innermost->EndModal(FORCED_CLOSE_RETURN_CODE);
}

void wxUICore::onClose()
{
    TV_LOG(LOG_DEBUG, L"la fenêtre principale va etre detruite immediatement");
    TV_LOG(LOG_DEBUG, L"On signale au core qu'il n'y a plus d'UI à qui envoyer d'event");
    // The window is being destroyed, so handlers that check this pointer leave it alone from now
    // on.
    m_mainWindow = NULL;
    m_closing = true;
    AbstractCore* core = AbstractCore::instance();
    if (core != NULL)
        core->unsetUI();
}

void wxUICore::restore()
{
    TV_LOG(LOG_DEBUG, L"Restauration de la fenêtre principale");
    if (m_mainWindow != NULL)
        m_mainWindow->restore();
}

void wxUICore::raiseOnTop()
{
    if (m_mainWindow == NULL)
        return;
    restore();
    const long style = m_mainWindow->GetWindowStyleFlag();
    // Turning stay-on-top on and straight off again brings the window above the others without
    // pinning it there.
    m_mainWindow->SetWindowStyleFlag(style | wxSTAY_ON_TOP);
    m_mainWindow->SetWindowStyleFlag(style);
}

void wxUICore::minimizeToTaskBar()
{
    if (m_mainWindow != NULL)
        m_mainWindow->minimizeToTaskBar();
}

void wxUICore::minimizeToSystray()
{
    if (m_mainWindow != NULL)
        m_mainWindow->minimizeToSystray();
}

void wxUICore::requestUserAttentionIfMinimized()
{
    if (m_mainWindow != NULL)
        m_mainWindow->requestUserAttention();
}

void wxUICore::onIconizeOrRestore(wxIconizeEvent&)
{
    TV_LOG(LOG_DEBUG, L"On vient de changer la fenetre d'état");
}

void wxUICore::requestApplicationExit(bool force)
{
    // Every exit goes through the core, with the force flag as the payload.
    postToCore(EventPtr(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, force)));
}

void wxUICore::launchGame()
{
    postToCore(EventPtr(new Event(EVENT_LAUNCH_GAME)));
}

bool wxUICore::showOptions()
{
    bool accepted = false;
    {
        // The dialog and its scope end before anything is posted, and only an accepted dialog
        // posts EVENT_OPTIONS_CHANGED.
        PromptScope scope(*this);
        wxGUIOptions options(m_mainWindow);
        options.showPanel(0);
        // wxID_OK comes only from OK after the port check has passed; a forced close gives the
        // cancel code.
        accepted = showPrompt(options) == wxID_OK;
    }
    if (accepted)
        postToCore(EventPtr(new Event(EVENT_OPTIONS_CHANGED)));
    return accepted;
}

void wxUICore::resetLog()
{
    if (m_mainWindow == NULL)
        return;
    m_mainWindow->eraseLog();
    const std::wstring version = property(L"TIROVANDER_VERSION");
    m_mainWindow->updateUnamedLog(wxGenericFormat(trans_wx("I18N_TIROVANDER_VERSION"), version.c_str()), NORMAL);
}

void wxUICore::askExitConfirmation(int busy)
{
    // When nothing is busy, the exit is requested without asking.
    if (busy == 0) {
        requestApplicationExit(true);
        return;
    }
    if (m_mainWindow != NULL)
        m_mainWindow->restore();
    wxString message = trans_wx("I18N_WARN_CLOSE_BLOCKED");
    // Bit 1 adds the update line and bit 2 the game line, so busy 3 lists both.
    if (busy & 1)
        message += "\n    * " + trans_wx("I18N_WARN_UPDATE_RUNNING");
    if (busy & 2)
        message += "\n    * " + trans_wx("I18N_WARN_GAME_RUNNING");
    if (messageBox(message, wxYES_NO | wxICON_EXCLAMATION) == wxYES)
        requestApplicationExit(true);
}

void wxUICore::quitWithMessageAndHelp(wxString message, unsigned int helpId)
{
    if (m_mainWindow != NULL)
        m_mainWindow->restore();
    {
        PromptScope scope(*this);
        wxGUIDialogFreeWithHelp prompt(message, caption(), m_mainWindow, helpId);
        prompt.addChoice(trans_wx("I18N_OK"), false);
        showPrompt(prompt);
    }
    // The exit is requested however the message was closed, a forced close included.
    requestApplicationExit(true);
}

void wxUICore::askForWaiting(wxString message, unsigned int helpId)
{
    if (m_mainWindow != NULL)
        m_mainWindow->restore();
    PromptScope scope(*this);
    wxGUIDialogFreeWithHelp prompt(message, caption(), m_mainWindow, helpId);
    prompt.addChoice(trans_wx("I18N_CANCEL"), false);
    const int retry = prompt.addChoice(trans_wx("I18N_RETRY"), true);
    const int code = showPrompt(prompt);
    // Only Retry keeps the launcher running; Cancel, closing the box or a forced close request the
    // exit.
    if (code == wxGUIDialogFreeWithHelp::CHOICE_RETURN_CODE && prompt.choice() == retry)
        return;
    requestApplicationExit(true);
}

void wxUICore::notifyErrorImpl(const FormattedError& error, AnswerCallback answer)
{
    // The error is queued rather than shown here, so it is shown later on the window thread by
    // showUpdateError.
    postEvent(EventPtr(new EventTemplate2<FormattedError, AnswerCallback>(EVENT_UPDATE_ERROR, error, answer)));
}

void wxUICore::showUpdateError(const Event& event)
{
    typedef EventTemplate2<FormattedError, AnswerCallback> ErrorEvent;
    const ErrorEvent* carrier = payload<ErrorEvent>(event);
    if (carrier == NULL)
        return;
    const FormattedError error = carrier->getValue1();
    const AnswerCallback callback = carrier->getValue2();
    // A box without words tells the player nothing.
    const wxString message = error.message.empty() ? trans_wx("I18N_UPDATE_FAILED") : str2wx(error.message);
    TV_LOG(LOG_INFO, L"Erreur affichee : %s", message.wc_str());
    if (m_mainWindow != NULL) {
        // The window no longer shows the interrupted step as under way.
        m_mainWindow->disableDetailsProgressBar();
        m_mainWindow->updateMainInformation(message, FAILURE);
    }
    int answer = NO_ANSWER;
    {
        PromptScope scope(*this);
        CustomMessageBox box(m_mainWindow, caption());
        box.setMessage(message);
        // The help link appears only when the error has a URL and also offers the help choice.
        if (!error.helpUrl.empty() && (error.choices & CHOICE_HELP))
            box.addLink(trans_wx("I18N_HELP"), str2wx(error.helpUrl));
        if (error.choices & CHOICE_CANCEL)
            box.addButton(trans_wx("I18N_CANCEL"), CHOICE_CANCEL, true, wxID_CANCEL);
        if (error.choices & CHOICE_REINSTALL)
            box.addButton(trans_wx("I18N_REINSTALL"), CHOICE_REINSTALL, true, wxID_ANY);
        if (error.choices & CHOICE_SET_PROXY)
            box.addButton(trans_wx("I18N_SET_PROXY"), CHOICE_SET_PROXY, true, wxID_ANY);
        // An error that offers no answer still gets a button that closes it, as no answer.
        if (!box.hasValueButton())
            box.addButton(trans_wx("I18N_OK"), NO_ANSWER, true, wxID_OK);
        answer = box.value(showPrompt(box));
    }
    // Set proxy opens the options and returns, so the callback never hears this answer.
    if (answer == CHOICE_SET_PROXY) {
        showOptions();
        return;
    }
    // An empty callback is skipped.
    if (callback)
        callback(answer);
}

int wxUICore::messageBox(const wxString& message, long style)
{
    // The toolkit's own dialog (not the system's) so that a forced close can end it.
    PromptScope scope(*this);
    wxGenericMessageDialog box(m_mainWindow, message, caption(), style);
    // The toolkit's own labels are English.
    box.SetYesNoCancelLabels(trans_wx("I18N_YES"), trans_wx("I18N_NO"), trans_wx("I18N_CANCEL"));
    box.SetOKCancelLabels(trans_wx("I18N_OK"), trans_wx("I18N_CANCEL"));
    // It is built and centred on its parent by ShowModal: sizing it before that asserts.
    switch (showPrompt(box, false)) {
    case wxID_YES:
        return wxYES;
    case wxID_NO:
        return wxNO;
    case wxID_OK:
        return wxOK;
    default:
        // Any other code, a forced close included, reads as cancel.
        return wxCANCEL;
    }
}

void wxUICore::onMainWindowDrawn()
{
    m_mainWindowDrawn = true;
}

bool wxUICore::mainWindowComing() const
{
    // True while the window is shown and not minimised but has not yet been reported drawn.
    return !m_mainWindowDrawn && m_mainWindow != NULL && m_mainWindow->IsShown() && !m_mainWindow->IsIconized();
}

void wxUICore::awaitMainWindowOnScreen()
{
    wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
    if (!mainWindowComing() || loop == NULL)
        return;
    // A window manager may stack a dialog mapped while its parent is still being mapped under
    // that parent.
    while (mainWindowComing() && !m_closing && loop->Dispatch()) {
    }
}

int wxUICore::showPrompt(wxDialog& dialog, bool sizeToContent)
{
    awaitMainWindowOnScreen();
    // Once closing, no prompt is shown, and callers get the cancel code.
    if (m_closing)
        return FORCED_CLOSE_RETURN_CODE;
    if (sizeToContent) {
        // Sized to its content as a minimum too: a window manager otherwise keeps the size the
        // dialog had before it was shown and takes its frame out of it.
        dialog.Layout();
        if (wxSizer* sizer = dialog.GetSizer())
            sizer->SetSizeHints(&dialog);
        else
            dialog.Fit();
        if (m_mainWindow == NULL || m_mainWindow->IsIconized())
            dialog.Centre(wxBOTH | wxCENTRE_ON_SCREEN);
        else
            centreOver(dialog, *m_mainWindow);
    }
    // Once shown (and built, for one that builds itself then): over the main window, above it
    // and with the keyboard, asked of the window manager when there is one, else of the display
    // server.
    dialog.CallAfter([this, &dialog, sizeToContent] {
        if (!sizeToContent && m_mainWindow != NULL && !m_mainWindow->IsIconized())
            centreOver(dialog, *m_mainWindow);
        dialog.Raise();
    });
    // What came behind this prompt's own event is handled while it is open, as far as it opens
    // no other prompt.
    wakeIfQueued();
    // The dialog is pushed just before ShowModal and popped just after, so the stack follows the
    // nesting of the modal loops.
    m_openPrompts.push_back(&dialog);
    const int code = dialog.ShowModal();
    m_openPrompts.pop_back();
    // When a close arrived during this prompt, the next prompt out is ended now that this loop has
    // returned.
    if (m_closing)
        endInnermostPrompt();
    return code;
}

void wxUICore::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
    try {
        // Exceptions from any window handler are logged and swallowed, so the main loop keeps
        // running.
        wxApp::CallEventHandler(handler, functor, event);
    } catch (const std::exception& error) {
        const std::wstring what = StringHelper::fromUtf8Str(error.what());
        TV_LOG(LOG_ERROR, L"Exception dans un gestionnaire de la fenetre : %s", what.c_str());
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Exception inconnue dans un gestionnaire de la fenetre");
    }
}

bool wxUICore::OnExceptionInMainLoop()
{
    TV_LOG(LOG_ERROR, L"Exception dans la boucle de la fenetre");
    // Returning true keeps the main loop running.
    return true;
}

} // namespace Tirovander
