/*
 * Reports no system proxy here: never enabled, and every address is the empty pair.
 */
#include "net/SystemProxy.h"

namespace Tirovander {
namespace system {

bool isProxyEnabled()
{
    return false;
}

ProxyAddress getHttpProxy()
{
    return EMPTY_PROXY;
}

ProxyAddress getSocks5Proxy()
{
    return EMPTY_PROXY;
}

ProxyAddress getSocks4Proxy()
{
    return EMPTY_PROXY;
}

} // namespace system
} // namespace Tirovander
