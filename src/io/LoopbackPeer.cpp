/*
 * Finds the user that owns the other end of a loopback TCP connection and compares it with this
 * process's effective user. The peer's socket is named by swapping our two endpoints. The kernel's
 * sock_diag netlink interface is asked for that one socket first, and only when it cannot answer
 * are the /proc/net/tcp and tcp6 tables read and scanned line by line. Addresses are compared as
 * raw bytes, with IPv4-mapped IPv6 addresses reduced to four bytes so that a row in tcp6 can match
 * an IPv4 endpoint. A socket without both endpoints, or a peer the kernel reports as absent,
 * counts as another user's.
 */
#include "io/LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace LoopbackPeer {

namespace {

typedef std::vector<unsigned char> AddressBytes;

// The kernel prints each 32-bit word of the address as a hexadecimal number in host order.
bool parseAddress(const std::string& text, AddressBytes& address, unsigned short& port)
{
    const std::string::size_type colon = text.find(':');
    // The text must be 8 hex digits for IPv4 or 32 for IPv6, then a colon and exactly 4 hex digits
    // of port; anything else is refused.
    if (colon == std::string::npos || (colon != 8 && colon != 32) || text.size() != colon + 5)
        return false;
    address.clear();
    for (std::string::size_type word = 0; word < colon; word += 8) {
        char* end = nullptr;
        const std::string digits = text.substr(word, 8);
        const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        const uint32_t hostWord = static_cast<uint32_t>(value);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&hostWord);
        address.insert(address.end(), bytes, bytes + 4);
    }
    char* end = nullptr;
    const std::string portDigits = text.substr(colon + 1);
    port = static_cast<unsigned short>(std::strtoul(portDigits.c_str(), &end, 16));
    return *end == '\0';
}

// IPv4 endpoints as their four bytes; an IPv4-mapped IPv6 address counts as its IPv4 form.
AddressBytes canonical(const AddressBytes& address)
{
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (address.size() == 16 && std::equal(mappedPrefix, mappedPrefix + 12, address.begin()))
        return AddressBytes(address.begin() + 12, address.end());
    return address;
}

AddressBytes bytesOf(const boost::asio::ip::address& address)
{
    if (address.is_v4()) {
        const boost::asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
        return canonical(AddressBytes(bytes.begin(), bytes.end()));
    }
    const boost::asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
    return canonical(AddressBytes(bytes.begin(), bytes.end()));
}

std::string readFile(const char* path)
{
    std::string text;
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    // An unreadable file yields empty text, which findSocketOwner treats as a table that does not
    // list the socket.
    if (descriptor < 0)
        return text;
    char block[8192];
    // Reads to end of file; a read error ends the loop with what was read so far.
    for (ssize_t count; (count = ::read(descriptor, block, sizeof(block))) > 0;)
        text.append(block, static_cast<std::size_t>(count));
    ::close(descriptor);
    return text;
}

} // namespace

bool findSocketOwner(const std::string& table, const boost::asio::ip::tcp::endpoint& local,
                     const boost::asio::ip::tcp::endpoint& remote, uid_t& owner)
{
    const AddressBytes localAddress = bytesOf(local.address());
    const AddressBytes remoteAddress = bytesOf(remote.address());
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uidText;
        // Columns in order: slot, local, remote, state, queues, timer, retransmits, uid. A line
        // with fewer fields is skipped.
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uidText))
            continue;
        AddressBytes address;
        unsigned short port = 0;
        // The row's local end must equal the endpoint asked for, in both port and canonical
        // address.
        if (!parseAddress(localText, address, port) || port != local.port() || canonical(address) != localAddress)
            continue;
        if (!parseAddress(remoteText, address, port) || port != remote.port() || canonical(address) != remoteAddress)
            continue;
        char* end = nullptr;
        const unsigned long uid = std::strtoul(uidText.c_str(), &end, 10);
        // A uid field that is not entirely decimal skips the row rather than returning a partly
        // parsed owner.
        if (*end != '\0')
            continue;
        owner = static_cast<uid_t>(uid);
        return true;
    }
    return false;
}

