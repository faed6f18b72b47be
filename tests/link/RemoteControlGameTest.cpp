// The remote-control server end to end: the Python fake game (written from the protocol's
// description) lists the parts, downloads one through the real update engine served by nginx,
// follows it to "up to date" and sets every speed level; hostile peers leave it serving.

#include <chrono>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "events/RemoteUpdateStep.h"
#include "net/NetDownloader.h"
#include "support/FakeGame.h"
#include "support/LoopbackClient.h"
#include "support/Wait.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateManagerTestSupport.h"
#include "varnu/remoteControl/frames/ComponentManagementFrame.h"

using namespace Tirovander;
using namespace link_test;
namespace fs = boost::filesystem;

namespace {

// This fixture uses the update-manager fixture's web root and nginx to serve archives built in a
// staging scratch directory.
class RemoteControlGame : public um_test::UpdateManagerTest
{
protected:
    void SetUp() override
    {
        UpdateManagerTest::SetUp();
        // The download delay is reset both before and after each test, so a speed a test leaves
        // set cannot slow the next one.
        NetDownloader::setDelayOnData(0);
        // The core creates the temporary directory before the first component update.
        fs::create_directories(".tirovander");
        m_staging.reset(new ScratchDir("tv-link-staging"));
    }

    void TearDown() override
    {
        NetDownloader::setDelayOnData(0);
        // The staging directory is dropped before the base class tears down.
        m_staging.reset();
        UpdateManagerTest::TearDown();
    }

    um_test::ArchiveSpec makeArchive(const std::string& name, const std::map<std::string, std::string>& files)
    {
        return um_test::makeAddArchive(m_staging->path(), m_www->path(), *m_nginx, name, files);
    }

    // The installed components, as the components file records them.
    static void writeInstalled(const std::map<std::wstring, std::wstring>& installed)
    {
        std::list<Component> components;
        for (const auto& entry : installed)
            components.push_back(Component(entry.first, Version(entry.second)));
        // An ASSERT inside this void helper leaves only the helper on failure. The calling test
        // goes on unless it checks for a fatal failure.
        ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(components));
    }

    // core is up to date at 1.1, music waits for its patch from 1.0.
    void installTwoComponents()
    {
        writeInstalled({{L"core", L"1.1"}, {L"music", L"1.0"}});
        startServer();
        // In definition 1.0, music has a patch from 1.0 to 1.1 whose one archive holds
        // game/music.txt, while core has none. In definition 1.1 neither component has a patch.
        // decide() must load both definitions.
        writeDefinition("1.0", um_test::DefinitionSpec{
                                   "1.1", "2.5.2241", "",
                                   {um_test::ComponentSpec{"core", false, "", {}},
                                    um_test::ComponentSpec{"music", true, "",
                                                           {um_test::PatchSpec{"1.0", "1.1", {makeArchive("music_1.0_1.1", {{"game/music.txt", "la la"}})}}}}},
                                   ""});
        writeDefinition("1.1", um_test::DefinitionSpec{"1.1", "2.5.2241", "",
                                                       {um_test::ComponentSpec{"core", false, "", {}},
                                                        um_test::ComponentSpec{"music", true, "", {}}},
                                                       ""});
        ASSERT_EQ(LOADING_OK, decide());
    }

    std::unique_ptr<ScratchDir> m_staging;
};

