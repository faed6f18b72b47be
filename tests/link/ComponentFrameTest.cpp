// The component-management frame on its edges: the progress throttle (on a clock the test
// sets), the end states, a download asked for a part already updating and a frame that goes
// while its part updates. The update engine fetches from a mirror that this test answers
// itself, so an update stays running for exactly as long as the test needs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "events/RemoteUpdateStep.h"
#include "support/LoopbackClient.h"
#include "support/LoopbackListener.h"
#include "support/Wait.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateManagerTestSupport.h"
#include "varnu/remoteControl/frames/ComponentManagementFrame.h"

using namespace Tirovander;
using namespace link_test;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace {

// An HTTP mirror that takes one request and answers only when the test says so.
class HeldMirror
{
public:
    HeldMirror() : m_listener(4) {}
    ~HeldMirror()
    {
        // m_client is -1 until waitForRequest accepts a connection and again after answer closes
        // it, so the destructor only closes a connection that is still open.
        if (m_client >= 0)
            ::close(m_client);
    }

    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(m_listener.port()) + "/" + name; }

    // True once a request has come whole: from then on the download is running.
    bool waitForRequest(int timeoutMs = 30000)
    {
        // Readable on the listening socket means a connection is waiting; a timeout (0) or an
        // error (-1) both end the wait with false, before anything is accepted.
        pollfd wait{m_listener.socket(), POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) != 1)
            return false;
        // m_client is kept as soon as it is accepted, so the destructor closes it even if the
        // request never arrives whole.
        m_client = ::accept4(m_listener.socket(), nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        char block[4096];
        // Only the headers are read, up to the blank line that ends them; a GET carries no body,
        // so nothing more is waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd more{m_client, POLLIN, 0};
            // Each read gets the full timeout again, so a slow request can take longer than
            // timeoutMs in all.
            if (::poll(&more, 1, timeoutMs) != 1)
                return false;
            const ssize_t got = ::recv(m_client, block, sizeof(block), 0);
            // Zero means the engine closed the connection before its headers ended; a negative
            // count is a receive error.
            if (got <= 0)
                return false;
            request.append(block, static_cast<std::size_t>(got));
        }
        // Only the method is checked, not the path, so any GET counts as the download having
        // started.
        return request.compare(0, 4, "GET ") == 0;
    }

    void answer(const std::string& body)
    {
        // Content-Length together with Connection: close tells the client exactly where the
        // archive ends.
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                                     + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // send may take only part of the buffer, so the loop goes on from the first byte not yet
        // sent.
        for (std::size_t sent = 0; sent < response.size();) {
            // MSG_NOSIGNAL turns a peer that has gone into a failed send instead of a SIGPIPE that
            // would end the test process.
            const ssize_t count = ::send(m_client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            // A failed ASSERT returns from answer at once, leaving m_client open for the
            // destructor to close.
            ASSERT_GT(count, 0);
            sent += static_cast<std::size_t>(count);
        }
        ::close(m_client);
        m_client = -1;
    }

private:
    LoopbackListener m_listener;
    int m_client = -1;
};

// Hex of one part-information message: state 1 selects one state byte and any other state selects
// the other, and percentHex is appended as given. For example, partInfo(1, "00000000") is the
// fixed prefix, the byte for state 1, then eight zeros.
std::string partInfo(int state, const std::string& percentHex)
{
    return "17910c" "00056d75736963" + std::string(state == 1 ? "01" : "02") + percentHex;
}

// The game sends this request after whatever it waits for; since the connection keeps order, every
// byte received before SPEED_REPLY was sent before the request was handled.
const std::string SPEED_REQUEST = "1798";
const std::string SPEED_REPLY = "179d010a"; // level 10: no delay

class ComponentFrame : public um_test::UpdateManagerTest
{
protected:
    void SetUp() override
    {
        UpdateManagerTest::SetUp();
        // The update manager's folder is made relative to the working directory before any test
        // writes its configuration.
        fs::create_directories(".tirovander");
        m_staging.reset(new ScratchDir("tv-frame-staging"));
    }

    void TearDown() override
    {
        // The staging folder is released before the base class tears down, the reverse of SetUp.
        m_staging.reset();
        UpdateManagerTest::TearDown();
    }

