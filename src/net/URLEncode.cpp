/*
 * Percent-encodes and decodes text one byte at a time, with the hex-digit conversions that both
 * directions use.
 */
#include "net/URLEncode.h"

#include "system/StringHelper.h"

std::string URLEncode::escapeURL(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '/' || b == '.') {
            result += c;
        } else {
            result += '%';
            // High half of the byte, then low half: a space, 0x20, gives "%20".
            result += dec2hexChar(static_cast<int16_t>(b / 16));
            result += dec2hexChar(static_cast<int16_t>(b % 16));
        }
    }
    return result;
}

std::string URLEncode::deescapeURL(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
        } else if (i + 2 < text.size()) {
            // For "%2F": 2 * 16 + 15 = 47, the byte "/".
            const int value = hexChar2dec(text[i + 1]) * 16 + hexChar2dec(text[i + 2]);
            result += static_cast<char>(static_cast<unsigned char>(value & 0xFF));
            i += 2;
        } else {
            // Everything from the "%" on is kept and decoding stops.
            result.append(text, i, std::string::npos);
            break;
        }
    }
    return result;
}

char URLEncode::dec2hexChar(int16_t value)
{
    if (value >= 0 && value <= 9) {
        return static_cast<char>('0' + value);
    }
    if (value >= 10 && value <= 15) {
        return static_cast<char>('A' + value - 10);
    }
    return 0;
}

int16_t URLEncode::hexChar2dec(char c)
{
    return static_cast<int16_t>(StringHelper::hexDigitValue(c));
}