namespace {

// Copies the address into a diagnostics identifier's 16-byte field, in network order.
void putAddress(const boost::asio::ip::address& address, __be32 (&field)[4])
{
    // Zeroed first so that an IPv4 address fills only the first four bytes and the rest stays 0.
    std::memset(field, 0, sizeof(field));
    if (address.is_v4()) {
        const boost::asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
        std::memcpy(field, bytes.data(), bytes.size());
    } else {
        const boost::asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
        std::memcpy(field, bytes.data(), bytes.size());
    }
}

class Descriptor
{
public:
    // Owns a descriptor and closes it on scope exit, so every early return in askSocketOwner
    // releases the netlink socket; a negative value from a failed socket() is never closed.
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    const int m_descriptor;
};

bool endpointsOf(const boost::asio::ip::tcp::socket& socket, boost::asio::ip::tcp::endpoint& ours,
                 boost::asio::ip::tcp::endpoint& theirs)
{
    boost::system::error_code error;
    ours = socket.local_endpoint(error);
    if (error)
        return false;
    theirs = socket.remote_endpoint(error);
    return !error;
}

} // namespace

Lookup askSocketOwner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote,
                      uid_t& owner)
{
    const Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0)
        return Lookup::UNAVAILABLE;
    // The kernel answers at once; the bound only guards against an answer that never comes.
    const timeval bound{1, 0};
    ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query;
    std::memset(&query, 0, sizeof(query));
    // The length covers header and request together, sent as one message.
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST; // one socket, not a dump of the table
    // The family follows our local address, and the request names the exact address and port pair
    // of both ends.
    query.request.sdiag_family = local.address().is_v4() ? AF_INET : AF_INET6;
    query.request.sdiag_protocol = IPPROTO_TCP;
    // Every TCP state bit is set, so the socket matches whatever state it is in.
    query.request.idiag_states = ~0u;
    query.request.id.idiag_sport = htons(local.port());
    query.request.id.idiag_dport = htons(remote.port());
    putAddress(local.address(), query.request.id.idiag_src);
    putAddress(remote.address(), query.request.id.idiag_dst);
    // Without a cookie, the kernel matches by addresses and ports alone.
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof(kernel));
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
        return Lookup::UNAVAILABLE;

    // Aligned for nlmsghdr, since the answer is walked as a series of such headers.
    alignas(nlmsghdr) char answer[8192];
    const ssize_t received = ::recv(netlink.get(), answer, sizeof(answer), 0);
    if (received < 0)
        return Lookup::UNAVAILABLE;
    int left = static_cast<int>(received);
    // The kernel's message macros compare its unsigned lengths with the signed count they walk.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (const nlmsghdr* message = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            const nlmsgerr* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            // ENOENT means the kernel has no such socket, which is an answer in itself; any other
            // error means the lookup could not be made.
            return failure->error == -ENOENT ? Lookup::NOT_FOUND : Lookup::UNAVAILABLE;
        }
        // A reply too short to hold an inet_diag_msg is passed over rather than read.
        if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            owner = static_cast<uid_t>(static_cast<const inet_diag_msg*>(NLMSG_DATA(message))->idiag_uid);
            return Lookup::FOUND;
        }
    }
#pragma GCC diagnostic pop
    // An answer with no usable message is treated like a failed query.
    return Lookup::UNAVAILABLE;
}

bool belongsToSameUser(const boost::asio::ip::tcp::socket& socket)
{
    boost::asio::ip::tcp::endpoint ours, theirs;
    if (!endpointsOf(socket, ours, theirs))
        return false;
    uid_t owner = 0;
    // The peer's socket: its local end is our remote end.
    switch (askSocketOwner(theirs, ours, owner)) {
    case Lookup::FOUND:
        return owner == ::geteuid();
    // NOT_FOUND refuses without reading the tables; only UNAVAILABLE falls back to them.
    case Lookup::NOT_FOUND:
        return false;
    case Lookup::UNAVAILABLE:
        break;
    }
    return belongsToSameUserByTables(socket);
}

bool belongsToSameUserByTables(const boost::asio::ip::tcp::socket& socket)
{
    boost::asio::ip::tcp::endpoint ours, theirs;
    if (!endpointsOf(socket, ours, theirs))
        return false;
    uid_t owner = 0;
    // tcp6 is read only when tcp does not list the socket.
    if (!findSocketOwner(readFile("/proc/net/tcp"), theirs, ours, owner)
        && !findSocketOwner(readFile("/proc/net/tcp6"), theirs, ours, owner))
        return false;
    return owner == ::geteuid();
}

} // namespace LoopbackPeer
