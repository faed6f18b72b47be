#pragma once

#include <string>
#include <boost/filesystem/path.hpp>

#include "support/PeerProcess.h"

// Proxies on 127.0.0.1 on a free port, each a child process with its files in a scratch folder;
// the destructor stops it and removes the folder. Constructors throw std::runtime_error when the
// proxy does not start.

// What the proxies below (and other loopback peers) share: the scratch folder, the port and the
// child process.
class LoopbackProxy
{
public:
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;
    unsigned short port() const { return m_port; }
    std::string log() const;

protected:
    // A new scratch folder named after prefix; log() reads logName in it.
    LoopbackProxy(const std::string& prefix, const std::string& logName);
    ~LoopbackProxy();

    boost::filesystem::path m_directory;
    unsigned short m_port = 0;
    PeerProcess m_process;

private:
    std::string m_logName;
};

// tinyproxy, an HTTP proxy; with a user it demands Basic authentication (407 without
// credentials, 401 with wrong ones). The password may not hold ":".
class TinyproxyServer : public LoopbackProxy
{
public:
    explicit TinyproxyServer(const std::string& user = std::string(), const std::string& password = std::string());
};

// microsocks, a SOCKS5 proxy; with a user it demands that user and password.
class MicrosocksServer : public LoopbackProxy
{
public:
    explicit MicrosocksServer(const std::string& user = std::string(), const std::string& password = std::string());
};

// A SOCKS4/SOCKS4A relay (tests/support/socks4a_server.pl). log() holds one line
// "CONNECT <host> <port>" per request, with the host exactly as the client sent it
// (a name for SOCKS4A, an address for SOCKS4).
class Socks4aServer : public LoopbackProxy
{
public:
    Socks4aServer();
};