TEST_F(RemoteControlGame, AFakeGameListsDownloadsFollowsAndSetsTheSpeed)
{
    StandInCore core;
    installTwoComponents();
    RunningServer server;
    FakeGame game;
    // This runs the fake game's "parts" scenario against the server's port, aiming at the music
    // part.
    ASSERT_TRUE(game.start("parts", server.port(), {"--part", "music"}));
    ASSERT_TRUE(game.waitForExit(60000)) << game.output();
    const std::vector<std::string> transcript = game.transcript();
    ASSERT_FALSE(transcript.empty()) << game.output();
    EXPECT_EQ("done", transcript.back()) << game.output();

    // Core reports state 2 and music state 0. These are the low bytes the framing test showed for
    // up to date and not up to date.
    EXPECT_EQ((std::vector<std::string>{"part core 2", "part music 0"}), game.lines("part"));
    // Asking about an unknown part gets an ErrorMessage (id 1513) with error 1.
    EXPECT_EQ((std::vector<std::string>{"unknown-part-reply 1513 1"}), game.lines("unknown-part-reply"));
    const std::vector<std::string> progress = game.lines("progress");
    ASSERT_GE(progress.size(), 2u);
    // Only the last two progress lines reach 100.0 together with a state change from 1 to 2. Every
    // line before them must still be in state 1.
    EXPECT_EQ("progress music 1 100.0", progress[progress.size() - 2]);
    EXPECT_EQ("progress music 2 100.0", progress.back());
    // Writing the bound as i + 2 < size keeps the unsigned arithmetic from wrapping.
    for (std::size_t i = 0; i + 2 < progress.size(); ++i)
        EXPECT_EQ(0u, progress[i].find("progress music 1 ")) << progress[i];
    EXPECT_EQ((std::vector<std::string>{"info music 2 100.0"}), game.lines("info"));
    std::vector<std::string> speeds;
    // The fake game sets each level from 1 to 10 and reads each one back.
    for (int level = 1; level <= 10; ++level)
        speeds.push_back("speed " + std::to_string(level) + " " + std::to_string(level));
    EXPECT_EQ(speeds, game.lines("speed"));
    // Level 10 maps to a delay of 0, so the delay ends at 0.
    EXPECT_EQ(0u, NetDownloader::getDelayOnData());

    // The bytes on the wire, as worked out by hand.
    const std::vector<std::string> frames = game.lines("frame");
    // Later frames are indexed from the end, so any number of earlier progress frames does not
    // shift them.
    ASSERT_GE(frames.size(), 4u);
    // The first frame is the two-part list, byte for byte the framing test's twoParts frame.
    EXPECT_EQ("frame 1502 1779110002" "0004636f7265" "02" "00056d75736963" "00", frames[0]);
    EXPECT_EQ("frame 1513 17a50101", frames[1]);
    // The body length 0x0c = 12 adds up as 7 ("music") + 1 (state) + 4 (100.0f as 42c80000).
    EXPECT_EQ("frame 1508 17910c" "00056d75736963" "01" "42c80000", frames[frames.size() - 13]);
    EXPECT_EQ("frame 1508 17910c" "00056d75736963" "02" "42c80000", frames[frames.size() - 12]);
    // This speed reply has a one-byte body holding 4.
    EXPECT_EQ("frame 1511 179d0104", frames[frames.size() - 7]);

    EXPECT_EQ("la la", readWholeFile("game/music.txt"));
    EXPECT_EQ(L"1.1", manager()->getComponentVersion(L"music").string());
    // The window saw the game's update start and finish.
    ASSERT_TRUE(core.waitForUIEvent(EVENT_REMOTE_UPDATE_STEP, 2));
    std::vector<int> steps;
    for (const EventPtr& e : core.uiEvents())
        if (e->getType() == EVENT_REMOTE_UPDATE_STEP)
            steps.push_back(boost::static_pointer_cast<EventTemplate<RemoteUpdateStep::e> >(e)->getValue());
    EXPECT_EQ((std::vector<int>{RemoteUpdateStep::REMOTE_UPDATE_STARTED, RemoteUpdateStep::REMOTE_UPDATE_FINISHED}), steps);
}

TEST_F(RemoteControlGame, AFailedDownloadReachesTheGameAsAnError)
{
    StandInCore core;
    writeInstalled({{L"music", L"1.0"}});
    startServer();
    um_test::ArchiveSpec broken = makeArchive("music_1.0_1.1", {{"game/music.txt", "la la"}});
    // The definition lists a CRC that the archive does not have.
    broken.crc = "00000000";
    writeDefinition("1.0", um_test::DefinitionSpec{"1.1", "2.5.2241", "",
                                                   {um_test::ComponentSpec{"music", true, "", {um_test::PatchSpec{"1.0", "1.1", {broken}}}}},
                                                   ""});
    writeDefinition("1.1", um_test::DefinitionSpec{"1.1", "2.5.2241", "", {um_test::ComponentSpec{"music", true, "", {}}}, ""});
    ASSERT_EQ(LOADING_OK, decide());
    RunningServer server;
    LoopbackClient game(server.port());
    // This is a download request for "music": the body 07 is the 0005 length plus five bytes.
    ASSERT_TRUE(game.send(LoopbackClient::fromHex("177d07" "00056d75736963")));
    // The failure reaches the game as error 0, the same frame as a default ErrorMessage.
    EXPECT_EQ("17a50100", LoopbackClient::toHex(game.receive(4, 30000)));
    ASSERT_TRUE(core.waitForUIEvent(EVENT_RAISE_ON_TOP));
    // The window's box offers at most Cancel and the help link.
    const std::vector<int> choices = core.errors().choices();
    ASSERT_EQ(1u, choices.size());
    // Masking off Cancel and Help leaves 0 only if no other choice was offered.
    EXPECT_EQ(0, choices[0] & ~(AbstractUpdateErrorNotifier::CHOICE_CANCEL | AbstractUpdateErrorNotifier::CHOICE_HELP));
}

