#pragma once

#include <cstdint>
#include <string>

namespace Tirovander {
namespace system {

// The player's proxy setting, kept in the options under "Proxy.*".
class NetProxy
{
public:
    enum Type
    {
        PROXY_TYPE_HTTP = 1,
        PROXY_TYPE_SOCKS4A = 2,
        PROXY_TYPE_SOCKS5 = 3
    };

    NetProxy() : enabled(false), port(0), type(0) {}

    // Reads the six options; missing or unconvertible ones give their defaults.
    static NetProxy get();
    // Writes the six options (the password scrambled); saving the file is the caller's business.
    void save() const;

    bool enabled;
    std::string host;     // UTF-8
    std::string login;
    std::string password; // scrambled in the options file
    uint32_t port;        // 16-bit value; 0 means no proxy
    int32_t type;         // a Type value; any other uses libcurl's default (HTTP)
};

} // namespace system
} // namespace Tirovander
