// The loopback TCP layer against real client sockets: accept, read modes, close reasons,
// the send queue and the bounds that keep a hostile peer from using up the launcher.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_service.hpp>
#include <gtest/gtest.h>

#include "io/LocalTcpServer.h"
#include "io/LoopbackPeer.h"
#include "io/TcpConnection.h"
#include "support/LogCapture.h"
#include "support/LoopbackClient.h"

namespace {

// An I/O service on a thread of its own; call() runs a function there and waits for it.
class IoThread
{
public:
    // Members are built in declaration order (service, guard, thread), so the work guard exists
    // before run() starts and keeps run() from returning while nothing is queued yet.
    IoThread() : m_work(boost::asio::make_work_guard(m_service)), m_thread([this] { m_service.run(); }) {}
    ~IoThread()
    {
        // Dropping the guard lets run() end once its queue is empty, and stop() makes it return
        // even with handlers still pending. The join comes before the members are destroyed, so no
        // handler runs against a destroyed service.
        m_work.reset();
        m_service.stop();
        m_thread.join();
    }

    // Runs the function on the I/O thread and blocks the test thread until it has run. An
    // exception thrown by the function is stored in the future and rethrown by get() here, on the
    // test thread.
    template <class F>
    auto call(F function) -> decltype(function())
    {
        std::packaged_task<decltype(function())()> task(function);
        auto result = task.get_future();
        m_service.post([&task] { task(); });
        // A wait longer than ten seconds is reported as a test failure, but get() still blocks
        // until the task has run.
        EXPECT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)));
        return result.get();
    }

    boost::asio::io_service& service() { return m_service; }

private:
    boost::asio::io_service m_service;
    boost::asio::executor_work_guard<boost::asio::io_service::executor_type> m_work;
    std::thread m_thread;
};

// What the server's callbacks saw, filled on the I/O thread and read by the test.
struct Record
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> chunks;
    // One entry per close callback, in order: true when the peer closed the connection, false when
    // the server side closed it.
    std::vector<bool> closes; // remotely, per close callback
    // Connections in the order the accept callback saw them. The list only grows, so index 0 is
    // always the first accepted connection.
    std::vector<TcpConnection::Ptr> connections;

    // The predicate is checked under the mutex, once at the start and again at each notify from a
    // callback. Returns false if the predicate still does not hold after timeoutMs (5 s by
    // default).
    template <class Predicate>
    bool waitFor(Predicate predicate, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(*this); });
    }
};

// Members are destroyed in reverse order: m_server, then m_io (which joins the I/O thread), then
// m_record. Callbacks that write to m_record therefore cannot outlive it.
class LoopbackServer : public ::testing::Test
{
protected:
    // Starts a server whose connections read in delimiter mode when a delimiter is given.
    unsigned short startServer(const std::string& delimiter = std::string())
    {
        // All server setup runs on the I/O thread, the same thread the callbacks run on. The port
        // that listen() fills in becomes the value returned by call().
        return m_io.call([this, delimiter] {
            m_server.reset(new LocalTcpServer(m_io.service()));
            m_server->setNewConnectionsCallback([this, delimiter](TcpConnection::Ptr connection) {
                if (!delimiter.empty())
                    connection->setDelimiter(delimiter);
                connection->setDataAvailableCallback(
                    [this](TcpConnection::Ptr, boost::shared_array<char> bytes, unsigned long count) {
                        std::lock_guard<std::mutex> lock(m_record.mutex);
                        // Copies exactly count bytes out of the shared array, so embedded zero
                        // bytes and chunk boundaries are kept as the connection delivered them.
                        m_record.chunks.push_back(std::string(bytes.get(), count));
                        m_record.changed.notify_all();
                    });
                std::lock_guard<std::mutex> lock(m_record.mutex);
                m_record.connections.push_back(connection);
                m_record.changed.notify_all();
            });
            m_server->setConnectionClosedCallback([this](TcpConnection::Ptr, bool remotely) {
                std::lock_guard<std::mutex> lock(m_record.mutex);
                m_record.closes.push_back(remotely);
                m_record.changed.notify_all();
            });
            // Passing 0 asks for a port of the system's choice; listen() writes the bound port
            // back into this variable.
            unsigned short port = 0;
            EXPECT_TRUE(m_server->listen(port));
            return port;
        });
    }

    // Stops the server, then closes every connection the test still holds, all in one call on the
    // I/O thread.
    void TearDown() override
    {
        m_io.call([this] {
            if (m_server)
                m_server->stop();
            std::vector<TcpConnection::Ptr> open;
            {
                std::lock_guard<std::mutex> lock(m_record.mutex);
                // The list is swapped out under the lock and closed after the lock is released, so
                // the close callback can take the same mutex without deadlocking.
                open.swap(m_record.connections);
            }
            for (const TcpConnection::Ptr& connection : open)
                connection->close();
        });
        // Drops this fixture's reference to the server on the I/O thread, in a call queued after
        // the stop and closes above.
        m_io.call([this] { m_server.reset(); });
    }