TEST(RemoteControlSpeed, LevelsAndDelaysConvertBothWays)
{
    LogCapture log("tv-speed");
    // The delay for a level sits at delays[level - 1]: level 1 is the slowest at 75 and level 10
    // has no delay.
    const unsigned delays[] = {75, 50, 35, 20, 15, 10, 7, 5, 1, 0};
    for (int level = 1; level <= 10; ++level) {
        EXPECT_EQ(delays[level - 1], ComponentManagementFrame::delayOnData(static_cast<char>(level))) << level;
        EXPECT_EQ(level, ComponentManagementFrame::speedValue(delays[level - 1])) << level;
    }
    // A delay that is not in the table maps to the first level whose delay does not exceed it. For
    // 3 that is level 9 (delay 1), for 34 level 4 (delay 20), and for 200 level 1.
    EXPECT_EQ(9, ComponentManagementFrame::speedValue(3));
    EXPECT_EQ(1, ComponentManagementFrame::speedValue(200));
    EXPECT_EQ(4, ComponentManagementFrame::speedValue(34));
    // Levels 0, 11 and -1 are out of range; each gives delay 0 and logs one line, three in all.
    for (char invalid : {char(0), char(11), char(-1)})
        EXPECT_EQ(0u, ComponentManagementFrame::delayOnData(invalid)) << int(invalid);
    EXPECT_EQ(3u, log.linesContaining("Valeur de vitesse non valide").size());
}

// Hostile peers against a server whose update engine knows no component: a valid peer
// asking for the part list gets "1779020000" (no parts).
class RemoteControlHostile : public um_test::UpdateManagerTest
{
protected:
    static std::string partsListRequest() { return LoopbackClient::fromHex("1774"); }
    static bool served(LoopbackClient& client)
    {
        // Sending "1774", the part-list request, must get back the empty list within 5 bytes of
        // reply.
        return client.send(partsListRequest()) && LoopbackClient::toHex(client.receive(5)) == "1779020000";
    }
};

TEST_F(RemoteControlHostile, AHugeLengthClosesOnlyThatConnection)
{
    RunningServer server;
    LoopbackClient valid(server.port());
    LoopbackClient hostile(server.port());
    // The three-byte length 0xffffff is far over the 0x100000 limit, so the server refuses it on
    // reading the length.
    ASSERT_TRUE(hostile.send(LoopbackClient::fromHex("177fffffff")));
    EXPECT_TRUE(hostile.waitForClose());
    EXPECT_TRUE(served(valid));
    EXPECT_TRUE(logged("refused"));
}

TEST_F(RemoteControlHostile, APeerAskingWithoutEverReadingIsClosedWithMemoryAndLogFlat)
{
    RunningServer server;
    LoopbackClient valid(server.port());
    LoopbackClient flood(server.port());
    const double peakBefore = link_test::peakResidentMiB();
    const std::size_t logBefore = m_log->contents().size();
    const auto start = std::chrono::steady_clock::now();
    std::string burst;
    // Each burst is 4096 two-byte requests, or 8192 bytes.
    for (int i = 0; i < 4096; ++i)
        burst += partsListRequest();
    // Each answer is 5 bytes: the backlog's cost, not its bytes, reaches the bound. The server
    // reads on, so sending ends only when it closes the connection.
    int bursts = 0;
    // The loop stops at the first failed send, which happens once the server has closed the
    // connection, or after 4096 bursts.
    while (bursts < 4096 && flood.send(burst))
        ++bursts;
    EXPECT_TRUE(flood.waitForClose());
    const double seconds = secondsSince(start);
    const double grown = link_test::peakResidentMiB() - peakBefore;
    const std::size_t logGrown = m_log->contents().size() - logBefore;
    const std::size_t lines = linesContaining("GetPartsList message").size();
    std::cout << bursts << " bursts of 4096 requests in " << seconds << " s: peak memory +" << grown << " MiB, log +"
              << logGrown << " bytes, " << lines << " request lines" << std::endl;
    EXPECT_LT(bursts, 4096);
    EXPECT_LT(grown, link_test::hostilePeerMemoryAllowanceMiB());
    // The test allows at most one request line per elapsed second, plus two.
    EXPECT_LE(lines, static_cast<std::size_t>(seconds) + 2);
    EXPECT_LT(logGrown, 64u * 1024);
    // The server must log exactly once that the peer does not read.
    EXPECT_EQ(1u, linesContaining("does not read what is sent").size());
    EXPECT_TRUE(served(valid));
}

