#include "core/app/CoreServices.h"

#include "core/Log.h"
#include "core/Singleton.h"
#include "update/UpdateManager.h"
#include "varnu/VarnuGameManager.h"
#include "xml/AdvertisementHelper.h"
#include "xml/RSSHelper.h"

namespace Tirovander {

namespace {

UpdateManager* manager()
{
    return Singleton<UpdateManager>::getInstance();
}

// The update manager singleton, created on first use (after the working directory is set).
class UpdateManagerEngine : public CoreUpdateEngine
{
public:
    void computeAvailablePatchesAsynchronously(const ComputeCallback& callback) override
    {
        manager()->computeAvailablePatchesAsynchronously(callback);
    }
    unsigned getComponentsToUpdateCount() const override { return manager()->getComponentsToUpdateCount(); }
    bool isTirovanderUpdateNeeded() const override { return manager()->isTirovanderUpdateNeeded(); }
    Version getTirovanderSuggestedVersion() const override { return manager()->getTirovanderSuggestedVersion(); }
    bool isGameUpdateNeeded() const override { return manager()->isGameUpdateNeeded(); }
    int updateTirovander(UpdateEventListener* listener) override { return manager()->updateTirovander(listener); }
    int updateFirstComponent(UpdateEventListener* listener) override
    {
        return manager()->updateFirstComponent(listener);
    }
    bool stopAllProcesses() override { return manager()->stopAllProcesses(); }
    bool resetInstallation() override { return manager()->resetInstallation(); }
    bool isBusy() const override { return manager()->isBusy(); }
    Version getExpectedGameVersion() const override { return manager()->getExpectedGameVersion(); }
    void forceMaximumVersion(const Version& version) override { manager()->forceMaximumVersion(version); }

    std::list<ComponentDesc> describeComponents(i18n::Language language) const override
    {
        std::list<ComponentDesc> components;
        UpdateManager* updates = manager();
        // The component lock is held for the whole walk over getComponents, and released when the
        // lock object goes out of scope on return.
        const boost::unique_lock<boost::recursive_mutex> lock = updates->lockComponents();
        for (const auto& entry : updates->getComponents()) {
            const Component& component = entry.second;
            components.push_back(ComponentDesc(component.getLocalizedName(language), component.getCurrentVersion(),
                                               component.isEnabled()));
        }
        return components;
    }

    void activateComponentsFor(i18n::Language language) override
    {
        UpdateManager* updates = manager();
        // Names are gathered under the component lock, and activateComponent is called only after
        // that lock is released at the end of the block.
        std::list<std::wstring> admitted;
        {
            const boost::unique_lock<boost::recursive_mutex> lock = updates->lockComponents();
            for (const auto& entry : updates->getComponents()) {
                if (entry.second.checkLang(language)) {
                    admitted.push_back(entry.first);
                }
            }
        }
        for (const std::wstring& name : admitted) {
            updates->activateComponent(name);
        }
    }

    void unregisterListener(UpdateEventListener* listener) override
    {
        if (Singleton<UpdateManager>::exists()) {
            manager()->unregisterListener(listener);
        }
    }

    // With no update manager there is nothing to stop, so the result is true.
    bool stop() override { return !Singleton<UpdateManager>::exists() || manager()->stop(); }
};

// The game link's one game manager; it goes with the core's services.
class VarnuGameLink : public CoreGameManager
{
public:
    // Destroying the link kills the game manager, so the game manager's life ends with the core's
    // services.
    ~VarnuGameLink() override { gameManagerKill(); }
    void launchGame() override { gameManager()->launchGame(); }
    bool requireUpdater() const override
    {
        const VarnuGameManager* manager = existingGameManager();
        // False when no game manager exists yet; stop below likewise does nothing in that case.
        return manager && manager->requireUpdater();
    }
    void stop() override
    {
        if (VarnuGameManager* manager = existingGameManager())
            manager->stop();
    }
};

// The feed reader, one per fetch.
class FeedReader : public CoreNewsReader
{
public:
    explicit FeedReader(const std::wstring& url) : m_reader(new RSSHelper(url)) {}
    void getNews() override { m_reader->getNews(); }
    void stop() override { m_reader->stop(); }

private:
    boost::shared_ptr<RSSHelper> m_reader;
};

} // namespace

boost::shared_ptr<CoreUpdateEngine> makeUpdateManagerEngine()
{
    return boost::shared_ptr<CoreUpdateEngine>(new UpdateManagerEngine());
}

void completeWithProductionServices(CoreServices& services)
{
    // Each test leaves an already set member untouched. readCommandLine calls this early for
    // --maxVersion, and start calls it again without replacing that engine.
    if (!services.updates) {
        services.updates = makeUpdateManagerEngine();
    }
    if (!services.game) {
        services.game.reset(new VarnuGameLink());
    }
    if (!services.newsReader) {
        // Each call builds a new FeedReader, so every fetch gets its own RSS helper.
        services.newsReader = [](const std::wstring& url) -> boost::shared_ptr<CoreNewsReader> {
            return boost::shared_ptr<CoreNewsReader>(new FeedReader(url));
        };
    }
    if (!services.fetchAdvertisement) {
        services.fetchAdvertisement = [] {
            // The helper's shared pointer is a temporary, dropped at the end of this statement.
            boost::shared_ptr<AdvertisementHelper>(new AdvertisementHelper())->getAdvertisement();
        };
    }
    if (!services.stopAdvertisements) {
        services.stopAdvertisements = [] { AdvertisementHelper::stopAll(); };
    }
}

} // namespace Tirovander
