// The core with the real update engine against nginx, and the headless window in the window's
// place: the whole road to Play, and a quit while a download is stalled.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "core/app/Core.h"
#include "core/app/HeadlessUICore.h"
#include "core/LaunchParameters.h"
#include "support/PeerProcess.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/UniqueInstanceManager.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateManagerTestSupport.h"

using namespace Tirovander;
using namespace um_test;
namespace fs = boost::filesystem;

namespace {

// The update engine held at the start of its stop until the test lets it go on: the shut-down
// waits there with whatever the engine was doing still running.
class HeldStopEngine : public CoreUpdateEngine
{
public:
    explicit HeldStopEngine(boost::shared_ptr<CoreUpdateEngine> engine) : m_engine(engine) {}

    void computeAvailablePatchesAsynchronously(const ComputeCallback& callback) override
    {
        m_engine->computeAvailablePatchesAsynchronously(callback);
    }
    unsigned getComponentsToUpdateCount() const override { return m_engine->getComponentsToUpdateCount(); }
    bool isTirovanderUpdateNeeded() const override { return m_engine->isTirovanderUpdateNeeded(); }
    Version getTirovanderSuggestedVersion() const override { return m_engine->getTirovanderSuggestedVersion(); }
    bool isGameUpdateNeeded() const override { return m_engine->isGameUpdateNeeded(); }
    int updateTirovander(UpdateEventListener* listener) override { return m_engine->updateTirovander(listener); }
    int updateFirstComponent(UpdateEventListener* listener) override { return m_engine->updateFirstComponent(listener); }
    bool stopAllProcesses() override { return m_engine->stopAllProcesses(); }
    bool resetInstallation() override { return m_engine->resetInstallation(); }
    bool isBusy() const override { return m_engine->isBusy(); }
    Version getExpectedGameVersion() const override { return m_engine->getExpectedGameVersion(); }
    void forceMaximumVersion(const Version& version) override { m_engine->forceMaximumVersion(version); }
    std::list<ComponentDesc> describeComponents(i18n::Language language) const override
    {
        return m_engine->describeComponents(language);
    }
    void activateComponentsFor(i18n::Language language) override { m_engine->activateComponentsFor(language); }
    void unregisterListener(UpdateEventListener* listener) override { m_engine->unregisterListener(listener); }
    bool stop() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
        lock.unlock();
        return m_engine->stop();
    }

    // True once the shut-down has reached the stop, false after 30 s.
    bool waitUntilStopping()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_stopping; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    boost::shared_ptr<CoreUpdateEngine> m_engine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_released = false;
};

class CoreRoad : public UpdateManagerTest
{
protected:
    void SetUp() override
    {
        UpdateManagerTest::SetUp();
        m_staging.reset(new ScratchDir("tv-road-staging"));
        Translator::initialize();
        m_core.reset(new Core());
        CoreServices services;
        services.updates = makeUpdateManagerEngine();
        services.game = m_game;
        m_core->setServices(services);
        m_core->setStep(CORE_STEP_COMMAND_LINE_DONE);
        m_window.reset(new HeadlessUICore(*m_core));
    }

    void TearDown() override
    {
        if (m_loop.joinable()) {
            m_core->postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, true)));
            m_loop.join();
        }
        m_window.reset();
        m_core.reset();
        m_staging.reset();
        UpdateManagerTest::TearDown();
    }

    // The core's loop and shut-down on a thread, as start runs them; the window registers.
    void run()
    {
        m_loop = std::thread([this] {
            m_core->runAndShutDown();
            m_finished = std::chrono::steady_clock::now();
        });
        m_window->start();
    }

    // Definitions from an empty installation to 1.0 of one component whose archive download
    // stalls at the black hole.
    void serveComponentFrom(const BlackHole& stalled)
    {
        startServer();
        const ArchiveSpec never{"12345678", 1000000, 2000000, 2, {stalled.url("/arch/core_empty_1.0.zip")}};
        DefinitionSpec fromEmpty{"1.0", "2.5.2241", "http://127.0.0.1:1/never", {}, ""};
        fromEmpty.components = {ComponentSpec{"core", false, "", {PatchSpec{"empty", "1.0", {never}}}}};
        writeDefinition("empty", fromEmpty);
        writeDefinition("1.0", DefinitionSpec{"1.0", "2.5.2241", "", {ComponentSpec{"core", false, "", {}}}, ""});
    }

    bool waitForLine(const std::string& text, int timeoutMs = 30000)
    {
        return core_test::waitUntil([&] { return logged(text); }, timeoutMs);
    }

    std::unique_ptr<ScratchDir> m_staging;
    boost::shared_ptr<core_test::StandInGame> m_game{boost::make_shared<core_test::StandInGame>()};
    std::unique_ptr<Core> m_core;
    std::unique_ptr<HeadlessUICore> m_window;
    std::thread m_loop;
    std::chrono::steady_clock::time_point m_finished;
};

} // namespace

