#pragma once

#include <sys/types.h>

#include <string>
#include <boost/asio/ip/tcp.hpp>

// Who is at the other end of a loopback connection. The kernel lists every TCP socket with
// its owner in /proc/net/tcp and /proc/net/tcp6; the peer's socket is the one whose local
// address is our remote one and whose remote address is our local one.
namespace LoopbackPeer {

// The owner of the socket at local -> remote in such a table's text; false when not listed.
bool findSocketOwner(const std::string& table, const boost::asio::ip::tcp::endpoint& local,
                     const boost::asio::ip::tcp::endpoint& remote, uid_t& owner);

// True when the connected socket's peer belongs to this process's effective user.
bool belongsToSameUser(const boost::asio::ip::tcp::socket& socket);

} // namespace LoopbackPeer
