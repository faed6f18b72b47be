/*
 * Converts between wide strings and UTF-8, checks and repairs UTF-8, splits command lines and
 * delimited text, and decodes base64 that holds UTF-8. The decoder turns each broken sequence into
 * U+FFFD, and the encoder writes each code point in one to four bytes. validUtf8 therefore repairs
 * bytes by a round trip through both, after isValidUtf8 has checked them in place so that valid
 * input skips that rebuild. No function keeps state between calls.
 */
#include "system/StringHelper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" {
#include <b64/cdecode.h>
}

namespace {

// U+FFFD is written once for each broken sequence and once for each byte that can neither start
// nor continue one.
const wchar_t REPLACEMENT = 0xFFFD;

} // namespace

std::wstring StringHelper::fromUtf8Str(const std::string& utf8)
{
    std::wstring result;
    result.reserve(utf8.size());
    // expected counts the continuation bytes still owed to the sequence held in gathered; a
    // character is written only when that count reaches zero.
    int expected = 0;
    std::uint32_t gathered = 0;

    // For "A\xC3\xA9": 'A' is written, 0xC3 sets gathered to 0x03 with one byte owed, and 0xA9
    // then gives (0x03 << 6) | 0x29 = 0xE9.
    for (unsigned char b : utf8) {
        if (b < 0x80) {
            // An ASCII byte ends an unfinished sequence, so "\xC3A" gives U+FFFD and then 'A'.
            if (expected > 0) {
                result += REPLACEMENT;
                expected = 0;
            }
            result += static_cast<wchar_t>(b);
        } else if (b < 0xC0) {
            if (expected > 0) {
                gathered = (gathered << 6) | (b & 0x3F);
                if (--expected == 0)
                    result += static_cast<wchar_t>(gathered);
            } else {
                // This is a continuation byte with no lead byte before it.
                result += REPLACEMENT;
            }
        } else if (b < 0xF8) {
            // A new lead byte while bytes are still owed turns the unfinished sequence into one
            // replacement, and the new sequence starts.
            if (expected > 0)
                result += REPLACEMENT;
            if (b < 0xE0) {
                gathered = b & 0x1F;
                expected = 1;
            } else if (b < 0xF0) {
                gathered = b & 0x0F;
                expected = 2;
            } else {
                gathered = b & 0x07;
                expected = 3;
            }
        } else {
            // Bytes 0xF8 to 0xFF start no sequence: one replacement covers any unfinished sequence
            // and another covers this byte.
            if (expected > 0)
                result += REPLACEMENT;
            result += REPLACEMENT;
            expected = 0;
        }
    }
    // Text that ends inside a sequence gets one last replacement.
    if (expected > 0)
        result += REPLACEMENT;
    return result;
}

std::string StringHelper::toUtf8Str(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (wchar_t wc : text) {
        const std::int32_t c = static_cast<std::int32_t>(wc);
        if (c <= 0x7F) {
            result += static_cast<char>(c & 0xFF);
        } else if (c <= 0x7FF) {
            result += static_cast<char>(0xC0 | ((c >> 6) & 0x1F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0xFFFF) {
            result += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            result += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
            result += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Values above U+10FFFF have no UTF-8 form and become a single '?'.
            result += '?';
        }
    }
    return result;
}

std::string StringHelper::validUtf8(const std::string& bytes)
{
    // Valid bytes come back as they are; only broken input pays for the decode and encode.
    return isValidUtf8(bytes) ? bytes : toUtf8Str(fromUtf8Str(bytes));
}

bool StringHelper::isValidUtf8(const std::string& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t block;
            std::memcpy(&block, p, sizeof block);
            if ((block & 0x8080808080808080ULL) != 0)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int continuation;
        std::uint32_t value;
        std::uint32_t smallest;
        if (lead >= 0xC0 && lead < 0xE0) {
            continuation = 1;
            value = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            continuation = 2;
            value = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            continuation = 3;
            value = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // The lead byte and all its continuation bytes must lie before end, so a three-byte lead
        // needs end - p of at least 3.
        if (end - p <= continuation)
            return false;
        for (int i = 1; i <= continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3F);
        }
        // This rejects overlong forms and values past U+10FFFF. For example, C0 80 gives 0, which
        // is below the two-byte smallest of 0x80.
        if (value < smallest || value > 0x10FFFF)
            return false;
        p += continuation + 1;
    }
    return true;
}

// Each unquoted blank ends a token, so two blanks in a row give an empty token: a "b c"  d gives
// a, b c, an empty token and d. A quote left open keeps the rest of the line in one token.
void StringHelper::explodeStringToList(std::string commandLine, std::list<std::string>& tokens)
{
    std::string current;
    bool inQuotes = false;
    for (char c : commandLine) {
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ' ' && !inQuotes) {
            tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last token is appended only when it is not empty, so a trailing blank adds no empty
    // token at the end.
    if (!current.empty())
        tokens.push_back(current);
}

std::vector<std::wstring> StringHelper::tokenize(const std::wstring& text, const std::wstring& delimiters)
{
    std::vector<std::wstring> pieces;
    // Each delimiter character makes a cut, so delimiters in a row or at either end give empty
    // pieces: "a,,b" split at "," gives a, an empty piece and b. Empty delimiters give back the
    // whole text.
    if (text.empty())
        return pieces;
    std::wstring::size_type start = 0;
    for (;;) {
        const std::wstring::size_type cut = text.find_first_of(delimiters, start);
        if (cut == std::wstring::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
}

std::wstring StringHelper::fromUtf8AsBase64(const std::string& base64)
{
    // Base64 yields three bytes for every four characters, so a block of at most 1024 characters
    // fits the 1024-byte buffer. The state carries an unfinished group of four characters from one
    // block to the next.
    const std::size_t BLOCK = 1024;
    char decoded[BLOCK];
    base64_decodestate state;
    base64_init_decodestate(&state);

    std::string bytes;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t length = std::min(BLOCK, base64.size() - offset);
        if (length == 0)
            break;
        const int count = base64_decode_block(base64.data() + offset, static_cast<int>(length), decoded, &state);
        bytes.append(decoded, static_cast<std::size_t>(count));
        offset += length;
        // A short block is the last one. A full block at the very end is followed by one empty
        // pass, which ends the loop.
        if (length < BLOCK)
            break;
    }
    return fromUtf8Str(bytes);
}

int StringHelper::hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
