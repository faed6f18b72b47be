/*
 * Drives the launcher's update run as a state machine on m_step, moved by window events and by
 * reports from the update manager. onEvent and checkActionsToDo run on the core's own event
 * thread, and callbacks that may arrive on other threads move their work there through
 * executeInThread. The window pointer is guarded by m_uiMutex, and progress, news and hardware
 * report each have their own mutex. setServices must come before any event is handled, since most
 * paths use the update manager and game services without a null check.
 */
#include "core/app/Core.h"

#include <curl/curl.h>

#include <cstdlib>
#include <ctime>

#include <boost/algorithm/string/replace.hpp>
#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "core/Log.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "core/Version.h"
#include "core/app/CoreProgress.h"
#include "i18n/Translator.h"
#include "net/HardwareInformationHelper.h"
#include "patch/Manifest.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"
#include "system/StringHelper.h"
#include "system/UniqueInstanceManager.h"
#include "update/Component.h"
#include "update/ComponentPatchDefinition.h"
#include "update/ComponentUpdateProcess.h"
#include "update/UpdateManager.h"

namespace Tirovander {

namespace _tirovander {
// The extern declaration gives this namespace-scope const external linkage, which a const object
// would otherwise lack, so it can be referred to from other files.
extern const std::wstring v;
const std::wstring v = L"2.5.2241";
}

namespace {

// A report interrupted during its POST ends within about a second.
const long HARDWARE_REPORT_STOP_MS = 2000;

std::wstring wide(const FilesystemUtility::Path& path)
{
    return FilesystemUtility::toWide(path);
}

TirovanderConfiguration* configuration()
{
    return Singleton<TirovanderConfiguration>::getInstance();
}

// UTC wall-clock time with microsecond resolution, used to time progress reports.
boost::posix_time::ptime now()
{
    return boost::posix_time::microsec_clock::universal_time();
}

} // namespace

Core::Core()
    : m_ui(nullptr)
    , m_uiClosed(false)
    , m_step(0)
    , m_parameters{0, 0, nullptr}
    , m_componentsToUpdate(0)
    , m_componentsUpdated(0)
    , m_lastGeneralRatio(0.0f)
    , m_lastProgressTime(boost::posix_time::not_a_date_time)
    , m_launcherDownloaded(false)
    , m_releaseLockAtEnd(false)
    , m_gameAutoLaunched(false)
{
    // Replacement files are moved over their destination through FilesystemUtility::replaceFile,
    // with its flag set to false.
    m_replacementFiles.renameOver = [](const FilesystemUtility::Path& source,
                                       const FilesystemUtility::Path& destination) {
        return FilesystemUtility::replaceFile(source, destination, false);
    };
    // libcurl requires this global setup before any other curl call, and the destructor pairs it
    // with curl_global_cleanup.
    curl_global_init(CURL_GLOBAL_ALL);
    // Seeds std::rand once per process, from the current time in seconds.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    AbstractCore::setInstance(this);
}

Core::~Core()
{
    i18n::setLanguageChangeListener(nullptr);
    // Clears the global instance only while it still points here, so a later Core that registered
    // itself is left in place.
    if (AbstractCore::instance() == this) {
        AbstractCore::setInstance(nullptr);
    }
    // The update manager is null when setServices was never called, so it is checked before
    // unregistering.
    if (m_services.updates) {
        m_services.updates->unregisterListener(this);
    }
    curl_global_cleanup();
    Singleton<Options>::destroyInstance();
    Singleton<ProcessManager>::destroyInstance();
    Singleton<UpdateManager>::destroyInstance();
    Singleton<TirovanderConfiguration>::destroyInstance();
    m_services.game.reset();
    // Only now is nothing of ours writing into the installation (the options file is saved
    // again above): another launcher may start working in it.
    if (m_releaseLockAtEnd && UniqueInstanceManager::isHeld()) {
        TV_LOG(LOG_INFO, L"Free System Mutex");
        UniqueInstanceManager::freeInstance();
    }
    // Destroyed last, so every step above, such as the mutex release message, can still log.
    Singleton<Log>::destroyInstance();
}

void Core::setUIStarter(const UIStarter& starter, const UIJoiner& joiner)
{
    m_uiStarter = starter;
    m_uiJoiner = joiner;
}

// The services are copied. Later calls dereference updates and game without checks, so both must
// be set here before events arrive.
void Core::setServices(const CoreServices& services)
{
    m_services = services;
}

// ---------------------------------------------------------------------------------------------
// Window link

bool Core::hasUI() const
{
    boost::lock_guard<boost::mutex> lock(m_uiMutex);
    return m_ui != nullptr;
}

// Returns false and drops the event when no window is registered. The lock is held across
// postEvent, so the window cannot unregister during the call.
bool Core::postEventToUI(boost::shared_ptr<Event> e)
{
    boost::lock_guard<boost::mutex> lock(m_uiMutex);
    if (m_ui == nullptr) {
        return false;
    }
    m_ui->postEvent(e);
    return true;
}

// Queues the event on the core's own loop, where onEvent handles it.
void Core::postEvent(boost::shared_ptr<Event> e)
{
    EventHandler::postEvent(e);
}

void Core::finishCoreEventLoop()
{
    finishEventLoop();
}

// Null when no window is registered or the window has no error notifier.
AbstractUpdateErrorNotifier* Core::uiErrorNotifier()
{
    boost::lock_guard<boost::mutex> lock(m_uiMutex);
    return m_ui != nullptr ? m_ui->errorNotifier() : nullptr;
}

void Core::setUI(AbstractUICore* ui)
{
    {
        boost::lock_guard<boost::mutex> lock(m_uiMutex);
        m_ui = ui;
    }
    // The log runs after the lock is released, so logging never holds up the window.
    TV_LOG(LOG_TRACE, ui != nullptr ? L"Référence vers l'UI definie" : L"Référence vers l'UI supprimee");
}

void Core::unsetUI()
{
    // The flag is raised before the pointer is cleared, so error and progress handlers stop
    // reaching for the window from this point on.
    m_uiClosed = true;
    setUI(nullptr);
}

void Core::postToUI(EventType type)
{
    postEventToUI(boost::shared_ptr<Event>(new Event(type)));
}

template <class T>
void Core::postValueToUI(EventType type, const T& value)
{
    // The value travels in an EventTemplate<T>; receivers downcast to the same T to read it.
    postEventToUI(boost::shared_ptr<Event>(new EventTemplate<T>(type, value)));
}

void Core::showError(const AbstractUpdateErrorNotifier::FormattedError& error)
{
    if (m_uiClosed) {
        return;
    }
    // Formatted first (it may fetch the test page); handed over under the window lock, so that
    // a window that has unregistered is never reached.
    boost::lock_guard<boost::mutex> lock(m_uiMutex);
    if (m_ui == nullptr || m_ui->errorNotifier() == nullptr) {
        return;
    }
    // The answer to the dialog comes back through onErrorAcknowledged.
    m_ui->errorNotifier()->notifyErrorImpl(error, defaultCallback());
}

// ---------------------------------------------------------------------------------------------
// Events and states

void Core::onEvent(boost::shared_ptr<Event> e)
{
    switch (e->getType()) {
    case EVENT_OPTIONS_CHANGED:
        // Options are saved on every change. Then, depending on the step, the actions are checked
        // again or, while patches are being computed, the computation is started over.
        TV_LOG(LOG_DEBUG, L"Sauvegarde des options... %i", static_cast<int>(m_step));
        if (!Singleton<Options>::getInstance()->save()) {
            TV_LOG(LOG_WARN, L"Impossible de sauvegarder les options");
        }
        switch (m_step) {
        case CORE_STEP_RESET:
        case CORE_STEP_PATCHES_COMPUTED:
        case CORE_STEP_SELF_UPDATE:
        case CORE_STEP_GAME_UPDATE:
            checkActionsToDo();
            break;
        case CORE_STEP_COMPUTING_PATCHES:
            computePatchProcess();
            break;
        default:
            break;
        }
        break;
    case EVENT_LAUNCH_GAME:
        // A launch request is honoured only when the game is up to date; at any other step it is
        // ignored.
        if (m_step == CORE_STEP_UP_TO_DATE) {
            m_step = CORE_STEP_PLAY_REQUESTED;
            checkActionsToDo();
        }
        break;
    case EVENT_RESTART_UPDATER:
        restartWithNewLauncher();
        break;
    case EVENT_QUIT_APPLICATION: {
        // A quit event that carries no bool is treated as not forced.
        const boost::shared_ptr<EventTemplate<bool> > quit = boost::dynamic_pointer_cast<EventTemplate<bool> >(e);
        quitApplication(quit ? quit->getValue() : false);
        break;
    }
    case EVENT_UI_STARTED: {
        TV_LOG(LOG_DEBUG, L"UI demarrée");
        const boost::shared_ptr<EventUIStarted> started = boost::dynamic_pointer_cast<EventUIStarted>(e);
        // An event of another class registers no window, which leaves the core without a UI.
        setUI(started ? started->getUI() : nullptr);
        // The language was set before the window registered: its news are fetched now.
        getNews();
        checkActionsToDo();
        break;
    }
    case EVENT_UI_CLOSED:
        TV_LOG(LOG_DEBUG, L"Event recu : UI fermee. On stoppe les DL");
        finishEventLoop();
        break;
    default:
        TV_LOG(LOG_ERROR, L"Unknown event : %i", static_cast<int>(e->getType()));
        break;
    }
}

// Each guard compares m_step with <=, so this cascade depends on the order of the step
// enumerators. Starting from PATCHES_COMPUTED, it checks for a launcher update, then a game
// update, and only when neither is needed does it reach the closing block.
void Core::checkActionsToDo()
{
    // While another instance holds the installation, the window is only told so and nothing else
    // runs.
    if (m_step == CORE_STEP_ANOTHER_INSTANCE) {
        postToUI(EVENT_UPDATER_ALREADY_RUNNING);
        return;
    }
    if (m_step <= CORE_STEP_UI_WORKING) {
        m_step = CORE_STEP_UI_WORKING;
        postToUI(EVENT_DISABLE_LAUNCH);
        getAdvertisement();
    }
    // Patch computation is asynchronous, so the call returns here and onPatchProcessComputed
    // re-enters this method with PATCHES_COMPUTED.
    if (m_step <= CORE_STEP_RESET) {
        computePatchProcess();
        return;
    }
    if (m_step == CORE_STEP_COMPUTING_PATCHES) {
        return;
    }
    // A launcher update takes priority over the game. Its end is reported through
    // onTirovanderUpdated, which asks the window for a restart.
    if (m_step <= CORE_STEP_SELF_UPDATE) {
        if (m_services.updates->isTirovanderUpdateNeeded()) {
            TV_LOG(LOG_INFO, L"Mise à jour de l'updater nécessaire: %s",
                   m_services.updates->getTirovanderSuggestedVersion().normalizedString().c_str());
            m_step = CORE_STEP_SELF_UPDATE;
            startTirovanderUpdate();
            return;
        }
        TV_LOG(LOG_DEBUG, L"L'updater n'a pas à être mis-à-jour");
    }
    if (m_step <= CORE_STEP_GAME_UPDATE && m_services.updates->isGameUpdateNeeded()) {
        m_step = CORE_STEP_GAME_UPDATE;
        startGameUpdate();
        return;
    }
    // Reached from EVENT_LAUNCH_GAME: the game starts and the step goes back to UP_TO_DATE without
    // a second summary.
    if (m_step == CORE_STEP_PLAY_REQUESTED) {
        launchGame();
        m_step = CORE_STEP_UP_TO_DATE;
        return;
    }

    // Closing block: temporary files are freed, then the window gets the done event, the summary
    // and the launch button.
    TV_LOG(LOG_DEBUG, L"On vide le repertoire temporaire");
    if (!FilesystemUtility::freeTempFolder()) {
        TV_LOG(LOG_ERROR, L"Error while freeing Temp Folder");
    }
    m_step = CORE_STEP_UP_TO_DATE;
    TV_LOG(LOG_INFO, L"Mises à jour terminées, le jeu est à jour");
    postToUI(EVENT_UPDATE_DONE);
    postValueToUI(EVENT_DISPLAY_SUMMARY, getCollectSummary());
    postToUI(EVENT_ENABLE_LAUNCH);
    // Automatic launch happens at most once per Core. Text that is not a number counts as 0,
    // which, like the default table's "0", launches nothing.
    if (!m_gameAutoLaunched && configuration()->hasProperty(L"GAME_AUTO_LAUNCH")) {
        unsigned autoLaunch = 0;
        try {
            autoLaunch = configuration()->propertyUint(L"GAME_AUTO_LAUNCH");
        } catch (const std::exception&) {
            TV_LOG(LOG_WARN, L"GAME_AUTO_LAUNCH is not a number");
        }
        if (autoLaunch != 0) {
            m_gameAutoLaunched = true;
            launchGame();
        }
    }
}

// Always returns true. The result arrives through patchProcessComputedCallback.
bool Core::computePatchProcess()
{
    m_step = CORE_STEP_COMPUTING_PATCHES;
    m_services.updates->computeAvailablePatchesAsynchronously(
        boost::bind(&Core::patchProcessComputedCallback, this, boost::placeholders::_1));
    return true;
}

void Core::patchProcessComputedCallback(const PatchDefinitionsLoadingResult& result)
{
    // The result is copied into the lambda because the reference may not outlive this call once
    // the work runs on the core thread.
    const PatchDefinitionsLoadingResult copy = result;
    executeInThread([this, copy]() { onPatchProcessComputed(copy); });
}

void Core::onPatchProcessComputed(const PatchDefinitionsLoadingResult& result)
{
    m_componentsToUpdate = m_services.updates->getComponentsToUpdateCount();
    TV_LOG(LOG_DEBUG, L"Composants à mettre à jour : %u", static_cast<unsigned>(m_componentsToUpdate));
    // A new run counts from zero.
    m_componentsUpdated = 0;
    resetProgress();
    // On failure the step stays COMPUTING_PATCHES, where checkActionsToDo does nothing until
    // options change or a reset starts the computation again.
    if (result == LOADING_OK) {
        m_step = CORE_STEP_PATCHES_COMPUTED;
        checkActionsToDo();
        return;
    }
    if (hasUI()) {
        showError(formatPatchError(result));
    }
}

void Core::startTirovanderUpdate()
{
    postToUI(EVENT_DISABLE_LAUNCH);
    postToUI(EVENT_UPDATER_UPDATE_STARTED);
    const int result = m_services.updates->updateTirovander(this);
    TV_LOG(LOG_DEBUG, L"Valeur retour de updateTirovander : %d", result);
    // Only results above 1 are logged as a failure; 0 and 1 are both logged as success.
    if (result > 1) {
        TV_LOG(LOG_ERROR, L"Unable to request updater's update");
    } else {
        TV_LOG(LOG_INFO, L"Updater has been updated");
    }
}

void Core::startGameUpdate()
{
    postToUI(EVENT_DISABLE_LAUNCH);
    postToUI(EVENT_GAME_UPDATE_STARTED);
    FilesystemUtility::Path tempDir = FilesystemUtility::toPath(property(L"TIROVANDER_TEMP_DIR"));
    // Trailing "." parts are stripped before creating the directory: "./.tirovander/" has filename
    // ".", so it becomes "./.tirovander", whose filename ".tirovander" ends the loop.
    // create_directory makes only that last level.
    while (!tempDir.empty() && tempDir.filename() == ".") {
        tempDir = tempDir.parent_path();
    }
    try {
        if (!boost::filesystem::exists(tempDir)) {
            boost::filesystem::create_directory(tempDir);
        }
    } catch (const boost::filesystem::filesystem_error&) {
        const std::wstring name = wide(tempDir.filename());
        TV_LOG(LOG_ERROR, L"Unable to create working directory for tirovander : %s", name.c_str());
        postEventToUI(boost::shared_ptr<Event>(new EventText(EVENT_FILE_ACCESS_ERROR, name)));
        return;
    }
    launchUpdateOrEnableGame();
}

// Updates one component at a time: 0 or 1 means a component update started, whose end in
// onComponentUpdateFinished calls back here for the next one. No update needed, or any other
// result, marks the game up to date.
void Core::launchUpdateOrEnableGame()
{
    if (m_services.updates->isGameUpdateNeeded()) {
        const int result = m_services.updates->updateFirstComponent(this);
        if (result == 0 || result == 1) {
            return;
        }
    }
    m_step = CORE_STEP_UP_TO_DATE;
    checkActionsToDo();
}

void Core::resetUpdate()
{
    TV_LOG(LOG_DEBUG, L"Reset de l'update");
    // Running processes are stopped and progress cleared before returning to RESET, from which
    // checkActionsToDo computes the patches again.
    m_services.updates->stopAllProcesses();
    resetProgress();
    m_step = CORE_STEP_RESET;
    checkActionsToDo();
}

void Core::resetGameVersion()
{
    m_services.updates->resetInstallation();
    resetUpdate();
}

void Core::launchGame()
{
    m_services.game->launchGame();
}

void Core::quitApplication(bool force)
{
    if (force) {
        postToUI(EVENT_CLOSE_UI);
        return;
    }
    // Bit 1 means updates are running and bit 2 means the game needs the launcher, so 3 means
    // both. The window receives this value with the confirmation request.
    int busy = 0;
    if (m_services.updates->isBusy()) {
        busy += 1;
    }
    if (m_services.game->requireUpdater()) {
        busy += 2;
    }
    if (busy == 0) {
        postToUI(EVENT_CLOSE_UI);
    } else {
        postValueToUI(EVENT_ASK_EXIT_CONFIRMATION, busy);
    }
}

AbstractUpdateErrorNotifier::AnswerCallback Core::defaultCallback()
{
    return boost::bind(&Core::onErrorAcknowledged, this, boost::placeholders::_1);
}

void Core::onErrorAcknowledged(int choice)
{
    // The window may answer from its own thread, so the choice is handled on the core thread.
    executeInThread([this, choice]() { doOnErrorAcknowledged(choice); });
}

void Core::doOnErrorAcknowledged(int choice)
{
    // Any choice other than cancel or reinstall does nothing.
    if (choice == AbstractUpdateErrorNotifier::CHOICE_CANCEL) {
        quitApplication(true);
    } else if (choice == AbstractUpdateErrorNotifier::CHOICE_REINSTALL) {
        resetGameVersion();
    }
}

void Core::onLanguageChanged(i18n::Language language, i18n::Country country)
{
    // Component activation runs on the core thread, while the news are fetched at once on the
    // calling thread under the news mutex.
    executeInThread([this, language, country]() { doLanguageChanged(language, country); });
    getNews();
}

void Core::doLanguageChanged(i18n::Language language, i18n::Country)
{
    m_services.updates->activateComponentsFor(language);
    // While an update is still running, the newly activated components are left for that run to
    // pick up.
    if (m_step <= CORE_STEP_GAME_UPDATE) {
        TV_LOG(LOG_INFO, L"Language changed, but update not finished => Waiting for the end of the update");
        return;
    }
    if (m_step == CORE_STEP_UP_TO_DATE) {
        m_step = CORE_STEP_GAME_UPDATE;
        checkActionsToDo();
        return;
    }
    TV_LOG(LOG_INFO, L"Language changed, and no update running. May need to restart update");
    if (m_services.updates->isGameUpdateNeeded()) {
        TV_LOG(LOG_INFO, L"Game installation need update. Reset asked");
        resetUpdate();
    } else {
        TV_LOG(LOG_INFO, L"Game installation up-to-date, nothing to do.");
    }
}

void Core::getNews()
{
    // Without a window nothing is fetched; EVENT_UI_STARTED calls this again once one registers.
    if (!hasUI()) {
        return;
    }
    boost::lock_guard<boost::mutex> lock(m_newsMutex);
    // Any previous reader is stopped and dropped first, so at most one fetch runs at a time.
    if (m_newsReader) {
        m_newsReader->stop();
        m_newsReader.reset();
    }
    if (!m_services.newsReader) {
        return;
    }
    std::wstring url = property(L"NEWS_RSS_URL");
    // The language code is put in place directly: the address may hold other "%" signs.
    const std::wstring code = i18n::supportedLanguageCode();
    boost::algorithm::replace_all(url, L"%ls", code);
    // With code "fr", ".../%s/rss/news.xml" becomes ".../fr/rss/news.xml".
    boost::algorithm::replace_all(url, L"%s", code);
    m_newsReader = m_services.newsReader(url);
    if (m_newsReader) {
        m_newsReader->getNews();
    }
}

void Core::sendHardwareConfig()
{
    boost::lock_guard<boost::mutex> lock(m_hardwareReportMutex);
    // Only one report runs at a time: a running one turns this call into a no-op, while a finished
    // one is dropped and replaced.
    if (m_hardwareReport && m_hardwareReport->isRunning()) {
        TV_LOG(LOG_INFO, L"Hardware report still running");
        return;
    }
    m_hardwareReport.reset();
    const boost::shared_ptr<HardwareInformationHelper> report(new HardwareInformationHelper);
    report->sendHardwareData();
    m_hardwareReport = report;
}

bool Core::stopHardwareReport()
{
    boost::lock_guard<boost::mutex> lock(m_hardwareReportMutex);
    bool stopped = true;
    // Waits up to HARDWARE_REPORT_STOP_MS. Returns true when there was no report or it ended in
    // time, and drops the report either way.
    if (m_hardwareReport && !m_hardwareReport->stop(HARDWARE_REPORT_STOP_MS)) {
        TV_LOG(LOG_ERROR, L"The hardware report did not end in time");
        stopped = false;
    }
    m_hardwareReport.reset();
    return stopped;
}

void Core::getAdvertisement()
{
    if (m_services.fetchAdvertisement) {
        m_services.fetchAdvertisement();
    }
}

DisplaySummary Core::getCollectSummary()
{
    DisplaySummary summary;
    summary.components = m_services.updates->describeComponents(i18n::supportedLanguage());
    summary.expectedGameVersion = m_services.updates->getExpectedGameVersion();
    // Text with no leading number is read by Version as 0.0.
    summary.launcherVersion = Version(property(L"TIROVANDER_VERSION"));
    return summary;
}

// ---------------------------------------------------------------------------------------------
// Update reports

void Core::onComponentUpdateStarted(Component* component)
{
    TV_LOG(LOG_INFO, L"Debut de MAJ du Composant %s", component ? component->getInternalName().c_str() : L"");
    boost::lock_guard<boost::mutex> lock(m_progressMutex);
    // The last send time goes to minus infinity, the earliest time possible, before this
    // component's reports begin.
    m_lastProgressTime = boost::posix_time::ptime(boost::posix_time::neg_infin);
}

void Core::onComponentUpdateFinished(Component* component, ComponentState state)
{
    TV_LOG(LOG_INFO, L"Composant %s installé !!!", component ? component->getInternalName().c_str() : L"");
    // Only COMPONENT_UPDATED counts and moves on to the next component, and COMPONENT_RESET_NEEDED
    // restarts the whole run. Any other state does nothing.
    if (state == COMPONENT_UPDATED) {
        ++m_componentsUpdated;
        executeInThread([this]() { launchUpdateOrEnableGame(); });
    } else if (state == COMPONENT_RESET_NEEDED) {
        executeInThread([this]() { resetUpdate(); });
    }
}

// Both callers hold m_progressMutex, which protects the fields read here. component and definition
// must not be null.
DisplayData Core::recordFor(Component* component, const ComponentUpdateProcess& process,
                            const boost::shared_ptr<const ComponentPatchDefinition>& definition) const
{
    DisplayData record;
    record.componentsUpdated = m_componentsUpdated;
    record.componentsToUpdate = m_componentsToUpdate;
    record.generalRatio = meanProgressRatio(m_componentsUpdated, m_componentsToUpdate, m_lastGeneralRatio,
                                            process.getCurrentProcessProgression());
    record.componentName = component->getLocalizedName(i18n::supportedLanguage());
    record.versionBeforePatch = definition->getVersionBeforePatch();
    record.versionAfterPatch = definition->getVersionAfterPatch();
    record.installedPatches = process.getInstalledPatchesCount();
    record.patches = process.getPatchesCount();
    record.step = process.getCurrentStep();
    record.patchRatio = process.getCurrentPatchProgression();
    record.stepRatio = process.getCurrentStepProgression();
    record.instantBitrate = process.getCurrentStepInstantBitrate();
    record.meanBitrate = process.getCurrentStepMeanBitrate();
    return record;
}

bool Core::hasSomethingVisibleChanged(const ComponentUpdateProcess& process,
                                      const boost::shared_ptr<const ComponentPatchDefinition>& definition)
{
    boost::lock_guard<boost::mutex> lock(m_progressMutex);
    return progressWorthSending(m_progress, recordFor(process.getComponent(), process, definition),
                                m_lastProgressTime, now());
}

void Core::onComponentUpdateProgression(Component* component)
{
    if (component == nullptr || m_uiClosed || !hasUI()) {
        return;
    }
    const ComponentUpdateProcess& process = component->getUpdateProcess();
    const boost::shared_ptr<const ComponentPatchDefinition> definition = process.getCurrentComponentPatchDefinition();
    if (!definition) {
        return;
    }
    DisplayData record;
    {
        boost::lock_guard<boost::mutex> lock(m_progressMutex);
        record = recordFor(component, process, definition);
        // The comparison and the store happen under the same lock, so two threads cannot both send
        // the same state.
        if (!progressWorthSending(m_progress, record, m_lastProgressTime, now())) {
            return;
        }
        // Kept for the next meanProgressRatio call as the previous overall ratio.
        m_lastGeneralRatio = record.generalRatio;
        m_progress = record;
        m_lastProgressTime = now();
    }
    // Posted after the progress lock is released.
    postEventToUI(boost::shared_ptr<Event>(new EventPatchFullDescription(EVENT_COMPONENT_PROGRESS, record)));
}

void Core::onComponentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error)
{
    TV_LOG(LOG_ERROR, L"Error while updating component");
    (void)component;
    if (!m_uiClosed && hasUI()) {
        showError(AbstractUpdateErrorNotifier::formatError(error));
    }
}

