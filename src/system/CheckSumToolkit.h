#pragma once

#include <string>

#include "system/CheckSumListener.h"

namespace Tirovander {

// File CRC-32 (the zlib/PNG one) with progress and stop points, and CRC hexadecimal text.
class CheckSumToolkit
{
public:
    // The file's CRC, or 0 when it cannot be opened or read.
    static unsigned long getCRC32Long(const std::wstring& path, CheckSumListener* listener);

    // False whenever the file cannot be opened or read, whatever the expected value.
    static bool checkCRC32(const std::wstring& path, unsigned long expected, CheckSumListener* listener);

    // Only the last eight characters count; a character that is not a digit counts 0.
    static unsigned long hexaStringToLong(std::string text);

    // Upper-case digits; width -1 for the text as it comes, else left-padded with "0".
    static std::string longToHexaString(unsigned long value, int width);

    static unsigned long longValue(char c);

private:
    // False when the file cannot be opened or read; crc is then 0.
    static bool computeCRC32(const std::wstring& path, CheckSumListener* listener, unsigned long& crc);
};

} // namespace Tirovander