TEST_F(CoreRoad, FromFreshInstallToPlayAndQuit)
{
    startServer();
    DefinitionSpec fromEmpty{"1.0", "2.5.2241", "http://127.0.0.1:1/never", {}, ""};
    fromEmpty.components = {ComponentSpec{
        "core", false, "",
        {PatchSpec{"empty", "1.0",
                   {makeAddArchive(m_staging->path(), m_www->path(), *m_nginx, "core_empty_1.0",
                                   {{"game/core.txt", "core 1.0"}})}}}}};
    writeDefinition("empty", fromEmpty);
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.5.2241", "", {ComponentSpec{"core", false, "", {}}}, ""});

    run();
    ASSERT_TRUE(waitForLine("Headless window: event 12"));
    EXPECT_EQ(CORE_STEP_UP_TO_DATE, m_core->step());
    EXPECT_EQ("core 1.0", readWholeFile("game/core.txt"));
    for (const char* line : {"Headless window: event 13", "Headless window: event 16", "Headless window: event 20",
                             "Headless window: event 23, game version 1.0", "Composant core installé !!!"})
        EXPECT_TRUE(logged(line)) << line;

    m_core->postEvent(boost::shared_ptr<Event>(new Event(EVENT_LAUNCH_GAME)));
    ASSERT_TRUE(core_test::waitUntil([&] { return m_game->launches == 1; }));

    // The close button with nothing running: the window closes and the core shuts down.
    m_core->postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, false)));
    m_loop.join();
    EXPECT_TRUE(logged("Fin de l'event Loop"));
    EXPECT_FALSE(logged("Headless window: event 8"));
    EXPECT_EQ(1, m_game->stops);
}

TEST_F(CoreRoad, QuitDuringAStalledDownloadEndsWithinTheBounds)
{
    BlackHole stalled;
    serveComponentFrom(stalled);

    run();
    ASSERT_TRUE(waitForLine("Headless window: event 16"));
    ASSERT_TRUE(core_test::waitUntil([] { return Singleton<UpdateManager>::getInstance()->isBusy(); }));
    ASSERT_TRUE(waitForLine("Downloading " + stalled.url("/arch/core_empty_1.0.zip"))) << logText();

    // The close button while updating: the window confirms, then everything stops.
    const auto quit = std::chrono::steady_clock::now();
    m_core->postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, false)));
    m_loop.join();
    EXPECT_TRUE(logged("Headless window: event 8, quit confirmed (busy 1)"));
    EXPECT_LT(m_finished - quit, std::chrono::seconds(5));
    EXPECT_FALSE(Singleton<UpdateManager>::getInstance()->isBusy());
    EXPECT_TRUE(logged("Fin de l'event Loop"));
    EXPECT_FALSE(fs::exists("game"));
}

// The first launcher is closed while a component download is stalled; a second one started in
// the same folder meanwhile gets the lock only once the first has stopped writing there.
TEST_F(CoreRoad, SecondLauncherWaitsUntilTheShutDownHasStoppedTheUpdates)
{
    BlackHole stalled;
    serveComponentFrom(stalled);
    const boost::shared_ptr<HeldStopEngine> engine(new HeldStopEngine(makeUpdateManagerEngine()));
    CoreServices services;
    services.updates = engine;
    services.game = m_game;
    m_core->setServices(services);
    // As the launcher's start-up takes it.
    ASSERT_TRUE(UniqueInstanceManager::setUnique());

    run();
    ASSERT_TRUE(waitForLine("Headless window: event 16"));
    ASSERT_TRUE(core_test::waitUntil([] { return Singleton<UpdateManager>::getInstance()->isBusy(); }));
    m_core->postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, true)));
    ASSERT_TRUE(engine->waitUntilStopping());
    EXPECT_TRUE(logged("Fin de l'event Loop"));
    EXPECT_TRUE(Singleton<UpdateManager>::getInstance()->isBusy()) << "the download is still in flight";

    // The second launcher, in the same folder, is refused while the first is stopping.
    const fs::path launcher = fs::current_path() / "Tirovander";
    fs::copy_file(fs::path(TIROVANDER_BINARY_DIR) / "Tirovander", launcher, fs::copy_options::overwrite_existing);
    PeerProcess second;
    ASSERT_TRUE(second.start({launcher.string()}, "second.out"));
    ASSERT_TRUE(waitForLine("Tentative 1 de prise du mutex"));
    // Held in the sleep after a refused attempt while the first one shuts down, however long that
    // takes here: its next attempts must still count as a normal start.
    ASSERT_TRUE(core_test::waitUntil([&] { return threadSleeping(second.pid(), second.pid()); }, 30000));
    ::kill(second.pid(), SIGSTOP);
    ASSERT_FALSE(logged("Tentative 4 de prise du mutex")) << "the second launcher was paused too late";
    EXPECT_FALSE(logged("Lancement graphique MacOS"));
    EXPECT_TRUE(UniqueInstanceManager::isHeld());

    engine->release();
    m_loop.join();
    m_window.reset();
    m_core.reset();
    EXPECT_FALSE(UniqueInstanceManager::isHeld());

    // Then it takes the lock and runs as the only launcher.
    ::kill(second.pid(), SIGCONT);
    ASSERT_TRUE(waitForLine("Lancement graphique MacOS"));
    // This process's own window logged the same line earlier: only one after the second
    // launcher's start shows its window (and its signal watch) in place.
    ASSERT_TRUE(core_test::waitUntil([&] {
        const std::string text = logText();
        return text.find("Headless window started", text.find("Lancement graphique MacOS")) != std::string::npos;
    }, 30000));
    ::kill(second.pid(), SIGTERM);
    EXPECT_EQ(0, second.waitForExit(15000));
    EXPECT_FALSE(logged("Headless window: event 34"));
    const std::string log = logText();
    const std::size_t secondRuns = log.find("Lancement graphique MacOS");
    for (const char* line : {"Update process for component 'core' interrupted.", "Free System Mutex"}) {
        const std::size_t at = log.find(line);
        EXPECT_NE(std::string::npos, at) << line;
        EXPECT_LT(at, secondRuns) << line;
    }
    EXPECT_FALSE(fs::exists("game"));
}