TEST_F(RemoteControlHostile, ASlowSenderIsServedByteByByte)
{
    RunningServer server;
    LoopbackClient slow(server.port());
    LoopbackClient valid(server.port());
    // This is a download request for "abc" followed by a part-list request, sent one byte at a
    // time.
    const std::string request = LoopbackClient::fromHex("177d05" "0003616263" "1774");
    for (char byte : request) {
        ASSERT_TRUE(slow.send(std::string(1, byte)));
        // After every byte the other client must still be served, so a half-read frame holds up no
        // other connection.
        EXPECT_TRUE(served(valid));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // "abc" is unknown, then the part list.
    EXPECT_EQ("17a50101" "1779020000", LoopbackClient::toHex(slow.receive(9)));
}

TEST_F(RemoteControlHostile, AnUnknownIdIsSkippedAndTheRequestBehindItAnswered)
{
    RunningServer server;
    LoopbackClient client(server.port());
    // The unknown id's two-byte body abcd is skipped by its length, and the request behind it is
    // answered.
    ASSERT_TRUE(client.send(LoopbackClient::fromHex("17a502abcd" "1774")));
    EXPECT_EQ("1779020000", LoopbackClient::toHex(client.receive(5)));
}

TEST_F(RemoteControlHostile, AHundredConnectionsLeaveItServing)
{
    RunningServer server;
    std::vector<std::unique_ptr<LoopbackClient> > crowd;
    for (int i = 0; i < 100; ++i)
        crowd.emplace_back(new LoopbackClient(server.port()));
    int open = 0;
    for (auto& client : crowd)
        open += served(*client) ? 1 : 0;
    // Of the 100 clients, exactly MAX_CONNECTIONS are served.
    EXPECT_EQ(static_cast<int>(LocalTcpServer::MAX_CONNECTIONS), open);
    // Destroying the clients closes their sockets.
    crowd.clear();
    // Served again once the server has seen them close.
    EXPECT_TRUE(waitUntil(
        [&] {
            LoopbackClient late(server.port());
            return served(late);
        },
        std::chrono::seconds(60)));
}

TEST_F(RemoteControlHostile, StopReturnsWithinItsBoundWithConnectionsOpen)
{
    // A unique_ptr lets the test call stop itself before the destructor calls stop again.
    std::unique_ptr<RunningServer> server(new RunningServer());
    std::vector<std::unique_ptr<LoopbackClient> > clients;
    for (int i = 0; i < 5; ++i) {
        clients.emplace_back(new LoopbackClient(server->port()));
        ASSERT_TRUE(served(*clients.back()));
    }
    // One peer stalls in the middle of a frame.
    ASSERT_TRUE(clients[0]->send(LoopbackClient::fromHex("177d05" "00")));
    const auto start = std::chrono::steady_clock::now();
    server->server().stop(2000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
    // The listening callback fires a second time when the server stops.
    EXPECT_TRUE(server->waitForNotices(2));
    for (auto& client : clients)
        EXPECT_TRUE(client->waitForClose());
    EXPECT_TRUE(logged("Thread RemoteControl::Server finished normally : Yes"));
    // Connections closed by stop must not log the closed-connection callback.
    EXPECT_TRUE(linesContaining("Callback RCServer : connection closed").empty());
}

TEST_F(RemoteControlHostile, APortInUseGivesWayToOneTheSystemChooses)
{
    RunningServer first;
    // The second server asks for the first server's port.
    RemoteControl::Server second(first.port());
    second.setProtocolHandlerFactory(
        boost::bind(&RemoteControlProtocolHandler::createNew, boost::placeholders::_1, &second));
    int notices = 0;
    std::mutex mutex;
    std::condition_variable changed;
    second.setListeningCallback([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++notices;
        changed.notify_all();
    });
    ASSERT_TRUE(second.start());
    // A second start on a running server returns false.
    EXPECT_FALSE(second.start());
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return notices == 1; }));
    lock.unlock();
    EXPECT_EQ(ListeningState::LISTENING, second.listeningState());
    // The second server ends up on a different port, one the system chose, and not 0.
    EXPECT_NE(first.port(), second.port());
    EXPECT_NE(0, second.port());
    LoopbackClient client(second.port());
    EXPECT_TRUE(served(client));
    EXPECT_TRUE(logged("LocalTcpServer : unable to listen on port " + std::to_string(first.port()) + " : bind"));
    EXPECT_TRUE(logged("LocalTcpServer : port " + std::to_string(first.port())
                       + " is held by another socket, listening on port " + std::to_string(second.port()) + " instead"));
    EXPECT_FALSE(logged("Exception : "));
    second.stop(2000);
    lock.lock();
    // Stopping gives the second listening notice.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return notices == 2; }));
}

} // namespace
