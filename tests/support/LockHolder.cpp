/*
 * Starts python3 with an inline script that opens the lock file and tries a non-blocking exclusive
 * lockf on its first byte. The script reports "locked" or "refused" through a ready file placed
 * beside the lock file. outcome waits for that file and reads it.
 */
#include "support/LockHolder.h"

#include <unistd.h>

#include <chrono>
#include <boost/filesystem.hpp>
#include "support/Wait.h"

namespace fs = boost::filesystem;

LockHolder::LockHolder(const fs::path& lockFile)
    : m_ready(lockFile.parent_path() / fs::unique_path("holder-%%%%%%%%.ready"))
{
    const std::string script =
        "import fcntl, os, time\n"
        "def tell(outcome):\n"
        "    open('" + m_ready.string() + ".tmp', 'w').write(outcome)\n"
        "    os.rename('" + m_ready.string() + ".tmp', '" + m_ready.string() + "')\n"
        "fd = os.open('" + lockFile.string() + "', os.O_WRONLY | os.O_CREAT)\n"
        "try:\n"
        "    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)\n"
        "    tell('locked')\n"
        "except OSError:\n"
        "    tell('refused')\n"
        "time.sleep(60)\n";
    // The holder's output goes to a log named after the ready file, which keeps it beside the lock
    // file.
    m_process.start({"python3", "-c", script}, m_ready.string() + ".log");
}

std::string LockHolder::outcome()
{
    waitUntil([this] { return fs::exists(m_ready); }, std::chrono::seconds(10));
    return readWholeFile(m_ready);
}
