/*
 * Drives a Core through its steps with the scripted update engine, counting game manager and
 * recording window from CoreTestSupport.h. Each test then checks the step reached, the engine and
 * game counters, and the ordered list of window events. Most tests start the loop, register the
 * window with startUI, wait for a window event, and call settle so the core thread has finished
 * before state is read. Table tests set a step on the core thread and compare counter deltas, so
 * earlier cases cannot leak into later ones. The last two tests call the progress helpers
 * directly, with no core.
 */
#include <sys/stat.h>

#include <fstream>

#include "CoreTestSupport.h"
#include "core/LaunchParameters.h"
#include "core/app/CoreProgress.h"
#include "support/PeerProcess.h"
#include "system/FilesystemUtility.h"

using namespace core_test;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace {

// Ordered event types as RecordingUI::types returns them; the list is compared whole, so an extra
// or reordered event fails.
typedef std::vector<int> Types;

// Payload of an int-carrying event, or -1 when the event carries some other type; the quit table
// expects -1 for its plain close events.
int intValue(const boost::shared_ptr<Event>& e)
{
    const auto value = boost::dynamic_pointer_cast<EventTemplate<int> >(e);
    return value ? value->getValue() : -1;
}

// Same for float payloads; -1.0f marks a non-float event and lies outside the 0..1 range that
// progress events are checked against.
float floatValue(const boost::shared_ptr<Event>& e)
{
    const auto value = boost::dynamic_pointer_cast<EventTemplate<float> >(e);
    return value ? value->getValue() : -1.0f;
}

} // namespace

// Empty subclass so TEST_F names read as CoreStateMachine, while setup, teardown and helpers come
// from CoreFixture.
class CoreStateMachine : public CoreFixture
{
};

// One startUI runs the whole flow: the default engine reports one component left, so the core
// reaches GAME_UPDATE after one computation, one component update and one advert fetch, and
// creates the data directory in the scratch working directory.
TEST_F(CoreStateMachine, MainRoadFromWindowToPlay)
{
    startLoop();
    startUI();
    ASSERT_TRUE(m_ui.waitFor(EVENT_GAME_UPDATE_STARTED));
    settle();
    EXPECT_EQ(CORE_STEP_GAME_UPDATE, m_core->step());
    EXPECT_EQ(1, m_updates->computations);
    EXPECT_EQ(1, m_updates->componentUpdates);
    EXPECT_EQ(1, m_adverts);
    EXPECT_TRUE(fs::is_directory(".tirovander"));

    // The last component is done: the game is up to date and Play is offered.
    m_updates->componentsLeft = 0;
    // With componentsLeft at 0, isGameUpdateNeeded turns false, so this finish moves the core to
    // UP_TO_DATE.
    m_core->onComponentUpdateFinished(nullptr, COMPONENT_UPDATED);
    ASSERT_TRUE(m_ui.waitFor(EVENT_ENABLE_LAUNCH));
    settle();
    EXPECT_EQ(CORE_STEP_UP_TO_DATE, m_core->step());
    // The whole window history since startUI: launch is disabled twice before the update starts,
    // and the summary comes just before launch is enabled.
    EXPECT_EQ((Types{EVENT_DISABLE_LAUNCH, EVENT_DISABLE_LAUNCH, EVENT_GAME_UPDATE_STARTED, EVENT_UPDATE_DONE,
                     EVENT_DISPLAY_SUMMARY, EVENT_ENABLE_LAUNCH}),
              m_ui.types());
    const auto summary = boost::dynamic_pointer_cast<EventTemplate<DisplaySummary> >(m_ui.last(EVENT_DISPLAY_SUMMARY));
    ASSERT_TRUE(summary);
    // The expected version comes from the engine's getExpectedGameVersion; the launcher version
    // comes from the property set in CoreFixture::SetUp.
    EXPECT_EQ(L"1.2", summary->getValue().expectedGameVersion.normalizedString());
    EXPECT_EQ(L"2.5.2241", summary->getValue().launcherVersion.normalizedString());
    EXPECT_EQ(0, m_game->launches);

    // Play launches the game once and leaves the step at UP_TO_DATE.
    post(EVENT_LAUNCH_GAME);
    settle();
    EXPECT_EQ(1, m_game->launches);
    EXPECT_EQ(CORE_STEP_UP_TO_DATE, m_core->step());
}

