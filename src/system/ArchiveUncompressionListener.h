#pragma once

#include <cstdint>

namespace Tirovander {

// Follows a zip extraction: index of the file entry being written, entries the archive
// announces, bytes written so far over the whole archive.
class ArchiveUncompressionListener
{
public:
    virtual ~ArchiveUncompressionListener() {}
    virtual void onUncompressionProgress(unsigned int entryIndex, unsigned int entryCount,
                                         std::uint64_t bytes) = 0;
};

} // namespace Tirovander
