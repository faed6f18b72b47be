#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <list>
#include <string>
#include <boost/thread/recursive_mutex.hpp>

#include "core/Singleton.h"

namespace Tirovander {

enum LogLevel
{
    LOG_ERROR = 0,
    LOG_WARN = 1,
    LOG_INFO = 2,
    LOG_DEBUG = 3,
    LOG_TRACE = 4
};

// Five-character word of a level ("WARN " and "INFO " end with a space).
std::wstring getLevelString(int level);

// The complete line (with its line feed) for one call; "%s" in the format takes wide strings.
std::wstring getLog(int level, const wchar_t* file, unsigned int line, const wchar_t* format, va_list args);

// The line as written to the file: every control character but tab inside it (C0, DEL and the
// UTF-8 form of C1) becomes "\\x" and two hexadecimal digits per byte, so that no text logged
// can end a line or forge one; its own final line feed stays.
std::string escapeControls(const std::string& utf8Line);

class Log
{
public:
    static const int m_maximumReleaseLogLevel = 4;

    Log();
    ~Log();

    // Removes a log file above 1 MiB in the current directory, then writes the lines logged
    // so far (oldest first); every later line is appended at once, written through to the
    // system before log() returns.
    void enable();

    void log(int level, const wchar_t* file, unsigned int line, const wchar_t* format, ...);
    void doLog(const std::string& utf8Line);

    const std::wstring& fileName() const { return m_fileName; }
    // While running, a file that would pass this size is first renamed to previousFileName()
    // (replacing the one there), so the log never takes more than twice this on disk. The size
    // is the file's own, whatever the number of processes writing it. Only a writer holding the
    // file's lock turns it over: while another program holds it, the file grows past this.
    static constexpr std::uint64_t RUNNING_MAXIMUM_SIZE = 8 * 1024 * 1024;
    std::wstring previousFileName() const { return m_fileName + L".1"; }

private:
    void writeLine(const std::string& utf8Line);
    // Takes the open file's lock, trying again until the deadline while another holds it; false
    // when it is still held then, or cannot be had. Once a line went without it, the next lines
    // try once and wait no more until a try succeeds: a lock held for long costs one wait.
    bool lockFile(std::chrono::steady_clock::time_point deadline);
    // Opens the file at its name unless one is open; false when it cannot.
    bool openFile();
    // Whether the open file is still the one at the name.
    bool fileAtName() const;
    void closeFile();

    std::wstring m_fileName;
    boost::recursive_mutex m_mutex;
    std::list<std::string> m_pendingLines;
    bool m_enabled;
    // Kept open between lines (close-on-exec); every line is one write.
    int m_file;
    std::uint64_t m_fileIdentity[2];
    bool m_lockHeldElsewhere;
};

} // namespace Tirovander

#define TV_WIDEN2(x) L##x
#define TV_WIDEN(x) TV_WIDEN2(x)

// TV_LOG(level, L"format %s", wideString.c_str()): one line with this file's name and line.
#define TV_LOG(level, ...) \
    ::Tirovander::Singleton< ::Tirovander::Log>::getInstance()->log((level), TV_WIDEN(__FILE__), __LINE__, __VA_ARGS__)
