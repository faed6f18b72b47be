/*
 * Runs one wxWidgets window thread per test process on an Xvfb display, with RecordingCore
 * standing in for the core: it keeps every posted event in a deque under one mutex and wakes
 * waiters through a condition variable. UiSession::get builds everything on first use: the display
 * and environment, an optional tray host, the core registered as the AbstractCore instance, the
 * translations, and then the window, waiting for EVENT_UI_STARTED. Tests drive the window thread
 * through runOnUi, which queues a function with CallAfter and blocks on a promise. Screenshots
 * measure the window there and read its pixels on the test's thread. The global test environment
 * calls shutDown once every test has run.
 */
#include "UiSession.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <wx/button.h>
#include <wx/stattext.h>

#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "support/XvfbDisplay.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "i18n/Translator.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/wxUICore.h"

// Last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Tirovander;

// False after unsetUI even though m_ui stays set, so ui() still returns the registered window.
bool RecordingCore::hasUI() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui != nullptr && !m_unset;
}

// hasUI and ui() each take the mutex on their own, so the mutex is not held while the window's
// postEvent runs; false when no window is registered or after unsetUI.
bool RecordingCore::postEventToUI(boost::shared_ptr<Event> e)
{
    AbstractUICore* target = hasUI() ? ui() : nullptr;
    if (target == nullptr)
        return false;
    target->postEvent(e);
    return true;
}

void RecordingCore::postEvent(boost::shared_ptr<Event> e)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The starting event registers the window it carries and is still queued, so
    // waitFor(EVENT_UI_STARTED) can find it; if the cast fails nothing is registered.
    if (e->getType() == EVENT_UI_STARTED) {
        const EventUIStarted* started = dynamic_cast<const EventUIStarted*>(e.get());
        if (started != nullptr)
            m_ui = started->getUI();
    }
    m_queue.push_back(e);
    // Every waiter wakes and rescans the whole queue for its own type.
    m_changed.notify_all();
}

void RecordingCore::postHighPriorityEvent(boost::shared_ptr<Event> e)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Front of the deque, so queuedTypes lists it before everything posted earlier.
    m_queue.push_front(e);
    m_changed.notify_all();
}

// Null when no window is registered or after unsetUI.
AbstractUpdateErrorNotifier* RecordingCore::uiErrorNotifier()
{
    AbstractUICore* target = hasUI() ? ui() : nullptr;
    return target != nullptr ? target->errorNotifier() : nullptr;
}

void RecordingCore::unsetUI()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unset = true;
}

std::vector<EventType> RecordingCore::queuedTypes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EventType> types;
    for (const boost::shared_ptr<Event>& e : m_queue)
        types.push_back(e->getType());
    return types;
}

// The predicate is checked before any wait and scans events queued before the call too, so an
// event that already came returns at once. The frontmost match is returned and stays queued. After
// timeoutMs with no match, found stays null.
boost::shared_ptr<Event> RecordingCore::waitFor(EventType type, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    boost::shared_ptr<Event> found;
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const boost::shared_ptr<Event>& e : m_queue) {
            if (e->getType() == type) {
                found = e;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Only the queue is emptied; the registered window and the unset flag remain.
void RecordingCore::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
}

AbstractUICore* RecordingCore::ui() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui;
}

namespace {

// A writable array because the argument vector below takes char* elements.
char g_programName[] = "test_ui";
// The class the window manager knows the main window by.
const std::string MAIN_WINDOW_CLASS = "Test_ui";

// Refresh marks the window dirty and Update paints it at once. The recursion skips hidden and
// top-level children, so dialogs are not repainted with the window.
void refreshAll(wxWindow* window)
{
    window->Refresh();
    window->Update();
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsShown() && !child->IsTopLevel())
            refreshAll(child);
    }
}
// Null-terminated argument vector holding just the program name.
char* g_arguments[] = {g_programName, nullptr};

} // namespace

