#include "support/LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

LoopbackClient::~LoopbackClient()
{
    close();
}

bool LoopbackClient::connect(unsigned short port)
{
    // Closing first means reconnecting never leaves the previous descriptor open.
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // Closing on failure leaves m_fd at -1, so send, receive and waitForClose do nothing
        // afterwards.
        close();
        return false;
    }
    return true;
}

bool LoopbackClient::send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t count = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    // False when never connected; sending "" on an open socket gives true.
    return m_fd >= 0;
}

std::string LoopbackClient::receive(std::size_t count, int timeoutMs)
{
    std::string result;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0 && result.size() < count) {
        // The time left is recomputed on each pass, so partial reads share the one timeout: with
        // 2000 ms asked and 700 spent, the next poll waits at most 1300.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            break;
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, left) <= 0)
            break;
        char block[4096];
        // Never asks for more than is still wanted, so bytes past count stay in the socket for the
        // next receive.
        const ssize_t got = ::recv(m_fd, block, std::min(sizeof(block), count - result.size()), 0);
        // 0 means the peer closed; whatever arrived so far is returned, which may be fewer than
        // count bytes.
        if (got <= 0)
            break;
        result.append(block, static_cast<std::size_t>(got));
    }
    return result;
}

bool LoopbackClient::waitForClose(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, left) <= 0)
            return false;
        char block[4096];
        const ssize_t got = ::recv(m_fd, block, sizeof(block), 0);
        // Incoming data is read and dropped; only end of stream (0) or an error counts as the peer
        // having closed.
        if (got <= 0)
            return true;
    }
    // Reached only when the socket was already closed or never connected, which also counts as
    // closed.
    return true;
}

void LoopbackClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string LoopbackClient::fromHex(const std::string& hex)
{
    std::string bytes;
    // i + 1 < size drops a trailing odd digit: "4a5" gives one byte, 0x4A. std::stoi throws when a
    // pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string LoopbackClient::toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        // High nibble first: byte 0xA7 gives "a7".
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}