    // music waits at 1.0 for its patch to 1.1, whose one archive the held mirror serves.
    void musicWaitsForTheMirror(const HeldMirror& mirror)
    {
        // music is recorded as installed at 1.0, the version the 1.0 definition patches from.
        std::list<Component> installed{Component(L"music", Version(L"1.0"))};
        ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(installed));
        startServer();
        um_test::ArchiveSpec archive =
            um_test::makeAddArchive(m_staging->path(), m_www->path(), *m_nginx, "music_1.0_1.1", {{"game/music.txt", "la la"}});
        // The archive's bytes are kept so that the held mirror can later serve exactly what the
        // local web server would have served.
        m_archive = readWholeFile(m_www->path() / "arch" / "music_1.0_1.1.zip");
        // Pointing the archive at the held mirror makes the download wait until the test calls
        // answer.
        archive.urls = {mirror.url("music_1.0_1.1.zip")};
        writeDefinition("1.0", um_test::DefinitionSpec{"1.1", "2.5.2241", "",
                                                       {um_test::ComponentSpec{"music", true, "", {um_test::PatchSpec{"1.0", "1.1", {archive}}}}},
                                                       ""});
        // The 1.1 definition lists music with no patches, so the update stops at 1.1.
        writeDefinition("1.1", um_test::DefinitionSpec{"1.1", "2.5.2241", "", {um_test::ComponentSpec{"music", true, "", {}}}, ""});
        // The definitions must load before updateComponent or a game request can start an update.
        ASSERT_EQ(LOADING_OK, decide());
    }

    std::unique_ptr<ScratchDir> m_staging;
    std::string m_archive;
};

// A server whose connections' handlers the test can reach.
class ReachableServer
{
public:
    ReachableServer() : m_server(0)
    {
        // Each handler is kept so the test can reach it by index. The factory runs on the network
        // thread while the test reads the list, hence the lock.
        m_server.setProtocolHandlerFactory([this](TcpConnection::Ptr connection) {
            const boost::shared_ptr<RemoteControlProtocolHandler> handler(new RemoteControlProtocolHandler(connection, &m_server));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handlers.push_back(handler);
            return handler;
        });
        m_server.setListeningCallback([] {});
        EXPECT_TRUE(m_server.start());
        // port() is only read once the server listens, so clients never connect to a port that is
        // not yet bound.
        EXPECT_TRUE(waitUntil([this] { return m_server.listeningState() == ListeningState::LISTENING; },
                              std::chrono::seconds(10)));
    }
    ~ReachableServer() { m_server.stop(2000); }

    unsigned short port() const { return m_server.port(); }
    RemoteControl::Server& server() { return m_server; }

    boost::shared_ptr<RemoteControlProtocolHandler> handler(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An empty pointer means no connection has been accepted yet; callers poll with waitUntil
        // until it is set.
        return index < m_handlers.size() ? m_handlers[index] : boost::shared_ptr<RemoteControlProtocolHandler>();
    }

    // Runs the function on the network thread and waits for it: everything posted before it has run.
    void onNetworkThread(const std::function<void()>& function)
    {
        std::promise<void> done;
        m_server.executeInNetworkThread([&] {
            function();
            done.set_value();
        });
        // A failed ASSERT here means the network thread did not run the function within ten
        // seconds.
        ASSERT_EQ(std::future_status::ready, done.get_future().wait_for(std::chrono::seconds(10)));
    }

private:
    std::mutex m_mutex;
    std::vector<boost::shared_ptr<RemoteControlProtocolHandler> > m_handlers;
    RemoteControl::Server m_server;
};

