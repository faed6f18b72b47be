#include "io/LoopbackPeer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace LoopbackPeer {

namespace {

typedef std::vector<unsigned char> AddressBytes;

// The kernel prints each 32-bit word of the address as a hexadecimal number in host order.
bool parseAddress(const std::string& text, AddressBytes& address, unsigned short& port)
{
    const std::string::size_type colon = text.find(':');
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
    if (descriptor < 0)
        return text;
    char block[8192];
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
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uidText))
            continue;
        AddressBytes address;
        unsigned short port = 0;
        if (!parseAddress(localText, address, port) || port != local.port() || canonical(address) != localAddress)
            continue;
        if (!parseAddress(remoteText, address, port) || port != remote.port() || canonical(address) != remoteAddress)
            continue;
        char* end = nullptr;
        const unsigned long uid = std::strtoul(uidText.c_str(), &end, 10);
        if (*end != '\0')
            continue;
        owner = static_cast<uid_t>(uid);
        return true;
    }
    return false;
}

bool belongsToSameUser(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint ours = socket.local_endpoint(error);
    if (error)
        return false;
    const boost::asio::ip::tcp::endpoint theirs = socket.remote_endpoint(error);
    if (error)
        return false;
    uid_t owner = 0;
    // The peer's socket: its local end is our remote end.
    if (!findSocketOwner(readFile("/proc/net/tcp"), theirs, ours, owner)
        && !findSocketOwner(readFile("/proc/net/tcp6"), theirs, ours, owner))
        return false;
    return owner == ::geteuid();
}

} // namespace LoopbackPeer
