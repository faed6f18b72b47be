#pragma once

#include <string>
#include <boost/filesystem/path.hpp>

#include "support/PeerProcess.h"

// Another launcher as the kernel sees it: a python3 process that tries the one-byte write lock
// the launcher takes (start 0, length 1) on a lock file, then holds it for a minute.
class LockHolder
{
public:
    explicit LockHolder(const boost::filesystem::path& lockFile);

    // "locked" or "refused" once the holder has tried, "" after 10 s.
    std::string outcome();

    PeerProcess& process() { return m_process; }

private:
    boost::filesystem::path m_ready;
    PeerProcess m_process;
};
