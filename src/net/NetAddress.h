#pragma once

#include <string>

namespace Tirovander {
namespace net {

// True for an IPv6 or dotted IPv4 literal (no scope suffix); never throws.
bool checkIP(std::string text);

// Always empty.
std::string ip2HostName(std::string address);

// Letters, digits and "." only (the empty text passes).
bool checkHostname(std::string host);

// True for an absolute http or https address with a host ("http://host[:port]/..."), the only
// links the launcher hands on; blanks and control characters are refused. Never throws.
bool isWebAddress(const std::wstring& address);

// Connects to the first endpoint the resolver gives and returns the peer's address as text.
// Throws boost::system::system_error when resolution or connection fails.
std::string hostName2Ip(std::string host, std::string service);
std::string hostName2Ip(std::string host, unsigned int port);

} // namespace net
} // namespace Tirovander
