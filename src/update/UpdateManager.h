#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "core/Singleton.h"
#include "core/Version.h"
#include "net/NetDownloaderResult.h"
#include "update/Component.h"
#include "update/PatchDefinitionsLoadingResult.h"
#include "update/TirovanderUpdateProcess.h"
#include "update/UpdateEventListener.h"
#include "update/UpdateManagerComponentRegistry.h"

namespace Tirovander {

// A file of this name in the working directory keeps the launcher from updating itself.
extern const std::wstring TIROVANDER_UPDATE_BYPASS_FILE;
// An announced launcher version with exactly this suffix is not taken.
extern const std::wstring TIROVANDER_VERSION_BYPASS;

// The update engine: the known components, the decision over the chain of patch definitions,
// the launcher's self-update and the start and stop of component updates.
//
// The components and results are guarded by one recursive mutex: code that iterates
// getComponents() holds lockComponents() meanwhile. Update listeners must not call into the
// manager from inside a report (the manager calls into the processes with its mutex held).
class UpdateManager
{
public:
    typedef std::map<std::wstring, Component> ComponentsMap;
    // Called on the decision thread; it must not start a decision itself.
    typedef boost::function<void (PatchDefinitionsLoadingResult)> ComputeCallback;

    UpdateManager();
    // Stops the decision, the component updates and the launcher download (bounded) first.
    ~UpdateManager();

    void init();
    void loadLocalInstallationState();
    bool flushFile();

    void forceMaximumVersion(const Version& version);
    bool isMaximumVersionForced() const;
    Version getForcedMaximumVersion() const;

    // Stops a decision still running (its result is dropped) and starts a new one.
    void computeAvailablePatchesAsynchronously(const ComputeCallback& callback);
    PatchDefinitionsLoadingResult computeAvailablePatches();
    // The document's bytes as received, handed to the parser as they are.
    NetDownloaderResult getOnlinePatchDefinition(const Version& version, std::string& text) const;
    Version getComponentsLowestPotentialVersion() const;
    Version getComponentsLowestCurrentVersion() const;
    bool checkPotentialVersionsConsistency() const;

    Version getExpectedGameVersion() const;
    NetDownloaderResult getLastDownloaderResult() const;
    bool isTirovanderUpdateNeeded() const;
    std::wstring getTirovanderUpdateDownloadUrl() const;
    Version getTirovanderSuggestedVersion() const;
    const ComponentsMap& getComponents() const;
    boost::unique_lock<boost::recursive_mutex> lockComponents() const;

    bool componentExists(const std::wstring& name) const;
    bool componentExists(const Component& component) const;
    // A copy: the stored version may change on another thread.
    Version getComponentVersion(const std::wstring& name) const;
    Version getComponentVersion(const Component& component) const;
    bool isComponentActive(const std::wstring& name) const;
    bool isComponentActive(const Component& component) const;
    bool componentRunning(const std::wstring& name) const;
    unsigned int getKnownComponentsCount() const;
    unsigned int getInstalledComponentsCount() const;
    unsigned int getComponentsToUpdateCount() const;
    bool isGameUpdateNeeded() const;
    bool isBusy() const;
    float getProgressMeanProgression() const;
    bool checkCurrentVersionsConsistency() const;

    bool registerNewComponent(const std::wstring& name, const Version& version);
    bool registerNewComponent(const Component& component);
    bool setComponentVersion(const std::wstring& name, const Version& version);
    bool activateComponent(const std::wstring& name);
    bool resetInstallation();

    // 0 started, 1 already running, 2 no such component.
    int updateComponent(const std::wstring& name, UpdateEventListener* listener);
    int updateFirstComponent(UpdateEventListener* listener);
    void onComponentUpdateEvent(std::wstring name, ComponentUpdateEvent event, UpdateErrorCallback errorCallback);
    void unregisterListener(UpdateEventListener* listener);
    // 0 started, 1 already running.
    int updateTirovander(UpdateEventListener* listener);
    TirovanderUpdateProcess& getTirovanderUpdateProcess() { return m_tirovanderUpdateProcess; }

    // False when an update did not end within its bound (it is left running).
    bool stopAllProcesses();
    // Stops the decision, the component updates and the launcher download, each within its
    // bound; false when one of them is left running.
    bool stop();

private:
    typedef boost::shared_ptr<boost::thread> ThreadPtr;

    void doComputeAvailablePatchesAsynchronously(ComputeCallback callback, std::uint64_t generation,
                                                 ThreadPtr previous);
    PatchDefinitionsLoadingResult doComputeAvailablePatches();
    int doUpdateComponent(const std::wstring& name, UpdateEventListener* listener);
    void addPendingDecision(int delta);
    // Waits until no decision is asked for or running; the lock then keeps new ones from starting.
    void waitForNoDecision(boost::unique_lock<boost::mutex>& lock);

    // Declared first, destroyed last: threads still winding down may take them.
    // Guards every field below but the thread handle.
    mutable boost::recursive_mutex m_mutex;
    // Decisions asked for or running; component updates wait until there is none.
    boost::mutex m_decisionMutex;
    boost::condition_variable m_decisionIdle;
    int m_pendingDecisions;
    // Guards the handle of the latest decision thread (each decision joins its predecessor).
    boost::mutex m_decisionThreadMutex;
    // Held while the current decision's callback runs; a new decision or stop() bumps the
    // generation under it, so a replaced run never reports.
    boost::mutex m_callbackMutex;
    std::uint64_t m_decisionGeneration;

    ComponentsMap m_components;
    Version m_expectedGameVersion;
    NetDownloaderResult m_lastDownloaderResult;
    bool m_tirovanderUpdateNeeded;
    std::wstring m_tirovanderUpdateDownloadUrl;
    Version m_tirovanderSuggestedVersion;
    TirovanderUpdateProcess m_tirovanderUpdateProcess;
    bool m_maximumVersionForced;
    Version m_forcedMaximumVersion;
    ThreadPtr m_decisionThread;
    UpdateManagerComponentRegistry m_manifestRegistry;
};

} // namespace Tirovander