    TcpConnection::Ptr connection(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_record.mutex);
        // Returns a null pointer for an index that has not been accepted yet, rather than reading
        // past the end of the vector.
        return index < m_record.connections.size() ? m_record.connections[index] : TcpConnection::Ptr();
    }

    std::size_t connectionCount()
    {
        std::lock_guard<std::mutex> lock(m_record.mutex);
        return m_record.connections.size();
    }

    LogCapture m_log{"tv-loopback"};
    Record m_record;
    IoThread m_io;
    boost::shared_ptr<LocalTcpServer> m_server;
};

// listen() succeeds only once. A second call returns false and leaves its port argument untouched
// (still 1), while the first binding still accepts clients.
TEST_F(LoopbackServer, ListensOnceOnAPortOfItsChoice)
{
    const unsigned short port = startServer();
    EXPECT_NE(0, port);
    unsigned short again = 1;
    EXPECT_FALSE(m_io.call([&] { return m_server->listen(again); }));
    EXPECT_EQ(1, again);
    LoopbackClient client(port);
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == 1; }));
}

// A second server asked for the port the first holds: its first listen() throws system_error, and
// every later listen() returns false.
TEST_F(LoopbackServer, APortInUseRaisesAndTheServerDoesNotListenAgain)
{
    unsigned short port = startServer();
    const bool raised = m_io.call([&] {
        boost::shared_ptr<LocalTcpServer> second(new LocalTcpServer(m_io.service()));
        bool thrown = false;
        try {
            second->listen(port);
        } catch (const boost::system::system_error&) {
            thrown = true;
        }
        EXPECT_FALSE(second->listen(port));
        return thrown;
    });
    EXPECT_TRUE(raised);
}

// When the requested port is held, listenOrOnAFreePort binds a port the system chooses and writes
// it back. It logs the exact line checked below once, and refuses to be called a second time.
TEST_F(LoopbackServer, APortInUseGivesWayToOneTheSystemChoosesWhenAsked)
{
    const unsigned short held = startServer();
    boost::shared_ptr<LocalTcpServer> second;
    const unsigned short bound = m_io.call([&] {
        second.reset(new LocalTcpServer(m_io.service()));
        unsigned short port = held;
        EXPECT_TRUE(second->listenOrOnAFreePort(port));
        EXPECT_FALSE(second->listenOrOnAFreePort(port));
        return port;
    });
    EXPECT_NE(0, bound);
    EXPECT_NE(held, bound);
    EXPECT_EQ(1u, m_log.linesContaining("LocalTcpServer : port " + std::to_string(held)
                                        + " is held by another socket, listening on port " + std::to_string(bound)
                                        + " instead").size());
    LoopbackClient client;
    EXPECT_TRUE(client.connect(bound));
    // This second server is stopped and released here because TearDown only knows about m_server.
    m_io.call([&] {
        second->stop();
        second.reset();
    });
}

// Trace: "one|two|thr" delivers "one|" and "two|" and holds "thr"; then "ee|" completes it as
// "three|". Each delivered message keeps its delimiter.
TEST_F(LoopbackServer, DelimiterModeDeliversWholeMessagesOnly)
{
    LoopbackClient client(startServer("|"));
    ASSERT_TRUE(client.send("one|two|thr"));
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.chunks.size() == 2; }));
    ASSERT_TRUE(client.send("ee|"));
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.chunks.size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"one|", "two|", "three|"}), m_record.chunks);
    // Bytes without a delimiter before the end of the stream are never delivered.
    ASSERT_TRUE(client.send("tail"));
    // The buffered "tail" has no delimiter, so the peer's close is recorded as remote and no
    // fourth chunk is delivered.
    client.close();
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.closes.size() == 1; }));
    EXPECT_TRUE(m_record.closes[0]);
    EXPECT_EQ(3u, m_record.chunks.size());
}

