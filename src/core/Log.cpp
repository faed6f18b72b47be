#include "core/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <thread>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const std::size_t BUFFER_SIZE = 4096;
const boost::uintmax_t MAXIMUM_FILE_SIZE = 1048576;

// Enough for a file turned over by another writer between our open and our lock, twice.
const int MAXIMUM_OPEN_ATTEMPTS = 4;

// Another program (a viewer, a backup tool) may hold the file's lock for as long as it likes: a
// line waits for it this long at most, then is written without it. Our own writers hold it for
// one write, so a short pause between tries keeps them in turn.
const std::chrono::milliseconds LOCK_WAIT(100);
const std::chrono::milliseconds LOCK_RETRY_PAUSE(1);

const std::wstring& patternSearched()
{
    static const std::wstring pattern(L"%s");
    return pattern;
}

const std::wstring& newPattern()
{
    static const std::wstring pattern(L"%ls");
    return pattern;
}

} // namespace

std::wstring getLevelString(int level)
{
    switch (level) {
    case LOG_ERROR:
        return L"ERROR";
    case LOG_WARN:
        return L"WARN ";
    case LOG_INFO:
        return L"INFO ";
    case LOG_DEBUG:
        return L"DEBUG";
    case LOG_TRACE:
        return L"TRACE";
    default:
        return L"UNDEF";
    }
}

std::wstring getLog(int level, const wchar_t* file, unsigned int line, const wchar_t* format, va_list args)
{
    std::wstring wideFormat(format);
    std::wstring::size_type pos;
    while ((pos = wideFormat.find(patternSearched())) != std::wstring::npos)
        wideFormat.replace(pos, patternSearched().size(), newPattern());

    wchar_t message[BUFFER_SIZE];
    message[0] = L'\0';
    std::vswprintf(message, BUFFER_SIZE, wideFormat.c_str(), args);
    message[BUFFER_SIZE - 1] = L'\0';

    // Simple form, English month names whatever the locale: 2012-Mar-05 14:07:09.
    const std::wstring time =
        boost::posix_time::to_simple_wstring(boost::posix_time::second_clock::local_time());

    std::wstring fileName(file);
    const std::wstring::size_type slash = fileName.find_last_of(L'/');
    if (slash != std::wstring::npos)
        fileName.erase(0, slash + 1);

    wchar_t result[BUFFER_SIZE];
    result[0] = L'\0';
    std::swprintf(result, BUFFER_SIZE, L"%ls [%ls](%ls:%i) %ls\n", getLevelString(level).c_str(), time.c_str(),
                  fileName.c_str(), static_cast<int>(line), message);
    result[BUFFER_SIZE - 1] = L'\0';
    return result;
}

std::string escapeControls(const std::string& utf8Line)
{
    const std::size_t end = !utf8Line.empty() && utf8Line.back() == '\n' ? utf8Line.size() - 1 : utf8Line.size();
    std::string result;
    result.reserve(utf8Line.size());
    char escape[5];
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8Line[i]);
        const bool c1 = c == 0xC2 && i + 1 < end && (static_cast<unsigned char>(utf8Line[i + 1]) & 0xE0) == 0x80;
        if ((c < 0x20 && c != '\t') || c == 0x7F || c1) {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            result += escape;
            if (c1) {
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(utf8Line[++i]));
                result += escape;
            }
        } else {
            result += static_cast<char>(c);
        }
    }
    result.append(utf8Line, end, std::string::npos);
    return result;
}

Log::Log()
    : m_fileName(property(L"TIROVANDER_LOGGING_FILE"))
    , m_enabled(false)
    , m_file(-1)
    , m_fileIdentity{0, 0}
    , m_lockHeldElsewhere(false)
{
    log(LOG_INFO, TV_WIDEN(__FILE__), __LINE__,
        L"########################### NEW TIROVANDER INSTANCE ###########################");
}

Log::~Log()
{
    closeFile();
}

void Log::enable()
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    if (m_enabled)
        return;

    // The cap applies to the file in the working directory, which is set by now.
    boost::system::error_code error;
    const boost::filesystem::path path(StringHelper::toUtf8Str(m_fileName));
    if (boost::filesystem::is_regular_file(path, error)) {
        const boost::uintmax_t size = boost::filesystem::file_size(path, error);
        if (!error && size > MAXIMUM_FILE_SIZE)
            boost::filesystem::remove(path, error);
    }

    m_enabled = true;
    for (const std::string& pending : m_pendingLines)
        writeLine(pending);
    m_pendingLines.clear();
}

void Log::log(int level, const wchar_t* file, unsigned int line, const wchar_t* format, ...)
{
    if (level > m_maximumReleaseLogLevel)
        return;
    va_list args;
    va_start(args, format);
    const std::wstring text = getLog(level, file, line, format, args);
    va_end(args);
    doLog(StringHelper::toUtf8Str(text));
}

void Log::doLog(const std::string& utf8Line)
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    if (!m_enabled) {
        m_pendingLines.push_back(utf8Line);
        return;
    }
    writeLine(utf8Line);
}

bool Log::openFile()
{
    if (m_file >= 0)
        return true;
    const std::string name = StringHelper::toUtf8Str(m_fileName);
    const boost::filesystem::path path(name);
    if (path.has_parent_path()) {
        boost::system::error_code error;
        boost::filesystem::create_directories(path.parent_path(), error);
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    m_file = fd;
    m_fileIdentity[0] = static_cast<std::uint64_t>(status.st_dev);
    m_fileIdentity[1] = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool Log::fileAtName() const
{
    struct stat status;
    return ::stat(StringHelper::toUtf8Str(m_fileName).c_str(), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == m_fileIdentity[0] &&
           static_cast<std::uint64_t>(status.st_ino) == m_fileIdentity[1];
}

void Log::closeFile()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

bool Log::lockFile(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (::flock(m_file, LOCK_EX | LOCK_NB) == 0) {
            m_lockHeldElsewhere = false;
            return true;
        }
        if (errno == EINTR)
            continue;
        // A file system without such locks leaves the line unguarded.
        if (errno != EWOULDBLOCK)
            return false;
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (m_lockHeldElsewhere || now >= deadline) {
            m_lockHeldElsewhere = true;
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, LOCK_RETRY_PAUSE));
    }
}

void Log::writeLine(const std::string& utf8Line)
{
    const std::string line = escapeControls(utf8Line);
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + LOCK_WAIT;
    // Other processes (or other Log objects) may append to the same file: each writer takes the
    // file's lock, checks that the file is still the one at the name (or another writer turned
    // it over meanwhile) and measures the file itself before it writes. Without the lock the line
    // is written all the same, past the bound if need be, but the file is never turned over: two
    // writers renaming at once would put one's fresh file over the previous one.
    for (int attempt = 0; attempt < MAXIMUM_OPEN_ATTEMPTS; ++attempt) {
        if (!openFile())
            return;
        const bool locked = lockFile(deadline);
        struct stat status;
        if (!fileAtName() || ::fstat(m_file, &status) != 0) {
            closeFile();
            continue;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        // One previous file only: the older one goes. Closing also releases the lock. A file
        // that cannot be renamed is written on, as before.
        if (locked && size > 0 && size + line.size() > RUNNING_MAXIMUM_SIZE &&
            ::rename(StringHelper::toUtf8Str(m_fileName).c_str(), StringHelper::toUtf8Str(previousFileName()).c_str()) == 0) {
            closeFile();
            continue;
        }
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t written = ::write(m_file, data, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        if (locked)
            ::flock(m_file, LOCK_UN);
        return;
    }
}

} // namespace Tirovander
