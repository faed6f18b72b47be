#include "net/NetAddress.h"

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
        if (c != '.' && !std::isalnum(c, locale)) {
            return false;
        }
    }
    return true;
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
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::socket socket(io);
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