TEST_F(CoreStateMachine, EventsAtEachStep)
{
    // No computation ever answers, so no late callback can move the step that each case sets.
    m_updates->holdComputation = true;
    startLoop();
    startUI();
    const struct
    {
        const char* name;
        int step;
        EventType event;
        int stepAfter;
        int computations;
        int componentUpdates;
        int launches;
        Types window;
    } cases[] = {
        {"options while computing: computed again", 23, EVENT_OPTIONS_CHANGED, 23, 1, 0, 0, {}},
        {"options while updating: update goes on", 33, EVENT_OPTIONS_CHANGED, 33, 0, 1, 0,
         {EVENT_DISABLE_LAUNCH, EVENT_GAME_UPDATE_STARTED}},
        {"options when up to date: saved only", 40, EVENT_OPTIONS_CHANGED, 40, 0, 0, 0, {}},
        {"options after Play: saved only", 50, EVENT_OPTIONS_CHANGED, 50, 0, 0, 0, {}},
        {"Play while updating: ignored", 33, EVENT_LAUNCH_GAME, 33, 0, 0, 0, {}},
        {"Play while computing: ignored", 23, EVENT_LAUNCH_GAME, 23, 0, 0, 0, {}},
        {"Play when up to date: game started once", 40, EVENT_LAUNCH_GAME, 40, 0, 0, 1, {}},
    };
    // Each case sets a step, posts one event, and expects a step, counter deltas and window
    // events; the labels read 23 as computing, 33 as updating, 40 as up to date and 50 as after
    // Play.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the step on the core thread orders it before the event posted next.
        onCoreThread([&] { m_core->setStep(c.step); });
        m_ui.clear();
        // Counters accumulate across cases, so each case compares deltas from these snapshots.
        const int computations = m_updates->computations;
        const int componentUpdates = m_updates->componentUpdates;
        const int launches = m_game->launches;
        post(c.event);
        settle();
        EXPECT_EQ(c.stepAfter, m_core->step());
        EXPECT_EQ(c.computations, m_updates->computations - computations);
        EXPECT_EQ(c.componentUpdates, m_updates->componentUpdates - componentUpdates);
        EXPECT_EQ(c.launches, m_game->launches - launches);
        EXPECT_EQ(c.window, m_ui.types());
    }
    // Options saved at step 40 leave a log line that names the step.
    EXPECT_FALSE(m_log->linesContaining("Sauvegarde des options... 40").empty());
    // EVENT_ENABLE_LAUNCH is meant for the window; posted to the core, it is logged as unknown
    // exactly once.
    post(EVENT_ENABLE_LAUNCH);
    settle();
    EXPECT_EQ(1u, m_log->linesContaining("Unknown event : 12").size());
}

TEST_F(CoreStateMachine, AnotherCopyRunningOnlyTellsTheWindow)
{
    // Set on the test thread because no loop runs yet; with this step the core only warns the
    // window, with no computation and no advert.
    m_core->setStep(CORE_STEP_ANOTHER_INSTANCE);
    startLoop();
    startUI();
    EXPECT_EQ(Types{EVENT_UPDATER_ALREADY_RUNNING}, m_ui.types());
    EXPECT_EQ(0, m_updates->computations);
    EXPECT_EQ(0, m_adverts);
}

TEST_F(CoreStateMachine, NewerLauncherFirst)
{
    // A needed launcher update comes before any component: the step is SELF_UPDATE, with one
    // launcher update and no component update.
    m_updates->launcherNeeded = true;
    startLoop();
    startUI();
    ASSERT_TRUE(m_ui.waitFor(EVENT_UPDATER_UPDATE_STARTED));
    settle();
    EXPECT_EQ(CORE_STEP_SELF_UPDATE, m_core->step());
    EXPECT_EQ(1, m_updates->launcherUpdates);
    EXPECT_EQ(0, m_updates->componentUpdates);

    m_ui.clear();
    // The window is read right after these calls with no settle, so they post to it directly; 1.7
    // arrives clamped to 1.0, and onTirovanderUpdated adds a final 1.0 before the restart notice.
    m_core->onTirovanderUpdateProgression(0.5f);
    m_core->onTirovanderUpdateProgression(1.7f);
    m_core->onTirovanderUpdated();
    const auto events = m_ui.events();
    ASSERT_EQ((Types{EVENT_UPDATER_UPDATE_PROGRESS, EVENT_UPDATER_UPDATE_PROGRESS, EVENT_UPDATER_UPDATE_PROGRESS,
                     EVENT_UPDATER_RESTART_NEEDED}),
              m_ui.types());
    EXPECT_FLOAT_EQ(0.5f, floatValue(events[0]));
    EXPECT_FLOAT_EQ(1.0f, floatValue(events[1]));
    EXPECT_FLOAT_EQ(1.0f, floatValue(events[2]));
}

