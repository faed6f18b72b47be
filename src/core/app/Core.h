#pragma once

#include <atomic>
#include <list>
#include <string>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "core/AbstractCore.h"
#include "core/AbstractUICore.h"
#include "core/LaunchParameters.h"
#include "core/Singleton.h"
#include "core/app/CoreServices.h"
#include "events/DisplayData.h"
#include "events/DisplaySummary.h"
#include "events/EventHandler.h"
#include "i18n/LanguageChangeListener.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "update/UpdateEventListener.h"

namespace Tirovander {

class ComponentUpdateProcess;
class ComponentPatchDefinition;
class HardwareInformationHelper;

// The core's states, in the order of a normal run.
enum CoreStep
{
    CORE_STEP_ANOTHER_INSTANCE = -3,
    CORE_STEP_OPTIONS_READ = 10,
    CORE_STEP_COMMAND_LINE_DONE = 12,
    CORE_STEP_UI_WORKING = 15,
    CORE_STEP_RESET = 22,
    CORE_STEP_COMPUTING_PATCHES = 23,
    CORE_STEP_PATCHES_COMPUTED = 24,
    CORE_STEP_SELF_UPDATE = 30,
    CORE_STEP_GAME_UPDATE = 33,
    CORE_STEP_UP_TO_DATE = 40,
    CORE_STEP_PLAY_REQUESTED = 50
};

// The launcher's driver: start-up on the main thread, then an event loop on that same thread
// (the core thread) that runs the state machine from the first patch computation to Play,
// and the shut-down.
//
// Threads: the step, the error answers, the patch result and the component completions are
// handled on the core thread; reports of other threads are moved there with executeInThread.
// Progress, start, stall and launcher-download reports are turned into window events on the
// reporting thread. The window pointer is read and cleared under one mutex, so that no thread
// posts to a window that has unregistered (unsetUI).
class Core : public Singleton<Core>,
             public EventHandler,
             public UpdateEventListener,
             public AbstractCore,
             public i18n::LanguageChangeListener
{
public:
    // Starts the window thread with the launch parameters; joins it (false after the bound).
    typedef boost::function<void(LaunchParameters)> UIStarter;
    typedef boost::function<bool(long timeoutMs)> UIJoiner;

    Core();
    // Deletes the process-wide services, then releases the single-instance lock when the
    // shut-down stopped every thread (none writes into the installation any more), the log last.
    ~Core() override;

    // Before start: the window's starter (main sets it) and the collaborators (tests set them).
    void setUIStarter(const UIStarter& starter, const UIJoiner& joiner = UIJoiner());
    void setServices(const CoreServices& services);

    // The whole life of the program; the process exit code.
    int start(LaunchParameters& parameters);
    void initFilesystemFromCommandline(LaunchParameters& parameters);

    // The end of start: the core's loop on the calling thread until the window has closed, then
    // the shut-down.
    void runAndShutDown();

    // The file operation of the self-replacement's second half (FilesystemUtility's until set);
    // tests put failures in.
    struct ReplacementFiles
    {
        // Puts the new launcher in the old one's place in one rename; the old one stays on failure.
        boost::function<bool(const boost::filesystem::path& source, const boost::filesystem::path& destination)>
            renameOver;
    };
    void setReplacementFiles(const ReplacementFiles& files) { m_replacementFiles = files; }
    // The second half of the self-replacement, in the process started from the temporary
    // launcher once it holds the lock: the process exit code.
    int finishSelfReplacement(const std::string& target);

    int step() const { return m_step; }
    // Start-up sets the first steps; tests start from any step.
    void setStep(int step) { m_step = step; }

    // AbstractCore
    bool hasUI() const override;
    bool postEventToUI(boost::shared_ptr<Event> e) override;
    void postEvent(boost::shared_ptr<Event> e) override;
    // The front of the core's queue (the window's last event).
    void postHighPriorityEvent(boost::shared_ptr<Event> e) override { EventHandler::postHighPriorityEvent(e); }
    void finishCoreEventLoop() override;
    AbstractUpdateErrorNotifier* uiErrorNotifier() override;

    void setUI(AbstractUICore* ui);
    // Called by the window on its own thread when its main window closes.
    void unsetUI() override;

    // EventHandler
    void onEvent(boost::shared_ptr<Event> e) override;

    // Core thread.
    void checkActionsToDo();
    bool computePatchProcess();
    void onPatchProcessComputed(const PatchDefinitionsLoadingResult& result);
    void launchUpdateOrEnableGame();
    void resetUpdate();
    void resetGameVersion();
    void startGameUpdate();
    void startTirovanderUpdate();
    void launchGame();
    void quitApplication(bool force);
    void doOnErrorAcknowledged(int choice);
    void doLanguageChanged(i18n::Language language, i18n::Country country);
    void getAdvertisement();
    DisplaySummary getCollectSummary();

    // Any thread.
    void patchProcessComputedCallback(const PatchDefinitionsLoadingResult& result);
    void onErrorAcknowledged(int choice);
    void onLanguageChanged(i18n::Language language, i18n::Country country) override;
    void getNews();
    AbstractUpdateErrorNotifier::AnswerCallback defaultCallback();
    // Starts the hardware report on a thread of its own (it sends only with the player's
    // consent); nothing while one still runs. Shut-down stops it before the options are saved.
    void sendHardwareConfig();

    // UpdateEventListener, on the reporting thread.
    void onComponentUpdateStarted(Component* component) override;
    void onComponentUpdateFinished(Component* component, ComponentState state) override;
    void onComponentUpdateProgression(Component* component) override;
    void onComponentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error) override;
    void onComponentUpdateFreezed(Component* component, long seconds) override;
    void onTirovanderUpdated() override;
    void onTirovanderUpdateProgression(float progression) override;
    void onTirovanderUpdateError(boost::shared_ptr<AbstractUpdateError> error) override;

