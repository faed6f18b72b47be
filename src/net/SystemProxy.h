#pragma once

#include <string>
#include <utility>

namespace Tirovander {
namespace system {

typedef std::pair<std::string, int> ProxyAddress;

static const ProxyAddress EMPTY_PROXY(std::string(), 0);

// This platform reports no system proxy.
bool isProxyEnabled();
ProxyAddress getHttpProxy();
ProxyAddress getSocks5Proxy();
ProxyAddress getSocks4Proxy();

} // namespace system
} // namespace Tirovander