TEST_F(CoreRoad, NewerLauncherIsDownloadedCheckedAndStarted)
{
    char program[] = "test_app";
    char* argv[] = {program, nullptr};
    LaunchParameters parameters = {0, 1, argv};
    FilesystemUtility::initExeFilePath(parameters);
    const std::string target = FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryName()).string();
    setProperty(L"VARNU_LOGIN", L"bob");
    setProperty(L"VARNU_CONNECTION_TOKEN", L"S3CRET-T0KEN");
    std::list<Component> installed{Component(L"core", Version(L"1.0"))};
    ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(installed));

    // The new launcher, signed by a key of this test, records how it was started.
    ScratchDir keys("tv-road-keys");
    SigningKey key(keys.path());
    writeWebFile("bin/Tirovander",
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > restarted.tmp && mv restarted.tmp restarted.args\n");
    key.sign(m_www->path() / "bin/Tirovander", m_www->path() / "bin/Tirovander.sig");
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.6.1", m_nginx->url("/bin/Tirovander"), {}, ""});
    Singleton<UpdateManager>::getInstance()->getTirovanderUpdateProcess().setPublicKey(key.publicHex());

    run();
    // The headless window accepts the restart; the launcher starts the new one and closes.
    ASSERT_TRUE(waitForLine("Headless window: event 7, close"));
    m_loop.join();
    ASSERT_TRUE(core_test::waitUntil([] { return fs::exists("restarted.args"); }));
    EXPECT_EQ("--rename\n" + target + "\n--login\nbob\n--token\nS3CRET-T0KEN\n", readWholeFile("restarted.args"));
    for (const char* line : {"Headless window: event 17", "Headless window: event 14, launcher restart accepted",
                             "New version of tirovander obtained", "Création du process _trv"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_EQ(std::string::npos, logText().find("S3CRET-T0KEN"));
    EXPECT_FALSE(logged("Headless window: event 26"));
    // The running launcher does not lie in the working folder (as in a bundle): its permission
    // bits are read from its own file and all reach the new one.
    EXPECT_FALSE(logged("impossible de recuperer les infos"));
    struct stat running;
    struct stat started;
    ASSERT_EQ(0, ::stat(StringHelper::toUtf8Str(FilesystemUtility::getCurrentBinaryPath()).c_str(), &running));
    ASSERT_EQ(0, ::stat("_trv", &started));
    EXPECT_EQ(running.st_mode & 0777, started.st_mode & running.st_mode & 0777);
}

// A hardware report whose page never answers is stopped by the shut-down, and the uuid it
// stored reaches the options file.
TEST_F(CoreRoad, ShutDownStopsTheHardwareReport)
{
    startServer();
    writeDefinition("empty", DefinitionSpec{"1.0", "2.5.2241", "http://127.0.0.1:1/never", {}, ""});
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.5.2241", "", {}, ""});
    const BlackHole page;
    setProperty(L"REPORT_HTTP_PAGE", StringHelper::fromUtf8Str(page.url("/misc/updater.php")));
    Singleton<Options>::getInstance()->set<bool>("Report.reportAllowed", true);

    run();
    m_core->sendHardwareConfig();
    m_core->sendHardwareConfig(); // one report at a time
    ASSERT_TRUE(waitForLine("Uploading http://127.0.0.1"));
    EXPECT_TRUE(logged("Hardware report still running"));

    const auto quit = std::chrono::steady_clock::now();
    m_core->postEvent(boost::shared_ptr<Event>(new EventTemplate<bool>(EVENT_QUIT_APPLICATION, true)));
    m_loop.join();
    EXPECT_LT(m_finished - quit, std::chrono::seconds(5));
    EXPECT_FALSE(logged("The hardware report did not end in time"));

    Options stored;
    stored.setFile("options.xml");
    stored.load();
    EXPECT_FALSE(stored.getCrypted("Report.reportLastUUID", "").empty());
    EXPECT_EQ(0u, stored.get<unsigned long>("Report.reportLastDataCRC", 0));
}