TEST_F(CoreStateMachine, RestartNeedsAVerifiedDownloadAndAnExecutableFile)
{
    startLoop();
    // The step is set on the core thread, since the loop is already running.
    onCoreThread([&] { m_core->setStep(CORE_STEP_UP_TO_DATE); });
    startUI();
    m_ui.clear();

    // No launcher downloaded in this run: the launcher keeps running.
    std::ofstream("_trv") << "#!/bin/sh\n";
    post(EVENT_RESTART_UPDATER);
    settle();
    // With no download recorded in this run, restarting fails even though _trv exists.
    EXPECT_EQ(Types{EVENT_UPDATER_RENAME_FAILED}, m_ui.types());

    // Downloaded, but the file has gone.
    fs::remove("_trv");
    // The download is now recorded, so this failure comes from the missing file, as the log check
    // below shows.
    m_core->onTirovanderUpdated();
    m_ui.clear();
    post(EVENT_RESTART_UPDATER);
    settle();
    EXPECT_EQ(Types{EVENT_UPDATER_RENAME_FAILED}, m_ui.types());
    EXPECT_EQ(1u, m_log->linesContaining("le fichier _trv dont on veux connaitre les droits n'existe pas").size());
    // A failed restart keeps the window registered.
    EXPECT_TRUE(m_core->hasUI());
}

TEST_F(CoreStateMachine, RestartStartsTheNewLauncherWithoutLeakingTheToken)
{
    // A one-element argv lets initExeFilePath derive the current binary path, which the new
    // launcher receives after --rename.
    char program[] = "test_app";
    char* argv[] = {program, nullptr};
    LaunchParameters parameters = {0, 1, argv};
    FilesystemUtility::initExeFilePath(parameters);
    const std::string target = FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryName()).string();
    // The new launcher records how it was started.
    {
        std::ofstream script("_trv");
        // The script writes a temporary file and then renames it, so restarted.args appears
        // complete and waitUntil never reads a partial file.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > restarted.tmp && mv restarted.tmp restarted.args\n";
    }
    // Owner read and write only, with no execute bit: the S_IXUSR check below needs the core to
    // make _trv executable.
    fs::permissions("_trv", fs::owner_read | fs::owner_write);
    // The launcher being replaced carries a set-user-id bit, which must not spread.
    std::ofstream(target) << "old";
    // 04755 sets set-user-id on the target; the mode check below requires _trv to end with no
    // set-user-id, set-group-id or sticky bit.
    ASSERT_EQ(0, ::chmod(target.c_str(), 04755));
    // Login and token must reach the new process as arguments.
    Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"VARNU_LOGIN", L"bob");
    Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"VARNU_CONNECTION_TOKEN", L"S3CRET-T0KEN");

    startLoop();
    onCoreThread([&] { m_core->setStep(CORE_STEP_SELF_UPDATE); });
    startUI();
    m_core->onTirovanderUpdated();
    post(EVENT_RESTART_UPDATER);
    // The restart closes the window, then the new process writes its arguments.
    ASSERT_TRUE(m_ui.waitFor(EVENT_CLOSE_UI));
    ASSERT_TRUE(waitUntil([] { return fs::exists("restarted.args"); }));
    // printf puts each argument on its own line, in a fixed order: rename target, login, token.
    EXPECT_EQ("--rename\n" + target + "\n--login\nbob\n--token\nS3CRET-T0KEN\n", readWholeFile("restarted.args"));
    struct stat status;
    ASSERT_EQ(0, ::stat("_trv", &status));
    EXPECT_EQ(0u, status.st_mode & (S_ISUID | S_ISGID | S_ISVTX));
    EXPECT_NE(0u, status.st_mode & S_IXUSR);
    // The token reaches the child process but never the log, while the process creation is logged
    // exactly once.
    EXPECT_EQ(std::string::npos, m_log->contents().find("S3CRET-T0KEN"));
    EXPECT_EQ(1u, m_log->linesContaining("Création du process _trv").size());
}

