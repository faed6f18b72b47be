#pragma once

#include <list>
#include <string>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "events/ComponentDesc.h"
#include "i18n/i18n.h"
#include "update/PatchDefinitionsLoadingResult.h"

namespace Tirovander {

class UpdateEventListener;

// What the core asks of the update engine. The production form is the update manager
// singleton (makeUpdateManagerEngine); tests hand the core a stand-in.
class CoreUpdateEngine
{
public:
    typedef boost::function<void(PatchDefinitionsLoadingResult)> ComputeCallback;

    virtual ~CoreUpdateEngine() {}

    // The callback runs on the computation's thread.
    virtual void computeAvailablePatchesAsynchronously(const ComputeCallback& callback) = 0;
    virtual unsigned getComponentsToUpdateCount() const = 0;
    virtual bool isTirovanderUpdateNeeded() const = 0;
    virtual Version getTirovanderSuggestedVersion() const = 0;
    virtual bool isGameUpdateNeeded() const = 0;
    // 0 started, 1 already running.
    virtual int updateTirovander(UpdateEventListener* listener) = 0;
    // 0 started, 1 already running, 2 nothing to update.
    virtual int updateFirstComponent(UpdateEventListener* listener) = 0;
    virtual bool stopAllProcesses() = 0;
    virtual bool resetInstallation() = 0;
    // A component update runs.
    virtual bool isBusy() const = 0;
    virtual Version getExpectedGameVersion() const = 0;
    virtual void forceMaximumVersion(const Version& version) = 0;
    // Every known component in the engine's order, named in the language.
    virtual std::list<ComponentDesc> describeComponents(i18n::Language language) const = 0;
    // Enables every known component that admits the language.
    virtual void activateComponentsFor(i18n::Language language) = 0;
    virtual void unregisterListener(UpdateEventListener* listener) = 0;
    // Stops the computation, the component updates and the launcher download, each within its
    // bound; false when one of them is left running.
    virtual bool stop() = 0;
};

// What the core asks of the game link.
class CoreGameManager
{
public:
    virtual ~CoreGameManager() {}
    // Starts the game and returns at once.
    virtual void launchGame() = 0;
    // A running game relies on the launcher.
    virtual bool requireUpdater() const = 0;
    // Stops the game link's servers, each within its bound.
    virtual void stop() = 0;
};

// One news download (its own thread), and how it is stopped.
class CoreNewsReader
{
public:
    virtual ~CoreNewsReader() {}
    virtual void getNews() = 0;
    // Returns once the download thread has ended, or after 2 s.
    virtual void stop() = 0;
};

// The core's collaborators. Each empty member is filled with its production form when the core
// starts; tests fill them with stand-ins.
struct CoreServices
{
    boost::shared_ptr<CoreUpdateEngine> updates;
    boost::shared_ptr<CoreGameManager> game;
    // A reader for the feed address.
    boost::function<boost::shared_ptr<CoreNewsReader>(const std::wstring&)> newsReader;
    // Starts the advert download; the download keeps itself alive.
    boost::function<void()> fetchAdvertisement;
    // Ends whatever the advert download left running, within a bound.
    boost::function<void()> stopAdvertisements;
};

boost::shared_ptr<CoreUpdateEngine> makeUpdateManagerEngine();
// Fills the empty members with the production forms.
void completeWithProductionServices(CoreServices& services);

} // namespace Tirovander
