/*
 * Runs nginx in the foreground as a single process serving a root folder on a free loopback port.
 * Its configuration, logs and temporary files all live in a scratch directory that the destructor
 * removes. The constructor writes the configuration and starts nginx, retrying on another port
 * when the bind conflicts. accessLog parses the custom '|'-separated access log, and
 * waitForRequests polls it.
 */
#include "support/NginxServer.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <boost/filesystem/operations.hpp>

#include "system/StringHelper.h"

namespace {

// nginx escapes '"', '\\' and bytes outside 32-126 as \xHH in log lines.
std::string unescapeLogText(const std::string& text)
{
    // nginx logs "-" for an empty variable, so "-" maps to an empty string. A value that really is
    // "-" becomes empty too.
    if (text == "-") {
        return std::string();
    }
    std::string result;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        // The check i + 3 < size requires two digits after "\x". For "a\x7Cb", i moves from the
        // backslash past both digits, giving "a|b".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            result += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Every '|' starts a new field, and empty fields are kept: "a||b" gives {"a", "", "b"}.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type bar = line.find('|', start);
        if (bar == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

} // namespace

NginxServer::NginxServer(const boost::filesystem::path& root, const std::string& serverExtra)
{
    m_directory = makeScratchDirectory("tv-nginx");
    boost::filesystem::create_directories(m_directory / "tmp");
    const std::string dir = m_directory.string();
    const std::string rootPath = boost::filesystem::absolute(root).string();

    // Up to five attempts are made, each on a fresh port, since the port freeLoopbackPort found
    // may be taken before nginx binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        const std::string listen = "127.0.0.1:" + std::to_string(m_port);
        std::ofstream conf((m_directory / "nginx.conf").string(), std::ios::trunc);
        // With daemon off and master_process off, the started process is the one that listens and
        // serves, so its pid is the one checked and stopped. /upload proxies to /upload-sink on
        // the same server so that nginx reads the body and $request_body appears in the /upload
        // line. A 1m body buffer keeps such bodies in memory for the log.
        conf << "daemon off;\n"
                "master_process off;\n"
                "pid "
             << dir << "/nginx.pid;\n"
             << "error_log " << dir << "/error.log info;\n"
             << "events { worker_connections 256; }\n"
             << "http {\n"
                "  default_type application/octet-stream;\n"
                // The fields are '|'-separated; \xHH escapes keep a '|' in a value from splitting.
                "  log_format tv escape=default '$request_method|$request_uri|$http_range|$http_user_agent|$status|"
                "$body_bytes_sent|$http_via|$request_body';\n"
             << "  access_log " << dir << "/access.log tv;\n"
             << "  client_body_temp_path " << dir << "/tmp/body;\n"
             << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
             << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
             << "  client_body_buffer_size 1m;\n"
             << "  server {\n"
             << "    listen " << listen << ";\n"
             << "    server_name localhost;\n"
             << "    root " << rootPath << ";\n"
             << "    location = /upload { proxy_pass http://" << listen << "/upload-sink; }\n"
             << "    location = /upload-sink { access_log off; return 200 \"ok\"; }\n"
             << serverExtra << "\n"
             << "  }\n"
                "}\n";
        conf.close();

        const boost::filesystem::path errorLogPath = m_directory / "error.log";
        // -e sends errors logged before the configuration is read to the scratch directory as
        // well.
        m_process.start({"nginx", "-e", errorLogPath.string(), "-p", dir, "-c", (m_directory / "nginx.conf").string()},
                        m_directory / "nginx.out");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && m_process.running()) {
            // The port must accept connections and also be held by this nginx's pid, not by some
            // other process.
            if (waitForLoopbackPort(m_port, 100) && listensOnPort(m_process.pid(), m_port)) {
                return;
            }
        }
        m_process.stop();
        // Only a bind conflict is retried. Any other failure falls through to the throw carrying
        // the error log.
        if (errorLog().find("Address already in use") == std::string::npos) {
            break;
        }
        // The old log is removed so the next attempt's check sees only its own errors.
        boost::filesystem::remove(errorLogPath);
    }
    // The error log is read before the directory holding it is removed.
    const std::string log = errorLog();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_directory, ignored);
    throw std::runtime_error("nginx did not start: " + log);
}

NginxServer::~NginxServer()
{
    m_process.stop();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_directory, ignored);
}

std::string NginxServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::wstring NginxServer::wurl(const std::string& path) const
{
    return StringHelper::fromUtf8Str(url(path));
}

std::vector<NginxServer::AccessLogEntry> NginxServer::accessLog() const
{
    std::vector<AccessLogEntry> entries;
    for (const std::string& line : readCompleteLines(m_directory / "access.log")) {
        const std::vector<std::string> fields = splitFields(line);
        // Lines with fewer than eight fields are skipped.
        if (fields.size() < 8) {
            continue;
        }
        AccessLogEntry entry;
        entry.method = fields[0];
        entry.uri = unescapeLogText(fields[1]);
        entry.range = unescapeLogText(fields[2]);
        entry.userAgent = unescapeLogText(fields[3]);
        entry.status = std::stoi(fields[4]);
        entry.bytesSent = std::stoll(fields[5]);
        entry.via = unescapeLogText(fields[6]);
        // Fields past the eighth are rejoined with '|', so a body holding a literal '|' stays
        // whole.
        std::string body = fields[7];
        for (std::size_t i = 8; i < fields.size(); ++i) {
            body += "|" + fields[i];
        }
        entry.body = unescapeLogText(body);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<NginxServer::AccessLogEntry> NginxServer::waitForRequests(std::size_t count,
                                                                     const std::string& uriPart) const
{
    // The log is polled every 50 ms for up to 5 s. At the deadline whatever matched is returned,
    // possibly fewer than count. An empty uriPart matches every request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<AccessLogEntry> requests;
        for (const AccessLogEntry& entry : accessLog()) {
            if (entry.uri.find(uriPart) != std::string::npos) {
                requests.push_back(entry);
            }
        }
        if (requests.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return requests;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string NginxServer::errorLog() const
{
    return readWholeFile(m_directory / "error.log");
}