TEST_F(CoreStateMachine, QuitConfirmations)
{
    startLoop();
    onCoreThread([&] { m_core->setStep(CORE_STEP_UP_TO_DATE); });
    startUI();
    // The expected busy value is 1 for an update, 2 for a running game and 3 for both; a forced
    // quit closes at once whatever is running.
    const struct
    {
        bool force;
        bool updating;
        bool gameRunning;
        int event;
        int busy;
    } cases[] = {
        {false, false, false, EVENT_CLOSE_UI, -1},
        {false, true, false, EVENT_ASK_EXIT_CONFIRMATION, 1},
        {false, false, true, EVENT_ASK_EXIT_CONFIRMATION, 2},
        {false, true, true, EVENT_ASK_EXIT_CONFIRMATION, 3},
        {true, true, true, EVENT_CLOSE_UI, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        // busy feeds isBusy, and gameRunning feeds requireUpdater.
        m_updates->busy = c.updating;
        m_game->gameRunning = c.gameRunning;
        m_ui.clear();
        postBool(EVENT_QUIT_APPLICATION, c.force);
        settle();
        // Each case yields exactly one window event.
        ASSERT_EQ(Types{c.event}, m_ui.types());
        EXPECT_EQ(c.busy, intValue(m_ui.events()[0]));
    }
}

TEST_F(CoreStateMachine, ComputationErrorAndItsAnswers)
{
    // An unusable definitions result stops the core at COMPUTING_PATCHES with an error offering
    // cancel and help.
    m_updates->computeResult = LOADING_DEFINITION_UNUSABLE;
    startLoop();
    startUI();
    ASSERT_TRUE(m_ui.waitForErrors(1));
    settle();
    EXPECT_EQ(CORE_STEP_COMPUTING_PATCHES, m_core->step());
    EXPECT_EQ(trans("I18N_NETWORK_NET_PROBLEM"), m_ui.errors()[0].message);
    EXPECT_EQ(AbstractUpdateErrorNotifier::CHOICE_CANCEL | AbstractUpdateErrorNotifier::CHOICE_HELP,
              m_ui.errors()[0].choices);

    // Reinstall: the installation is reset and computed again (answered on the window's thread).
    std::thread([&] { m_ui.answer(0)(AbstractUpdateErrorNotifier::CHOICE_REINSTALL); }).join();
    // computeResult still says unusable, so the error comes back; errors are never cleared, so the
    // count reaches 2.
    ASSERT_TRUE(m_ui.waitForErrors(2));
    settle();
    // Reinstall stops processes once, resets once and computes again.
    EXPECT_EQ(1, m_updates->resets);
    EXPECT_EQ(1, m_updates->stops);
    EXPECT_EQ(2, m_updates->computations);

    // Cancel: the launcher closes.
    std::thread([&] { m_ui.answer(1)(AbstractUpdateErrorNotifier::CHOICE_CANCEL); }).join();
    ASSERT_TRUE(m_ui.waitFor(EVENT_CLOSE_UI));
}

TEST_F(CoreStateMachine, NothingToUpdateLeadsToPlay)
{
    // Answer 2 from updateFirstComponent takes the core straight to UP_TO_DATE after a single
    // component call.
    m_updates->firstComponentAnswer = 2;
    startLoop();
    startUI();
    ASSERT_TRUE(m_ui.waitFor(EVENT_ENABLE_LAUNCH));
    settle();
    EXPECT_EQ(CORE_STEP_UP_TO_DATE, m_core->step());
    EXPECT_EQ(1, m_updates->componentUpdates);
}

TEST_F(CoreStateMachine, AutomaticLaunchOncePerRun)
{
    // Auto-launch is on and componentsLeft is 0, so no update is needed and reaching UP_TO_DATE
    // launches the game once.
    Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"GAME_AUTO_LAUNCH", L"1");
    m_updates->componentsLeft = 0;
    startLoop();
    startUI();
    ASSERT_TRUE(m_ui.waitFor(EVENT_ENABLE_LAUNCH));
    settle();
    EXPECT_EQ(1, m_game->launches);
    EXPECT_EQ(CORE_STEP_UP_TO_DATE, m_core->step());

    // A language change at step 40 runs the up-to-date rule again: no second launch.
    onCoreThread([&] { m_core->doLanguageChanged(i18n::FR, i18n::COUNTRY_FR); });
    // Waits for the second enable; launches stay at 1 and components were activated only once.
    ASSERT_TRUE(m_ui.waitFor(EVENT_ENABLE_LAUNCH, 2));
    EXPECT_EQ(1, m_game->launches);
    EXPECT_EQ(1, m_updates->activations);
}

