#pragma once

#include <cstdint>
#include <string>

#include "system/ArchiveUncompressionListener.h"

namespace Tirovander {

// Zip extraction into an existing directory. Nothing is ever written outside it: an archive
// with an absolute entry name or a ".." component is refused.
class ArchiveManager
{
public:
    // totalSize: expected uncompressed bytes, only used to space the progress reports.
    static bool uncompress(const std::wstring& archive, const std::wstring& destination,
                           ArchiveUncompressionListener* listener, std::int64_t totalSize);
};

} // namespace Tirovander
