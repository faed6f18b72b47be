/*
 * Keeps the installed components in a map keyed by name and guarded by a recursive mutex, loading
 * and saving it through the components configuration file. It decides which patches bring every
 * enabled component to one game version. A decision walks patch definitions from the lowest
 * version the components could reach, registering patches until a pass adds none; it runs either
 * on the caller's thread or on a decision thread that each new request replaces. A
 * pending-decision count makes component updates wait until no decision runs, and a generation
 * number lets stop() and newer requests drop stale results. Component updates and the launcher
 * download run in processes of their own, which stop() interrupts and waits for.
 */
#include "update/UpdateManager.h"

#include <algorithm>
#include <list>
#include <tuple>
#include <utility>
#include <vector>
#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <boost/scoped_ptr.hpp>

#include "core/Log.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "patch/Manifest.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/PatchDefinition.h"
#include "update/UpdateError.h"
#include "update/parsers/PatchDefinitionV2Parser.h"

namespace Tirovander {

// A file of this name in the working directory keeps the launcher from being updated when a
// definition asks for a newer one.
const std::wstring TIROVANDER_UPDATE_BYPASS_FILE = L"updater-noop";
// An expected launcher version with this suffix never asks for a launcher update.
const std::wstring TIROVANDER_VERSION_BYPASS = L"donttake";

namespace {

// How long stopAllProcesses() waits for each running component update, and stop() for the launcher
// download.
const long COMPONENT_STOP_DELAY_MS = 2000;
// How long stop() waits for an interrupted decision thread.
const long DECISION_STOP_DELAY_MS = 1000;
// What the destructor grants a decision beyond stop() before it gives up on it.
const long DECISION_FINAL_DELAY_MS = 5000;

// Recursive because methods that hold the lock call others that take it again, such as
// doComputeAvailablePatches calling flushFile and checkPotentialVersionsConsistency.
typedef boost::lock_guard<boost::recursive_mutex> Guard;

// The lowest of one version of every component; an empty version when there is none.
Version lowestVersion(const UpdateManager::ComponentsMap& components, const Version& (Component::*version)() const)
{
    if (components.empty()) {
        return Version();
    }
    // Seeded with the first entry, not with an empty Version: three components at 1.2, 1.0 and 1.3
    // give 1.0.
    Version lowest = (components.begin()->second.*version)();
    for (const UpdateManager::ComponentsMap::value_type& entry : components) {
        if ((entry.second.*version)() < lowest) {
            lowest = (entry.second.*version)();
        }
    }
    return lowest;
}

// The state before any download: OK, with no transfer code and no HTTP status.
NetDownloaderResult emptyResult()
{
    NetDownloaderResult result;
    result.state = NETDL_OK;
    result.curlCode = 0;
    result.httpStatus = 0;
    return result;
}

} // namespace

UpdateManager::UpdateManager()
    : m_pendingDecisions(0), m_decisionGeneration(0), m_lastDownloaderResult(emptyResult()),
      m_tirovanderUpdateNeeded(false), m_maximumVersionForced(false), m_manifestRegistry(this)
{
    // The launcher download reads its URL from this manager rather than from the process-wide one.
    m_tirovanderUpdateProcess.init(this);
    init();
    // Manifests find components through this registry until the destructor unregisters it.
    Manifest::setComponentRegistry(&m_manifestRegistry);
}

UpdateManager::~UpdateManager()
{
    // The launcher download reads this manager: it ends before anything here goes away.
    stop();
    Manifest::setComponentRegistry(nullptr);
    boost::lock_guard<boost::mutex> lock(m_decisionThreadMutex);
    // stop() has already waited a shorter time; this second wait gives the decision longer before
    // its thread is detached, so the handle is not destroyed while joinable.
    if (m_decisionThread && m_decisionThread->joinable()
        && !m_decisionThread->timed_join(boost::posix_time::milliseconds(DECISION_FINAL_DELAY_MS))) {
        TV_LOG(LOG_ERROR, L"Update decision still running at destruction, left behind");
        m_decisionThread->detach();
    }
}

void UpdateManager::init()
{
    loadLocalInstallationState();
}

void UpdateManager::loadLocalInstallationState()
{
    Guard lock(m_mutex);
    m_components.clear();
    // Replaces an entry of the same name, so a name read twice keeps its last entry.
    const auto store = [this](const Component& component) {
        ComponentsMap::iterator it = m_components.find(component.getInternalName());
        if (it == m_components.end()) {
            m_components.emplace(component.getInternalName(), component);
        } else {
            it->second = component;
        }
    };
    // The file's components go to the map as they are read, never held in a list beside it.
    if (!ComponentsConfigFileReaderWriter::readComponentsConfiguration(store)) {
        TV_LOG(LOG_ERROR, L"Unable to load componentsConfiguration. Trying with older format");
        // A failed read may already have stored some components; they are dropped before the
        // migration.
        m_components.clear();
        std::list<Component> components;
        if (ComponentsConfigFileReaderWriter::migrateFromOldFormat(components)) {
            TV_LOG(LOG_INFO, L"%i components found from old format", static_cast<int>(components.size()));
        } else {
            TV_LOG(LOG_WARN, L"Unable to migrate from old format");
        }
        // Migrated components go through the same upsert. When the migration fails the list is
        // empty, so no component is known.
        std::for_each(components.begin(), components.end(), store);
    }
    TV_LOG(LOG_DEBUG, L"%u component(s) known, %u present on drive", getKnownComponentsCount(),
           getInstalledComponentsCount());
}

bool UpdateManager::flushFile()
{
    Guard lock(m_mutex);
    return ComponentsConfigFileReaderWriter::writeComponentsConfiguration(m_components);
}

void UpdateManager::forceMaximumVersion(const Version& version)
{
    Guard lock(m_mutex);
    m_forcedMaximumVersion = version;
    // An empty version clears the forcing, so forceMaximumVersion(Version()) undoes an earlier
    // call.
    m_maximumVersionForced = !version.isEmpty();
}

bool UpdateManager::isMaximumVersionForced() const
{
    Guard lock(m_mutex);
    return m_maximumVersionForced;
}

Version UpdateManager::getForcedMaximumVersion() const
{
    Guard lock(m_mutex);
    return m_forcedMaximumVersion;
}

void UpdateManager::computeAvailablePatchesAsynchronously(const ComputeCallback& callback)
{
    // Held through the whole request, so two requests cannot both take the same previous thread.
    boost::lock_guard<boost::mutex> threadLock(m_decisionThreadMutex);
    std::uint64_t generation;
    {
        boost::lock_guard<boost::mutex> callbackLock(m_callbackMutex);
        // The new generation marks the result of every earlier request as stale, even one still
        // computing.
        generation = ++m_decisionGeneration;
    }
    ThreadPtr previous = m_decisionThread;
    if (previous) {
        // The old decision is only asked to stop; the new thread joins it before starting its own
        // work.
        previous->interrupt();
    }
    // Counted before the thread exists, so an updateComponent call made right after this returns
    // already waits for the decision.
    addPendingDecision(1);
    m_decisionThread = boost::make_shared<boost::thread>(
        boost::bind(&UpdateManager::doComputeAvailablePatchesAsynchronously, this, callback, generation, previous));
}

void UpdateManager::doComputeAvailablePatchesAsynchronously(ComputeCallback callback, std::uint64_t generation,
                                                            ThreadPtr previous)
{
    // This decision counts as pending from its request until its result is final.
    struct PendingEnd
    {
        UpdateManager* manager;
        bool ended;
        void end()
        {
            if (!ended) {
                ended = true;
                manager->addPendingDecision(-1);
            }
        }
        // The destructor ends the count on every way out, interruption and exceptions included.
        ~PendingEnd() { end(); }
    } pending{this, false};
    try {
        if (previous) {
            // The replaced decision was interrupted; it must be gone before this one touches anything.
            boost::this_thread::disable_interruption uninterruptible;
            previous->join();
            previous.reset();
        }
        PatchDefinitionsLoadingResult result = computeAvailablePatches();
        // Ended before the callback, so a callback that calls updateComponent does not wait on its
        // own decision.
        pending.end();
        boost::lock_guard<boost::mutex> callbackLock(m_callbackMutex);
        // stop() or a newer request raised the generation: the result is logged and dropped, and
        // the callback never runs.
        if (generation != m_decisionGeneration) {
            TV_LOG(LOG_DEBUG, L"Result %i of a replaced patch computation dropped", static_cast<int>(result));
            return;
        }
        if (callback) {
            // The callback runs with m_callbackMutex held, so stop() and new requests wait until
            // it returns.
            callback(result);
        }
    } catch (const boost::thread_interrupted&) {
        // An interrupted decision calls no callback.
        TV_LOG(LOG_INFO, L"Thread de calcul des patchs disponibles interrompu");
    } catch (const std::exception& error) {
        TV_LOG(LOG_ERROR, L"Exception in the patch computation : %s", StringHelper::fromUtf8Str(error.what()).c_str());
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Unknown exception in the patch computation");
    }
}

PatchDefinitionsLoadingResult UpdateManager::computeAvailablePatches()
{
    struct Pending
    {
        UpdateManager* manager;
        // Counted on any thread, so synchronous and asynchronous decisions alike hold off
        // component updates.
        explicit Pending(UpdateManager* m) : manager(m) { manager->addPendingDecision(1); }
        ~Pending() { manager->addPendingDecision(-1); }
    } pending(this);
    return doComputeAvailablePatches();
}

void UpdateManager::addPendingDecision(int delta)
{
    boost::lock_guard<boost::mutex> lock(m_decisionMutex);
    m_pendingDecisions += delta;
    // Only the return to zero wakes the threads in waitForNoDecision.
    if (m_pendingDecisions == 0) {
        m_decisionIdle.notify_all();
    }
}

void UpdateManager::waitForNoDecision(boost::unique_lock<boost::mutex>& lock)
{
    // Not an interruption point: the callers' threads are not stopped that way.
    boost::this_thread::disable_interruption uninterruptible;
    while (m_pendingDecisions > 0) {
        // The count is checked again after each wake, so a decision requested in the meantime
        // keeps the caller waiting.
        m_decisionIdle.wait(lock);
    }
}

PatchDefinitionsLoadingResult UpdateManager::doComputeAvailablePatches()
{
    boost::scoped_ptr<PatchDefinitionParser> parser(new PatchDefinitionV2Parser());
    // The versions walked since the last new component: a chain that comes back to one of them
    // never ends. A new component's own chain may lead back to a version walked before it
    // appeared (an optional part not installed, met again at each start), which is walked again.
    std::vector<Version> visited;
    Version previous;
    bool firstPass = true;
    int totalRegistered = 0;

    for (;;) {
        // Each pass starts at an interruption point, so stop() can end a long walk between
        // downloads.
        boost::this_thread::interruption_point();
        const Version lowest = getComponentsLowestPotentialVersion();
        TV_LOG(LOG_INFO, L"Looking available patches for Components lowest version '%s'",
               lowest.normalizedString().c_str());
        // Example: components at 1.0 lead through definitions to 1.1 and then 1.2. If the 1.2
        // definition brings the lowest version back to 1.1, 1.1 is found in visited and the walk
        // fails as inconsistent.
        const bool walked = std::find(visited.begin(), visited.end(), lowest) != visited.end();
        // After visited is cleared, the version just walked is still in previous, so staying on it
        // straight away is still a cycle.
        if (walked || (!firstPass && lowest == previous)) {
            TV_LOG(LOG_ERROR, L"PBM : we're cycling on the same version : %s", lowest.normalizedString().c_str());
            return LOADING_INCONSISTENT;
        }
        visited.push_back(lowest);
        previous = lowest;
        firstPass = false;

        std::string text;
        const NetDownloaderResult result = getOnlinePatchDefinition(lowest, text);
        {
            Guard lock(m_mutex);
            // Kept for formatPatchError, which reads the details of a failed definition download
            // from here.
            m_lastDownloaderResult = result;
        }
        boost::this_thread::interruption_point();
        if (result.state != NETDL_OK) {
            return LOADING_DOWNLOAD_FAILED;
        }

        boost::shared_ptr<PatchDefinition> definition = parser->parse(text);
        // A null definition means the text could not be parsed.
        if (!definition) {
            return LOADING_DEFINITION_UNUSABLE;
        }
        boost::this_thread::interruption_point();

        const Version current(property(L"TIROVANDER_VERSION"));
        const Version expected = definition->getTirovanderExpectedVersion();
        // A needed launcher update comes first: unless it is bypassed, the decision ends here as
        // LOADING_OK with nothing from this definition registered and nothing flushed, and the
        // caller checks isTirovanderUpdateNeeded().
        if (expected != current) {
            if (expected > current) {
                // A suffix of TIROVANDER_VERSION_BYPASS skips the launcher request without a log.
                if (expected.getSuffix() != TIROVANDER_VERSION_BYPASS) {
                    TV_LOG(LOG_INFO, L"Tirovander update needed. Current version : %s. Expected version : %s",
                           current.normalizedString().c_str(), expected.normalizedString().c_str());
                    if (!FilesystemUtility::fileExists(FilesystemUtility::toPath(TIROVANDER_UPDATE_BYPASS_FILE))) {
                        Guard lock(m_mutex);
                        m_tirovanderUpdateNeeded = true;
                        m_tirovanderUpdateDownloadUrl = definition->getTirovanderDownloadUrl();
                        m_tirovanderSuggestedVersion = expected;
                        return LOADING_OK;
                    }
                    TV_LOG(LOG_INFO, L"Bypass file '%s' present. Updater won't be updated.",
                           TIROVANDER_UPDATE_BYPASS_FILE.c_str());
                }
            } else {
                // An older expected launcher is only logged, and the walk goes on with the current
                // one.
                TV_LOG(LOG_ERROR, L"Current tirovander version is %s. Expected version : %s. Keeping current.",
                       current.normalizedString().c_str(), expected.normalizedString().c_str());
            }
        }

        const Version gameVersion = definition->getGameVersionAfterPatch();
        // A definition leading below the version it was fetched for would send the walk backwards.
        if (gameVersion < lowest) {
            TV_LOG(LOG_ERROR,
                   L"Inconsistency problem : Patch would install version '%s', which is less or equal to current "
                   L"version '%s'",
                   gameVersion.normalizedString().c_str(), lowest.normalizedString().c_str());
            return LOADING_INCONSISTENT;
        }

        int registered = 0;
        int created = 0;
        {
            Guard lock(m_mutex);
            // A forced maximum below the definition's version becomes the target: forced 1.5 with
            // a definition leading to 1.8 gives 1.5, while forced 2.0 gives 1.8.
            m_expectedGameVersion =
                (m_maximumVersionForced && m_forcedMaximumVersion < gameVersion) ? m_forcedMaximumVersion : gameVersion;

            const std::list<std::wstring> names = definition->getComponentsList();
            TV_LOG(LOG_DEBUG, L"Nombre de composants : %i", static_cast<int>(names.size()));
            const int language = static_cast<int>(i18n::language());
            for (const std::wstring& name : names) {
                boost::this_thread::interruption_point();
                boost::shared_ptr<ComponentPatchDefinitionList> list = definition->getComponentPatchesList(name);
                if (!list) {
                    TV_LOG(LOG_ERROR, L"Problem while getting list of patches for component %s", name.c_str());
                    // One listed component without a patch list makes the whole decision fail.
                    return LOADING_DEFINITION_UNUSABLE;
                }
                ComponentsMap::iterator it = m_components.find(name);
                if (it == m_components.end()) {
                    TV_LOG(LOG_INFO, L"Registering new component : %s", name.c_str());
                    it = m_components
                             .emplace(std::piecewise_construct, std::forward_as_tuple(name),
                                      std::forward_as_tuple(name, Version()))
                             .first;
                    // A new component starts at an empty version, enabled unless its installation
                    // is optional.
                    it->second.setEnabled(!list->isInstallationOptional());
                    ++created;
                }
                Component& component = it->second;
                component.setOptional(list->isInstallationOptional());
                component.setLanguages(list->languages());
                // A component that admits the interface language is enabled even when optional;
                // one that does not keeps its earlier state instead of being disabled.
                if (component.checkLang(language)) {
                    component.setEnabled(true);
                }
                boost::shared_ptr<NameTranslationMap> translations = definition->getComponentTranslations(name);
                // Without a translations map the component keeps the one it had.
                if (translations) {
                    component.setTranslationsMap(translations);
                }
                for (const Component::PatchPtr& patch : list->getAllPatches()) {
                    boost::this_thread::interruption_point();
                    // Patches past the forced maximum are skipped, so the walk cannot climb beyond
                    // that version.
                    if (m_maximumVersionForced && patch->getVersionAfterPatch() > m_forcedMaximumVersion) {
                        TV_LOG(LOG_INFO, L"Bypassing patch %s (%s -> %s) : limited by forced version : %s",
                               name.c_str(), patch->getVersionBeforePatch().normalizedString().c_str(),
                               patch->getVersionAfterPatch().normalizedString().c_str(),
                               m_forcedMaximumVersion.normalizedString().c_str());
                        continue;
                    }
                    // Only patches that registerAvailablePatch accepts count toward registered,
                    // and that count decides whether the walk goes on.
                    if (component.registerAvailablePatch(patch)) {
                        ++registered;
                        TV_LOG(LOG_INFO, L"Patch stored for component %s ( %s -> %s )", name.c_str(),
                               patch->getVersionBeforePatch().normalizedString().c_str(),
                               patch->getVersionAfterPatch().normalizedString().c_str());
                    }
                }
            }
        }

        totalRegistered += registered;
        if (created > 0) {
            // A new component starts from an empty version, so the lowest version falls back to
            // one already walked; clearing visited lets that chain be walked again.
            visited.clear();
            TV_LOG(LOG_INFO, L"At least one new component registered. Need to check from empty");
            TV_LOG(LOG_INFO, L"Patches to apply : %i", registered);
        } else if (registered == 0) {
            TV_LOG(LOG_INFO, L"No patch to apply. Potential version would be just fine");
            // A pass that registers no patch and creates no component ends the walk, because the
            // lowest potential version can no longer move.
            break;
        } else {
            TV_LOG(LOG_INFO, L"Patches to apply : %i", registered);
        }
    }

    Guard lock(m_mutex);
    if (totalRegistered > 0) {
        // The file is written only when the walk registered patches; the lock is still held while
        // it is written.
        flushFile();
    }
    // The walk succeeds only if every enabled component can reach m_expectedGameVersion; disabled
    // components may stay behind.
    if (checkPotentialVersionsConsistency()) {
        TV_LOG(LOG_INFO, L"Components versions match. Final game version should be '%s'",
               getComponentsLowestPotentialVersion().string().c_str());
        return LOADING_OK;
    }
    return LOADING_INCONSISTENT;
}

NetDownloaderResult UpdateManager::getOnlinePatchDefinition(const Version& version, std::string& text) const
{
    NetDownloaderResult result = emptyResult();
    try {
        // For version v this gives UPDATE_URL/GAME_INTERNAL_NAME_v with v in normalized form;
        // ".xml" or "_fantomas.xml" is appended below.
        const std::wstring base =
            property(L"UPDATE_URL") + L"/" + property(L"GAME_INTERNAL_NAME") + L"_" + version.normalizedString();
        const bool fantomas = Singleton<Options>::getInstance()->get<bool>("Debug.fantomas", false);
        std::string memory;
        NetDownloader downloader(nullptr);
        downloader.setMaximumSize(NetDownloader::DOCUMENT_MAXIMUM_SIZE);
        downloader.setDeadline(NetDownloader::DOCUMENT_DEADLINE);
        // With the Debug.fantomas option the fantomas definition is tried first, and the normal
        // one is fetched only when that fails.
        if (fantomas) {
            result = downloader.download(base + L"_fantomas.xml", memory, 0);
            if (result.state != NETDL_OK) {
                memory.clear();
                result = downloader.download(base + L".xml", memory, 0);
            }
        } else {
            result = downloader.download(base + L".xml", memory, 0);
        }
        if (result.state == NETDL_OK) {
            // text is filled only on success; on failure the caller's string is left as it was.
            text.swap(memory);
        }
    } catch (const boost::thread_interrupted&) {
        // Interruption goes on to the decision loop; any other exception is only logged, and the
        // result is returned as it stands.
        throw;
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Récupération xml online en échec");
    }
    return result;
}

Version UpdateManager::getComponentsLowestPotentialVersion() const
{
    Guard lock(m_mutex);
    return lowestVersion(m_components, &Component::getVersionAvailableWithPatches);
}

Version UpdateManager::getComponentsLowestCurrentVersion() const
{
    Guard lock(m_mutex);
    return lowestVersion(m_components, &Component::getCurrentVersion);
}

bool UpdateManager::checkPotentialVersionsConsistency() const
{
    Guard lock(m_mutex);
    for (const ComponentsMap::value_type& entry : m_components) {
        const Component& component = entry.second;
        // Disabled components are not checked here, unlike checkCurrentVersionsConsistency, which
        // checks every component.
        if (component.isEnabled() && component.getVersionAvailableWithPatches() != m_expectedGameVersion) {
            TV_LOG(LOG_ERROR,
                   L"PotentialVersions consistency check failed. Component '%s' would have version '%s', expected "
                   L"version is '%s'",
                   entry.first.c_str(), component.getVersionAvailableWithPatches().normalizedString().c_str(),
                   m_expectedGameVersion.normalizedString().c_str());
            return false;
        }
    }
    return true;
}

Version UpdateManager::getExpectedGameVersion() const
{
    Guard lock(m_mutex);
    return m_expectedGameVersion;
}

NetDownloaderResult UpdateManager::getLastDownloaderResult() const
{
    Guard lock(m_mutex);
    return m_lastDownloaderResult;
}

bool UpdateManager::isTirovanderUpdateNeeded() const
{
    Guard lock(m_mutex);
    return m_tirovanderUpdateNeeded;
}

std::wstring UpdateManager::getTirovanderUpdateDownloadUrl() const
{
    Guard lock(m_mutex);
    return m_tirovanderUpdateDownloadUrl;
}

Version UpdateManager::getTirovanderSuggestedVersion() const
{
    Guard lock(m_mutex);
    return m_tirovanderSuggestedVersion;
}

const UpdateManager::ComponentsMap& UpdateManager::getComponents() const
{
    // Returned without taking the lock; lockComponents() gives the lock that guards the map.
    return m_components;
}

boost::unique_lock<boost::recursive_mutex> UpdateManager::lockComponents() const
{
    // The lock stays held until the returned unique_lock is destroyed. Because the mutex is
    // recursive, its holder may still call the other methods.
    return boost::unique_lock<boost::recursive_mutex>(m_mutex);
}

bool UpdateManager::componentExists(const std::wstring& name) const
{
    Guard lock(m_mutex);
    return m_components.find(name) != m_components.end();
}

bool UpdateManager::componentExists(const Component& component) const
{
    return componentExists(component.getInternalName());
}

Version UpdateManager::getComponentVersion(const std::wstring& name) const
{
    Guard lock(m_mutex);
    ComponentsMap::const_iterator it = m_components.find(name);
    // An unknown name gives VERSION_NULL, not an empty Version.
    return it == m_components.end() ? Version::VERSION_NULL() : it->second.getCurrentVersion();
}

Version UpdateManager::getComponentVersion(const Component& component) const
{
    return getComponentVersion(component.getInternalName());
}

bool UpdateManager::isComponentActive(const std::wstring& name) const
{
    Guard lock(m_mutex);
    ComponentsMap::const_iterator it = m_components.find(name);
    return it != m_components.end() && it->second.isEnabled();
}

bool UpdateManager::isComponentActive(const Component& component) const
{
    return isComponentActive(component.getInternalName());
}

bool UpdateManager::componentRunning(const std::wstring& name) const
{
    Guard lock(m_mutex);
    ComponentsMap::const_iterator it = m_components.find(name);
    return it != m_components.end() && it->second.getUpdateProcess().isRunning();
}

unsigned int UpdateManager::getKnownComponentsCount() const
{
    Guard lock(m_mutex);
    return static_cast<unsigned int>(m_components.size());
}

unsigned int UpdateManager::getInstalledComponentsCount() const
{
    Guard lock(m_mutex);
    unsigned int count = 0;
    for (const ComponentsMap::value_type& entry : m_components) {
        if (entry.second.isEnabled()) {
            ++count;
        }
    }
    return count;
}

unsigned int UpdateManager::getComponentsToUpdateCount() const
{
    Guard lock(m_mutex);
    unsigned int count = 0;
    for (const ComponentsMap::value_type& entry : m_components) {
        // Counts the enabled components whose current version differs from the decision's target;
        // before any decision that target is an empty Version.
        if (entry.second.isEnabled() && entry.second.getCurrentVersion() != m_expectedGameVersion) {
            ++count;
        }
    }
    return count;
}

bool UpdateManager::isGameUpdateNeeded() const
{
    return getComponentsToUpdateCount() > 0;
}

bool UpdateManager::isBusy() const
{
    Guard lock(m_mutex);
    for (const ComponentsMap::value_type& entry : m_components) {
        if (entry.second.getUpdateProcess().isRunning()) {
            return true;
        }
    }
    return false;
}

float UpdateManager::getProgressMeanProgression() const
{
    Guard lock(m_mutex);
    float sum = 0.0f;
    unsigned int count = 0;
    for (const ComponentsMap::value_type& entry : m_components) {
        if (entry.second.isEnabled() && entry.second.getCurrentVersion() != m_expectedGameVersion) {
            sum += entry.second.getUpdateProcess().getCurrentProcessProgression();
            ++count;
        }
    }
    // Averages the components still to update: two at 0.5 and 1.0 give 0.75, and none gives 0.
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

bool UpdateManager::checkCurrentVersionsConsistency() const
{
    Guard lock(m_mutex);
    for (const ComponentsMap::value_type& entry : m_components) {
        if (entry.second.getCurrentVersion() != m_expectedGameVersion) {
            TV_LOG(LOG_ERROR,
                   L"CurrentVersions consistency check failed. Component %s has version '%s', expected version is "
                   L"'%s'",
                   entry.first.c_str(), entry.second.getCurrentVersion().normalizedString().c_str(),
                   m_expectedGameVersion.normalizedString().c_str());
            return false;
        }
    }
    return true;
}

bool UpdateManager::registerNewComponent(const std::wstring& name, const Version& version)
{
    Guard lock(m_mutex);
    if (m_components.find(name) != m_components.end()) {
        return false;
    }
    m_components.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(name, version));
    return true;
}

bool UpdateManager::registerNewComponent(const Component& component)
{
    Guard lock(m_mutex);
    if (m_components.find(component.getInternalName()) != m_components.end()) {
        return false;
    }
    m_components.emplace(component.getInternalName(), component);
    return true;
}

bool UpdateManager::setComponentVersion(const std::wstring& name, const Version& version)
{
    Guard lock(m_mutex);
    ComponentsMap::iterator it = m_components.find(name);
    if (it == m_components.end()) {
        return false;
    }
    // Setting a version also enables the component.
    it->second.setCurrentVersion(version);
    it->second.setEnabled(true);
    return true;
}

bool UpdateManager::activateComponent(const std::wstring& name)
{
    Guard lock(m_mutex);
    ComponentsMap::iterator it = m_components.find(name);
    if (it == m_components.end()) {
        return false;
    }
    TV_LOG(LOG_INFO, L"Activation du composant %s", name.c_str());
    it->second.setEnabled(true);
    return true;
}

bool UpdateManager::resetInstallation()
{
    Guard lock(m_mutex);
    TV_LOG(LOG_DEBUG, L"Resetting game installation to Empty");
    for (ComponentsMap::value_type& entry : m_components) {
        if (entry.second.isEnabled()) {
            // Only enabled components go back to an empty version, so the next decision patches
            // them from the start; the change is written at once.
            entry.second.setCurrentVersion(Version());
        }
    }
    return flushFile();
}

int UpdateManager::updateComponent(const std::wstring& name, UpdateEventListener* listener)
{
    // A decision asked for or running changes the pending patches: wait for it.
    boost::unique_lock<boost::mutex> decisionLock(m_decisionMutex);
    // Waits without holding m_mutex, so decisions can still read and change the components in the
    // meantime.
    waitForNoDecision(decisionLock);
    return doUpdateComponent(name, listener);
}

int UpdateManager::doUpdateComponent(const std::wstring& name, UpdateEventListener* listener)
{
    Guard lock(m_mutex);
    ComponentsMap::iterator it = m_components.find(name);
    if (it == m_components.end()) {
        TV_LOG(LOG_ERROR, L"Unable to update component %s : it doesn't exist", name.c_str());
        // Return codes: 0 when started, 1 when already running, 2 when the component is unknown.
        return 2;
    }
    ComponentUpdateProcess& process = it->second.getUpdateProcess();
    if (listener) {
        // The listener is added even when the update is already running, so a second caller still
        // gets the reports.
        process.addListener(listener);
    }
    if (process.isRunning()) {
        TV_LOG(LOG_INFO, L"Component %s already being updated", name.c_str());
        return 1;
    }
    if (!it->second.isEnabled()) {
        it->second.setEnabled(true);
        // Enabling is written at once, so it is kept even if the update fails.
        flushFile();
    }
    // The process takes the manager's mutex when it touches component data.
    process.setDataLock(&m_mutex);
    // The callback carries the component's name, so onComponentUpdateEvent looks the component up
    // again instead of keeping a pointer to it.
    process.start(boost::bind(&UpdateManager::onComponentUpdateEvent, this, name, boost::placeholders::_1,
                              boost::placeholders::_2));
    return 0;
}

int UpdateManager::updateFirstComponent(UpdateEventListener* listener)
{
    boost::unique_lock<boost::mutex> decisionLock(m_decisionMutex);
    waitForNoDecision(decisionLock);
    Guard lock(m_mutex);
    for (const ComponentsMap::value_type& entry : m_components) {
        const Component& component = entry.second;
        // Takes the first component in name order that is enabled and not at the target.
        if (component.isEnabled() && component.getCurrentVersion() != m_expectedGameVersion) {
            TV_LOG(LOG_INFO, L"Component %s seems to be obsolete. Version : %s Expected : %s", entry.first.c_str(),
                   component.getCurrentVersion().normalizedString().c_str(),
                   m_expectedGameVersion.normalizedString().c_str());
            return doUpdateComponent(entry.first, listener);
        }
    }
    TV_LOG(LOG_ERROR, L"Unable to update first available component : no component needs to be updated");
    return 2;
}

void UpdateManager::onComponentUpdateEvent(std::wstring name, ComponentUpdateEvent event,
                                           UpdateErrorCallback errorCallback)
{
    if (event != COMPONENT_PATCH_APPLIED) {
        return;
    }
    {
        Guard lock(m_mutex);
        if (m_components.find(name) != m_components.end()) {
            // Each applied patch is written to the file at once, so an interrupted update keeps
            // the patches already applied.
            flushFile();
            return;
        }
    }
    TV_LOG(LOG_ERROR, L"Le composant %s est signalé comme updaté, mais il n'est pas connu", name.c_str());
    if (errorCallback) {
        // The process gets a generic UpdateError when the component it patched is no longer known.
        errorCallback(boost::make_shared<UpdateError>());
    }
}

void UpdateManager::unregisterListener(UpdateEventListener* listener)
{
    if (!listener) {
        return;
    }
    Guard lock(m_mutex);
    for (ComponentsMap::value_type& entry : m_components) {
        // The listener is removed from every component's process; the launcher download's
        // listeners are left alone.
        entry.second.getUpdateProcess().removeListener(listener);
    }
}

int UpdateManager::updateTirovander(UpdateEventListener* listener)
{
    // The lock makes the running check and start() one step, so two callers cannot both start the
    // download.
    Guard lock(m_mutex);
    if (m_tirovanderUpdateProcess.isRunning()) {
        TV_LOG(LOG_INFO, L"Tirovander is already being updated");
        if (listener) {
            // A caller arriving during a download still hears how it ends.
            m_tirovanderUpdateProcess.addListener(listener);
        }
        return 1;
    }
    if (listener) {
        m_tirovanderUpdateProcess.addListener(listener);
    }
    m_tirovanderUpdateProcess.start();
    return 0;
}

bool UpdateManager::stopAllProcesses()
{
    TV_LOG(LOG_INFO, L"Stopping all update processes");
    std::vector<std::pair<std::wstring, ComponentUpdateProcess*> > processes;
    {
        Guard lock(m_mutex);
        for (ComponentsMap::value_type& entry : m_components) {
            // Pointers into the map's entries, taken under the lock; the waits below use them
            // without it.
            processes.push_back(std::make_pair(entry.first, &entry.second.getUpdateProcess()));
        }
    }
    // Everything winds down in parallel; the waits below come after.
    for (auto& entry : processes) {
        entry.second->interrupt();
    }
    // Without the lock: a stopping update reports its last patch through the manager.
    bool stopped = true;
    for (auto& entry : processes) {
        if (entry.second->isRunning()) {
            TV_LOG(LOG_INFO, L"Waiting for process for component '%s' to finish", entry.first.c_str());
            // Each running process gets up to COMPONENT_STOP_DELAY_MS, so stopping n running
            // updates can take up to n times that.
            if (entry.second->join(COMPONENT_STOP_DELAY_MS)) {
                TV_LOG(LOG_INFO, L"Update process for component '%s' interrupted.", entry.first.c_str());
            } else {
                TV_LOG(LOG_ERROR, L"Update process for component '%s' not interrupted in given time ! Now done.",
                       entry.first.c_str());
                stopped = false;
            }
        } else {
            TV_LOG(LOG_WARN, L"Update process for component '%s' non joinable", entry.first.c_str());
        }
    }
    return stopped;
}

bool UpdateManager::stop()
{
    bool stopped = true;
    {
        boost::lock_guard<boost::mutex> threadLock(m_decisionThreadMutex);
        {
            boost::lock_guard<boost::mutex> callbackLock(m_callbackMutex);
            // Raising the generation first drops the result of any decision that ends during or
            // after this call.
            ++m_decisionGeneration;
        }
        if (m_decisionThread && m_decisionThread->joinable()) {
            m_decisionThread->interrupt();
            // Waits at most DECISION_STOP_DELAY_MS; a decision still running shows in the return
            // value and is left to the destructor's longer wait.
            if (!m_decisionThread->timed_join(boost::posix_time::milliseconds(DECISION_STOP_DELAY_MS))) {
                TV_LOG(LOG_ERROR, L"Le process de calcul des patch sà appliquer ne s'est pas terminé correctement !");
                stopped = false;
            }
        }
    }
    // The launcher download is interrupted before the component processes are stopped, so it winds
    // down during their waits; it is joined last.
    m_tirovanderUpdateProcess.interrupt();
    stopped = stopAllProcesses() && stopped;
    if (!m_tirovanderUpdateProcess.join(COMPONENT_STOP_DELAY_MS)) {
        TV_LOG(LOG_ERROR, L"The launcher download did not end in time");
        stopped = false;
    }
    // True only if the decision, every component process and the launcher download all ended in
    // time.
    return stopped;
}

} // namespace Tirovander