TEST_F(CoreStateMachine, DiskSpaceCheck)
{
    // The held computation keeps the background flow from posting into the cleared window during
    // the table.
    m_updates->holdComputation = true;
    startLoop();
    startUI();
    m_ui.clear();
    // Free bytes on the scratch filesystem; the cases scale from it, so the thresholds are crossed
    // whatever the disk size.
    const unsigned long long available = fs::space(".").available;
    const struct
    {
        unsigned long long needed;
        unsigned long long critical;
        int outcome;
        Types window;
    } cases[] = {
        {0, 0, 0, {}},
        {available * 4 + 1000000, 0, 1, {EVENT_LOW_DISK_SPACE}},
        {available * 4 + 1000000, available * 2 + 1000000, 2, {EVENT_DISK_FULL}},
    };
    // Zero needs give outcome 0 and no event; a need of 4×free+1 MB gives 1 and a low-space
    // warning; adding a critical size of 2×free+1 MB gives 2 and disk full.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        m_ui.clear();
        // Starting at -1 makes a call that leaves outcome untouched fail the check.
        int outcome = -1;
        m_core->checkSpaceAndReact(outcome, c.needed, c.critical);
        EXPECT_EQ(c.outcome, outcome);
        ASSERT_EQ(c.window, m_ui.types());
        if (!c.window.empty()) {
            // The event carries the needed byte count, not the critical one.
            const auto value = boost::dynamic_pointer_cast<EventTemplate<unsigned long long> >(m_ui.events()[0]);
            ASSERT_TRUE(value);
            EXPECT_EQ(c.needed, value->getValue());
        }
    }
    // substr(2) drops the returned path's first two characters; the rest keeps the URL's file name
    // under the data directory.
    EXPECT_EQ(L".tirovander/data.zip", m_core->getLocalPatchFileName(L"http://mirror.example/p/data.zip").substr(2));
}

TEST_F(CoreStateMachine, TemporaryDirectoryThatCannotBeCreated)
{
    // Two missing parents: the core cannot create the directory, reports only its last component,
    // and never updates a component.
    Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_TEMP_DIR", L"./missing/parent/work/");
    startLoop();
    startUI();
    ASSERT_TRUE(m_ui.waitFor(EVENT_FILE_ACCESS_ERROR));
    settle();
    const auto text = boost::dynamic_pointer_cast<EventText>(m_ui.last(EVENT_FILE_ACCESS_ERROR));
    ASSERT_TRUE(text);
    EXPECT_EQ(L"work", text->getText());
    EXPECT_EQ(0, m_updates->componentUpdates);
    EXPECT_EQ(CORE_STEP_GAME_UPDATE, m_core->step());
}

TEST_F(CoreStateMachine, LanguageSetAtStartReachesTheCoreFirstAndNewsFollowTheWindow)
{
    // feeds records each news URL requested, and no news is fetched.
    std::vector<std::wstring> feeds;
    CoreServices services;
    services.updates = m_updates;
    services.game = m_game;
    services.newsReader = [&feeds](const std::wstring& url) {
        feeds.push_back(url);
        return boost::shared_ptr<CoreNewsReader>();
    };
    m_core->setServices(services);
    // The listener is set and the language changed before any loop runs, so no feed is requested
    // yet.
    i18n::setLanguageChangeListener(m_core.get());
    i18n::setLocale(i18n::FR);
    EXPECT_TRUE(feeds.empty());

    startLoop();
    settle();
    const auto lines = m_log->lines();
    const auto waiting = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Language changed, but update not finished") != std::string::npos;
    });
    // Once the loop runs, the core logs that the language change waits for the update, and
    // activates components once.
    EXPECT_NE(lines.end(), waiting);
    EXPECT_EQ(1, m_updates->activations);

    // The window's registration fetches the news of the language already set; each later
    // choice of language fetches them again.
    m_updates->holdComputation = true;
    startUI();
    ASSERT_EQ(1u, feeds.size());
    EXPECT_NE(std::wstring::npos, feeds[0].find(L"/fr/rss/news.xml")) << feeds[0];
    // The listener runs inside setLocale: the German URL is recorded with no settle, and the
    // listener is removed before the fixture destroys the core.
    i18n::setLocale(i18n::DE);
    i18n::setLanguageChangeListener(nullptr);
    ASSERT_EQ(2u, feeds.size());
    EXPECT_NE(std::wstring::npos, feeds[1].find(L"/de/rss/news.xml")) << feeds[1];
}

