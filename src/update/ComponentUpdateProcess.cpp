/*
 * Updates one component on a worker thread. Each pending patch is taken in turn, and each of its
 * archives is downloaded or resumed, CRC-checked, unpacked into a temporary directory and
 * installed through its manifest. The patch is then reported to the component as applied.
 * Downloader, checksum, unpacker and manifest call back into this object. Their progress is mapped
 * onto the current step, then turned into patch and process progressions weighted by archive and
 * patch weights. Listeners receive started, progression, error and finished events under a mutex.
 * init must bind the component before start. An optional recursive data lock guards every access
 * to the component's patch list.
 */
#include "update/ComponentUpdateProcess.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <boost/bind/bind.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "net/NetDownloader.h"
#include "patch/Manifest.h"
#include "patch/ManifestActionBadCRCException.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "patch/ManifestActionMissingFileException.h"
#include "patch/ManifestActionRuntimeException.h"
#include "patch/ManifestActionSymlinkCreationException.h"
#include "system/ArchiveManager.h"
#include "system/CheckSumToolkit.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "update/Component.h"
#include "update/ComponentPatchDefinition.h"
#include "update/DownloadUpdateError.h"
#include "update/FileLockUpdateError.h"
#include "update/MissingFileUpdateError.h"
#include "update/ActionBadCRCError.h"
#include "update/SymlinkCreationUpdateError.h"
#include "update/UnflattingUpdateError.h"
#include "update/UpdateError.h"
#include "update/UpdateProgress.h"

namespace fs = boost::filesystem;

