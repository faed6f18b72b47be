/*
 * Reports a system restart as refused and tells whether a process is alive. A signal probe answers
 * whether the pid exists, and the process's state in /proc tells a zombie from a live process.
 */
#include "system/SystemManager.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "core/Log.h"

namespace Tirovander {

bool SystemManager::restartSystem()
{
    TV_LOG(LOG_ERROR, L"Impossible de programmer un redemarrage du systeme");
    return false;
}

bool SystemManager::isProcessRunning(int pid)
{
    if (pid <= 0) {
        return false;
    }
    // Signal 0 sends nothing; EPERM means the process exists but belongs to another user.
    if (kill(pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    // "pid (name) S ...": the state follows the last ")", as the name may hold one.
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    // Without a readable stat file, the answer of the signal probe stands.
    if (fd < 0) {
        return true;
    }
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    close(fd);
    if (got <= 0) {
        return true;
    }
    const std::string line(buffer, static_cast<std::size_t>(got));
    const std::string::size_type nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) {
        return true;
    }
    const char state = line[nameEnd + 2];
    return state != 'Z' && state != 'X';
}

} // namespace Tirovander
