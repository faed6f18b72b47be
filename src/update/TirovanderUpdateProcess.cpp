/*
 * Runs the launcher download on a thread of its own. start() spawns doStart(), which wraps run()
 * so that no exception escapes and m_running is cleared however it ends. run() downloads to
 * destinationPath(), reporting progress through onNetDownloadProgress. It then fetches the
 * detached signature and verifies the file before any listener hears of success. The listeners,
 * the thread handle and the public key each have a mutex of their own because both the caller's
 * thread and the download thread touch them; stopping goes through interrupt() and then join().
 */
#include "update/TirovanderUpdateProcess.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "BuildSettings.h"
#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "net/NetDownloader.h"
#include "system/FilesystemUtility.h"
#include "update/DownloadUpdateError.h"
#include "update/LauncherSignature.h"
#include "update/UpdateError.h"
#include "update/UpdateManager.h"

namespace Tirovander {

namespace {

// How long the destructor waits for an interrupted download before it leaves the thread detached.
const long STOP_DELAY_MS = 2000;
// Appended to the launcher URL to find its signature: a launcher at U has its signature fetched
// from U followed by ".sig".
const std::wstring SIGNATURE_SUFFIX = L".sig";

} // namespace

// The key and the size bound start from build settings. m_manager stays null until init(), and
// run() then falls back to the process-wide manager.
TirovanderUpdateProcess::TirovanderUpdateProcess()
    : m_running(false), m_currentProgression(0.0f), m_manager(nullptr),
      m_publicKeyHex(TIROVANDER_LAUNCHER_PUBLIC_KEY), m_maximumSize(TIROVANDER_LAUNCHER_MAXIMUM_SIZE)
{
}

TirovanderUpdateProcess::~TirovanderUpdateProcess()
{
    // Interrupting first lets the download stop at its next interruption point; the wait that
    // follows is bounded by STOP_DELAY_MS.
    interrupt();
    if (!join(STOP_DELAY_MS)) {
        TV_LOG(LOG_ERROR, L"Launcher download still running at destruction, left behind");
        boost::lock_guard<boost::mutex> lock(m_threadMutex);
        // Detaching means the handle is no longer joinable when it is destroyed; the thread is
        // left to finish on its own.
        m_thread.detach();
    }
}

void TirovanderUpdateProcess::init(UpdateManager* manager)
{
    m_manager = manager;
}

void TirovanderUpdateProcess::setPublicKey(const std::string& publicKeyHex)
{
    boost::lock_guard<boost::mutex> lock(m_keyMutex);
    m_publicKeyHex = publicKeyHex;
}

void TirovanderUpdateProcess::setMaximumSize(uint64_t bytes)
{
    m_maximumSize = bytes;
}

void TirovanderUpdateProcess::addListener(UpdateEventListener* listener)
{
    boost::lock_guard<boost::mutex> lock(m_listenersMutex);
    // A listener added twice is kept once, so it gets each report once.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void TirovanderUpdateProcess::removeListener(UpdateEventListener* listener)
{
    boost::lock_guard<boost::mutex> lock(m_listenersMutex);
    // list::remove drops every entry equal to the pointer.
    m_listeners.remove(listener);
}

void TirovanderUpdateProcess::start()
{
    TV_LOG(LOG_DEBUG, L"Starting update process for tirovander");
    boost::lock_guard<boost::mutex> lock(m_threadMutex);
    // A previous download has finished its work (the caller checked isRunning): reap its thread.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Set before the thread exists, so isRunning() is already true when start() returns; doStart()
    // clears it.
    m_running = true;
    m_thread = boost::thread(&TirovanderUpdateProcess::doStart, this);
}

bool TirovanderUpdateProcess::isRunning() const
{
    return m_running.load();
}

bool TirovanderUpdateProcess::join(long milliseconds)
{
    boost::lock_guard<boost::mutex> lock(m_threadMutex);
    if (!m_thread.joinable()) {
        return true;
    }
    // timed_join returns true once the thread has ended within the delay. A thread still running
    // leaves the handle joinable, so a later join or the destructor can wait again.
    return m_thread.timed_join(boost::posix_time::milliseconds(milliseconds));
}

void TirovanderUpdateProcess::interrupt()
{
    boost::lock_guard<boost::mutex> lock(m_threadMutex);
    // Only a request: the download sees it at its interruption points, and run() also checks
    // interruption_requested() after the download returns.
    m_thread.interrupt();
}

boost::filesystem::path TirovanderUpdateProcess::destinationPath()
{
    // A bare name: the restart finds and starts it relative to the working directory.
    return FilesystemUtility::toPath(property(L"TIROVANDER_TEMP_FILE"));
}

void TirovanderUpdateProcess::doStart()
{
    try {
        run();
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Exception in TirovanderUpdateProcess");
    }
    // Reached on every path, including an exception caught above, so isRunning() turns false once
    // the thread's work ends.
    m_running = false;
}

void TirovanderUpdateProcess::run()
{
    // Without init() the process-wide manager supplies the URL taken from the last patch decision.
    UpdateManager* manager = m_manager ? m_manager : Singleton<UpdateManager>::getInstance();
    const std::wstring url = manager->getTirovanderUpdateDownloadUrl();
    const boost::filesystem::path destination = destinationPath();

    if (FilesystemUtility::fileExists(destination)) {
        // A launcher left by an earlier run is removed, so any file present afterwards comes from
        // this download.
        FilesystemUtility::forcedRemove(destination);
    }

    // A download that does not end well leaves no part of a launcher behind (it is never resumed).
    const auto removePart = [&destination] {
        if (FilesystemUtility::fileExists(destination)) {
            FilesystemUtility::forcedRemove(destination);
        }
    };
    NetDownloaderResult result;
    try {
        NetDownloader downloader(nullptr);
        downloader.setListener(this);
        // The size bound is read once per run, so setMaximumSize() during a download only affects
        // the next start().
        downloader.setMaximumSize(m_maximumSize.load());
        result = downloader.download(url, destination, 0);
    } catch (const boost::thread_interrupted&) {
        TV_LOG(LOG_INFO, L"Téléchargement interrompu");
        removePart();
        return;
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Echec du téléchargement du nouvel updater");
        removePart();
        return;
    }
    // The download may return normally after an interruption was asked for; the file is removed
    // all the same and listeners hear nothing.
    if (boost::this_thread::interruption_requested()) {
        TV_LOG(LOG_INFO, L"Téléchargement interrompu");
        removePart();
        return;
    }
    if (result.state != NETDL_OK) {
        TV_LOG(LOG_ERROR, L"Error while downloading Tirovander file.");
        removePart();
        // The error carries the downloader's result, the URL and the destination, so the notifier
        // can choose a message by HTTP status or transfer code.
        notifyErrorToListeners(boost::make_shared<DownloadUpdateError>(
            result, url, FilesystemUtility::toWide(destination), 0, DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER));
        return;
    }

    // Nothing may run the file before its signature is proved.
    if (!checkSignature(url, destination)) {
        FilesystemUtility::forcedRemove(destination);
        // An interrupted signature fetch also ends here; it is logged as an interruption, not
        // reported as a refused launcher.
        if (boost::this_thread::interruption_requested()) {
            TV_LOG(LOG_INFO, L"Téléchargement interrompu");
            return;
        }
        notifyErrorToListeners(boost::make_shared<UpdateError>(UpdateError::CAUSE_LAUNCHER_REFUSED));
        return;
    }
    // Listeners hear of success only after the signature check has passed.
    notifyUpdatedToListeners();
}

bool TirovanderUpdateProcess::checkSignature(const std::wstring& url, const boost::filesystem::path& file)
{
    const std::wstring signatureUrl = url + SIGNATURE_SUFFIX;
    std::string signature;
    NetDownloaderResult result;
    try {
        NetDownloader downloader(nullptr);
        // The signature goes into memory, bounded in size and in time like other small documents.
        downloader.setMaximumSize(NetDownloader::SIGNATURE_MAXIMUM_SIZE);
        downloader.setDeadline(NetDownloader::DOCUMENT_DEADLINE);
        result = downloader.download(signatureUrl, signature, 0);
    } catch (...) {
        // Any exception during the fetch is treated as a failed transfer, so the single check
        // below refuses the launcher.
        result.url = signatureUrl;
        result.state = NETDL_TRANSFER_ERROR;
        result.curlCode = 2;
        result.httpStatus = 0;
    }
    if (result.state != NETDL_OK) {
        TV_LOG(LOG_ERROR, L"Launcher signature %s not obtained (state %i, code %i, HTTP %i): launcher refused",
               signatureUrl.c_str(), static_cast<int>(result.state), static_cast<int>(result.curlCode),
               static_cast<int>(result.httpStatus));
        return false;
    }
    std::string publicKey;
    {
        boost::lock_guard<boost::mutex> lock(m_keyMutex);
        // Copied under the lock, so setPublicKey() on another thread cannot change the key in the
        // middle of verification.
        publicKey = m_publicKeyHex;
    }
    std::wstring reason;
    // verifyFile fills reason with why the check failed, and that reason goes to the log.
    if (!LauncherSignature(publicKey).verifyFile(file, signature, reason)) {
        TV_LOG(LOG_ERROR, L"Launcher %s failed its signature check (%s): file deleted",
               FilesystemUtility::toWide(file).c_str(), reason.c_str());
        return false;
    }
    TV_LOG(LOG_INFO, L"Launcher signature verified");
    return true;
}

void TirovanderUpdateProcess::onNetDownloadProgress(uint64_t downloaded, uint64_t, uint64_t total,
                                                    boost::posix_time::time_duration,
                                                    boost::posix_time::time_duration)
{
    // A server that announces no size gives total 0; returning here avoids a division by zero, so
    // such downloads report no progress.
    if (total == 0) {
        return;
    }
    // For example, 250 of 1000 bytes gives 0.25: a fraction of 1, not a percentage.
    m_currentProgression = static_cast<float>(downloaded) / static_cast<float>(total);
    notifyProgressionToListeners();
}

void TirovanderUpdateProcess::notifyProgressionToListeners()
{
    // The listener lock is held during each call, which is why a listener must not add or remove
    // listeners from inside it.
    boost::lock_guard<boost::mutex> lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        listener->onTirovanderUpdateProgression(m_currentProgression);
    }
}

void TirovanderUpdateProcess::notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError> error)
{
    boost::lock_guard<boost::mutex> lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        listener->onTirovanderUpdateError(error);
    }
}

void TirovanderUpdateProcess::notifyUpdatedToListeners()
{
    boost::lock_guard<boost::mutex> lock(m_listenersMutex);
    for (UpdateEventListener* listener : m_listeners) {
        listener->onTirovanderUpdated();
    }
}

} // namespace Tirovander
