#pragma once

#include <string>

namespace Tirovander {

// Keeps a second launcher from running for the same game: the first one holds a write lock on
// the first byte of a lock file in the working directory. The lock ends with the process,
// however it ends. Called from start-up and shut-down only.
class UniqueInstanceManager
{
public:
    // True when this process now holds the lock (at once when it already does).
    static bool setUnique();
    // Releases the lock and deletes the file; false (file kept) when this process does not
    // hold it, so that a launcher never removes the lock of the one that replaced it.
    static bool freeInstance();
    // True while this process holds the lock.
    static bool isHeld() { return fdlock >= 0; }

    // Empty until setUnique has run.
    static const std::string& lockFileName() { return instanceUniqueName; }

private:
    static std::string instanceUniqueName;
    // Descriptor of the lock file, -1 while the lock is not held.
    static int fdlock;
};

} // namespace Tirovander
