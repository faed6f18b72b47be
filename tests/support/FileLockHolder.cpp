#include "support/FileLockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "support/Wait.h"

namespace fs = boost::filesystem;

FileLockHolder::FileLockHolder(const fs::path& file, const fs::path& outputLog) : m_file(file)
{
    // The program alone holds the lock (-o), not its child: a holder ended by a signal frees it.
    m_process.start({"flock", "-o", file.string(), "sleep", "600"}, outputLog);
}

bool FileLockHolder::waitUntilHeld()
{
    return waitUntil([this] { return lockTaken(m_file); }, std::chrono::seconds(30));
}

bool FileLockHolder::stop()
{
    m_process.stop();
    return waitUntil([this] { return !lockTaken(m_file); }, std::chrono::seconds(30));
}

bool FileLockHolder::lockTaken(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return taken;
}