namespace {

// Created by get and deleted only by shutDown, after the window thread has joined.
UiSession* g_session = nullptr;

class UiSessionEnvironment : public ::testing::Environment
{
public:
    // Runs after the last test of the process.
    void TearDown() override { UiSession::shutDown(); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new UiSessionEnvironment);

} // namespace

// Only the first call's arguments count; later calls return the existing session whatever they
// pass.
UiSession& UiSession::get(Desktop desktop, const std::string& screenSize)
{
    if (g_session == nullptr) {
        // The screenshots read the screen through a connection of their own on the test's
        // thread while the toolkit uses its one on the window thread.
        XInitThreads();
        // If the constructor throws, g_session stays null and the next call tries again.
        g_session = new UiSession(desktop, screenSize);
    }
    return *g_session;
}

void UiSession::shutDown()
{
    if (g_session == nullptr)
        return;
    UiSession* session = g_session;
    // Closing is asked only of a registered window. If EVENT_UI_CLOSED does not come within 10 s,
    // the join is still attempted.
    if (session->m_core->hasUI()) {
        session->ui().postEvent(EventPtr(new Event(EVENT_CLOSE_UI)));
        session->m_core->waitFor(EVENT_UI_CLOSED, 10000);
    }
    // When the join times out, g_session and the session are left as they are and nothing is
    // deleted.
    if (!wxUICore::joinInstance(10000))
        return; // leave everything to the process's end
    g_session = nullptr;
    // The instance is cleared before the core is destroyed, so no registered pointer outlives it.
    AbstractCore::setInstance(nullptr);
    delete session;
}

// Members start in declaration order: display, tray host, log, core. The display gets a window
// manager for every desktop but the bare one, and the main window's class only for
// DESKTOP_WINDOW_ELSEWHERE.
UiSession::UiSession(Desktop desktop, const std::string& screenSize)
    : m_display(new XvfbDisplay(desktop != DESKTOP_BARE,
                                desktop == DESKTOP_WINDOW_ELSEWHERE ? MAIN_WINDOW_CLASS : std::string(), screenSize)),
      m_log(new LogCapture("tv-ui")),
      m_core(new RecordingCore)
{
    // Set before the toolkit starts so that it connects to the Xvfb display; NO_AT_BRIDGE=1 keeps
    // GTK from starting its accessibility bridge.
    setenv("DISPLAY", m_display->name().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (desktop == DESKTOP_WITH_TRAY)
        startTrayHost();
    // The core must be registered before the window starts, since the window posts
    // EVENT_UI_STARTED to it.
    AbstractCore::setInstance(m_core.get());
    // The core's start-up fills the translations before it starts the window.
    Translator::initialize();
    LaunchParameters parameters = {0, 1, g_arguments};
    wxUICore::startInstance(parameters);
    // A null result after 30 s means the window never registered.
    if (!m_core->waitFor(EVENT_UI_STARTED, 30000))
        throw std::runtime_error("the window did not start");
}

void UiSession::startTrayHost()
{
    m_trayHost.reset(new PeerProcess);
    // trayer's output goes to trayer.log in the display's folder.
    if (!m_trayHost->start({"trayer", "--edge", "bottom", "--widthtype", "request"}, m_display->directory() / "trayer.log"))
        throw std::runtime_error("trayer did not start");
    Display* display = XOpenDisplay(m_display->name().c_str());
    if (display == nullptr)
        throw std::runtime_error("cannot open the test display");
    // The tray selection is named after the screen number, for example _NET_SYSTEM_TRAY_S0 on
    // screen 0.
    const Atom tray = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display))).c_str(), False);
    bool owned = false;
    // Polls every 20 ms for at most 10 s, which is 500 checks, until some client owns the
    // selection.
    for (int waited = 0; waited < 10000 && !owned; waited += 20) {
        owned = XGetSelectionOwner(display, tray) != 0;
        if (!owned)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The connection is closed before either outcome is reported.
    XCloseDisplay(display);
    if (!owned)
        throw std::runtime_error("trayer never took the tray");
}

