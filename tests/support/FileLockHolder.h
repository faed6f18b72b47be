#pragma once

#include <boost/filesystem/path.hpp>

#include "support/PeerProcess.h"

// Another program holding a file's whole-file lock (flock(2)), as a viewer or a backup tool may:
// the flock program of util-linux, holding it for ten minutes, longer than any test runs.
class FileLockHolder
{
public:
    FileLockHolder(const boost::filesystem::path& file, const boost::filesystem::path& outputLog);

    // True once the lock is held (false when it still is not after 30 s).
    bool waitUntilHeld();
    bool running() { return m_process.running(); }
    // Ends the holder; true once the lock is free again.
    bool stop();

    // Whether some other open file holds the file's lock: a try of our own fails.
    static bool lockTaken(const boost::filesystem::path& file);

private:
    boost::filesystem::path m_file;
    PeerProcess m_process;
};