namespace Tirovander {

// Suffix of the side file written beside each downloaded archive. It holds the expected CRC, so a
// later attempt can tell whether a partial file belongs to the same archive.
const std::wstring CRC_FILE_SUFFIX = L".crc";

namespace {

// Bound on the wait for a run still in progress when the process is destroyed.
const long DESTRUCTION_JOIN_MILLISECONDS = 2000;

std::wstring wide(const fs::path& path)
{
    return FilesystemUtility::toWide(path);
}

fs::path crcFilePath(const fs::path& archivePath)
{
    // For example, an archive at temp/p1.zip gets its side file at temp/p1.zip.ccrc with the
    // suffix above, i.e. temp/p1.zip.crc.
    return FilesystemUtility::toPath(wide(archivePath) + CRC_FILE_SUFFIX);
}

// Sizes and weights read from a definition; a negative one counts as nothing.
std::uint64_t weightOf(std::int64_t value)
{
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

float ratio(double value)
{
    // Clamps to [0, 1]: 1.2 gives 1, and -0.1 gives 0.
    return static_cast<float>(std::min(1.0, std::max(0.0, value)));
}

bool pathExists(const fs::path& path)
{
    boost::system::error_code ec;
    // The error_code overload does not throw, and an error reads as absent.
    return fs::exists(path, ec);
}

const wchar_t* stepLogText(ComponentUpdateProcess::Step step)
{
    switch (step) {
    case ComponentUpdateProcess::STEP_START: return L"Etape : début (composant)";
    case ComponentUpdateProcess::STEP_DOWNLOAD: return L"Etape : Download";
    case ComponentUpdateProcess::STEP_UNCOMPRESSION: return L"Etape : Décompression";
    case ComponentUpdateProcess::STEP_INSTALLATION: return L"Etape : installation";
    case ComponentUpdateProcess::STEP_PATCH_INSTALLED: return L"Etape : Patch installé, en attente";
    case ComponentUpdateProcess::STEP_END: return L"Etape : fin (composant)";
    }
    // Only reached for a value outside the enum.
    return L"";
}

} // namespace

ComponentUpdateProcess::ComponentUpdateProcess()
    : m_component(nullptr),
      m_running(false),
      m_stopRequested(false),
      m_progressionsDirty(true),
      m_currentStep(STEP_START),
      m_stepProgression(0.0f),
      m_patchProgression(0.0f),
      m_processProgression(0.0f),
      m_patchesCount(0),
      m_installedPatchesCount(0),
      m_archivesCount(0),
      m_currentArchiveWeight(0),
      m_currentPatchWeight(0),
      m_installedArchivesCount(0),
      m_installedArchivesWeight(0),
      m_patchesWeight(0),
      m_installedPatchesWeight(0),
      m_lastMarkedStepProgression(0.0f),
      m_archiveUncompressedSize(0),
      m_stepScale(0.0),
      m_stepOffset(0.0),
      m_instantRate(0.0f),
      m_meanRate(0.0f),
      m_fetchErrorReported(false),
      m_dataLock(nullptr)
{
}

// Must not throw. Every failure while stopping the worker is swallowed.
ComponentUpdateProcess::~ComponentUpdateProcess()
{
    try {
        if (m_running.load()) {
            interrupt();
            // Waits at most two seconds. On timeout the thread is detached, so destruction does
            // not block.
            if (!join(DESTRUCTION_JOIN_MILLISECONDS)) {
                TV_LOG(LOG_ERROR, L"Update thread still running while its process is destroyed");
                boost::mutex::scoped_lock lock(m_threadMutex);
                m_thread.detach();
                return;
            }
        }
        // Also joins a worker that has already finished but was never joined.
        boost::mutex::scoped_lock lock(m_threadMutex);
        if (m_thread.joinable())
            m_thread.join();
    } catch (...) {
    }
}

void ComponentUpdateProcess::init(Component* component)
{
    // Called by every Component constructor with its own address.
    m_component = component;
}

void ComponentUpdateProcess::start(const ComponentUpdateCallback& callback)
{
    TV_LOG(LOG_DEBUG, L"Starting update process for component %s",
           m_component != nullptr ? m_component->getInternalName().c_str() : L"");
    // The thread mutex serialises start, interrupt, join and the worker's final state change.
    boost::mutex::scoped_lock lock(m_threadMutex);
    if (m_thread.joinable()) {
        // The previous worker has ended (or, if the caller did not check, is left to end alone).
        if (!m_running.load())
            m_thread.join();
        else
            m_thread.detach();
    }
    m_stopRequested = false;
    // Set before the thread exists, so isRunning and join see the run at once.
    m_running = true;
    // The callback is copied into the thread, so it outlives the caller's object.
    m_thread = boost::thread(&ComponentUpdateProcess::doStart, this, callback);
}

void ComponentUpdateProcess::interrupt()
{
    // The flag is checked between mirrors and after downloads. The boost interruption only takes
    // effect at interruption points.
    m_stopRequested = true;
    boost::mutex::scoped_lock lock(m_threadMutex);
    m_thread.interrupt();
}

bool ComponentUpdateProcess::isRunning() const
{
    return m_running.load();
}

bool ComponentUpdateProcess::join(long milliseconds)
{
    boost::unique_lock<boost::mutex> lock(m_threadMutex);
    // Negative waits count as zero. doStart clears m_running and notifies under this same mutex,
    // so the predicate cannot miss the end.
    if (!m_runningCondition.timed_wait(lock, boost::posix_time::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                                       [this] { return !m_running.load(); }))
        return false;
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void ComponentUpdateProcess::addListener(UpdateEventListener* listener)
{
    // Listeners are raw pointers that are not owned, and a duplicate is ignored.
    boost::mutex::scoped_lock lock(m_listenersMutex);
    for (UpdateEventListener* registered : m_listeners) {
        if (registered == listener)
            return;
    }
    m_listeners.push_back(listener);
}

void ComponentUpdateProcess::removeListener(UpdateEventListener* listener)
{
    boost::mutex::scoped_lock lock(m_listenersMutex);
    // list::remove drops every copy of the pointer.
    m_listeners.remove(listener);
}

unsigned int ComponentUpdateProcess::getInstalledPatchesCount() const
{
    return patchCounts().first;
}

unsigned int ComponentUpdateProcess::getPatchesCount() const
{
    return patchCounts().second;
}

std::pair<unsigned int, unsigned int> ComponentUpdateProcess::patchCounts() const
{
    // The two counters are loaded one after the other, not at a single instant.
    const unsigned int installed = m_installedPatchesCount.load();
    const unsigned int count = m_patchesCount.load();
    if (installed > count)
        TV_LOG(LOG_WARN, L"Nombre de patchs installés supérieur au nombre existant %d/%d", static_cast<int>(installed),
               static_cast<int>(count));
    return std::make_pair(installed, count);
}

boost::shared_ptr<const ComponentPatchDefinition> ComponentUpdateProcess::getCurrentComponentPatchDefinition() const
{
    // Null outside a patch. The shared copy stays valid after the worker moves on.
    boost::mutex::scoped_lock lock(m_currentPatchMutex);
    return m_currentPatch;
}

void ComponentUpdateProcess::setCurrentPatch(const boost::shared_ptr<const ComponentPatchDefinition>& patch)
{
    boost::mutex::scoped_lock lock(m_currentPatchMutex);
    m_currentPatch = patch;
}

// ---------------------------------------------------------------------------------------------
// Worker and run

void ComponentUpdateProcess::doStart(ComponentUpdateCallback callback)
{
    // Copied first so the catch handlers can log it even if the run fails early.
    const std::wstring name = m_component != nullptr ? m_component->getInternalName() : std::wstring();
    // Set before the finished event, so a listener that throws while handling it does not receive
    // a second finished event.
    bool finishedNotified = false;
    bool failed = false;
    try {
        notifyStartedToListeners();
        ComponentState state = run(callback);
        finishedNotified = true;
        notifyFinishedToListeners(state);
    } catch (const boost::thread_interrupted&) {
        // An interruption ends quietly, with no error and no finished event.
        TV_LOG(LOG_INFO, L"ComponentUpdateProcess interrupted by user for component %s !!!!", name.c_str());
    } catch (const std::exception& e) {
        TV_LOG(LOG_ERROR, L"std::exception in ComponentUpdateProcess : %s", StringHelper::fromUtf8Str(e.what()).c_str());
        failed = true;
    } catch (const boost::exception& e) {
        TV_LOG(LOG_ERROR, L"boost::exception in CmponentUpdateProcess : %s",
               StringHelper::fromUtf8Str(boost::diagnostic_information(e)).c_str());
        failed = true;
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Unknown exception in ComponentUpdateProcess...");
        failed = true;
    }

    // An update never ends silently on an unexpected failure.
    if (failed && !m_stopRequested.load()) {
        // Exceptions thrown by listeners here are only logged.
        try {
            notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new UpdateError()));
            if (!finishedNotified)
                notifyFinishedToListeners(COMPONENT_UPDATE_FAILED);
        } catch (...) {
            TV_LOG(LOG_ERROR, L"Unknown exception in ComponentUpdateProcess...");
        }
    }

