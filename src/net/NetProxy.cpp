/*
 * Moves the proxy setting between a NetProxy and the process-wide options: get reads each field
 * with a default, and save writes each back, the password in its scrambled form.
 */
#include "net/NetProxy.h"

#include "core/Options.h"
#include "net/SystemProxy.h"

namespace Tirovander {
namespace system {

NetProxy NetProxy::get()
{
    Options* options = Singleton<Options>::getInstance();
    NetProxy proxy;
    // With no stored value, enabled follows the system, which on this platform reports none.
    proxy.enabled = options->get<bool>("Proxy.proxy-enabled", isProxyEnabled());
    proxy.host = options->get<std::string>("Proxy.proxy-url", std::string());
    proxy.port = options->get<unsigned short>("Proxy.proxy-port", 0);
    proxy.login = options->get<std::string>("Proxy.proxy-login", std::string());
    proxy.password = options->getCrypted("Proxy.proxy-password", std::string());
    proxy.type = options->get<short>("Proxy.proxy-type", 0);
    return proxy;
}

void NetProxy::save() const
{
    Options* options = Singleton<Options>::getInstance();
    options->set<bool>("Proxy.proxy-enabled", enabled);
    options->set<std::string>("Proxy.proxy-url", host);
    // Keeps the low 16 bits, so a port of 70000 is stored as 4464.
    options->set<unsigned short>("Proxy.proxy-port", static_cast<unsigned short>(port & 0xFFFFu));
    options->set<std::string>("Proxy.proxy-login", login);
    options->setCrypted("Proxy.proxy-password", password);
    options->set<short>("Proxy.proxy-type", static_cast<short>(type & 0xFFFF));
}

} // namespace system
} // namespace Tirovander
