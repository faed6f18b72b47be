#pragma once

#include <string>

// A plain blocking TCP client on 127.0.0.1 for tests of our servers. Descriptors are
// close-on-exec; every wait is bounded.
class LoopbackClient
{
public:
    LoopbackClient() = default;
    explicit LoopbackClient(unsigned short port) { connect(port); }
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connect(unsigned short port);
    bool connected() const { return m_fd >= 0; }
    bool send(const std::string& bytes);
    // Up to count bytes, waiting at most timeoutMs in all; fewer when the peer closed or time ran out.
    std::string receive(std::size_t count, int timeoutMs = 5000);
    // True once the peer has closed the connection (reading on and dropping what comes).
    bool waitForClose(int timeoutMs = 5000);
    void close();

    static std::string fromHex(const std::string& hex);
    static std::string toHex(const std::string& bytes);

private:
    int m_fd = -1;
};