    // Runs on every outcome: no current patch, and the step is END.
    setCurrentPatch(boost::shared_ptr<const ComponentPatchDefinition>());
    m_currentStep = STEP_END;
    {
        // Cleared and broadcast under the thread mutex, pairing with join's predicate wait.
        boost::mutex::scoped_lock lock(m_threadMutex);
        m_running = false;
        m_runningCondition.notify_all();
    }
}

void ComponentUpdateProcess::setDataLock(boost::recursive_mutex* lock)
{
    // Optional. Null means the component is read without locking.
    m_dataLock = lock;
}

boost::unique_lock<boost::recursive_mutex> ComponentUpdateProcess::lockData()
{
    // An empty lock is returned when no data lock is set, so callers use one code path in both
    // cases.
    return m_dataLock ? boost::unique_lock<boost::recursive_mutex>(*m_dataLock)
                      : boost::unique_lock<boost::recursive_mutex>();
}

boost::shared_ptr<const ComponentPatchDefinition> ComponentUpdateProcess::nextPatchToApply()
{
    boost::unique_lock<boost::recursive_mutex> lock = lockData();
    // The pending list is read under the data lock whenever one is set.
    return m_component->getNextPatchToApply();
}

ComponentState ComponentUpdateProcess::run(const ComponentUpdateCallback& callback)
{
    // Totals and counters are reset from the pending list before the first report.
    beginRun();
    notifyProgressionToListeners();

    const std::wstring& name = m_component->getInternalName();
    // notifyPatchApplied pops the front, so each fetch returns the next patch. The loop ends when
    // nothing is pending.
    for (Component::PatchPtr patch = nextPatchToApply(); patch; patch = nextPatchToApply()) {
        TV_LOG(LOG_INFO, L"Component '%s' : Applying patch from %s to %s", name.c_str(),
               patch->getVersionBeforePatch().normalizedString().c_str(),
               patch->getVersionAfterPatch().normalizedString().c_str());
        beginPatch(patch);
        // Set by install status 2. The patch's remaining archives still install and the patch is
        // still marked applied; only later patches wait for the reset.
        bool resetNeeded = false;

        for (const PatchArchive& archive : patch->getArchives()) {
            beginArchive(archive);
            setCurrentStep(STEP_DOWNLOAD);
            notifyProgressionToListeners();

            fs::path archivePath;
            // Reset per archive. If the download step already sent a DownloadUpdateError, the
            // generic no-mirror error is not added on top.
            m_fetchErrorReported = false;
            if (!getPatchArchive(archive, archivePath)) {
                TV_LOG(LOG_ERROR, L"Error : patch archive not writable or wrong CRC. Patch aborted.");
                if (!m_fetchErrorReported)
                    notifyErrorToListeners(
                        boost::shared_ptr<AbstractUpdateError>(new UpdateError(UpdateError::CAUSE_NO_MIRROR_LEFT)));
                return COMPONENT_UPDATE_FAILED;
            }
            // Guards the case where the fetch succeeded but the file is no longer present.
            if (!pathExists(archivePath)) {
                TV_LOG(LOG_ERROR, L"Error : patch archive not present. Patch aborted.");
                notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new MissingFileUpdateError(wide(archivePath))));
                return COMPONENT_UPDATE_FAILED;
            }

            setCurrentStep(STEP_UNCOMPRESSION);
            notifyProgressionToListeners();
            // The directory is the temporary directory joined with the archive stem, e.g.
            // temp/p1.zip unpacks into temp/p1.
            const fs::path directory =
                FilesystemUtility::toPath(property(L"TIROVANDER_TEMP_DIR")) / archivePath.stem();
            TV_LOG(LOG_INFO, L"Uncompressing to %s", wide(directory).c_str());
            if (!uncompressArchive(archivePath, directory)) {
                TV_LOG(LOG_ERROR, L"Error while uncompressing");
                notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(
                    new UnflattingUpdateError(wide(archivePath), wide(directory))));
                return COMPONENT_UPDATE_FAILED;
            }
            TV_LOG(LOG_INFO, L"Archive uncompressed");
            // Failing to delete the archive is only logged and does not stop the update.
            if (!FilesystemUtility::safeRemove(archivePath))
                TV_LOG(LOG_ERROR, L"Impossible de supprimer l'archive %s", wide(archivePath).c_str());

            setCurrentStep(STEP_INSTALLATION);
            notifyProgressionToListeners();
            // installArchive returns 0 for installed, 2 for installed with reset needed, and 1 for
            // failure after reporting its own error.
            int installed = installArchive(directory);
            if (installed == 0) {
                TV_LOG(LOG_INFO, L"Archive installed");
            } else if (installed == 2) {
                TV_LOG(LOG_INFO, L"Archive installed but update reset needed");
                resetNeeded = true;
            } else {
                TV_LOG(LOG_WARN, L"Archive error or aborted with status %i", installed);
                return COMPONENT_UPDATE_FAILED;
            }
            // Counted only after installation succeeds, so the archive's weight enters the
            // progression once.
            endArchive();
        }

        bool applied;
        {
            boost::unique_lock<boost::recursive_mutex> lock = lockData();
            // Fails when the patch is no longer the component's first pending patch.
            applied = m_component->notifyPatchApplied(patch);
        }
        if (!applied) {
            TV_LOG(LOG_ERROR, L"Error while notifying patch applied. Patch aborted.");
            notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new UpdateError()));
            return COMPONENT_UPDATE_FAILED;
        }

        setCurrentStep(STEP_PATCH_INSTALLED);
        if (callback) {
            // The callee receives a callback bound to this process, so it can report errors to the
            // same listeners.
            callback(COMPONENT_PATCH_APPLIED,
                     UpdateErrorCallback(boost::bind(&ComponentUpdateProcess::notifyErrorToListeners, this,
                                                     boost::placeholders::_1)));
        }
        notifyProgressionToListeners();
        // Runs after the PATCH_INSTALLED report, which already adds the current patch weight.
        // Calling it first would count that weight twice.
        endPatch();

        if (resetNeeded)
            return COMPONENT_RESET_NEEDED;
    }

    TV_LOG(LOG_INFO, L"All patches applied");
    setCurrentStep(STEP_END);
    notifyProgressionToListeners();
    return COMPONENT_UPDATED;
}

