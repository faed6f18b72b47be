// Play end to end: the game manager writes the language into config.xml, starts the
// remote-control server and the sound proxy, and starts the fake game (a copy of
// tests/support/fake_game.py in a folder whose name holds a blank) with the real bound ports;
// the fake sound engine (fake_zud.py) answers it; exit code 42 starts the game again and the
// end of the last game asks the core to quit.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "events/Event.h"
#include "support/FakeGame.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"
#include "core/TirovanderProperties.h"
#include "system/ProcessManager.h"
#include "update/UpdateManagerTestSupport.h"
#include "varnu/VarnuGameManager.h"

using namespace Tirovander;
using namespace link_test;
namespace fs = boost::filesystem;

namespace {

// getline drops a trailing separator, so "a\n" gives one part, "a\n\nb" gives "a", "" and "b", and
// empty text gives none.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// The values of the lines of game-runs.txt that start with the word, in order.
std::vector<std::string> runLines(const std::string& word)
{
    std::vector<std::string> values;
    for (const std::string& line : split(readWholeFile("game dir/game-runs.txt"), '\n'))
        if (line.compare(0, word.size() + 1, word + " ") == 0)
            values.push_back(line.substr(word.size() + 1));
    return values;
}

// A link to the script, which finds its helper module beside its real self.
void installScript(const std::string& source, const fs::path& target)
{
    fs::create_directories(target.parent_path());
    // create_symlink throws if the target already exists.
    fs::create_symlink(fs::path(TIROVANDER_SOURCE_DIR) / "tests" / "support" / source, target);
}

class GameLaunch : public um_test::UpdateManagerTest
{
protected:
    void SetUp() override
    {
        UpdateManagerTest::SetUp();
        setProperty(L"GAME_EXECUTABLE", L"game dir/Varnu");
        setProperty(L"VARNU_SOUND_PROXY_EXECUTABLE", L"Zud.app/Contents/MacOS/Zud");
        // Port 0 for all three servers lets the bound ports be chosen when they start; the tests
        // read the real ones back from the game manager.
        setProperty(L"VARNU_SOUND_PROXY_GAME_PORT", L"0");
        setProperty(L"VARNU_SOUND_PROXY_ENGINE_PORT", L"0");
        setProperty(L"VARNU_REMOTE_CONTROL_PORT", L"0");
        installScript("fake_game.py", "game dir/Varnu");
        installScript("fake_zud.py", "Zud.app/Contents/MacOS/Zud");
    }

