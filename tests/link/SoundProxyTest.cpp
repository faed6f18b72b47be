// The sound proxy between games and the sound engine, with test sockets on both sides and a
// small shell script standing for the engine program (it only records that it was started).

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "support/LogCapture.h"
#include "support/LoopbackClient.h"
#include "support/PeerProcess.h"
#include "support/ScratchDir.h"
#include "support/Wait.h"
#include "system/ProcessManager.h"
#include "varnu/soundProxy/VarnuSoundProxy.h"

using namespace Tirovander;
namespace fs = boost::filesystem;

namespace {

class SoundProxy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Singleton<TirovanderConfiguration>::destroyInstance();
        TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
        configuration->setProperty(L"VARNU_SOUND_PROXY_GAME_PORT", L"0");
        configuration->setProperty(L"VARNU_SOUND_PROXY_ENGINE_PORT", L"0");
        const fs::path engine = fs::absolute("engine dir/start engine.sh");
        fs::create_directories(engine.parent_path());
        ScratchDir::writeFile(engine, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/starts.txt\"\n");
        ::chmod(engine.c_str(), 0755);
        configuration->setProperty(L"VARNU_SOUND_PROXY_EXECUTABLE", engine.wstring());
        m_proxy.reset(new VarnuSoundProxy());
        m_proxy->setListeningCallback([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_notices;
            m_changed.notify_all();
        });
        ASSERT_TRUE(m_proxy->start());
        ASSERT_TRUE(waitForNotices(1));
    }

    void TearDown() override
    {
        m_proxy->stop(2000);
        m_proxy.reset();
        Singleton<ProcessManager>::destroyInstance();
        Singleton<TirovanderConfiguration>::destroyInstance();
    }

    bool waitForNotices(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_notices >= count; });
    }

    // Engine starts recorded by the script, waiting until there are at least count of them.
    std::size_t engineStarts(std::size_t count = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const std::string text = readWholeFile("engine dir/starts.txt");
            const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            if (lines >= count || std::chrono::steady_clock::now() >= end)
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Message i of a game's numbered stream: 4096 bytes, the delimiter last.
    static std::string numbered(std::size_t i)
    {
        std::string message = std::to_string(i);
        message.resize(4095, '.');
        return message + "|";
    }

    // Nothing arrives within a short while.
    static bool quiet(LoopbackClient& client) { return client.receive(1, 200).empty(); }

    LogCapture m_log{"tv-sound-proxy"};
    std::unique_ptr<VarnuSoundProxy> m_proxy;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_notices = 0;
};

TEST_F(SoundProxy, ListensOnTheChosenPortsAndPublishesThem)
{
    EXPECT_NE(0, m_proxy->varnuPort());
    EXPECT_NE(0, m_proxy->zudPort());
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    EXPECT_EQ(std::to_wstring(m_proxy->varnuPort()), configuration->property(L"VARNU_SOUND_PROXY_GAME_PORT"));
    EXPECT_EQ(std::to_wstring(m_proxy->zudPort()), configuration->property(L"VARNU_SOUND_PROXY_ENGINE_PORT"));
    EXPECT_TRUE(m_proxy->isStarted());
    EXPECT_FALSE(m_proxy->start());
}

TEST_F(SoundProxy, MessagesWaitForTheFirstEngineAndASecondEngineIsSentAway)
{
    LoopbackClient first(m_proxy->varnuPort());
    ASSERT_TRUE(first.send("a1|"));
    LoopbackClient second(m_proxy->varnuPort());
    EXPECT_EQ(2u, engineStarts(2));
    ASSERT_TRUE(second.send("b1|"));
    ASSERT_TRUE(first.send("a2|"));
    EXPECT_NE(std::string::npos, readWholeFile("engine dir/starts.txt").find("--zud-engine-port=" + std::to_string(m_proxy->zudPort())));

    // The engine connects once the proxy holds the first message; it gets all three, each game's
    // in their order (the two games' order is the order in which the proxy read them).
    ASSERT_TRUE(waitUntil([&] { return m_log.linesContaining("On bufferise les données reçues").size() == 1; },
                          std::chrono::seconds(30)));
    LoopbackClient engine(m_proxy->zudPort());
    const std::string received = engine.receive(9);
    EXPECT_TRUE(received == "a1|b1|a2|" || received == "b1|a1|a2|" || received == "a1|a2|b1|") << received;
    EXPECT_EQ("zudIsUp|", first.receive(8));
    EXPECT_EQ("zudIsUp|", second.receive(8));

    LoopbackClient late(m_proxy->zudPort());
    EXPECT_EQ("0=>Quit()|", late.receive(10));
    EXPECT_TRUE(late.waitForClose());
    EXPECT_TRUE(quiet(first));
    EXPECT_TRUE(quiet(engine));
}

