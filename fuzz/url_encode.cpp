// URL decoding of arbitrary text, the encode/decode round trip and the address checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/NetAddress.h"
#include "net/URLEncode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = URLEncode::deescapeURL(text);
    if (decoded.size() > text.size()) {
        std::abort();
    }
    if (URLEncode::deescapeURL(URLEncode::escapeURL(text)) != text) {
        std::abort();
    }
    Tirovander::net::checkIP(text);
    Tirovander::net::checkHostname(text);
    return 0;
}