    void TearDown() override
    {
        // The game manager is stopped and killed before the process-manager singleton is
        // destroyed, so the next test gets a fresh process manager.
        gameManager()->stop();
        gameManagerKill();
        Singleton<ProcessManager>::destroyInstance();
        UpdateManagerTest::TearDown();
    }
};

TEST_F(GameLaunch, PlayStartsTheGameWithItsServersAndRestartsItOn42)
{
    StandInCore core;
    // The language starts as fr so that finding en afterwards shows the launch rewrote config.xml.
    ScratchDir::writeFile("config.xml", "<LangFile><entry key=\"lang.current\">fr</entry></LangFile>\n");
    // The codes are taken in run order: 42 makes the launcher start the game again, and the 0 that
    // follows ends the last run.
    ScratchDir::writeFile("game dir/exit-codes", "42 0\n");

    core.runOnCoreThread([] { gameManager()->launchGame(); });
    // On failure the fake game's own record is printed, showing how far each run got.
    ASSERT_TRUE(core.waitForCoreEvent(EVENT_QUIT_APPLICATION, 30000)) << readWholeFile("game dir/game-runs.txt");

    EXPECT_NE(std::string::npos, readWholeFile("config.xml").find("<entry key=\"lang.current\">en</entry>"));
    const std::vector<std::string> runs = runLines("run");
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), runs);

    // The command line: the path with its blank is one argument, the ports are the bound ones.
    const std::string rcPort = std::to_string(gameManager()->getRemoteControlServer().port());
    const std::string soundPort = std::to_string(gameManager()->getSoundProxy().varnuPort());
    // The fake game joins its arguments with the unit-separator character, so a blank inside the
    // path does not split it.
    const std::vector<std::string> argv = split(runLines("argv").at(0), '\x1f');
    ASSERT_EQ(4u, argv.size());
    // Only the end of argv[0] is compared, since the launcher may pass a longer path to the same
    // file.
    EXPECT_EQ("game dir/Varnu", argv[0].substr(argv[0].size() - std::string("game dir/Varnu").size()));
    EXPECT_EQ("--lang=en", argv[1]);
    EXPECT_EQ("--zud-client-port=" + soundPort, argv[2]);
    EXPECT_EQ("--update-server-port=" + rcPort, argv[3]);
    EXPECT_NE("0", rcPort);

    // The game and the engine hold none of the launcher's descriptors: no socket, no file of ours.
    std::vector<std::string> descriptorLists = runLines("fds");
    for (const std::string& line : split(readWholeFile("Zud.app/Contents/MacOS/zud-argv.txt"), '\n'))
        if (line.compare(0, 4, "fds ") == 0)
            descriptorLists.push_back(line.substr(4));
    // At least three lists: one per game run and at least one from the engine.
    EXPECT_GE(descriptorLists.size(), 3u);
    for (const std::string& fds : descriptorLists) {
        for (const std::string& entry : split(fds, ' ')) {
            // Each entry is "descriptor=target"; only standard input, output and error, or a
            // target under /proc/, are accepted.
            const std::string number = entry.substr(0, entry.find('='));
            EXPECT_TRUE(number == "0" || number == "1" || number == "2" || entry.find("/proc/") != std::string::npos)
                << entry;
        }
    }

    // Each run heard the engine, and had its part list answered.
    for (const std::string& heard : runLines("heard")) {
        EXPECT_NE(std::string::npos, heard.find("zudIsUp|")) << heard;
        EXPECT_NE(std::string::npos, heard.find("echo:")) << heard;
    }
    EXPECT_EQ(2u, runLines("heard").size());
    EXPECT_EQ((std::vector<std::string>{"1502", "1502"}), runLines("parts-list-reply"));
    // gtest streams the message only when the check fails, so front() is only called on a list
    // that is not empty.
    EXPECT_TRUE(runLines("failed").empty()) << runLines("failed").front();

    // The engine got the games' messages, each game's good-bye and, last, the quit command.
    const std::string zud = readWholeFile("Zud.app/Contents/MacOS/zud-received.txt");
    EXPECT_NE(std::string::npos, zud.find("hello-1|")) << zud;
    EXPECT_NE(std::string::npos, zud.find("0=>sayGoodBye();play(1)|")) << zud;
    // The second game's good-bye is followed directly by Quit, so the engine is told to quit only
    // after the last game.
    EXPECT_NE(std::string::npos, zud.find("0=>sayGoodBye();play(2)|0=>Quit()|")) << zud;

    EXPECT_TRUE(logged("Code retour 42 : on relance le jeu"));
    EXPECT_EQ(0, gameManager()->runningGames());
    EXPECT_EQ(2u, core.countUIEvents(EVENT_MINIMIZE_TO_TASKBAR));
    EXPECT_EQ(1u, core.countCoreEvents(EVENT_QUIT_APPLICATION));
}

TEST_F(GameLaunch, WithoutTheSoundEngineTheWindowIsToldAndTheNextPlayStartsTheGame)
{
    StandInCore core;
    fs::remove("Zud.app/Contents/MacOS/Zud");
    // symlink_status looks at the link itself, so a dangling link would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status("Zud.app/Contents/MacOS/Zud")));
    core.runOnCoreThread([] { gameManager()->launchGame(); });
    ASSERT_TRUE(core.waitForUIEvent(EVENT_NO_SOUND_ENGINE));
    // This gives a game that was started time to record a run, before the check that none was
    // recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(runLines("run").empty());
    EXPECT_FALSE(gameManager()->requireUpdater());
    // A second play starts the game once and ends with the quit request.
    core.runOnCoreThread([] { gameManager()->launchGame(); });
    ASSERT_TRUE(core.waitForCoreEvent(EVENT_QUIT_APPLICATION, 30000));
    EXPECT_EQ(std::vector<std::string>{"1"}, runLines("run"));
}

TEST_F(GameLaunch, AMissingGameIsToldToTheWindowAndNothingIsCounted)
{
    StandInCore core;
    fs::remove("game dir/Varnu");
    core.runOnCoreThread([] { gameManager()->launchGame(); });
    ASSERT_TRUE(core.waitForUIEvent(EVENT_NO_GAME_EXECUTABLE));
    EXPECT_EQ(0, gameManager()->runningGames());
    EXPECT_EQ(0u, core.countCoreEvents(EVENT_QUIT_APPLICATION));
}

// A game that records its run and stays until the test writes its exit code into "release-<run>".
void installHeldGame()
{
    // The link is removed first so the new script is written as a file of its own and not through
    // the link.
    fs::remove("game dir/Varnu");
    // Each start counts the lines already in held-runs to number its run, then polls every 20 ms
    // for its release file and exits with the code it reads there.
    ScratchDir::writeFile("game dir/Varnu",
                          "#!/bin/sh\n"
                          "here=\"$(dirname \"$0\")\"\n"
                          "run=$(( $(cat \"$here/held-runs\" 2>/dev/null | wc -l) + 1 ))\n"
                          "echo \"run $run\" >> \"$here/held-runs\"\n"
                          "while [ ! -e \"$here/release-$run\" ]; do sleep 0.02; done\n"
                          "exit \"$(cat \"$here/release-$run\")\"\n");
    ::chmod("game dir/Varnu", 0755);
}