void Core::onComponentUpdateFreezed(Component*, long seconds)
{
    TV_LOG(LOG_DEBUG, L"le Core est informé d'un blocage temporaire de la progression");
    postValueToUI(EVENT_INSTALL_FROZEN, seconds);
}

void Core::onTirovanderUpdated()
{
    TV_LOG(LOG_INFO, L"New version of tirovander obtained");
    m_launcherDownloaded = true;
    // The bar is forced to full before the restart request.
    postValueToUI(EVENT_UPDATER_UPDATE_PROGRESS, 1.0f);
    postToUI(EVENT_UPDATER_RESTART_NEEDED);
}

void Core::onTirovanderUpdateProgression(float progression)
{
    if (m_uiClosed) {
        return;
    }
    // The launcher download is reported as the only component of its run, starting from a previous
    // ratio of zero.
    postValueToUI(EVENT_UPDATER_UPDATE_PROGRESS, meanProgressRatio(0, 1, 0.0f, progression));
}

void Core::onTirovanderUpdateError(boost::shared_ptr<AbstractUpdateError> error)
{
    if (!m_uiClosed && hasUI()) {
        showError(AbstractUpdateErrorNotifier::formatError(error));
    }
}

void Core::resetProgress()
{
    boost::lock_guard<boost::mutex> lock(m_progressMutex);
    m_progress = DisplayData();
    m_lastGeneralRatio = 0.0f;
}

