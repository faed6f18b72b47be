/*
 * Runs a window with no display on a thread of its own. startInstance blocks the closing signals
 * and builds the single instance around the Core singleton. It then starts the thread, whose run
 * posts EVENT_UI_STARTED, drives the inherited event loop with 100 ms idle passes, and posts
 * EVENT_UI_CLOSED when the loop ends. Each pass polls for a pending SIGINT, SIGTERM or SIGHUP and
 * turns it into EVENT_QUIT_APPLICATION; onEvent logs every event and answers the ones a window
 * would be asked. joinInstance deletes the instance only after its thread has ended.
 */
#include "core/app/HeadlessUICore.h"

#include <signal.h>
#include <time.h>

#include <memory>

#include "core/Log.h"
#include "core/app/Core.h"
#include "events/DisplaySummary.h"

namespace Tirovander {

namespace {

// Function-local static, so the instance lives until joinInstance resets it; startInstance must
// run before any call that dereferences it.
std::unique_ptr<HeadlessUICore>& instance()
{
    static std::unique_ptr<HeadlessUICore> window;
    return window;
}

// The same set serves for blocking in startInstance and for polling in manageScheduledEvents,
// since sigtimedwait only takes signals that are blocked.
sigset_t closingSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

typedef EventTemplate2<AbstractUpdateErrorNotifier::FormattedError, AbstractUpdateErrorNotifier::AnswerCallback>
    UpdateErrorEvent;

} // namespace

HeadlessUICore::HeadlessUICore(Core& core)
    : m_core(core)
    , m_watchSignals(false)
    , m_signalsReceived(0)
{
}

HeadlessUICore::~HeadlessUICore()
{
    finishEventLoop();
    join(2000);
}

void HeadlessUICore::startInstance(LaunchParameters)
{
    const sigset_t signals = closingSignals();
    // The window thread is created after this and inherits the mask, so these signals stay pending
    // for manageScheduledEvents instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    instance().reset(new HeadlessUICore(*Singleton<Core>::getInstance()));
    // Set before start so the loop thread sees it; an instance built only by the constructor never
    // polls signals.
    instance()->m_watchSignals = true;
    instance()->start();
}

bool HeadlessUICore::joinInstance(long timeoutMs)
{
    if (!instance()) {
        return true;
    }
    // On timeout the instance is kept, because its thread still uses it, and a later call may try
    // again.
    if (!instance()->join(timeoutMs)) {
        return false;
    }
    instance().reset();
    return true;
}

void HeadlessUICore::start()
{
    m_thread = boost::thread([this]() { run(); });
}

bool HeadlessUICore::join(long timeoutMs)
{
    if (!m_thread.joinable()) {
        return true;
    }
    return m_thread.try_join_for(boost::chrono::milliseconds(timeoutMs));
}

void HeadlessUICore::run()
{
    TV_LOG(LOG_INFO, L"Headless window started");
    m_core.postEvent(boost::shared_ptr<Event>(new EventUIStarted(this)));
    // Returns only after finishEventLoop; the 100 ms bound is also the longest a pending signal
    // waits to be polled.
    runEventLoop(100);
    TV_LOG(LOG_INFO, L"Headless window closed");
    m_core.postHighPriorityEvent(boost::shared_ptr<Event>(new Event(EVENT_UI_CLOSED)));
}

void HeadlessUICore::postEvent(boost::shared_ptr<Event> e)
{
    EventHandler::postEvent(e);
}

void HeadlessUICore::notifyErrorImpl(const FormattedError& error, AnswerCallback answer)
{
    // Queued so onEvent sees it on the window thread; there it is only logged, and the answer
    // callback is never invoked.
    postEvent(boost::shared_ptr<Event>(new UpdateErrorEvent(EVENT_UPDATE_ERROR, error, answer)));
}

void HeadlessUICore::manageScheduledEvents()
{
    if (!m_watchSignals) {
        return;
    }
    const sigset_t signals = closingSignals();
    // A zero timeout makes sigtimedwait a poll that returns -1 at once when none of the three
    // signals is pending.
    const struct timespec immediately = {0, 0};
    const int signal = sigtimedwait(&signals, nullptr, &immediately);
    if (signal <= 0) {
        return;
    }
    // Never reset: the first signal passes false to EVENT_QUIT_APPLICATION, and the second passes
    // true (2 > 1), as does any later one.
    ++m_signalsReceived;
    TV_LOG(LOG_INFO, L"Headless window: signal %i, closing", signal);
    m_core.postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, m_signalsReceived > 1)));
}

void HeadlessUICore::onEvent(boost::shared_ptr<Event> e)
{
    const int type = e->getType();
    switch (type) {
    case EVENT_CLOSE_UI:
        TV_LOG(LOG_INFO, L"Headless window: event %i, close", type);
        m_core.unsetUI();
        finishEventLoop();
        break;
    case EVENT_ASK_EXIT_CONFIRMATION: {
        const boost::shared_ptr<EventTemplate<int> > busy = boost::dynamic_pointer_cast<EventTemplate<int> >(e);
        TV_LOG(LOG_INFO, L"Headless window: event %i, quit confirmed (busy %i)", type, busy ? busy->getValue() : 0);
        m_core.postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, true)));
        break;
    }
    case EVENT_UPDATER_RESTART_NEEDED:
        TV_LOG(LOG_INFO, L"Headless window: event %i, launcher restart accepted", type);
        m_core.postEvent(boost::shared_ptr<Event>(new Event(EVENT_RESTART_UPDATER)));
        break;
    case EVENT_UPDATE_ERROR: {
        const boost::shared_ptr<UpdateErrorEvent> error = boost::dynamic_pointer_cast<UpdateErrorEvent>(e);
        if (error) {
            TV_LOG(LOG_INFO, L"Headless window: event %i, error \"%s\" help %s answers %i (waiting for a quit)", type,
                   error->getValue1().message.c_str(), error->getValue1().helpUrl.c_str(), error->getValue1().choices);
        }
        break;
    }
    case EVENT_COMPONENT_PROGRESS: {
        const boost::shared_ptr<EventPatchFullDescription> progress =
            boost::dynamic_pointer_cast<EventPatchFullDescription>(e);
        if (progress) {
            const DisplayData& data = progress->getData();
            TV_LOG(LOG_INFO, L"Headless window: event %i, %s %s -> %s step %i overall %i%%", type,
                   data.componentName.c_str(), data.versionBeforePatch.normalizedString().c_str(),
                   data.versionAfterPatch.normalizedString().c_str(), data.step,
                   static_cast<int>(100.0f * data.generalRatio));
        }
        break;
    }
    case EVENT_DISPLAY_SUMMARY: {
        const boost::shared_ptr<EventTemplate<DisplaySummary> > summary =
            boost::dynamic_pointer_cast<EventTemplate<DisplaySummary> >(e);
        if (summary) {
            TV_LOG(LOG_INFO, L"Headless window: event %i, game version %s", type,
                   summary->getValue().expectedGameVersion.normalizedString().c_str());
        }
        break;
    }
    case EVENT_FILE_ACCESS_ERROR: {
        const boost::shared_ptr<EventText> text = boost::dynamic_pointer_cast<EventText>(e);
        TV_LOG(LOG_INFO, L"Headless window: event %i, cannot access %s", type, text ? text->getText().c_str() : L"");
        break;
    }
    default:
        TV_LOG(LOG_INFO, L"Headless window: event %i", type);
        break;
    }
}

} // namespace Tirovander
