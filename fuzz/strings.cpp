// Text conversions, command-line splitting, versions and placeholder expansion over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "core/Version.h"
#include "system/StringHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::wstring text = StringHelper::fromUtf8Str(bytes);
    // Decoding may yield at most one character more than there are input bytes.
    if (text.size() > bytes.size() + 1)
        std::abort();
    bool inRange = true;
    for (wchar_t c : text) {
        // Decoded characters must stay within 0..0x1FFFFF. Those above 0x10FFFF lie outside
        // Unicode, so the re-encoding round trip is checked only when every character is within
        // it.
        if (c < 0 || c > 0x1FFFFF)
            std::abort();
        inRange = inRange && c <= 0x10FFFF;
    }
    if (inRange && StringHelper::fromUtf8Str(StringHelper::toUtf8Str(text)) != text)
        std::abort();

    StringHelper::fromUtf8AsBase64(bytes);

    std::list<std::string> tokens;
    StringHelper::explodeStringToList(bytes, tokens);
    std::size_t total = 0;
    for (const std::string& token : tokens)
        total += token.size();
    if (total > bytes.size())
        std::abort();

    StringHelper::tokenize(text, L",;");

    const Tirovander::Version version(text);
    // Any text, even an empty one, must give a version with at least two numbers. So must the
    // version rebuilt from that version's own string.
    if (version.numbers().size() < 2 || Tirovander::Version(version.string()).numbers().size() < 2)
        std::abort();

    // Placeholder expansion runs on arbitrary text through the shared configuration singleton.
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->expand(text);

    // The log keeps lines until it is enabled: start afresh each time.
    Tirovander::Singleton<Tirovander::Log>::destroyInstance();
    return 0;
}
