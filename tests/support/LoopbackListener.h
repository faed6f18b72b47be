#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// A listening socket on a free loopback port; what it accepts is up to its owner.
class LoopbackListener
{
public:
    explicit LoopbackListener(int backlog = 16)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // sin_port is left at zero by the value-initialization, so bind takes an ephemeral port.
        // getsockname then overwrites address, so m_port below holds the real port.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_socket, backlog) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (m_socket >= 0)
                ::close(m_socket);
            throw std::runtime_error("loopback listener");
        }
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(m_socket); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int socket() const { return m_socket; }
    unsigned short port() const { return m_port; }

private:
    int m_socket = -1;
    unsigned short m_port = 0;
};