TEST_F(SoundProxy, EngineBytesReachEveryGameAndALeavingGameSaysGoodBye)
{
    LoopbackClient game(m_proxy->varnuPort());
    ASSERT_EQ(1u, engineStarts(1));
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("zudIsUp|", game.receive(8));
    LoopbackClient silent(m_proxy->varnuPort());
    EXPECT_EQ("zudIsUp|", silent.receive(8));
    EXPECT_EQ(1u, engineStarts());

    ASSERT_TRUE(game.send("ping|"));
    EXPECT_EQ("ping|", engine.receive(5));
    ASSERT_TRUE(engine.send("pong"));
    EXPECT_EQ("pong", game.receive(4));
    EXPECT_EQ("pong", silent.receive(4));

    game.close();
    EXPECT_EQ("0=>sayGoodBye();ping|", engine.receive(21));
    EXPECT_TRUE(quiet(engine));
    // The last game never spoke: no good-bye, only the quit command.
    silent.close();
    EXPECT_EQ("0=>Quit()|", engine.receive(10));
}

TEST_F(SoundProxy, TheEngineLeavingIsToldToTheGames)
{
    LoopbackClient game(m_proxy->varnuPort());
    ASSERT_EQ(1u, engineStarts(1));
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("zudIsUp|", game.receive(8));
    engine.close();
    EXPECT_EQ("zudShutDown|", game.receive(12));
    // No engine is started until the next game connects.
    EXPECT_TRUE(quiet(game));
    EXPECT_EQ(1u, engineStarts());
    LoopbackClient next(m_proxy->varnuPort());
    EXPECT_EQ(2u, engineStarts(2));
}

TEST_F(SoundProxy, AGameArrivingBetweenTheQuitAndTheEnginesDepartureUsesThatEngine)
{
    LoopbackClient leaving(m_proxy->varnuPort());
    ASSERT_EQ(1u, engineStarts(1));
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("zudIsUp|", leaving.receive(8));
    leaving.close();
    // The engine was told to quit but has not hung up yet.
    EXPECT_EQ("0=>Quit()|", engine.receive(10));
    LoopbackClient arriving(m_proxy->varnuPort());
    EXPECT_EQ("zudIsUp|", arriving.receive(8));
    EXPECT_EQ(1, m_proxy->getConnectionsCount());
    EXPECT_EQ(1u, engineStarts());
    engine.close();
    EXPECT_EQ("zudShutDown|", arriving.receive(12));
    EXPECT_TRUE(quiet(arriving));
    EXPECT_EQ(1u, engineStarts());
    // The next engine comes with the next game.
    LoopbackClient next(m_proxy->varnuPort());
    EXPECT_EQ(2u, engineStarts(2));
    EXPECT_TRUE(waitUntil([&] { return m_proxy->getConnectionsCount() == 2; }, std::chrono::seconds(10)));
}

