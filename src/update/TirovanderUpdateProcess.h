#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "net/NetDownloaderListener.h"
#include "update/AbstractUpdateError.h"
#include "update/UpdateEventListener.h"

namespace Tirovander {

class UpdateManager;

// Downloads a newer launcher into the launcher's temporary file on a thread of its own, checks
// its detached signature and tells the listeners whether it can be run.
class TirovanderUpdateProcess : public NetDownloaderListener
{
public:
    TirovanderUpdateProcess();
    // Interrupts a download still running and waits for it (bounded).
    virtual ~TirovanderUpdateProcess();

    TirovanderUpdateProcess(const TirovanderUpdateProcess&) = delete;
    TirovanderUpdateProcess& operator=(const TirovanderUpdateProcess&) = delete;

    // The manager that holds the download URL; the process-wide one when never set.
    void init(UpdateManager* manager);

    // The trusted key: 64 hexadecimal digits of a raw Ed25519 public key. The build's
    // TIROVANDER_LAUNCHER_PUBLIC_KEY until set.
    void setPublicKey(const std::string& publicKeyHex);
    // The download's byte bound: the build's TIROVANDER_LAUNCHER_MAXIMUM_SIZE until set.
    void setMaximumSize(uint64_t bytes);

    void addListener(UpdateEventListener* listener);
    void removeListener(UpdateEventListener* listener);

    // The caller checks isRunning() first.
    void start();
    // True from start() until the download thread has finished its work.
    bool isRunning() const;
    // Waits at most that long for the download thread; true when none is left.
    bool join(long milliseconds);
    void interrupt();

    // The downloaded file (TIROVANDER_TEMP_FILE in the working directory).
    static boost::filesystem::path destinationPath();

    void onNetDownloadProgress(uint64_t downloaded, uint64_t sinceLastReport, uint64_t total,
                               boost::posix_time::time_duration sinceLastReportTime,
                               boost::posix_time::time_duration sinceStartTime) override;

private:
    void doStart();
    void run();
    bool checkSignature(const std::wstring& url, const boost::filesystem::path& file);
    void notifyProgressionToListeners();
    void notifyErrorToListeners(boost::shared_ptr<AbstractUpdateError> error);
    void notifyUpdatedToListeners();

    std::list<UpdateEventListener*> m_listeners;
    boost::mutex m_listenersMutex;
    boost::thread m_thread;
    mutable boost::mutex m_threadMutex;
    std::atomic<bool> m_running;
    float m_currentProgression;
    UpdateManager* m_manager;
    std::string m_publicKeyHex;
    mutable boost::mutex m_keyMutex;
    std::atomic<uint64_t> m_maximumSize;
};

} // namespace Tirovander