// The window that EVENT_UI_STARTED registered, taken as a wxUICore.
wxUICore& UiSession::ui()
{
    return *static_cast<wxUICore*>(m_core->ui());
}

void UiSession::runOnUi(const std::function<void()>& function)
{
    // Shared ownership keeps the promise alive inside the queued lambda even after a timeout has
    // made this call return.
    std::shared_ptr<std::promise<void> > done(new std::promise<void>);
    std::future<void> finished = done->get_future();
    ui().CallAfter([function, done] {
        try {
            function();
            done->set_value();
        } catch (...) {
            // An exception from the function is rethrown on the test's thread by finished.get().
            done->set_exception(std::current_exception());
        }
    });
    // On a timeout the function stays queued and may still run later.
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        throw std::runtime_error("the window thread did not answer within 10 s");
    finished.get();
}

void UiSession::post(boost::shared_ptr<Event> e)
{
    ui().postEvent(e);
    // The empty call returns only once the window thread reaches it, which is after the event
    // posted just before it.
    runOnUi([] {});
}

GenericSkinnedWindow* UiSession::mainWindow()
{
    GenericSkinnedWindow* window = nullptr;
    runOnUi([&] { window = ui().mainWindow(); });
    return window;
}

wxImage UiSession::screenshot(const std::string& name)
{
    // The lambda runs on the window thread inside runOnUi.
    return screenshot(name, [this]() -> wxWindow* { return ui().mainWindow(); });
}

wxImage UiSession::screenshot(const std::string& name, const std::function<wxWindow*()>& target)
{
    wxRect rect;
    runOnUi([&] {
        wxWindow* window = target();
        // Thrown on the window thread and rethrown here by runOnUi.
        if (window == nullptr)
            throw std::runtime_error("no window to grab for " + name);
        refreshAll(window);
        // The rectangle is measured on the window thread; the pixels are read later on the test's
        // thread.
        rect = shownRect(window);
    });
    return grab(rect, name);
}

wxImage UiSession::screenshotOfScreen(const std::string& name)
{
    wxRect rect;
    runOnUi([&] { rect = wxRect(wxPoint(0, 0), wxGetDisplaySize()); });
    return grab(rect, name);
}

// Example: a top-level window 808x636 with a client area of 800x600 gives border (808-800)/2 = 4
// and top 636-600-4 = 32, so the rectangle starts 4 left of and 32 above the client origin and is
// 808x636.
wxRect UiSession::shownRect(wxWindow* window)
{
    if (!window->IsTopLevel())
        return window->GetScreenRect();
    const wxSize size = window->GetSize();
    const wxSize client = window->GetClientSize();
    const int border = (size.x - client.x) / 2;
    const int top = size.y - client.y - border;
    return wxRect(window->ClientToScreen(wxPoint(0, 0)) - wxPoint(border, top), size);
}

void UiSession::showSecondDesktop()
{
    // The shell command carries the display in its environment, and desktops count from 0, so 1 is
    // the second. A nonzero exit status throws.
    if (std::system(("DISPLAY=" + m_display->name() + " xdotool set_desktop 1").c_str()) != 0)
        throw std::runtime_error("xdotool could not show the second desktop");
}

