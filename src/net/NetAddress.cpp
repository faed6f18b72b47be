/*
 * Address helpers. checkIP and checkHostname only test the shape of the text and do no lookup.
 * isWebAddress accepts only absolute http or https links that name a host. hostName2Ip resolves a
 * name and opens a real TCP connection to learn the peer's address. The checks never throw; the
 * resolving calls throw on failure.
 */
#include "net/NetAddress.h"

#include <algorithm>
#include <fcntl.h>
#include <locale>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/lexical_cast.hpp>

namespace Tirovander {
namespace net {

bool checkIP(std::string text)
{
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(text, error);
    if (!error) {
        // A scope suffix is accepted by the parser; a literal must not carry one.
        return text.find('%') == std::string::npos;
    }
    boost::asio::ip::make_address_v4(text, error);
    return !error;
}

std::string ip2HostName(std::string)
{
    return std::string();
}

bool checkHostname(std::string host)
{
    const std::locale locale;
    for (char c : host) {
        // Uses a copy of the global locale; a hyphen is not alphanumeric, so "a-b.example" is
        // refused.
        if (c != '.' && !std::isalnum(c, locale)) {
            return false;
        }
    }
    return true;
}

bool isWebAddress(const std::wstring& address)
{
    for (wchar_t c : address) {
        if (c <= L' ' || c == 0x7F) {
            return false;
        }
    }
    // Only the scheme prefix is lowered, which is enough to match either scheme in any case.
    std::wstring lower = address.substr(0, 8);
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    std::size_t start;
    if (lower.compare(0, 7, L"http://") == 0) {
        start = 7;
    } else if (lower.compare(0, 8, L"https://") == 0) {
        start = 8;
    } else {
        return false;
    }
    const std::size_t authorityEnd = std::min(address.find_first_of(L"/?#", start), address.size());
    std::wstring host = address.substr(start, authorityEnd - start);
    const std::size_t at = host.rfind(L'@');
    if (at != std::wstring::npos) {
        host.erase(0, at + 1);
    }
    if (!host.empty() && host[0] == L'[') {
        const std::size_t close = host.find(L']');
        // A bracketed host needs a closing bracket with at least one character inside; what
        // follows the bracket is not inspected.
        return close != std::wstring::npos && close > 1;
    }
    const std::size_t colon = host.find(L':');
    if (colon != std::wstring::npos) {
        const std::wstring port = host.substr(colon + 1);
        if (port.find_first_not_of(L"0123456789") != std::wstring::npos) {
            return false;
        }
        host.erase(colon);
    }
    return !host.empty();
}

std::string hostName2Ip(std::string host, std::string service)
{
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::resolver resolver(io);
    const tcp::resolver::results_type endpoints = resolver.resolve(host, service, tcp::resolver::address_configured);
    if (endpoints.empty()) {
        throw boost::system::system_error(boost::asio::error::host_not_found);
    }
    // Only the first resolved endpoint is tried.
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::socket socket(io);
    // Marked close-on-exec before connecting, so child processes do not inherit the socket.
    socket.open(endpoint.protocol());
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    socket.connect(endpoint);
    const std::string address = socket.remote_endpoint().address().to_string();
    boost::system::error_code ignored;
    socket.close(ignored);
    return address;
}

std::string hostName2Ip(std::string host, unsigned int port)
{
    return hostName2Ip(host, boost::lexical_cast<std::string>(port));
}

} // namespace net
} // namespace Tirovander
