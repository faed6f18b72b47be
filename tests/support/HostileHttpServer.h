#pragma once

#include <cstdint>
#include <string>

#include "support/ProxyServers.h"

// tests/support/hostile_http_server.py on 127.0.0.1: an endless body, a body of another length
// than announced, a trickle of 2 bytes a second. log() holds one line "GET <path>" per request.
class HostileHttpServer : public LoopbackProxy
{
public:
    HostileHttpServer();

    std::wstring endlessUrl() const;
    std::wstring announcedUrl(uint64_t announced, uint64_t sent) const;
    std::wstring trickleUrl() const;

private:
    std::wstring url(const std::string& path) const;
};