TEST_F(LoopbackServer, RawModeDeliversChunksOfAtMost512Bytes)
{
    LoopbackClient client(startServer());
    std::string sent;
    // The letters repeat a to z, so a dropped, repeated or reordered chunk would change the joined
    // text compared below.
    for (int i = 0; i < 1200; ++i)
        sent.push_back(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(client.send(sent));
    ASSERT_TRUE(m_record.waitFor([&](Record& r) {
        std::size_t total = 0;
        for (const std::string& chunk : r.chunks)
            total += chunk.size();
        return total == sent.size();
    }));
    std::string received;
    for (const std::string& chunk : m_record.chunks) {
        EXPECT_LE(chunk.size(), TcpConnection::RAW_READ_SIZE);
        received += chunk;
    }
    EXPECT_EQ(sent, received);
}

TEST_F(LoopbackServer, ClosingTellsWhoClosedOnce)
{
    const unsigned short port = startServer();
    LoopbackClient first(port);
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == 1; }));
    LoopbackClient second(port);
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == 2; }));

    // A client closing its end is recorded as a remote close.
    first.close();
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.closes.size() == 1; }));
    EXPECT_TRUE(m_record.closes[0]);

    m_io.call([&] {
        // Closing the same connection twice from the server side yields only one more callback,
        // with remotely false, and the client sees its socket closed.
        connection(1)->close();
        connection(1)->close();
    });
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.closes.size() == 2; }));
    EXPECT_FALSE(m_record.closes[1]);
    EXPECT_TRUE(second.waitForClose());
    // Whatever the closes queued on the server's thread has run once a call there returns.
    m_io.call([] {});
    EXPECT_EQ(2u, m_record.closes.size());
}

// Queues 200 blocks in a single call, before any write can complete. Block i holds 1000 + i copies
// of one letter, for 200 × 1000 + (0 + … + 199) = 219900 bytes, which the client must read back in
// order.
TEST_F(LoopbackServer, SendsArriveWholeAndInOrder)
{
    LoopbackClient client(startServer());
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == 1; }));
    std::string expected;
    std::mutex mutex;
    std::vector<boost::system::error_code> results;
    m_io.call([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string block(1000 + i, static_cast<char>('A' + i % 26));
            expected += block;
            connection(0)->send(block, [&](TcpConnection::Ptr, const boost::system::error_code& error) {
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(error);
            });
        }
    });
    EXPECT_EQ(expected, client.receive(expected.size()));
    // Each send's completion comes once its write has completed.
    for (int i = 0; i < 500 && m_io.call([&] {
             std::lock_guard<std::mutex> lock(mutex);
             return results.size();
         }) < 200u;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(200u, results.size());
    for (const boost::system::error_code& error : results)
        EXPECT_FALSE(error);
}

// The client never reads, so queued sends pile up on the server.
TEST_F(LoopbackServer, APeerThatDoesNotReadIsClosedPastTheSendBound)
{
    LoopbackClient client(startServer());
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == 1; }));
    m_io.call([&] {
        const std::string block(1024 * 1024, 'x');
        // Sends 1 MiB blocks until the connection closes, for at most MAX_QUEUED_SEND_BYTES / 1
        // MiB + 9 blocks. That is enough to pass the bound even after the kernel buffers fill.
        for (std::size_t i = 0; i <= TcpConnection::MAX_QUEUED_SEND_BYTES / block.size() + 8 && !connection(0)->isClosed(); ++i)
            connection(0)->send(block);
    });
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.closes.size() == 1; }));
    // The server closed the connection itself (remotely is false) and logged why.
    EXPECT_FALSE(m_record.closes[0]);
    EXPECT_FALSE(m_log.linesContaining("does not read what is sent").empty());
}

TEST_F(LoopbackServer, ClosingTheInputRaisesOnASocketThatIsNotOpen)
{
    LoopbackClient client(startServer());
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == 1; }));
    m_io.call([&] {
        // closeInput() works on an open connection. It throws system_error once the connection is
        // closed, and also on a connection that was never opened.
        EXPECT_NO_THROW(connection(0)->closeInput());
        connection(0)->close();
        EXPECT_THROW(connection(0)->closeInput(), boost::system::system_error);
        const TcpConnection::Ptr unopened = TcpConnection::create(m_io.service());
        EXPECT_THROW(unopened->closeInput(), boost::system::system_error);
        unopened->close();
    });
}

// A message of MAX_DELIMITED_MESSAGE + 4096 bytes with no delimiter makes the server close the
// connection on its own side. Nothing is delivered, and the client sees the close.
TEST_F(LoopbackServer, ADelimitedMessagePastOneMebibyteClosesTheConnection)
{
    LoopbackClient client(startServer("|"));
    ASSERT_TRUE(client.send(std::string(TcpConnection::MAX_DELIMITED_MESSAGE + 4096, 'x')));
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.closes.size() == 1; }));
    EXPECT_FALSE(m_record.closes[0]);
    EXPECT_TRUE(m_record.chunks.empty());
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(LoopbackServer, TheReadBufferGoesBackToItsSizeOnceALargeMessageIsConsumed)
{
    LoopbackClient client(startServer("|"));
    // The largest message still accepted: MAX_DELIMITED_MESSAGE - 1 bytes plus the delimiter. Its
    // wait is raised to ten seconds.
    const std::string large(TcpConnection::MAX_DELIMITED_MESSAGE - 1, 'x');
    ASSERT_TRUE(client.send(large + "|"));
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.chunks.size() == 1; }, 10000));
    EXPECT_EQ(large + "|", m_record.chunks[0]);
    ASSERT_TRUE(client.send("small|"));
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.chunks.size() == 2; }));
    EXPECT_EQ("small|", m_record.chunks[1]);
    // After the large message is delivered and a small one read, the read buffer is no larger than
    // RAW_READ_BUFFER again.
    EXPECT_LE(m_io.call([&] { return connection(0)->readBufferSize(); }), TcpConnection::RAW_READ_BUFFER);
}