bool ComponentUpdateProcess::uncompressArchive(const fs::path& archive, const fs::path& directory)
{
    // A name without stem would make the temporary directory itself the destination, and one
    // without extension the archive itself.
    const fs::path stem = directory.filename();
    // The check also rejects a directory named like the archive file.
    if (stem.empty() || stem == "." || stem == ".." || stem == archive.filename())
        return false;
    // Files left by an earlier, interrupted unpacking must not reach the installation.
    if (fs::exists(directory))
        fs::remove_all(directory);
    // The throwing filesystem overloads are used here. A failure propagates to doStart as a
    // generic error.
    fs::create_directory(directory);
    // Passes the archive's uncompressed size as the total, so onUncompressionProgress can report a
    // fraction.
    return ArchiveManager::uncompress(wide(archive), wide(directory), this,
                                      static_cast<std::int64_t>(m_archiveUncompressedSize));
}

int ComponentUpdateProcess::installArchive(const fs::path& directory)
{
    // Each archive must carry its manifest at the top of the unpacked directory.
    const fs::path manifestPath = directory / "manifest.xml";
    try {
        Manifest manifest;
        manifest.load(wide(manifestPath));
        if (!manifest.isLoaded()) {
            TV_LOG(LOG_ERROR, L"Unable to install archive : no valid manifest to use (looked for '%s')",
                   wide(manifestPath).c_str());
            notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new MissingFileUpdateError(wide(manifestPath))));
            return 1;
        }
        // This object is handed over as the progress receiver for onManifestInstallationProgress.
        int result = manifest.install(wide(directory), this);
        if (result == 1) {
            TV_LOG(LOG_ERROR, L"Problem while treating manifest install instructions");
            notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new UpdateError()));
            return 1;
        }
        // Any result other than 1 or 2 counts as success.
        return result == 2 ? 2 : 0;
    } catch (const ManifestActionFileLockedException& e) {
        TV_LOG(LOG_ERROR, L"Exception [ActionFileLocked] catchée durant l'execution de l'action : file %s is locked",
               e.getPath().c_str());
        notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new FileLockUpdateError(e.getPath())));
    } catch (const ManifestActionSymlinkCreationException& e) {
        TV_LOG(LOG_ERROR,
               L"Exception [SymlinkCreation] catchée durant l'execution de l'action : Unable to create symlink %s %s",
               e.getLink().c_str(), e.getTarget().c_str());
        notifyErrorToListeners(
            boost::shared_ptr<AbstractUpdateError>(new SymlinkCreationUpdateError(e.getLink(), e.getTarget())));
    } catch (const ManifestActionBadCRCException& e) {
        TV_LOG(LOG_ERROR, L"Exception [ActionBadCRC] catchée durant l'execution de l'action : %s",
               wide(FilesystemUtility::toPath(e.getPath()).filename()).c_str());
        notifyErrorToListeners(
            boost::shared_ptr<AbstractUpdateError>(new ActionBadCRCError(e.getPath(), e.getExpectedCRC(), e.getFoundCRC())));
    } catch (const ManifestActionManifestCorruptedException&) {
        TV_LOG(LOG_ERROR, L"Exception [ActionManifestCorrupted] catchée durant l'execution de l'action");
        notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new UpdateError()));
    } catch (const ManifestActionMissingFileException& e) {
        TV_LOG(LOG_ERROR, L"Exception [ActionMissingFile] catchée durant l'execution de l'action : %s",
               wide(FilesystemUtility::toPath(e.getPath()).filename()).c_str());
        notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(
            new MissingFileUpdateError(e.getPath(), MissingFileUpdateError::PLACE_INSTALLATION)));
    } catch (const ManifestActionRuntimeException&) {
        TV_LOG(LOG_ERROR, L"Exception [ActionRuntime] catchée durant l'execution de l'action");
        notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(new UpdateError()));
    } catch (const ManifestActionException& e) {
        TV_LOG(LOG_ERROR, L"Exception while executing manifest action : %s", e.getMessage().c_str());
        notifyErrorToListeners(
            boost::shared_ptr<AbstractUpdateError>(new UnflattingUpdateError(wide(directory), wide(directory))));
    }
    // Reached only through a handler, after its error was reported.
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Archive fetch and check

