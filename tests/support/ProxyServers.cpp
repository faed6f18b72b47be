/*
 * Starts each proxy through startOnFreePort, which gets a command built for each port it tries.
 * LoopbackProxy owns the scratch folder, the child and the port; its destructor stops the child
 * before it removes the folder the child writes in. log() reads the file named at construction:
 * the child's output for tinyproxy and microsocks, and the script's own log for the SOCKS4A relay.
 */
#include "support/ProxyServers.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>
#include <boost/filesystem/operations.hpp>


LoopbackProxy::LoopbackProxy(const std::string& prefix, const std::string& logName)
    : m_directory(makeScratchDirectory(prefix)), m_logName(logName)
{
}

LoopbackProxy::~LoopbackProxy()
{
    m_process.stop();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_directory, ignored);
}

std::string LoopbackProxy::log() const
{
    return readWholeFile(m_directory / m_logName);
}

TinyproxyServer::TinyproxyServer(const std::string& user, const std::string& password)
    : LoopbackProxy("tv-tinyproxy", "output.log")
{
    const boost::filesystem::path conf = m_directory / "tinyproxy.conf";
    startOnFreePort(
        m_process, m_port, m_directory,
        [&](unsigned short port) {
            std::ofstream out(conf.string(), std::ios::trunc);
            if (::geteuid() == 0) {
                // tinyproxy refuses to keep root rights.
                out << "User nobody\nGroup nogroup\n";
            }
            out << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nLogLevel Info\n";
            if (!user.empty()) {
                out << "BasicAuth " << user << " " << password << "\n";
            }
            out.close();
            return std::vector<std::string>{"tinyproxy", "-d", "-c", conf.string()};
        },
        "tinyproxy");
}


MicrosocksServer::MicrosocksServer(const std::string& user, const std::string& password)
    : LoopbackProxy("tv-microsocks", "output.log")
{
    startOnFreePort(
        m_process, m_port, m_directory,
        [&](unsigned short port) {
            std::vector<std::string> command{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
            if (!user.empty()) {
                command.insert(command.end(), {"-u", user, "-P", password});
            }
            return command;
        },
        "microsocks");
}

Socks4aServer::Socks4aServer() : LoopbackProxy("tv-socks4a", "connections.log")
{
    const std::string script = std::string(TIROVANDER_SOURCE_DIR) + "/tests/support/socks4a_server.pl";
    const std::string logFile = (m_directory / "connections.log").string();
    startOnFreePort(
        m_process, m_port, m_directory,
        [&](unsigned short port) {
            // The script is given the log path so that log() finds its CONNECT lines in
            // connections.log, the name passed to the base.
            return std::vector<std::string>{"perl", script, std::to_string(port), logFile};
        },
        "SOCKS4A relay");
}