TEST_F(LoopbackServer, AtMostSixteenConnectionsAreOpenAtOnce)
{
    const unsigned short port = startServer();
    std::vector<std::unique_ptr<LoopbackClient> > clients;
    for (int i = 0; i < 20; ++i)
        clients.emplace_back(new LoopbackClient(port));
    // Of the 20 clients, the server records exactly MAX_CONNECTIONS. Each client past that count
    // must see its socket closed.
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == LocalTcpServer::MAX_CONNECTIONS; }));
    for (std::size_t i = LocalTcpServer::MAX_CONNECTIONS; i < clients.size(); ++i)
        EXPECT_TRUE(clients[i]->waitForClose()) << i;
    // A closed connection frees its place.
    clients[0]->close();
    ASSERT_TRUE(m_record.waitFor([](Record& r) { return r.closes.size() == 1; }));
    // The record list never shrinks, so the newcomer accepted after a close shows up as entry
    // MAX_CONNECTIONS + 1.
    LoopbackClient late(port);
    EXPECT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == LocalTcpServer::MAX_CONNECTIONS + 1; }));
}

TEST_F(LoopbackServer, APeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const unsigned short port = startServer();
    // The child switches to another user id and reports through its exit code: 2 if the switch
    // fails, 3 if it cannot connect, 1 if the server does not close it within 5000 ms, and 0 if it
    // does. _exit skips the destructors of the state the child inherited.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        LoopbackClient stranger(port);
        if (!stranger.connected())
            ::_exit(3);
        ::_exit(stranger.waitForClose(5000) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The refused peer never reaches the accept callback, so no connection is recorded, and the
    // refusal is logged.
    EXPECT_EQ(0u, connectionCount());
    EXPECT_FALSE(m_log.linesContaining("its peer is not of this user").empty());
    // Our own user is still served.
    LoopbackClient friendly(port);
    EXPECT_TRUE(m_record.waitFor([](Record& r) { return r.connections.size() == 1; }));
}

TEST_F(LoopbackServer, StopEndsAcceptingAndASecondStopFindsTheAcceptorClosed)
{
    const unsigned short port = startServer();
    // After stop() no new connection is accepted. A second stop() logs that the acceptor is
    // already closed, along with the error line checked below.
    m_io.call([&] { m_server->stop(); });
    LoopbackClient client;
    EXPECT_FALSE(client.connect(port));
    m_io.call([&] { m_server->stop(); });
    EXPECT_FALSE(m_log.linesContaining("Acceptor closed. Cleaning connection").empty());
    EXPECT_FALSE(m_log.linesContaining("Acceptor already closed").empty());
    EXPECT_FALSE(m_log.linesContaining("Error while closing LocalTcpServer : 9").empty());
}

// Given the text of a socket table, findSocketOwner finds the row whose local column is the peer
// endpoint and whose remote column is the server endpoint, and returns that row's uid. Row 1 (port
// 0xD431 to 0x1F90) gives 1001. Row 0 is the listener and matches neither query.
TEST(LoopbackPeer, FindsTheOwnerOfTheSocketAtTheOtherEnd)
{
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 2 1\n";
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:D432 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 00:00000000 00000000   33        0 3 1\n";
    const boost::asio::ip::address loopback = boost::asio::ip::address_v4::loopback();
    const boost::asio::ip::tcp::endpoint server(loopback, 0x1F90);
    uid_t owner = 0;
    EXPECT_TRUE(LoopbackPeer::findSocketOwner(tcp, boost::asio::ip::tcp::endpoint(loopback, 0xD431), server, owner));
    EXPECT_EQ(1001u, owner);
    // Port 0xD432 has no row in the first table, so the lookup fails. The second table, with wider
    // address columns, has a row for it with uid 33, which the same IPv4 endpoints find.
    EXPECT_FALSE(LoopbackPeer::findSocketOwner(tcp, boost::asio::ip::tcp::endpoint(loopback, 0xD432), server, owner));
    EXPECT_TRUE(LoopbackPeer::findSocketOwner(tcp6, boost::asio::ip::tcp::endpoint(loopback, 0xD432), server, owner));
    EXPECT_EQ(33u, owner);
    // Text that is not a table yields false and no error.
    EXPECT_FALSE(LoopbackPeer::findSocketOwner("garbage\nnot a table\n", boost::asio::ip::tcp::endpoint(loopback, 1),
                                               server, owner));
}

} // namespace
