#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "core/AbstractUICore.h"
#include "core/LaunchParameters.h"
#include "events/EventHandler.h"
#include "update/AbstractUpdateErrorNotifier.h"

namespace Tirovander {

class Core;

// A window without a display: it registers with the core like the launcher window, logs every
// event it receives and answers what a window would ask the player: it confirms a quit, accepts
// the launcher restart, and leaves an error box open (the run then waits for a quit). SIGINT,
// SIGTERM and SIGHUP act as the close button (a second one forces the quit).
//
// Threads: its own event loop runs on a thread of its own; the core and the update threads
// only post to it. The signals are blocked in the starting thread (before any other thread
// exists, so every later thread inherits it) and taken by the window's loop.
class HeadlessUICore : public EventHandler, public AbstractUICore, public AbstractUpdateErrorNotifier
{
public:
    explicit HeadlessUICore(Core& core);
    ~HeadlessUICore() override;

    // The window of the core singleton, started on a thread of its own.
    static void startInstance(LaunchParameters parameters);
    // Joins and deletes it; false when it did not end within the bound.
    static bool joinInstance(long timeoutMs);

    // Starts the loop thread; the window then posts EVENT_UI_STARTED to the core.
    void start();
    bool join(long timeoutMs);

    // AbstractUICore and EventHandler
    void postEvent(boost::shared_ptr<Event> e) override;
    AbstractUpdateErrorNotifier* errorNotifier() override { return this; }

    void notifyErrorImpl(const FormattedError& error, AnswerCallback answer) override;

    void onEvent(boost::shared_ptr<Event> e) override;
    void manageScheduledEvents() override;

private:
    void run();

    Core& m_core;
    boost::thread m_thread;
    bool m_watchSignals;
    int m_signalsReceived;
};

} // namespace Tirovander