bool ComponentUpdateProcess::localArchivePath(const std::wstring& url, fs::path& path)
{
    // Names the local file after the URL's last element, e.g. …/files/p1.zip becomes
    // TIROVANDER_TEMP_DIR/p1.zip.
    const std::wstring name = wide(FilesystemUtility::toPath(url).filename());
    if (name.empty() || name == L"." || name == L"..")
        return false;
    // NAME_MAX counts bytes, and the side file has the longer name, so the limit is checked on the
    // UTF-8 form with the suffix added.
    if (StringHelper::toUtf8Str(name + CRC_FILE_SUFFIX).size() > NAME_MAX)
        return false;
    // Separators and control characters are refused too, so the name cannot leave the temporary
    // directory.
    for (wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    path = FilesystemUtility::toPath(property(L"TIROVANDER_TEMP_DIR")) / FilesystemUtility::toPath(name);
    return true;
}

bool ComponentUpdateProcess::getPatchArchive(const PatchArchive& archive, fs::path& path)
{
    // Mirrors are tried in the order given. False comes back only after every URL failed.
    for (const std::wstring& url : archive.getUrls()) {
        // A stop between mirrors aborts the whole run through the interruption path.
        if (m_stopRequested.load())
            throw boost::thread_interrupted();
        bool retry = false;
        if (getOnePatchArchive(archive, url, path, retry))
            return true;
        // A retry is asked for only after reused bytes failed the CRC. The file has been removed
        // by then, so this second attempt downloads from zero.
        if (retry && getOnePatchArchive(archive, url, path, retry))
            return true;
    }
    return false;
}

bool ComponentUpdateProcess::getOnePatchArchive(const PatchArchive& archive, const std::wstring& url, fs::path& path,
                                                bool& retry)
{
    // Every attempt restarts the step at zero.
    setCurrentStepProgression(0.0f);
    retry = false;

    fs::path local;
    if (!localArchivePath(url, local)) {
        TV_LOG(LOG_ERROR, L"Refused archive name in url %s", url.c_str());
        return false;
    }
    const std::wstring localText = wide(local);
    const std::wstring localName = wide(local.filename());
    TV_LOG(LOG_DEBUG, L"Tentative de download de %s vers %s", url.c_str(), localText.c_str());

    // Both values come from the definition and are narrowed to the types the download and check
    // use.
    const uint32_t expectedCrc = static_cast<uint32_t>(archive.getCrc());
    const int64_t compressedSize = static_cast<int64_t>(archive.getCompressedSize());
    uint64_t startOffset = 0;
    // restart means starting from byte zero with a new side file.
    bool restart = true;

    if (pathExists(local)) {
        const uint32_t sideCrc = readCrcFile(local);
        // readCrcFile returns 0 when the side file cannot be opened, so that case is treated as
        // absent.
        if (sideCrc == 0) {
            TV_LOG(LOG_WARN, L"File %s present but not crcInfoFile. Restarting download", localName.c_str());
        } else if (sideCrc != expectedCrc) {
            TV_LOG(LOG_WARN, L"Previously downloaded file %s has different crc. Restarting download", localName.c_str());
        } else {
            // A larger file restarts, an equal one skips the download and goes straight to the CRC
            // check, and a smaller one resumes at its size.
            const int64_t size = static_cast<int64_t>(FilesystemUtility::GetFileSize(local));
            if (size > compressedSize) {
                TV_LOG(LOG_ERROR, L"Local file has a greater size than expected final size. Restarting download");
            } else if (size == compressedSize) {
                TV_LOG(LOG_INFO, L"File %s already present", localName.c_str());
                startOffset = static_cast<uint64_t>(size);
                restart = false;
            } else {
                TV_LOG(LOG_INFO, L"Resuming file %s from position %llu", localName.c_str(),
                       static_cast<unsigned long long>(size));
                startOffset = static_cast<uint64_t>(size);
                restart = false;
            }
        }
        // The stale file is removed before a fresh start, so no old bytes stay at its head.
        if (restart)
            FilesystemUtility::forcedRemove(local);
    }
    if (restart)
        writeCrcFile(local, expectedCrc);

    double downloadShare = 0.0;
    double checkShare = 1.0;
    // Splits the step between download, weighing 2 per remaining byte, and CRC check, weighing 1
    // per byte of the whole file. For 100 bytes from zero: 2/3 and 1/3. Resuming at 50: 1/2 and
    // 1/2. For a complete file: 0 and 1. With no bytes declared, the check takes the whole step.
    auto shareOut = [&]() {
        const int64_t remaining = compressedSize - static_cast<int64_t>(startOffset);
        const double denominator = 2.0 * static_cast<double>(remaining) + static_cast<double>(compressedSize);
        if (denominator > 0.0) {
            downloadShare = 2.0 * static_cast<double>(remaining) / denominator;
            checkShare = static_cast<double>(compressedSize) / denominator;
        } else {
            downloadShare = 0.0;
            checkShare = 1.0;
        }
        return remaining;
    };

    // Zero remaining bytes skip the network entirely.
    if (shareOut() != 0) {
        NetDownloaderResult result;
        bool downloaded = downloadArchive(url, local, startOffset, static_cast<uint64_t>(compressedSize), downloadShare, result);
        // Only a resumed request can be refused this way, and only a curl range error or HTTP 416
        // counts as refusal.
        const bool resumeRefused = !downloaded && startOffset != 0
                                   && (result.curlCode == CURLE_RANGE_ERROR || result.httpStatus == 416);
        if (resumeRefused) {
            // A server that ignores or refuses the range costs one download from the start.
            TV_LOG(LOG_WARN, L"Server did not resume %s. Restarting download", localName.c_str());
            FilesystemUtility::forcedRemove(local);
            // A new side file comes with the restart, so the fresh file matches the expected CRC.
            writeCrcFile(local, expectedCrc);
            startOffset = 0;
            shareOut();
            setCurrentStepProgression(0.0f);
            downloaded = downloadArchive(url, local, startOffset, static_cast<uint64_t>(compressedSize), downloadShare, result);
        }
        if (!downloaded) {
            TV_LOG(LOG_ERROR, L"Récupération archive online en échec");
            // Tells run that an error has already been sent for this archive.
            m_fetchErrorReported = true;
            notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError>(
                new DownloadUpdateError(result, url, localText, startOffset, DOWNLOAD_DATA_PATCH_ARCHIVE)));
            return false;
        }
    }

    TV_LOG(LOG_DEBUG, L"Checking crc for file %s. Expected : %08lX", localText.c_str(),
           static_cast<unsigned long>(expectedCrc));
    // The check runs over [downloadShare, 1] of the step. For a fresh 100-byte file, a check half
    // done gives 2/3 + 0.5 × 1/3 ≈ 0.83.
    m_stepScale = checkShare;
    m_stepOffset = downloadShare;
    if (CheckSumToolkit::checkCRC32(localText, expectedCrc, this)) {
        TV_LOG(LOG_DEBUG, L"Crc check Ok");
        path = local;
        return true;
    }
    TV_LOG(LOG_ERROR, L"Download file has invalid Crc. Trying next url");
    // A fresh download that fails the CRC just moves on to the next URL.
    if (startOffset != 0) {
        // Found complete or resumed: the bytes kept from before may be the wrong ones.
        TV_LOG(LOG_WARN, L"File must be suppressed and download sequence done again.");
        FilesystemUtility::forcedRemove(local);
        retry = true;
    }
    return false;
}