TEST_F(SoundProxy, StopTellsTheEngineToQuitAndClosesEverythingWithinTheBound)
{
    LoopbackClient game(m_proxy->varnuPort());
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("zudIsUp|", game.receive(8));
    const auto start = std::chrono::steady_clock::now();
    m_proxy->stop(2000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ("0=>Quit()|", engine.receive(10));
    EXPECT_TRUE(engine.waitForClose());
    EXPECT_EQ("", game.receive(12, 500));
    EXPECT_TRUE(game.waitForClose());
    EXPECT_FALSE(m_proxy->isStarted());
    EXPECT_TRUE(waitForNotices(2));
    m_proxy->stop(2000);
}

TEST_F(SoundProxy, AGameTalkingToNoEngineIsClosedPastTheBound)
{
    LoopbackClient chatty(m_proxy->varnuPort());
    LoopbackClient quietGame(m_proxy->varnuPort());
    ASSERT_TRUE(quietGame.send("small|"));
    const std::string message = std::string(1024 * 1024 - 1, 'x') + "|";
    for (std::size_t sent = 0; sent <= VarnuSoundProxy::MAX_PENDING_BYTES_PER_GAME && chatty.send(message);)
        sent += message.size();
    EXPECT_TRUE(chatty.waitForClose());
    EXPECT_EQ(1u, m_log.linesContaining("while no sound engine was connected : closing it").size());
    // The other game's message is still delivered.
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("small|", engine.receive(6));
    EXPECT_EQ("zudIsUp|", quietGame.receive(8));
}

TEST_F(SoundProxy, EngineStartsAreLimitedWhileNoneConnects)
{
    std::vector<std::unique_ptr<LoopbackClient> > games;
    for (int i = 0; i < 6; ++i)
        games.emplace_back(new LoopbackClient(m_proxy->varnuPort()));
    EXPECT_EQ(static_cast<std::size_t>(VarnuSoundProxy::MAX_ENGINE_STARTS), engineStarts(VarnuSoundProxy::MAX_ENGINE_STARTS));
    // Once every game has had its answer, no further start.
    EXPECT_TRUE(waitUntil([this] { return m_log.linesContaining("Sound engine not started").size() >= 3; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(static_cast<std::size_t>(VarnuSoundProxy::MAX_ENGINE_STARTS), engineStarts());
    EXPECT_EQ(3u, m_log.linesContaining("Sound engine not started").size());
}

// Peers that never read what the proxy sends them.
typedef SoundProxy SoundProxyHostile;

TEST_F(SoundProxyHostile, GamesThatNeverReadAreClosedWhileTheEngineStreams)
{
    LoopbackClient first(m_proxy->varnuPort());
    ASSERT_EQ(1u, engineStarts(1));
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("zudIsUp|", first.receive(8));
    LoopbackClient second(m_proxy->varnuPort());
    EXPECT_EQ("zudIsUp|", second.receive(8));
    ASSERT_TRUE(waitUntil([&] { return m_proxy->getConnectionsCount() == 2; }, std::chrono::seconds(10)));

    // From here on neither game reads; the engine sends 64 MiB. The proxy stops reading it until
    // it gives up on the two games.
    const double peakBefore = link_test::peakResidentMiB();
    const std::size_t logBefore = m_log.contents().size();
    const auto start = std::chrono::steady_clock::now();
    const std::string block(1024 * 1024, 's');
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(engine.send(block)) << i;
    ASSERT_TRUE(waitUntil([&] { return m_proxy->getConnectionsCount() == 0; }, std::chrono::seconds(120)));
    // Neither game spoke: no good-bye, only the quit command once the last one is gone.
    EXPECT_EQ("0=>Quit()|", engine.receive(10, 30000));
    EXPECT_TRUE(first.waitForClose());
    EXPECT_TRUE(second.waitForClose());

    // Lines written so far against the time so far: the proxy may still be reading the stream.
    const double seconds = secondsSince(start);
    const double grown = link_test::peakResidentMiB() - peakBefore;
    const std::size_t logGrown = m_log.contents().size() - logBefore;
    const std::size_t lines = m_log.linesContaining("Données reçues de l'engine : ").size();
    std::cout << "64 MiB streamed to two games that never read, in " << seconds << " s: peak memory +" << grown
              << " MiB, log +" << logGrown << " bytes, " << lines << " chunk lines" << std::endl;
    EXPECT_LT(grown, link_test::hostilePeerMemoryAllowanceMiB());
    EXPECT_LE(lines, static_cast<std::size_t>(seconds) + 2);
    EXPECT_LT(logGrown, 64u * 1024);
    EXPECT_EQ(2u, m_log.linesContaining("does not read the sound engine's data").size());

    LoopbackClient late(m_proxy->varnuPort());
    EXPECT_EQ("zudIsUp|", late.receive(8));
    EXPECT_TRUE(waitUntil([&] { return m_proxy->getConnectionsCount() == 1; }, std::chrono::seconds(10)));
}

TEST_F(SoundProxyHostile, AGameFasterThanTheEngineWaitsForIt)
{
    LoopbackClient game(m_proxy->varnuPort());
    ASSERT_EQ(1u, engineStarts(1));
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("zudIsUp|", game.receive(8));

    // 48 MiB of messages, each with its number, more than the sockets between the three hold.
    // Queued for the engine as fast as the game sends, they would pass the connection's bound
    // and the engine would be closed. The engine reads nothing until the proxy has stopped
    // reading the game.
    const std::size_t messages = 48 * 256;
    const double peakBefore = link_test::peakResidentMiB();
    std::atomic<std::size_t> sent(0);
    std::thread sender([&] {
        for (std::size_t i = 0; i < messages; ++i) {
            if (!game.send(numbered(i)))
                return;
            sent += 4096;
        }
    });
    const char* const paused = "not read : the sound engine has ";
    const char* const resumed = "Games read again : the sound engine has ";
    EXPECT_TRUE(waitUntil([&] { return !m_log.linesContaining(paused).empty(); }, std::chrono::seconds(60)));

    // The engine reads until the game is read again: by then the engine's backlog has come down
    // to half the pause's, not to nothing.
    bool whole = true;
    std::size_t received = 0;
    for (; received < messages && whole && m_log.linesContaining(resumed).empty(); ++received)
        whole = engine.receive(4096, 30000) == numbered(received);
    ASSERT_FALSE(m_log.linesContaining(resumed).empty());
    const std::string line = m_log.linesContaining(resumed).front();
    const unsigned long backlog = std::stoul(line.substr(line.find(resumed) + std::strlen(resumed)));
    EXPECT_GT(backlog, 0u) << line;
    EXPECT_LE(backlog, VarnuSoundProxy::ENGINE_PAUSE_BACKLOG / 2) << line;

    for (; received < messages && whole; ++received)
        whole = engine.receive(4096, 30000) == numbered(received);
    sender.join();
    EXPECT_TRUE(whole) << received;
    EXPECT_EQ(messages * 4096, sent.load());
    EXPECT_TRUE(m_log.linesContaining("does not read what is sent").empty());
    EXPECT_LT(link_test::peakResidentMiB() - peakBefore, link_test::hostilePeerMemoryAllowanceMiB());
}

TEST_F(SoundProxyHostile, AGameThatReadsLateGetsAllTheEngineSent)
{
    LoopbackClient game(m_proxy->varnuPort());
    ASSERT_EQ(1u, engineStarts(1));
    LoopbackClient engine(m_proxy->zudPort());
    EXPECT_EQ("zudIsUp|", game.receive(8));

    // 64 MiB of numbered blocks; the game reads nothing until the engine has sent 48 MiB or two
    // seconds have passed (less than a slow game is given), then all of it. The engine is
    // paused meanwhile and must be resumed as the game catches up.
    const std::size_t blocks = 64 * 16;
    std::atomic<std::size_t> sent(0);
    auto block = [](std::size_t i) {
        std::string text = "<" + std::to_string(i) + ">";
        text.resize(64 * 1024, static_cast<char>('a' + i % 26));
        return text;
    };
    std::thread sender([&] {
        for (std::size_t i = 0; i < blocks; ++i) {
            if (!engine.send(block(i)))
                return;
            sent += 64 * 1024;
        }
    });
    waitUntil([&] { return sent >= 48u * 1024 * 1024; }, std::chrono::seconds(2));
    bool whole = true;
    for (std::size_t i = 0; i < blocks && whole; ++i)
        whole = game.receive(64 * 1024, 30000) == block(i);
    sender.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(blocks * 64 * 1024, sent.load());
    EXPECT_EQ(1, m_proxy->getConnectionsCount());
    EXPECT_TRUE(m_log.linesContaining("does not read the sound engine's data").empty());
}

TEST(SoundProxyStopped, StopBeforeStartOnlySaysSo)
{
    LogCapture log("tv-sound-proxy");
    VarnuSoundProxy proxy;
    testing::internal::CaptureStdout();
    proxy.stop(2000);
    EXPECT_EQ("not running\n", testing::internal::GetCapturedStdout());
}

} // namespace
