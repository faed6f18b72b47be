#include "system/UniqueInstanceManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const char* const LOCK_PREFIX = "net.tirovander.";
// Each retry follows a holder that released the file under us; past this, another copy keeps
// coming and going and counts as running.
const int IDENTITY_ATTEMPTS = 100;

bool lockFirstByte(int fd, short type)
{
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return fcntl(fd, F_SETLK, &region) == 0;
}

// Whether the open file is the one the path names now.
bool isAtPath(int fd, const std::string& path)
{
    struct stat opened;
    struct stat named;
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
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
    // A holder deletes the file before it unlocks: a lock taken on a file no longer at the path
    // (opened before the deletion) guards nothing, so the path is opened again.
    for (int attempt = 0; attempt < IDENTITY_ATTEMPTS; ++attempt) {
        const int fd = open(instanceUniqueName.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            return false;
        }
        if (!lockFirstByte(fd, F_WRLCK)) {
            close(fd);
            return false;
        }
        if (isAtPath(fd, instanceUniqueName)) {
            fdlock = fd;
            return true;
        }
        close(fd);
    }
    return false;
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
