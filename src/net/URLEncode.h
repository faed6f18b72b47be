#pragma once

#include <cstdint>
#include <string>

// Percent-encoding of URL text, byte by byte.
class URLEncode
{
public:
    // Letters, digits, "/" and "." stay; every other byte becomes "%" and two upper-case digits.
    static std::string escapeURL(const std::string& text);
    // "%" and the two following bytes give one byte; a truncated tail is copied unchanged.
    static std::string deescapeURL(const std::string& text);
    // 0-15 -> '0'-'9', 'A'-'F'; anything else gives the character 0.
    static char dec2hexChar(int16_t value);
    // Hex digit (either case) -> 0-15; anything else gives -1.
    static int16_t hexChar2dec(char c);
};
