#include "system/UniqueInstanceManager.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const char* const LOCK_PREFIX = "net.tirovander.";

bool lockFirstByte(int fd, short type)
{
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return fcntl(fd, F_SETLK, &region) == 0;
}

} // namespace

std::string UniqueInstanceManager::instanceUniqueName;
int UniqueInstanceManager::fdlock = -1;

bool UniqueInstanceManager::setUnique()
{
    instanceUniqueName = LOCK_PREFIX + StringHelper::toUtf8Str(property(L"GAME_INTERNAL_NAME")) + ".lock";
    // Closing another descriptor of the file would drop a lock we hold.
    if (fdlock >= 0) {
        return true;
    }
    const int fd = open(instanceUniqueName.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (!lockFirstByte(fd, F_WRLCK)) {
        close(fd);
        return false;
    }
    fdlock = fd;
    return true;
}

bool UniqueInstanceManager::freeInstance()
{
    if (fdlock < 0) {
        return false;
    }
    // Deleted while still locked, so that no other launcher takes the lock of a file about to go.
    unlink(instanceUniqueName.c_str());
    if (!lockFirstByte(fdlock, F_UNLCK)) {
        return false;
    }
    close(fdlock);
    fdlock = -1;
    return true;
}

} // namespace Tirovander
