// Preloaded into a program (LD_PRELOAD) by the tests: a rename onto the file named by
// TV_REFUSED_RENAME_TARGET fails with EBUSY, as on a file the system will not let go of; every
// other call, renames from that file included, goes through. Root passes every permission check,
// so this is how a test makes that one rename fail.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The path with its folder resolved (links, "..", the folder of a descriptor); 0 when it cannot be.
static int resolvedPath(int directory, const char* path, char* resolved)
{
    char joined[PATH_MAX];
    if (path == NULL || path[0] == '\0') {
        return 0;
    }
    if (path[0] == '/') {
        if (snprintf(joined, sizeof joined, "%s", path) >= (int)sizeof joined) {
            return 0;
        }
    } else {
        char base[PATH_MAX];
        if (directory == AT_FDCWD) {
            if (getcwd(base, sizeof base) == NULL) {
                return 0;
            }
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
            const ssize_t length = readlink(link, base, sizeof base - 1);
            if (length <= 0) {
                return 0;
            }
            base[length] = '\0';
        }
        if (snprintf(joined, sizeof joined, "%s/%s", base, path) >= (int)sizeof joined) {
            return 0;
        }
    }
    char* const slash = strrchr(joined, '/');
    const char* const name = slash + 1;
    char folder[PATH_MAX];
    *slash = '\0';
    if (realpath(joined[0] == '\0' ? "/" : joined, folder) == NULL) {
        return 0;
    }
    return snprintf(resolved, PATH_MAX, "%s/%s", strcmp(folder, "/") == 0 ? "" : folder, name) < PATH_MAX;
}

static int refused(int directory, const char* path)
{
    const char* const target = getenv("TV_REFUSED_RENAME_TARGET");
    char refusedPath[PATH_MAX];
    char renamedOnto[PATH_MAX];
    return target != NULL && resolvedPath(AT_FDCWD, target, refusedPath) && resolvedPath(directory, path, renamedOnto)
           && strcmp(refusedPath, renamedOnto) == 0;
}

// The next definition of a function of this library: the system's.
static void* next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static int busy(void)
{
    errno = EBUSY;
    return -1;
}

int rename(const char* from, const char* to)
{
    if (refused(AT_FDCWD, to)) {
        return busy();
    }
    int (*const real)(const char*, const char*) = (int (*)(const char*, const char*))next("rename");
    return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    if (refused(toDirectory, to)) {
        return busy();
    }
    int (*const real)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))next("renameat");
    return real(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags)
{
    if (refused(toDirectory, to)) {
        return busy();
    }
    int (*const real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))next("renameat2");
    return real(fromDirectory, from, toDirectory, to, flags);
}
