#pragma once

#include <atomic>
#include <list>
#include <string>
#include <utility>
#include <cstdint>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "net/NetDownloaderListener.h"
#include "net/NetDownloaderResult.h"
#include "patch/ManifestInstallationListener.h"
#include "system/ArchiveUncompressionListener.h"
#include "system/CheckSumListener.h"
#include "update/UpdateEventListener.h"
#include "update/watchdog/WatchDogListener.h"

namespace Tirovander {

class Component;
class ComponentPatchDefinition;
class PatchArchive;

// Appended to a local archive's path to name the side file holding its expected CRC-32.
extern const std::wstring CRC_FILE_SUFFIX;

typedef boost::function<void (boost::shared_ptr<AbstractUpdateError>)> UpdateErrorCallback;
typedef boost::function<void (ComponentUpdateEvent, UpdateErrorCallback)> ComponentUpdateCallback;

// Brings one component through its pending patches on a thread of its own: for each archive,
// fetch with resume and CRC check, unpack into the temporary directory, install its manifest;
// then advance the component. Progress figures are written by the update thread only and may
// be read from any thread.
class ComponentUpdateProcess : public NetDownloaderListener,
                               public CheckSumListener,
                               public ArchiveUncompressionListener,
                               public ManifestInstallationListener,
                               public WatchDogListener
{
public:
    enum Step
    {
        STEP_START = 0,
        STEP_DOWNLOAD = 1,
        STEP_UNCOMPRESSION = 2,
        STEP_INSTALLATION = 3,
        STEP_PATCH_INSTALLED = 4,
        STEP_END = 5
    };

    ComponentUpdateProcess();
    // Stops a run still in progress (interrupt, bounded join) before the members go away.
    virtual ~ComponentUpdateProcess();

    ComponentUpdateProcess(const ComponentUpdateProcess&) = delete;
    ComponentUpdateProcess& operator=(const ComponentUpdateProcess&) = delete;

    void init(Component* component);
    // The lock of whoever reads the component on other threads (the update manager's): held
    // around every read and change of the component's versions and pending patches made on the
    // update thread. Set before start(); none by default.
    void setDataLock(boost::recursive_mutex* lock);
    Component* getComponent() const { return m_component; }

    // The caller checks isRunning() first.
    void start(const ComponentUpdateCallback& callback);
    // Ends the run silently at its next interruption point; no further mirror is tried.
    void interrupt();
    bool isRunning() const;
    // true when the update thread ended within the delay.
    bool join(long milliseconds);

    void addListener(UpdateEventListener* listener);
    void removeListener(UpdateEventListener* listener);

    Step getCurrentStep() const { return static_cast<Step>(m_currentStep.load()); }
    float getCurrentStepProgression() const { return m_stepProgression.load(); }
    float getCurrentPatchProgression() const { return m_patchProgression.load(); }
    float getCurrentProcessProgression() const { return m_processProgression.load(); }
    float getCurrentStepInstantBitrate() const { return m_instantRate.load(); }
    float getCurrentStepMeanBitrate() const { return m_meanRate.load(); }
    unsigned int getInstalledPatchesCount() const;
    unsigned int getPatchesCount() const;
    boost::shared_ptr<const ComponentPatchDefinition> getCurrentComponentPatchDefinition() const;

    // Fetch and check of one archive (on the update thread). path names the checked local file.
    bool getPatchArchive(const PatchArchive& archive, boost::filesystem::path& path);
    bool getOnePatchArchive(const PatchArchive& archive, const std::wstring& url,
                            boost::filesystem::path& path, bool& retry);
    static uint32_t readCrcFile(const boost::filesystem::path& archivePath);
    static void writeCrcFile(const boost::filesystem::path& archivePath, uint32_t crc);
    // The temporary directory joined with the URL's last element; false for a name that could
    // designate a directory or leave it (empty, ".", "..", separators, control characters), or
    // that is too long for the file system with its side file's suffix.
    static bool localArchivePath(const std::wstring& url, boost::filesystem::path& path);

    static float bitrate(uint64_t bytes, uint64_t milliseconds);

    void onNetDownloadProgress(uint64_t downloaded, uint64_t sinceLastReport, uint64_t total,
                               boost::posix_time::time_duration sinceLastReportTime,
                               boost::posix_time::time_duration sinceStart) override;
    void onCheckSumProgress(std::uint64_t done, std::uint64_t total) override;
    void onUncompressionProgress(unsigned int entryIndex, unsigned int entryCount, std::uint64_t bytes) override;
    void onManifestInstallationProgress(double done, double total) override;
    void onComponentUpdateFreezed(long seconds) override;

private:
    friend struct ComponentUpdateProcessTestPeer;

    // Installed and existing patches, read together; warns when more are installed than exist.
    std::pair<unsigned int, unsigned int> patchCounts() const;
    void doStart(ComponentUpdateCallback callback);
    ComponentState run(const ComponentUpdateCallback& callback);
    bool uncompressArchive(const boost::filesystem::path& archive, const boost::filesystem::path& directory);
    int installArchive(const boost::filesystem::path& directory);

    void setCurrentStep(Step step);
    // Clamped to [0, 1].
    void setCurrentStepProgression(double progression);
    void setCurrentStepNetworkSpeed(float instant, float mean);
    // Progress bookkeeping of a run, in the run's order.
    void beginRun();
    void beginPatch(const boost::shared_ptr<const ComponentPatchDefinition>& patch);
    void beginArchive(const PatchArchive& archive);
    void endArchive();
    // After the patch's STEP_PATCH_INSTALLED report.
    void endPatch();
    void computeProgressions();
    void notifyProgressionToListeners();
    void notifyErrorToListeners(const boost::shared_ptr<AbstractUpdateError>& error);
    void notifyStartedToListeners();
    void notifyFinishedToListeners(ComponentState state);
    void setCurrentPatch(const boost::shared_ptr<const ComponentPatchDefinition>& patch);
    // The data lock when one is set, else an empty lock.
    boost::unique_lock<boost::recursive_mutex> lockData();
    boost::shared_ptr<const ComponentPatchDefinition> nextPatchToApply();
    // false on any failure; a stop request throws boost::thread_interrupted instead.
    bool downloadArchive(const std::wstring& url, const boost::filesystem::path& local, uint64_t startOffset,
                         uint64_t declaredSize, double downloadShare, NetDownloaderResult& result);

    Component* m_component;
    std::list<UpdateEventListener*> m_listeners;
    boost::mutex m_listenersMutex;

    boost::thread m_thread;
    mutable boost::mutex m_threadMutex;
    boost::condition_variable m_runningCondition;
    std::atomic<bool> m_running;
    std::atomic<bool> m_stopRequested;

    bool m_progressionsDirty;
    std::atomic<int> m_currentStep;
    std::atomic<float> m_stepProgression;
    std::atomic<float> m_patchProgression;
    std::atomic<float> m_processProgression;
    std::atomic<unsigned int> m_patchesCount;
    std::atomic<unsigned int> m_installedPatchesCount;
    unsigned int m_archivesCount;
    std::uint64_t m_currentArchiveWeight;
    std::uint64_t m_currentPatchWeight;
    unsigned int m_installedArchivesCount;
    std::uint64_t m_installedArchivesWeight;
    std::uint64_t m_patchesWeight;
    std::uint64_t m_installedPatchesWeight;
    boost::shared_ptr<const ComponentPatchDefinition> m_currentPatch;
    mutable boost::mutex m_currentPatchMutex;
    float m_lastMarkedStepProgression;
    std::uint64_t m_archiveUncompressedSize;
    double m_stepScale;
    double m_stepOffset;
    std::atomic<float> m_instantRate;
    std::atomic<float> m_meanRate;
    // Set by a fetch that reported an error object, so that a failed fetch is never silent.
    bool m_fetchErrorReported;
    boost::recursive_mutex* m_dataLock;
};

} // namespace Tirovander