bool ComponentUpdateProcess::downloadArchive(const std::wstring& url, const fs::path& local, uint64_t startOffset,
                                             uint64_t declaredSize, double downloadShare, NetDownloaderResult& result)
{
    // Download progress runs over [0, downloadShare] of the step.
    m_stepScale = downloadShare;
    m_stepOffset = 0.0;
    // Cleared first, so a failure never leaves the previous attempt's result behind.
    result = NetDownloaderResult();
    bool ok = false;
    bool interrupted = false;
    try {
        // This object receives onNetDownloadProgress and onComponentUpdateFreezed.
        NetDownloader downloader(this);
        // A longer body fails and leaves the file at the declared size.
        downloader.setMaximumSize(declaredSize);
        result = downloader.download(url, local, startOffset);
        // Success means exactly the NETDL_OK state.
        ok = result.state == NETDL_OK;
    } catch (const boost::thread_interrupted&) {
        interrupted = true;
    } catch (...) {
        // An exception leaves an empty result beside the URL and path that were asked for.
        result = NetDownloaderResult();
    }
    // Any stop request turns into an interruption, even after a complete download. doStart ends
    // that quietly.
    if (interrupted || m_stopRequested.load() || boost::this_thread::interruption_requested()) {
        TV_LOG(LOG_INFO, L"Récupération archive online interrompu");
        throw boost::thread_interrupted();
    }
    return ok;
}