std::size_t heldRuns()
{
    // One line is written per start, so the line count is the number of runs started.
    return split(readWholeFile("game dir/held-runs"), '\n').size();
}

// Lets that run of the held game end with the code; the game sees the file whole or not at all.
void release(int run, const std::string& code)
{
    const std::string name = "game dir/release-" + std::to_string(run);
    // The game polls only for the file existing; written in place, it could read it before the
    // code is in.
    ScratchDir::writeFile(name + ".part", code);
    fs::rename(name + ".part", name);
}

TEST_F(GameLaunch, ASecondPlayStartsASecondGameAndTheLauncherQuitsAfterBoth)
{
    StandInCore core;
    installHeldGame();
    core.runOnCoreThread([] { gameManager()->launchGame(); });
    ASSERT_TRUE(waitUntil([] { return heldRuns() == 1; }, std::chrono::seconds(30)));
    core.runOnCoreThread([] { gameManager()->launchGame(); });
    ASSERT_TRUE(waitUntil([] { return heldRuns() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(2, gameManager()->runningGames());
    // With two games running, requireUpdater answers true, unlike the case without a sound engine.
    EXPECT_TRUE(gameManager()->requireUpdater());

    // The first game ends well while the second runs: nothing is asked of the core.
    release(1, "0");
    // After the first game ends, one game is still counted, and the core has not yet been asked to
    // quit.
    ASSERT_TRUE(waitUntil([] { return gameManager()->runningGames() == 1; }, std::chrono::seconds(30)));
    release(2, "0");
    ASSERT_TRUE(core.waitForCoreEvent(EVENT_QUIT_APPLICATION, 30000));
    EXPECT_EQ(0, gameManager()->runningGames());
    EXPECT_EQ(1u, core.countCoreEvents(EVENT_QUIT_APPLICATION));
    EXPECT_EQ(2u, core.countUIEvents(EVENT_MINIMIZE_TO_TASKBAR));
}

TEST_F(GameLaunch, WithoutAWindowTheGameIsStartedCountedAndRestarted)
{
    // Built with false, this core leaves uiEvents empty, as the check at the end shows.
    StandInCore core(false);
    installHeldGame();
    core.runOnCoreThread([] { gameManager()->launchGame(); });
    ASSERT_TRUE(waitUntil([] { return heldRuns() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(1, gameManager()->runningGames());
    release(1, "42");
    ASSERT_TRUE(waitUntil([] { return heldRuns() == 2; }, std::chrono::seconds(30)));
    // A run ended by 42 is replaced by the next run, so the count of running games stays at one.
    EXPECT_EQ(1, gameManager()->runningGames());
    release(2, "0");
    ASSERT_TRUE(core.waitForCoreEvent(EVENT_QUIT_APPLICATION, 30000));
    EXPECT_TRUE(core.uiEvents().empty());
    EXPECT_EQ(1u, core.countCoreEvents(EVENT_QUIT_APPLICATION));
    EXPECT_TRUE(logged("Code retour 42 : on relance le jeu"));
}

// The built-in value of a property.
std::string builtIn(const char* key)
{
    // The tables are searched in this order and the first key found wins; each table ends at a row
    // with a null key, and an unknown key gives an empty string.
    for (const BuildTimeProperty* table :
         {_tirovander_properties_variant, _tirovander_properties, _tirovander_properties_default})
        for (const BuildTimeProperty* row = table; row->key; ++row)
            if (std::string(row->key) == key)
                return row->value;
    return std::string();
}

TEST_F(GameLaunch, APortHeldByAnotherProgramGivesWayToOneTheSystemChooses)
{
    const char* const properties[] = {"VARNU_REMOTE_CONTROL_PORT", "VARNU_SOUND_PROXY_GAME_PORT",
                                      "VARNU_SOUND_PROXY_ENGINE_PORT"};
    // The built-in ports are pinned here because each one is the port the holder takes below.
    EXPECT_EQ("4242", builtIn(properties[0]));
    EXPECT_EQ("8081", builtIn(properties[1]));
    EXPECT_EQ("8080", builtIn(properties[2]));
    for (std::size_t i = 0; i < 3; ++i) {
        const char* const property = properties[i];
        const std::string held = builtIn(property);
        SCOPED_TRACE(std::string(property) + " " + held);
        for (const char* other : properties)
            setProperty(std::wstring(other, other + std::strlen(other)), L"0");
        setProperty(std::wstring(property, property + std::strlen(property)), std::wstring(held.begin(), held.end()));
        // The outputs of the previous pass are removed, so what is read below comes from this pass
        // alone.
        for (const char* output : {"game dir/game-runs.txt", "Zud.app/Contents/MacOS/zud-argv.txt", "held", "holder.log"})
            fs::remove(output);
        PeerProcess holder;
        ASSERT_TRUE(holder.start({"python3", (fs::path(TIROVANDER_SOURCE_DIR) / "tests/support/port_holder.py").string(),
                                  fs::absolute("held").string(), held},
                                 "holder.log"));
        ASSERT_TRUE(waitUntil([] { return fs::exists("held"); }, std::chrono::seconds(30)));
        // If the file does not hold the holder's own line, something else already had the port;
        // the test still runs and only prints a note.
        if (readWholeFile("held") != held + " held\n")
            std::cout << "port " << held << " is held by a program other than the test's" << std::endl;

        StandInCore core;
        core.runOnCoreThread([] { gameManager()->launchGame(); });
        ASSERT_TRUE(core.waitForCoreEvent(EVENT_QUIT_APPLICATION, 30000)) << readWholeFile("game dir/game-runs.txt");
        EXPECT_EQ(std::vector<std::string>{"1"}, runLines("run"));
        EXPECT_EQ(0u, core.countUIEvents(EVENT_NO_SOUND_ENGINE));
        EXPECT_EQ(0u, core.countUIEvents(EVENT_NO_GAME_EXECUTABLE));

        // The game and the engine were given the ports bound instead, and talked through them.
        const std::string rcPort = std::to_string(gameManager()->getRemoteControlServer().port());
        const std::string soundPort = std::to_string(gameManager()->getSoundProxy().varnuPort());
        const std::string enginePort = std::to_string(gameManager()->getSoundProxy().zudPort());
        const std::vector<std::string> argv = split(runLines("argv").at(0), '\x1f');
        ASSERT_EQ(4u, argv.size());
        EXPECT_EQ("--zud-client-port=" + soundPort, argv[2]);
        EXPECT_EQ("--update-server-port=" + rcPort, argv[3]);
        const std::string zudArgv = readWholeFile("Zud.app/Contents/MacOS/zud-argv.txt");
        EXPECT_NE(std::string::npos, zudArgv.find("--zud-engine-port=" + enginePort)) << zudArgv;
        const std::string bound[] = {rcPort, soundPort, enginePort};
        for (const std::string& port : bound)
            EXPECT_NE(held, port);
        // bound follows the order of properties, so bound[i] is the port the server under test
        // took instead.
        EXPECT_EQ(1u, linesContaining("port " + held + " is held by another socket, listening on port " + bound[i]
                                      + " instead").size());
        ASSERT_EQ(1u, runLines("heard").size());
        EXPECT_NE(std::string::npos, runLines("heard")[0].find("zudIsUp|"));
        EXPECT_NE(std::string::npos, runLines("heard")[0].find("echo:"));
        EXPECT_EQ(std::vector<std::string>{"1502"}, runLines("parts-list-reply"));
        EXPECT_TRUE(linesContaining("Game not started : ").empty());

        // The loop reuses the same game manager, so it is stopped and killed here; TearDown only
        // does this once, after the last pass.
        gameManager()->stop();
        gameManagerKill();
        holder.stop();
        // An empty log means the holder raised no error.
        EXPECT_EQ("", readWholeFile("holder.log"));
    }
}

TEST(GameLaunchPolicy, TheWordsOfTheSettingChooseWhatTheWindowDoes)
{
    struct Case
    {
        const wchar_t* value;
        int bits;
    };
    // Semicolons, commas and blanks all separate words, empty words are skipped, and words are
    // matched case-sensitively, so "minimize" gives 0.
    const Case cases[] = {{L"MINIMIZE", 1}, {L"SYSTRAY", 2}, {L"MINIMIZE;SYSTRAY", 3}, {L"SYSTRAY,MINIMIZE", 3},
                          {L"MINIMIZE SYSTRAY", 3}, {L"", 0}, {L"minimize", 0}, {L";;MINIMIZE,,", 1}};
    for (const Case& c : cases) {
        Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"GAME_ON_LAUNCH_POLICY", c.value);
        VarnuGameManager manager;
        EXPECT_EQ(c.bits, manager.onLaunchPolicy()) << std::string(c.value, c.value + wcslen(c.value));
        Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"GAME_ON_LAUNCH_POLICY", L"SYSTRAY");
        // The setting is changed after the first call; the same bits show that the value is not
        // read again.
        EXPECT_EQ(c.bits, manager.onLaunchPolicy()) << "read once per run";
    }
    // The configuration singleton is destroyed so the changed setting does not reach later tests.
    Singleton<TirovanderConfiguration>::destroyInstance();
}

} // namespace
