// The same-user check of accepted loopback connections against a plain accept (the floor), on a
// machine whose TCP table holds many other connections: the check as the launcher makes it (the
// kernel's socket diagnostics asked for the one socket), the whole-table read it replaced, and
// the launcher's whole accept path (LocalTcpServer, with its log lines kept in memory). Each side is a process of its own that accepts
// connections from this bench and closes each one at once; the per-connection cost of a side is
// its median time minus that of the same side accepting nothing, divided by the connections.
//
//   bench_peer_check [connections, default 1000] [other connections, default 10000] [runs, default 5]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "BenchSupport.h"
#include "io/LocalTcpServer.h"
#include "io/LoopbackPeer.h"

using namespace benchsupport;
namespace asio = boost::asio;

namespace {

// Closed with a reset: the sides leave no TIME_WAIT entries to grow the table between runs.
void closeAtOnce(int fd)
{
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    ::close(fd);
}

// Publishes the port the side listens on, whole or not at all.
void publishPort(const std::string& file, unsigned short port)
{
    {
        std::ofstream out(file + ".part");
        out << port;
    }
    fs::rename(file + ".part", file);
}

// A plain accept loop, optionally asking who the peer is the given way.
int acceptLoop(const std::string& how, unsigned long count, const std::string& portFile)
{
    unsigned short port = 0;
    const int listener = listenOnLoopback(port, 1024);
    publishPort(portFile, port);
    asio::io_service io;
    unsigned long sameUser = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return 1;
        if (how == "floor") {
            closeAtOnce(fd);
            continue;
        }
        asio::ip::tcp::socket socket(io);
        socket.assign(asio::ip::tcp::v4(), fd);
        const bool same = how == "tables" ? LoopbackPeer::belongsToSameUserByTables(socket)
                                          : LoopbackPeer::belongsToSameUser(socket);
        sameUser += same ? 1 : 0;
        closeAtOnce(socket.release());
    }
    return sameUser == (how == "floor" ? 0 : count) ? 0 : 2;
}

// The launcher's server: accept, same-user check, hand over; the owner closes each one.
int launcherServer(unsigned long count, const std::string& portFile)
{
    asio::io_service io;
    const boost::shared_ptr<LocalTcpServer> server(new LocalTcpServer(io));
    unsigned long handed = 0;
    server->setNewConnectionsCallback([&](TcpConnection::Ptr connection) {
        boost::system::error_code ignored;
        connection->socket().set_option(asio::socket_base::linger(true, 0), ignored);
        connection->close();
        // The server re-arms its accept after this returns: it is stopped from the loop's end.
        if (++handed == count)
            io.stop();
    });
    unsigned short port = 0;
    server->listen(port);
    publishPort(portFile, port);
    if (count > 0)
        io.run();
    server->stop();
    return handed == count ? 0 : 2;
}

int sideMain(const std::vector<std::string>& args)
{
    const std::string how = args.at(0);
    const unsigned long count = std::stoul(args.at(1));
    if (how == "server")
        return launcherServer(count, args.at(2));
    return acceptLoop(how, count, args.at(2));
}

// Connects count times once the side has published its port, each time until the side closes.
void connectMany(const fs::path& portFile, unsigned long count)
{
    while (!fs::exists(portFile))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    unsigned short port = 0;
    std::ifstream(portFile.string()) >> port;
    for (unsigned long i = 0; i < count; ++i) {
        const int fd = connectToLoopback(port);
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        ::close(fd);
    }
}

// The other connections are descriptors of this process: the soft limit (often 1024) is raised
// as far as the hard one allows. False when that is not enough.
bool allowDescriptors(unsigned long needed, unsigned long& allowed)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min<rlim_t>(needed, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    allowed = limit.rlim_cur == RLIM_INFINITY ? needed : static_cast<unsigned long>(limit.rlim_cur);
    return allowed >= needed;
}

// Pairs of connected sockets held open for the whole bench: the others in the table.
std::vector<int> otherConnections(unsigned long count)
{
    std::vector<int> held;
    unsigned short port = 0;
    const int listener = listenOnLoopback(port, 1024);
    for (unsigned long i = 0; i + 1 < count; i += 2) {
        held.push_back(connectToLoopback(port));
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            throw std::runtime_error(std::string("cannot accept another connection: ") + std::strerror(errno));
        held.push_back(accepted);
    }
    ::close(listener);
    return held;
}

std::size_t tableLines()
{
    std::size_t lines = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        for (std::string line; std::getline(in, line);)
            ++lines;
    }
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (isSide(argc, argv, args))
        return sideMain(args);
    const unsigned long connections = argument(argc, argv, 1, 1000);
    const unsigned long others = argument(argc, argv, 2, 10000);
    const int runs = static_cast<int>(argument(argc, argv, 3, 5));
    // Reading the whole tables costs milliseconds per connection: that side takes fewer.
    const unsigned long tableConnections = std::max(1ul, connections / 10);

    // The bench's own descriptors beside the others: listeners, files, the sides' pipes.
    const unsigned long needed = others + 64;
    unsigned long allowed = 0;
    if (!allowDescriptors(needed, allowed)) {
        std::fprintf(stderr, "%lu other connections need %lu descriptors; this process may open %lu (ulimit -Hn)\n",
                     others, needed, allowed);
        return 1;
    }
    const fs::path folder = scratch("peer_check");
    const std::vector<int> held = otherConnections(others);
    std::printf("%lu connections accepted per run (%lu for the whole-table read), %zu lines in the TCP tables, "
                "median of %d runs\n",
                connections, tableConnections, tableLines(), runs);

    struct Way
    {
        std::string role;
        std::string name;
        unsigned long count;
    };
    const Way ways[] = {{"floor", "plain accept (the floor)", connections},
                        {"server", "LocalTcpServer (netlink check)", connections},
                        {"netlink", "accept + netlink check", connections},
                        {"tables", "accept + whole-table read", tableConnections}};
    std::vector<Side> sides;
    for (const Way& way : ways) {
        for (const unsigned long count : {way.count, 0ul}) {
            const fs::path portFile = folder / (way.role + "-" + std::to_string(count));
            Side side{way.name + (count == 0 ? ", nothing accepted" : ""),
                      [way, count, portFile] {
                          std::thread client(connectMany, portFile, count);
                          const Run run = program(self({way.role, std::to_string(count), portFile.string()}));
                          client.join();
                          return run;
                      },
                      [portFile] { removeAll(portFile); }, 0.0};
            sides.push_back(side);
        }
    }
    const std::vector<Figures> figures = compare(sides, runs);
    print(figures, 0.0);

    std::map<std::string, double> perConnection;
    for (std::size_t i = 0; i < figures.size(); i += 2) {
        const Way& way = ways[i / 2];
        perConnection[way.role] = (figures[i].median - figures[i + 1].median) / static_cast<double>(way.count) * 1000.0;
        std::printf("  %-44s %8.4f ms per connection\n", way.name.c_str(), perConnection[way.role]);
    }
    const double ratio = perConnection["netlink"] / perConnection["floor"];
    std::printf("goal: accept + check within 3x the floor per connection: %.2fx, %s (the whole table's read: %.1fx; "
                "LocalTcpServer with its log lines: %.1fx)\n",
                ratio, verdict(ratio <= 3.0), perConnection["tables"] / perConnection["floor"],
                perConnection["server"] / perConnection["floor"]);
    for (const int fd : held)
        ::close(fd);
    removeAll(folder);
    return 0;
}