TEST_F(ComponentFrame, AProgressReportIsSentOnlyMoreThan300MsAfterTheLastOne)
{
    StandInCore core;
    ReachableServer server;
    LoopbackClient game(server.port());
    // The handler exists only once the server has accepted the game's connection.
    ASSERT_TRUE(waitUntil([&] { return server.handler(0) != nullptr; }, std::chrono::seconds(10)));
    const boost::shared_ptr<RemoteControlProtocolHandler> handler = server.handler(0);

    // A frame of the game's connection on a clock the test moves.
    const pt::ptime start = pt::microsec_clock::universal_time();
    // Atomic because the clock function below reads it on the network thread while the test writes
    // it.
    std::atomic<long> elapsedMs(0);
    boost::shared_ptr<ComponentManagementFrame> frame;
    server.onNetworkThread([&] {
        // The frame reads time only through this function, so setting elapsedMs moves its clock
        // exactly.
        frame.reset(new ComponentManagementFrame(handler.get(), [&] { return start + pt::milliseconds(elapsedMs.load()); }));
    });
    Component music(L"music", Version(L"1.0"));
    struct Report
    {
        long atMs;
        bool sent;
    };
    // Traced against the last report sent, which starts at 0: 100 is too soon; 301 is 301 after 0
    // and is sent; 401 is 100 after 301; 601 is exactly 300, not more, so it is skipped; 602 is
    // 301 and is sent; 1000 is 398 after 602 and is sent. The 401 and 601 reports that were
    // skipped do not move the baseline.
    const Report reports[] = {{100, false}, {301, true}, {401, false}, {601, false}, {602, true}, {1000, true}};
    std::string expected;
    for (const Report& report : reports) {
        elapsedMs = report.atMs;
        frame->onComponentUpdateProgression(&music);
        // An empty task on the network thread waits until any send this report posted has been
        // handled, before the clock moves again.
        server.onNetworkThread([] {});
        if (report.sent)
            expected += partInfo(1, "00000000");
    }
    // The game's own request comes after every report: what precedes its reply was sent for them.
    ASSERT_TRUE(game.send(LoopbackClient::fromHex(SPEED_REQUEST)));
    expected += SPEED_REPLY;
    // receive takes a count of bytes, which is half the number of hex digits.
    EXPECT_EQ(expected, LoopbackClient::toHex(game.receive(expected.size() / 2)));
    // The frame is closed and freed on the network thread, where it was made.
    server.onNetworkThread([&] { frame->close(); frame.reset(); });
}