uint32_t ComponentUpdateProcess::readCrcFile(const fs::path& archivePath)
{
    const fs::path side = crcFilePath(archivePath);
    // O_CLOEXEC keeps the descriptor from leaking into processes started meanwhile.
    const int fd = ::open(side.string().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Only the first eight characters count.
    char text[8];
    size_t length = 0;
    // Reads at most eight characters, retrying on EINTR. A short file is parsed from what was
    // read.
    while (length < sizeof text) {
        const ssize_t count = ::read(fd, text + length, sizeof text - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        length += static_cast<size_t>(count);
    }
    ::close(fd);
    return static_cast<uint32_t>(CheckSumToolkit::hexaStringToLong(std::string(text, length)));
}

void ComponentUpdateProcess::writeCrcFile(const fs::path& archivePath, uint32_t crc)
{
    // Replaces any earlier content, with permissions 0644.
    FilesystemUtility::replaceFileContent(crcFilePath(archivePath), CheckSumToolkit::longToHexaString(crc, -1), 0644);
}

// ---------------------------------------------------------------------------------------------
// Progress model

float ComponentUpdateProcess::bitrate(uint64_t bytes, uint64_t milliseconds)
{
    // Result is in bytes per second, e.g. 500 bytes in 250 ms gives 2000. Zero milliseconds gives
    // 0.
    if (milliseconds == 0)
        return 0.0f;
    return static_cast<float>(bytes) * 1000.0f / static_cast<float>(milliseconds);
}

void ComponentUpdateProcess::setCurrentStep(Step step)
{
    m_stepProgression = 0.0f;
    // With -1 as the last mark, the next progression, even 0, differs by more than the threshold
    // and marks the cache dirty.
    m_lastMarkedStepProgression = -1.0f;
    m_progressionsDirty = true;
    m_currentStep = step;
    TV_LOG(LOG_DEBUG, L"%s", stepLogText(step));
}

void ComponentUpdateProcess::setCurrentStepProgression(double value)
{
    const float progression = ratio(value);
    const float delta = progression - m_lastMarkedStepProgression;
    // Recomputation happens only when the step has moved more than 0.0025 since the last mark.
    // From 0.10, a value of 0.102 reuses the cache, while 0.103 recomputes. The raw value is
    // always stored.
    if (delta > 0.0025f || delta < -0.0025f) {
        m_lastMarkedStepProgression = progression;
        m_progressionsDirty = true;
    }
    m_stepProgression = progression;
}

void ComponentUpdateProcess::setCurrentStepNetworkSpeed(float instant, float mean)
{
    // Only stored here. computeProgressions does not read these rates.
    m_instantRate = instant;
    m_meanRate = mean;
}

void ComponentUpdateProcess::beginRun()
{
    setCurrentStep(STEP_START);
    m_installedPatchesCount = 0;
    m_installedPatchesWeight = 0;
    // The totals come from the component under the data lock. A negative total weight counts as 0.
    boost::unique_lock<boost::recursive_mutex> lock = lockData();
    m_patchesWeight = weightOf(m_component->getPatchesToApplyWeight());
    m_patchesCount = static_cast<unsigned int>(m_component->getPatchesToApplyCount());
}

void ComponentUpdateProcess::beginPatch(const boost::shared_ptr<const ComponentPatchDefinition>& patch)
{
    // Publishes the patch for getCurrentComponentPatchDefinition and resets the per-archive
    // counters.
    setCurrentPatch(patch);
    m_archivesCount = static_cast<unsigned int>(patch->getArchivesCount());
    m_currentPatchWeight = weightOf(patch->getWeight());
    m_currentArchiveWeight = 0;
    m_installedArchivesCount = 0;
    m_installedArchivesWeight = 0;
}

void ComponentUpdateProcess::beginArchive(const PatchArchive& archive)
{
    m_currentArchiveWeight = weightOf(archive.getWeight());
    // The uncompressed size also serves as the denominator in onUncompressionProgress, where 0
    // disables reports.
    m_archiveUncompressedSize = weightOf(archive.getUnCompressedSize());
}

void ComponentUpdateProcess::endArchive()
{
    ++m_installedArchivesCount;
    m_installedArchivesWeight += m_currentArchiveWeight;
}

void ComponentUpdateProcess::endPatch()
{
    ++m_installedPatchesCount;
    m_installedPatchesWeight += m_currentPatchWeight;
    // Marked dirty so the next report includes the new counts.
    m_progressionsDirty = true;
}

void ComponentUpdateProcess::computeProgressions()
{
    const unsigned int patchesCountValue = m_patchesCount.load();
    const unsigned int installedCountValue = m_installedPatchesCount.load();
    const float patchesCount = static_cast<float>(patchesCountValue);
    const float installedCount = static_cast<float>(installedCountValue);

    // With nothing to apply, both progressions are zero.
    if (patchesCountValue == 0) {
        m_patchProgression = 0.0f;
        m_processProgression = 0.0f;
        m_progressionsDirty = false;
        return;
    }
    // An impossible count reports completion instead of a value above 1.
    if (installedCountValue > patchesCountValue) {
        TV_LOG(LOG_ERROR, L"Le nombre de patch installé dépasse le compteur %u/%u", installedCountValue,
               patchesCountValue);
        m_patchProgression = 1.0f;
        m_processProgression = 1.0f;
        m_progressionsDirty = false;
        return;
    }
    // Checked before the step. The first report of the first run, made before any patch sets the
    // archive count, lands here rather than in STEP_START.
    if (m_archivesCount == 0) {
        TV_LOG(LOG_WARN, L"Aucune archive à installer pour ce patch");
        m_patchProgression = 0.0f;
        m_processProgression = 0.0f;
        m_progressionsDirty = false;
        return;
    }

    const Step step = getCurrentStep();
    switch (step) {
    case STEP_START:
        m_patchProgression = 0.0f;
        m_processProgression = 0.0f;
        m_progressionsDirty = false;
        return;
    case STEP_END:
        m_patchProgression = 1.0f;
        m_processProgression = 1.0f;
        m_progressionsDirty = false;
        return;
    case STEP_PATCH_INSTALLED: {
        // The patch just applied counts as installed (the count only grows after this report),
        // weighed as during its steps, so that the progression never goes back.
        double process;
        if (m_patchesWeight != 0) {
            // Patch weights 30 and 70: after the first patch, (0 + 30) / 100 = 0.3. By count with
            // two patches: (0 + 1) / 2 = 0.5.
            process = static_cast<double>(m_installedPatchesWeight + m_currentPatchWeight)
                      / static_cast<double>(m_patchesWeight);
        } else {
            process = (installedCount + 1.0f) / patchesCount;
        }
        if (process > 1.0)
            TV_LOG(LOG_WARN, L"currentProcessProgression calculée par %f * %u", 1.0 / patchesCount,
                   installedCountValue + 1);
        m_patchProgression = 1.0f;
        m_processProgression = ratio(process);
        m_progressionsDirty = false;
        return;
    }
    case STEP_DOWNLOAD:
    case STEP_UNCOMPRESSION:
    case STEP_INSTALLATION: {
        const double stepProgression = m_stepProgression.load();
        double archivePart;
        // The archive's part is the finished steps' ratios plus the current step's progression
        // times its own ratio.
        if (step == STEP_DOWNLOAD)
            archivePart = stepProgression * UpdateProgress::DOWNLOAD_STEP_RATIO;
        else if (step == STEP_UNCOMPRESSION)
            archivePart = UpdateProgress::DOWNLOAD_STEP_RATIO + stepProgression * UpdateProgress::UNCOMPRESSION_STEP_RATIO;
        else
            archivePart = UpdateProgress::DOWNLOAD_STEP_RATIO + UpdateProgress::UNCOMPRESSION_STEP_RATIO
                          + stepProgression * UpdateProgress::INSTALLATION_STEP_RATIO;
        // The three float ratios add up to a hair above 1.
        archivePart = std::min(1.0, archivePart);

        // Weights of zero (tiny archives) fall back on counts rather than dividing by zero.
        double patch;
        if (m_currentPatchWeight != 0) {
            const double patchWeight = static_cast<double>(m_currentPatchWeight);
            // Patch weight 100, archives 40 and 60, the second one half through its last step: (40
            // + 0.5 × 60) / 100 = 0.7.
            patch = (static_cast<double>(m_installedArchivesWeight)
                     + archivePart * static_cast<double>(m_currentArchiveWeight)) / patchWeight;
        } else {
            // With two archives, one installed and the current one at 0.5: (1 + 0.5) / 2 = 0.75.
            patch = (static_cast<double>(m_installedArchivesCount) + archivePart) / static_cast<double>(m_archivesCount);
        }
        patch = std::min(1.0, std::max(0.0, patch));
        double process;
        if (m_patchesWeight != 0) {
            const double patchesWeight = static_cast<double>(m_patchesWeight);
            // Total weight 200, 100 already installed, current patch 100 at 0.7: (100 + 70) / 200
            // = 0.85.
            process = (static_cast<double>(m_installedPatchesWeight) + patch * static_cast<double>(m_currentPatchWeight))
                      / patchesWeight;
        } else {
            process = (installedCount + patch) / patchesCount;
        }
        m_patchProgression = static_cast<float>(patch);
        m_processProgression = ratio(process);
        m_progressionsDirty = false;
        return;
    }
    }
    // Only a step outside the enum gets here. The old values stay and the cache remains dirty.
    TV_LOG(LOG_ERROR, L"Etat de patch impossible");
}

void ComponentUpdateProcess::notifyProgressionToListeners()
{
    // Listeners read the values back through the component they receive.
    if (m_progressionsDirty)
        computeProgressions();
    // Listeners are called with the mutex held. One that adds or removes a listener on this same
    // process would block on the non-recursive mutex.
    boost::mutex::scoped_lock lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        if (listener != nullptr)
            listener->onComponentUpdateProgression(m_component);
    }
}

void ComponentUpdateProcess::notifyErrorToListeners(const boost::shared_ptr<AbstractUpdateError>& error)
{
    boost::mutex::scoped_lock lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        if (listener != nullptr)
            listener->onComponentUpdateError(m_component, error);
    }
}