    // Posts EVENT_DISK_FULL (outcome 2) or EVENT_LOW_DISK_SPACE (outcome 1) when the working
    // directory's volume holds less than critical or needed bytes.
    void checkSpaceAndReact(int& outcome, unsigned long long needed, unsigned long long critical);
    std::wstring getLocalPatchFileName(const std::wstring& url) const;

    // The last progress record sent to the window (a copy).
    DisplayData progressRecord() const;

private:
    template <class T>
    void postValueToUI(EventType type, const T& value);
    void postToUI(EventType type);
    // Shows a formatted error on the window (unless it is closed or gone).
    void showError(const AbstractUpdateErrorNotifier::FormattedError& error);

    // Start-up pieces.
    void takeInstanceLock();
    // False when the launcher must not go on (the result is then in exitCode).
    bool readCommandLine(bool& renameRequested, std::string& renameTarget, int& exitCode);
    void printProperties();
    void restartWithNewLauncher();
    void shutDown();
    // False when the report did not end in time.
    bool stopHardwareReport();
    void runLoopUntilUIClosed();

    bool hasSomethingVisibleChanged(const ComponentUpdateProcess& process,
                                    const boost::shared_ptr<const ComponentPatchDefinition>& definition);
    DisplayData recordFor(Component* component, const ComponentUpdateProcess& process,
                          const boost::shared_ptr<const ComponentPatchDefinition>& definition) const;
    void resetProgress();

    CoreServices m_services;
    ReplacementFiles m_replacementFiles;
    UIStarter m_uiStarter;
    UIJoiner m_uiJoiner;

    mutable boost::mutex m_uiMutex;
    AbstractUICore* m_ui; // guarded by m_uiMutex
    std::atomic<bool> m_uiClosed;

    std::atomic<int> m_step;
    LaunchParameters m_parameters;
    std::atomic<uint32_t> m_componentsToUpdate;
    std::atomic<uint32_t> m_componentsUpdated;

    // Written by the one running component update (and reset on the core thread).
    mutable boost::mutex m_progressMutex;
    float m_lastGeneralRatio;
    DisplayData m_progress;
    boost::posix_time::ptime m_lastProgressTime;

    boost::mutex m_newsMutex;
    boost::shared_ptr<CoreNewsReader> m_newsReader;

    boost::mutex m_hardwareReportMutex;
    boost::shared_ptr<HardwareInformationHelper> m_hardwareReport;

    // A launcher download verified in this run: only then may the launcher restart into it.
    std::atomic<bool> m_launcherDownloaded;
    // Set by a shut-down that stopped every thread: the destructor then releases the lock.
    bool m_releaseLockAtEnd;
    bool m_gameAutoLaunched;
};

} // namespace Tirovander