TEST_F(CoreStateMachine, NoPostReachesAWindowThatUnregistered)
{
    startLoop();
    onCoreThread([&] { m_core->setStep(CORE_STEP_UP_TO_DATE); });
    startUI();
    m_ui.clear();
    // After unsetUI there is neither window nor error notifier; the progress, freeze and forced
    // quit below must post nothing to the old window.
    m_core->unsetUI();
    EXPECT_FALSE(m_core->hasUI());
    EXPECT_EQ(nullptr, m_core->uiErrorNotifier());
    m_core->onTirovanderUpdateProgression(0.5f);
    m_core->onComponentUpdateFreezed(nullptr, 30);
    postBool(EVENT_QUIT_APPLICATION, true);
    settle();
    EXPECT_TRUE(m_ui.types().empty());
}

// The ratio is (updated + component) / toUpdate, never below last and clamped to 0..1; for
// example, 1 of 2 with component 0.5 gives 1.5 / 2 = 0.75, and a NaN component or zero to update
// keeps last.
TEST(CoreProgress, OverallRatioNeverGoesBackAndStaysWithinOne)
{
    const struct
    {
        uint32_t updated, toUpdate;
        float last, component, expected;
    } cases[] = {
        {0, 0, 0.4f, 0.9f, 0.4f},  // nothing to update: the floor
        {0, 2, 0.0f, 0.5f, 0.25f},
        {1, 2, 0.0f, 0.5f, 0.75f},
        {1, 2, 0.9f, 0.5f, 0.9f},  // never lower than before
        {2, 2, 0.0f, 1.0f, 1.0f},  // clamped
        {0, 1, 0.0f, -3.0f, 0.0f}, // clamped
        {0, 1, 0.2f, std::numeric_limits<float>::quiet_NaN(), 0.2f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.expected, meanProgressRatio(c.updated, c.toUpdate, c.last, c.component))
            << c.updated << "/" << c.toUpdate << " " << c.component;
}

TEST(CoreProgress, SendingThrottles)
{
    // The base time of the last send; each case reports at base plus elapsedMs.
    const pt::ptime sent(boost::gregorian::date(2026, 1, 1), pt::seconds(0));
    DisplayData last;
    last.componentName = L"core";
    last.step = 1;
    last.generalRatio = 0.314f;
    last.stepRatio = 0.310f;
    DisplayData sameStep = last;
    DisplayData nextStep = last;
    nextStep.step = 2;
    DisplayData smallMove = last;
    // 0.322 − 0.314 = 0.008, a move of 0.8 points on the general ratio, which is not enough at 300
    // ms.
    smallMove.generalRatio = 0.322f;
    DisplayData pointMove = last;
    // 0.325 − 0.310 = 0.015, a move of 1.5 points on the step ratio, which is enough at 300 ms.
    pointMove.stepRatio = 0.325f;

    const struct
    {
        const char* name;
        pt::ptime lastSent;
        long elapsedMs;
        const DisplayData* next;
        bool send;
    } cases[] = {
        {"50 ms after, step changed", sent, 50, &nextStep, false},
        {"100 ms after, step changed", sent, 100, &nextStep, false},
        {"150 ms after, step changed", sent, 150, &nextStep, true},
        {"600 ms after, nothing changed", sent, 600, &sameStep, true},
        {"300 ms after, nothing changed", sent, 300, &sameStep, false},
        {"300 ms after, 0.8 points", sent, 300, &smallMove, false},
        {"300 ms after, 1.5 points", sent, 300, &pointMove, true},
        {"no update started yet", pt::ptime(pt::not_a_date_time), 600, &nextStep, false},
        {"first report after a start", pt::ptime(pt::neg_infin), 0, &sameStep, true},
    };
    // A step change sends at 150 ms but not at 100; unchanged data sends at 600 ms but not at 300;
    // not_a_date_time never sends, and neg_infin sends at once.
    for (const auto& c : cases)
        EXPECT_EQ(c.send, progressWorthSending(last, *c.next, c.lastSent, sent + pt::milliseconds(c.elapsedMs)))
            << c.name;
}