void ComponentUpdateProcess::notifyStartedToListeners()
{
    boost::mutex::scoped_lock lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        if (listener != nullptr)
            listener->onComponentUpdateStarted(m_component);
    }
}

void ComponentUpdateProcess::notifyFinishedToListeners(ComponentState state)
{
    boost::mutex::scoped_lock lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        if (listener != nullptr)
            listener->onComponentUpdateFinished(m_component, state);
    }
}

void ComponentUpdateProcess::onNetDownloadProgress(uint64_t downloaded, uint64_t sinceLastReport, uint64_t total,
                                                   boost::posix_time::time_duration sinceLastReportTime,
                                                   boost::posix_time::time_duration sinceStartTime)
{
    if (total == 0)
        return;
    // Maps into [m_stepOffset, m_stepOffset + m_stepScale]. With downloadShare 2/3, 30 of 100
    // bytes gives 0.2.
    setCurrentStepProgression(static_cast<double>(downloaded) / static_cast<double>(total) * m_stepScale + m_stepOffset);
    // Durations are turned into whole milliseconds for bitrate, which returns 0 when a duration
    // rounds down to 0.
    const uint64_t sinceLastMs = static_cast<uint64_t>(sinceLastReportTime.total_microseconds() / 1000);
    const uint64_t sinceStartMs = static_cast<uint64_t>(sinceStartTime.total_microseconds() / 1000);
    setCurrentStepNetworkSpeed(bitrate(sinceLastReport, sinceLastMs), bitrate(downloaded, sinceStartMs));
    notifyProgressionToListeners();
}

void ComponentUpdateProcess::onCheckSumProgress(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return;
    // Uses the scale and offset set before checkCRC32, so the check fills the step's share after
    // the download.
    setCurrentStepProgression(static_cast<double>(done) / static_cast<double>(total) * m_stepScale + m_stepOffset);
    notifyProgressionToListeners();
}

void ComponentUpdateProcess::onUncompressionProgress(unsigned int, unsigned int, std::uint64_t bytes)
{
    // Without a known uncompressed size, reports are ignored rather than divided by zero.
    if (m_archiveUncompressedSize == 0)
        return;
    setCurrentStepProgression(static_cast<double>(bytes) / static_cast<double>(m_archiveUncompressedSize));
    notifyProgressionToListeners();
}

void ComponentUpdateProcess::onManifestInstallationProgress(double done, double total)
{
    if (total == 0.0)
        return;
    setCurrentStepProgression(done / total);
    notifyProgressionToListeners();
}

void ComponentUpdateProcess::onComponentUpdateFreezed(long seconds)
{
    boost::mutex::scoped_lock lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        if (listener != nullptr)
            listener->onComponentUpdateFreezed(m_component, seconds);
    }
}

} // namespace Tirovander
