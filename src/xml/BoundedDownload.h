#pragma once

#include <cstdint>
#include <string>

#include "net/NetDownloader.h"

namespace Tirovander {

// A memory download from offset 0 that fails, with a level-0 line, once the body passes
// maxBytes; body receives what arrived (look at the state first).
NetDownloaderResult downloadBounded(NetDownloader& client, const std::wstring& url, uint32_t maxBytes,
                                    std::string& body);

} // namespace Tirovander
