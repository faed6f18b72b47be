#pragma once

#include <sys/types.h>

#include <string>
#include <boost/asio/ip/tcp.hpp>

// Who is at the other end of a loopback connection. The peer's socket is the one whose local
// address is our remote one and whose remote address is our local one; the kernel's socket
// diagnostics (netlink) look that one socket up, so the cost does not grow with the number of
// connections on the system. Where that interface is missing, the tables that list every TCP
// socket with its owner (/proc/net/tcp and tcp6) are read instead.
namespace LoopbackPeer {

enum class Lookup
{
    FOUND,
    NOT_FOUND,
    UNAVAILABLE
};

// The owner of the TCP socket at local -> remote, asked of the kernel for that socket alone.
Lookup askSocketOwner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote,
                      uid_t& owner);

// The owner of the socket at local -> remote in such a table's text; false when not listed.
bool findSocketOwner(const std::string& table, const boost::asio::ip::tcp::endpoint& local,
                     const boost::asio::ip::tcp::endpoint& remote, uid_t& owner);

// True when the connected socket's peer belongs to this process's effective user.
bool belongsToSameUser(const boost::asio::ip::tcp::socket& socket);
// The same, reading the whole tables (the way without netlink).
bool belongsToSameUserByTables(const boost::asio::ip::tcp::socket& socket);

} // namespace LoopbackPeer