TEST_F(ComponentFrame, EveryEndButAFailureSendsTheTwoEndMessages)
{
    struct Case
    {
        ComponentState state;
        std::string sent;
        const char* logged;
        std::size_t finishedSteps;
    };
    // An updated part and a part needing a reset both send the two end messages and one window
    // step; a failure sends neither and raises no step.
    const Case cases[] = {
        {COMPONENT_UPDATED, partInfo(1, "42c80000") + partInfo(2, "42c80000"), "Component Update finished", 1},
        {COMPONENT_RESET_NEEDED, partInfo(1, "42c80000") + partInfo(2, "42c80000"),
         "but component claims a reset (mostly due to a new component registration)", 1},
        {COMPONENT_UPDATE_FAILED, "", "Une erreur est survenue durant l'installation", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        StandInCore core;
        ReachableServer server;
        LoopbackClient game(server.port());
        ASSERT_TRUE(waitUntil([&] { return server.handler(0) != nullptr; }, std::chrono::seconds(10)));
        // The first frame of a new connection's handler is taken to be its component-management
        // frame, hence the cast below.
        const boost::shared_ptr<MessageFrame> frame = server.handler(0)->getFrames().front();
        Component music(L"music", Version(L"1.0"));
        boost::dynamic_pointer_cast<ComponentManagementFrame>(frame)->onComponentUpdateFinished(&music, c.state);
        ASSERT_TRUE(game.send(LoopbackClient::fromHex(SPEED_REQUEST)));
        // With no end messages, the reply to the request is the first thing the game receives.
        const std::string expected = c.sent + SPEED_REPLY;
        EXPECT_EQ(expected, LoopbackClient::toHex(game.receive(expected.size() / 2)));
        EXPECT_TRUE(logged(c.logged));
        EXPECT_EQ(c.finishedSteps, core.countUIEvents(EVENT_REMOTE_UPDATE_STEP));
    }
}

TEST_F(ComponentFrame, ADownloadAskedForAPartAlreadyUpdatingJoinsIt)
{
    StandInCore core;
    HeldMirror mirror;
    musicWaitsForTheMirror(mirror);
    um_test::RecordingListener launcher;
    // 0 here means a fresh update started; the next test gets 1 when the part is already updating.
    ASSERT_EQ(0, manager()->updateComponent(L"music", &launcher));
    // Once the request is whole, the download is running and stays so until answer, so music is
    // mid-update when the game asks.
    ASSERT_TRUE(mirror.waitForRequest());

    ReachableServer server;
    LoopbackClient game(server.port());
    ASSERT_TRUE(game.send(LoopbackClient::fromHex("177d07" "00056d75736963")));
    ASSERT_TRUE(waitUntil([&] { return logged("pour un composant deja en cours d'update"); }, std::chrono::seconds(10)));
    // No reply and no window notice for the request itself.
    ASSERT_TRUE(game.send(LoopbackClient::fromHex(SPEED_REQUEST)));
    // Four bytes are the eight hex digits of SPEED_REPLY: nothing was sent to the game before it.
    EXPECT_EQ(SPEED_REPLY, LoopbackClient::toHex(game.receive(4)));
    EXPECT_EQ(0u, core.countUIEvents(EVENT_REMOTE_UPDATE_STEP));

    // The update the launcher started reaches the game to its end.
    mirror.answer(m_archive);
    ASSERT_TRUE(launcher.waitFor("finished", std::chrono::seconds(30)));
    const std::string end = partInfo(1, "42c80000") + partInfo(2, "42c80000");
    std::string received;
    // Reads accumulate until the received hex ends with the two end messages; progress messages
    // may come before them.
    while (received.size() < end.size() || received.compare(received.size() - end.size(), end.size(), end) != 0) {
        const std::string frame = LoopbackClient::toHex(game.receive(15, 10000));
        // An empty read means nothing came within the wait, so the loop stops and the check below
        // reports what arrived.
        if (frame.empty())
            break;
        received += frame;
    }
    // The tail is compared; the guard takes the whole of received when it is shorter than the end
    // messages.
    EXPECT_EQ(end, received.substr(received.size() >= end.size() ? received.size() - end.size() : 0));
    EXPECT_EQ(L"1.1", manager()->getComponentVersion(L"music").string());
    EXPECT_TRUE(core.waitForUIEvent(EVENT_REMOTE_UPDATE_STEP));
}

TEST_F(ComponentFrame, AFrameThatGoesWhileItsPartUpdatesHearsNoMoreAndTheUpdateGoesOn)
{
    StandInCore core;
    HeldMirror mirror;
    musicWaitsForTheMirror(mirror);
    ReachableServer server;
    {
        LoopbackClient game(server.port());
        ASSERT_TRUE(game.send(LoopbackClient::fromHex("177d07" "00056d75736963")));
        // The game's own download request is what starts the update here, so the mirror sees its
        // fetch.
        ASSERT_TRUE(mirror.waitForRequest());
        ASSERT_TRUE(core.waitForUIEvent(EVENT_REMOTE_UPDATE_STEP));
    }
    // The game has gone: its connection, handler and frame with it.
    ASSERT_TRUE(waitUntil([&] { return logged("Callback RCServer : connection closed ! Remotely : 1"); },
                          std::chrono::seconds(10)));
    const boost::shared_ptr<RemoteControlProtocolHandler> handler = server.handler(0);
    // The frame list is read on the network thread, which owns it.
    server.onNetworkThread([&] { EXPECT_TRUE(handler->getFrames().empty()); });
    um_test::RecordingListener launcher;
    // 1 is returned for a part already updating; the launcher is still told when that update
    // finishes.
    ASSERT_EQ(1, manager()->updateComponent(L"music", &launcher));
    mirror.answer(m_archive);
    ASSERT_TRUE(launcher.waitFor("finished", std::chrono::seconds(30)));
    EXPECT_EQ(L"1.1", manager()->getComponentVersion(L"music").string());
    // The file holds the archive's content, so the update ran to its end with no frame left.
    EXPECT_EQ("la la", readWholeFile("game/music.txt"));
    // The window heard the start only: the finish went to no frame.
    server.onNetworkThread([] {});
    EXPECT_EQ(1u, core.countUIEvents(EVENT_REMOTE_UPDATE_STEP));
}

} // namespace