wxImage UiSession::grab(const wxRect& rect, const std::string& name)
{
    // Let the toolkit flush the repaint to the X server, then read the screen through a
    // connection of our own (what the player would see).
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        runOnUi([] {});
    }
    // Black where the rectangle leaves the screen (a window not mapped yet reads as the screen's
    // corner): the server refuses to read outside it.
    wxImage image(rect.width, rect.height);
    Display* display = XOpenDisplay(m_display->name().c_str());
    if (display == nullptr)
        throw std::runtime_error("cannot open the test display");
    const int screen = DefaultScreen(display);
    // Example: rect (-10, 5, 100, 50) on a 1280x1024 screen gives shown (0, 5, 90, 50). The pixels
    // go to columns 10 to 99 of the image, and columns 0 to 9 stay black.
    const wxRect shown = rect.Intersect(wxRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)));
    // An empty intersection reads nothing and leaves the whole image black.
    XImage* grab = shown.IsEmpty() ? nullptr
                                   : XGetImage(display, DefaultRootWindow(display), shown.x, shown.y, shown.width,
                                               shown.height, AllPlanes, ZPixmap);
    if (grab != nullptr) {
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const unsigned long value = XGetPixel(grab, x, y);
                // Each pixel value is split into red, green and blue from bits 16–23, 8–15 and
                // 0–7.
                image.SetRGB(shown.x - rect.x + x, shown.y - rect.y + y, (value >> 16) & 0xff, (value >> 8) & 0xff,
                             value & 0xff);
            }
        }
        XDestroyImage(grab);
    }
    XCloseDisplay(display);
    // TIROVANDER_BINARY_DIR comes from the build. create_directories does nothing when the folder
    // exists, and a screenshot of the same name replaces the earlier one.
    const boost::filesystem::path folder = boost::filesystem::path(TIROVANDER_BINARY_DIR) / "tests" / "ui-screenshots";
    boost::filesystem::create_directories(folder);
    image.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
    return image;
}

void click(wxWindow* button)
{
    // The event is sent straight to the button's handler and handled before the call returns, with
    // no mouse input involved.
    wxCommandEvent event(wxEVT_COMMAND_BUTTON_CLICKED, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

wxButton* buttonLabelled(wxWindow* dialog, const wxString& label)
{
    // controls walks depth-first in creation order, so the first button whose label matches
    // exactly wins.
    for (wxButton* button : controls<wxButton>(dialog)) {
        if (button->GetLabel() == label)
            return button;
    }
    return nullptr;
}

namespace {

// Atomic because labels can be set on any thread that calls the toolkit while the test reads the
// value on its own.
std::atomic<size_t> g_longestLabelText(0);

// The toolkit's own function of that name, past ours.
template <class Function>
Function toolkitFunction(const char* name)
{
    // RTLD_NEXT finds the next definition after this program in the lookup order, the library's
    // one; without it there is nothing to forward to, so the process aborts.
    Function function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (function == nullptr)
        std::abort();
    return function;
}

void recordLabelText(const char* text)
{
    // A null text counts as length 0.
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // On failure, compare_exchange_weak reloads longest, and the loop ends once length is no
    // longer greater. Example: with 10 stored, a 25-byte text stores 25, and a concurrent 12-byte
    // one then stops.
    for (size_t longest = g_longestLabelText.load(); length > longest;)
        g_longestLabelText.compare_exchange_weak(longest, length);
}

} // namespace

// The toolkit gives its labels their texts through this one; the test program's function comes
// before the library's of the same name.
extern "C" void gtk_label_set_text_with_mnemonic(void* label, const char* text)
{
    // The function-local static is resolved once, with thread-safe initialization.
    static const auto toolkit = toolkitFunction<void (*)(void*, const char*)>("gtk_label_set_text_with_mnemonic");
    // The length is taken in bytes before the toolkit gets the text.
    recordLabelText(text);
    toolkit(label, text);
}

size_t longestLabelText()
{
    return g_longestLabelText.load();
}

void forgetLabelTexts()
{
    g_longestLabelText = 0;
}

int drawnLines(wxStaticText* label)
{
    // The label is the toolkit's own; its layout is what it draws.
    static const auto layoutOf = toolkitFunction<void* (*)(void*)>("gtk_label_get_layout");
    static const auto lineCount = toolkitFunction<int (*)(void*)>("pango_layout_get_line_count");
    // GetHandle gives the native label widget, whose layout's line count is what the toolkit
    // draws.
    return lineCount(layoutOf(label->GetHandle()));
}

unsigned toolkitAssertions()
{
    return toolkitAssertionCount();
}
