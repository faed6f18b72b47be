#pragma once

#include <string>
#include <vector>
#include <boost/filesystem/path.hpp>

#include "support/PeerProcess.h"

// nginx serving a folder on 127.0.0.1 on a free port, as a single foreground process of the
// current user with its own configuration, pid, temporary and log files in a scratch folder
// (removed by the destructor, which also stops nginx).
//
//   NginxServer nginx(root);                       // serves root at "/"
//   NginxServer nginx(root, "location /slow/ { limit_rate 100k; }");
//   download(nginx.url("/file.bin"));
//   nginx.accessLog();                             // one AccessLogEntry per finished request
//
// Extra text is pasted inside the server block: locations, "max_ranges 0;", "return 302 ...".
// Also built in: POST /upload is passed to an internal location that answers 200 "ok", so that
// the access log records the request body of /upload.
// The constructor throws std::runtime_error when nginx does not start.
class NginxServer
{
public:
    struct AccessLogEntry
    {
        std::string method;
        std::string uri;       // as requested, with the query
        std::string range;     // the Range header, "" when absent
        std::string userAgent; // "" when absent
        int status;
        long long bytesSent;   // body bytes
        std::string via;       // the Via header (added by HTTP proxies), "" when absent
        std::string body;      // request body of POST /upload (unescaped), "" otherwise
    };

    explicit NginxServer(const boost::filesystem::path& root, const std::string& serverExtra = std::string());
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    unsigned short port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path (which starts with "/").
    std::string url(const std::string& path) const;
    std::wstring wurl(const std::string& path) const;

    // Requests logged so far, oldest first. nginx writes a line when a request ends.
    std::vector<AccessLogEntry> accessLog() const;
    // The logged requests whose uri holds uriPart ("" for all), once there are at least count of
    // them or after 5 s: nginx writes a line just after the client has its answer.
    std::vector<AccessLogEntry> waitForRequests(std::size_t count, const std::string& uriPart = std::string()) const;
    const boost::filesystem::path& directory() const { return m_directory; }
    std::string errorLog() const;

private:
    boost::filesystem::path m_directory;
    unsigned short m_port = 0;
    PeerProcess m_process;
};
