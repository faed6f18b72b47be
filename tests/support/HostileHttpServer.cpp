#include "support/HostileHttpServer.h"

HostileHttpServer::HostileHttpServer() : LoopbackProxy("tv-hostile-http", "output.log")
{
    const std::string script = std::string(TIROVANDER_SOURCE_DIR) + "/tests/support/hostile_http_server.py";
    startOnFreePort(
        m_process, m_port, m_directory,
        [&](unsigned short port) {
            // python3 -u leaves the script's output unbuffered, so its lines reach the log as they
            // are printed.
            return std::vector<std::string>{"python3", "-u", script, std::to_string(port)};
        },
        "hostile_http_server.py");
}

std::wstring HostileHttpServer::endlessUrl() const
{
    return url("/endless");
}

std::wstring HostileHttpServer::announcedUrl(uint64_t announced, uint64_t sent) const
{
    return url("/announced/" + std::to_string(announced) + "/" + std::to_string(sent));
}

std::wstring HostileHttpServer::trickleUrl() const
{
    return url("/trickle");
}

std::wstring HostileHttpServer::url(const std::string& path) const
{
    const std::string text = "http://127.0.0.1:" + std::to_string(m_port) + path;
    return std::wstring(text.begin(), text.end());
}