DisplayData Core::progressRecord() const
{
    boost::lock_guard<boost::mutex> lock(m_progressMutex);
    return m_progress;
}

void Core::checkSpaceAndReact(int& outcome, unsigned long long needed, unsigned long long critical)
{
    const unsigned long long available = FilesystemUtility::getEmptyPlace(FilesystemUtility::getWorkingDirectory());
    const std::wstring figures =
        std::to_wstring(available) + L" / " + std::to_wstring(needed) + L" / " + std::to_wstring(critical);
    TV_LOG(LOG_TRACE, L"Dispo/Necessaire/Critique : %s", figures.c_str());
    outcome = 0;
    // The critical limit is checked first. With 50 available, 100 needed and 20 critical, the
    // outcome is 1 with a low-space warning; with 10 available it is 2 with disk full. Both events
    // carry the needed amount.
    if (available < critical) {
        postValueToUI(EVENT_DISK_FULL, needed);
        outcome = 2;
    } else if (available < needed) {
        postValueToUI(EVENT_LOW_DISK_SPACE, needed);
        outcome = 1;
    }
}

std::wstring Core::getLocalPatchFileName(const std::wstring& url) const
{
    // Only the last path part of the address is kept: ".../p/a.zip" with temp dir "./.tirovander/"
    // gives "./.tirovander/a.zip".
    const FilesystemUtility::Path name = FilesystemUtility::toPath(url).filename();
    return wide(FilesystemUtility::toPath(property(L"TIROVANDER_TEMP_DIR")) / name);
}

} // namespace Tirovander
