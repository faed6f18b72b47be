/*
 * Checks StringHelper's UTF-8 conversion in both directions, command-line splitting, tokenizing,
 * Base64 decoding, hex digit values and UTF-8 validation, mostly through tables of input and
 * expected output. wide and bytes build inputs from raw numbers, so the tables can hold lone bytes
 * and code points that string literals could not spell directly. The Base64 tests compare against
 * the output of the system base64 program, run on a temporary file. utf8Text builds the multi-byte
 * text they encode by going through toUtf8Str itself.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <boost/filesystem.hpp>

#include "system/StringHelper.h"

namespace {

const wchar_t FFFD = 0xFFFD;

// Each value becomes a single wchar_t, so 0x1F600 is one element rather than a pair. This needs a
// wchar_t wider than 16 bits.
std::wstring wide(std::initializer_list<std::uint32_t> codes)
{
    std::wstring result;
    for (std::uint32_t c : codes)
        result += static_cast<wchar_t>(c);
    return result;
}

// Each value is cast to char, so rows can hold any byte from 0x00 to 0xFF whatever the signedness
// of char.
std::string bytes(std::initializer_list<unsigned> values)
{
    std::string result;
    for (unsigned v : values)
        result += static_cast<char>(v);
    return result;
}

} // namespace

TEST(StringHelper, DecodesUtf8Tolerantly)
{
    const struct
    {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"", L""},
        {bytes({0x63, 0x61, 0x66, 0xC3, 0xA9}), wide({'c', 'a', 'f', 0xE9})},
        {bytes({0xE2, 0x82, 0xAC}), wide({0x20AC})},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), wide({0x1F600})},
        // Unfinished, stray and invalid bytes: one U+FFFD each.
        {bytes({0xC3}), wide({FFFD})},
        {bytes({0xC3, 0x41}), wide({FFFD, 'A'})},
        {bytes({0xC3, 0xC3, 0xA9}), wide({FFFD, 0xE9})},
        {bytes({0x80}), wide({FFFD})},
        {bytes({0x80, 0xBF}), wide({FFFD, FFFD})},
        {bytes({0xFF}), wide({FFFD})},
        {bytes({0xF8, 'x'}), wide({FFFD, 'x'})},
        {bytes({0xE2, 0x82, 0xFF}), wide({FFFD, FFFD})},
        {bytes({0xE2, 0x82}), wide({FFFD})},
        {bytes({'a', 0xF0, 0x9F, 0x98}), wide({'a', FFFD})},
        {bytes({0xF0, 0x9F, 0x98, 'z'}), wide({FFFD, 'z'})},
        {bytes({0xE2, 0xF0, 0x9F, 0x98, 0x80}), wide({FFFD, 0x1F600})},
        // Decoded values are not checked any further.
        {bytes({0xC0, 0x80}), wide({0x0})},
        {bytes({0xED, 0xA0, 0x80}), wide({0xD800})},
        {bytes({0xF4, 0x90, 0x80, 0x80}), wide({0x110000})},
        {bytes({0xF7, 0xBF, 0xBF, 0xBF}), wide({0x1FFFFF})},
    };
    for (const auto& c : cases) {
        // &c - cases is the row index, so a failure names the row that broke.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(StringHelper::fromUtf8Str(c.in), c.out);
    }
}

TEST(StringHelper, EncodesUtf8)
{
    // The rows mark the length boundaries. 0x7F is one byte, 0x80 to 0x7FF take two, 0x800 to
    // 0xFFFF take three, and up to 0x10FFFF take four. Anything above that becomes "?".
    const struct
    {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L"", ""},
        {L"abc", "abc"},
        {wide({0x7F}), bytes({0x7F})},
        {wide({0x80}), bytes({0xC2, 0x80})},
        {wide({0xE9}), bytes({0xC3, 0xA9})},
        {wide({0x7FF}), bytes({0xDF, 0xBF})},
        {wide({0x800}), bytes({0xE0, 0xA0, 0x80})},
        {wide({0x20AC}), bytes({0xE2, 0x82, 0xAC})},
        {wide({0xD800}), bytes({0xED, 0xA0, 0x80})},
        {wide({0xFFFF}), bytes({0xEF, 0xBF, 0xBF})},
        {wide({0x1F600}), bytes({0xF0, 0x9F, 0x98, 0x80})},
        {wide({0x10FFFF}), bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {wide({0x110000}), "?"},
        {wide({0x7FFFFFFF}), "?"},
        // Negative values keep their low 8 bits.
        {wide({0xFFFFFFFFu}), bytes({0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(StringHelper::toUtf8Str(c.in), c.out);
    }
}

TEST(StringHelper, RoundTripsEveryCodePoint)
{
    std::wstring all;
    // Covers all 0x110000 values, including 0 and the surrogate range. Surrogates are encoded as
    // three bytes and decoded without checks, so they survive the round trip too.
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c)
        all += static_cast<wchar_t>(c);
    // Using == inside EXPECT_TRUE means a failure does not print two strings of over a million
    // characters.
    EXPECT_TRUE(StringHelper::fromUtf8Str(StringHelper::toUtf8Str(all)) == all);
}

TEST(StringHelper, SplitsCommandLines)
{
    typedef std::list<std::string> L;
    // The rows show the rules. Each space ends a token, so two spaces give an empty token. A
    // leading space gives an empty first token, but a trailing space adds none. Quotes group text
    // and are dropped, an unclosed quote runs to the end of the line, and tabs do not split.
    const struct
    {
        std::string line;
        L before;
        L after;
    } cases[] = {
        {"a b", {}, {"a", "b"}},
        {"a  b", {}, {"a", "", "b"}},
        {" a", {}, {"", "a"}},
        {"a ", {}, {"a"}},
        {"a \"b c\" d", {}, {"a", "b c", "d"}},
        {"a \"b c  d", {}, {"a", "b c  d"}},
        {"a \"\" b", {}, {"a", "", "b"}},
        {"", {}, {}},
        {"", {"x"}, {"x"}},
        {"b c", {"x", "y"}, {"x", "y", "b", "c"}},
        {"a\tb", {}, {"a\tb"}},
        {"pre\"fix suf\"fix", {}, {"prefix suffix"}},
        {"../MacOS/Varnu --lang=fr --zud-client-port=8081 ", {},
         {"../MacOS/Varnu", "--lang=fr", "--zud-client-port=8081"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line [" << c.line << "]");
        // The list starts from before because explodeStringToList appends to it: "b c" with
        // {"x","y"} ends as x, y, b, c.
        L tokens = c.before;
        StringHelper::explodeStringToList(c.line, tokens);
        EXPECT_EQ(tokens, c.after);
    }
}

TEST(StringHelper, Tokenizes)
{
    typedef std::vector<std::wstring> V;
    const struct
    {
        std::wstring text;
        std::wstring delimiters;
        V pieces;
    } cases[] = {
        {L"a,b", L",", {L"a", L"b"}},
        {L",a,", L",", {L"", L"a", L""}},
        {L"a,,b", L",", {L"a", L"", L"b"}},
        {L"", L",", {}},
        {L",", L",", {L"", L""}},
        {L"a;b,c", L",;", {L"a", L"b", L"c"}},
        {L"a,b", L"", {L"a,b"}},
        {L"abc", L",", {L"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(StringHelper::tokenize(c.text, c.delimiters), c.pieces);
    }
}

namespace {

// The `base64` program's encoding of the bytes, wrapped every `wrap` characters (0: no breaks).
std::string referenceBase64(const std::string& data, int wrap)
{
    namespace fs = boost::filesystem;
    // unique_path replaces each % with a random hex digit, so parallel runs do not share a file.
    const fs::path input = fs::temp_directory_path() / fs::unique_path("tv-b64-%%%%-%%%%-%%%%");
    {
        // The inner scope closes the stream, so the data is flushed before base64 reads the file.
        std::ofstream out(input.string(), std::ios::binary);
        out << data;
    }
    // The path is single-quoted for the shell. A wrap of 0 makes base64 emit one unbroken line.
    const std::string command = "base64 -w " + std::to_string(wrap) + " '" + input.string() + "'";
    std::string result;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, result stays empty and the file is still removed below.
    if (pipe != nullptr) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.append(buffer, n);
        // pclose returns the command's exit status, so zero means base64 succeeded.
        EXPECT_EQ(pclose(pipe), 0);
    }
    fs::remove(input);
    return result;
}

// Whole characters are appended until the size reaches byteCount. The text can overshoot by up to
// three bytes but never ends mid-character: at 766 bytes, adding the four-byte 0x1F600 gives 770.
std::string utf8Text(std::size_t byteCount)
{
    // Mixes one- to four-byte characters so that groups and characters straddle the blocks.
    const std::wstring pattern = wide({'V', 'a', 'r', 'n', 'u', ' ', 0xE9, 0x20AC, 0x1F600, '\n', 0x3042});
    std::string text;
    std::size_t i = 0;
    while (text.size() < byteCount)
        text += StringHelper::toUtf8Str(std::wstring(1, pattern[i++ % pattern.size()]));
    return text;
}

} // namespace

TEST(StringHelper, DecodesBase64AcrossBlocks)
{
    // 768 bytes are exactly one 1024-character block without line breaks.
    const std::size_t sizes[] = {0, 1, 2, 3, 767, 768, 769, 1536, 2304, 3000, 10000};
    for (std::size_t size : sizes) {
        const std::string text = utf8Text(size);
        for (int wrap : {0, 76}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " wrap " << wrap);
            const std::string encoded = referenceBase64(text, wrap);
            // Confirms that these inputs really span more than one 1024-character block, so the
            // block boundary is exercised.
            if (size >= 768) {
                EXPECT_GE(encoded.size(), 1024u);
            }
            // The expected value is the original bytes decoded as UTF-8. The call both undoes
            // Base64 and converts the resulting bytes from UTF-8.
            EXPECT_EQ(StringHelper::fromUtf8AsBase64(encoded), StringHelper::fromUtf8Str(text));
        }
    }
}

TEST(StringHelper, Base64SkipsForeignCharacters)
{
    const std::string text = utf8Text(2500);
    const std::string encoded = referenceBase64(text, 0);
    std::string noisy;
    // After index 0 and every 7th and 11th character, whitespace, '*' and non-ASCII bytes are
    // inserted. None of these belong to the Base64 alphabet.
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        noisy += encoded[i];
        if (i % 7 == 0)
            noisy += " \r\n*";
        if (i % 11 == 0)
            noisy += bytes({0xC3, 0xA9, 0xFF, 0x80});
    }
    EXPECT_EQ(StringHelper::fromUtf8AsBase64(noisy), StringHelper::fromUtf8Str(text));
    // A truncated last group gives the bytes it completes.
    EXPECT_EQ(StringHelper::fromUtf8AsBase64("YWJj" "ZA"), L"abcd");
    EXPECT_EQ(StringHelper::fromUtf8AsBase64(""), L"");
}

TEST(StringHelper, HexDigitValues)
{
    const std::string digits = "0123456789abcdef";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i), StringHelper::hexDigitValue(digits[i])) << digits[i];
        // Upper and lower case give the same values, 0 to 15.
        EXPECT_EQ(static_cast<int>(i), StringHelper::hexDigitValue(static_cast<char>(std::toupper(digits[i]))));
    }
    // '/' and ':' sit just outside the ASCII digits, and '@' and '`' just before the letter
    // ranges. 'g', '\0' and a byte above 0x7F also give -1.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', static_cast<char>(0xC3)})
        EXPECT_EQ(-1, StringHelper::hexDigitValue(c)) << static_cast<int>(c);
}

TEST(StringHelper, ValidityIsWhatTheRepairWouldLeaveAlone)
{
    // Runs of 20 ASCII bytes put the faulty bytes at the start, the middle and the end of longer
    // input.
    const std::string ascii(20, 'a');
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {ascii, true},
        {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xED\xA0\x80", true}, // a surrogate comes back as it was
        {"\xC0\x80", false},
        {"\xE0\x80\xAF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xC3", false},
        {ascii + "\xE6\x97", false},
        {"\x80" + ascii, false},
        {ascii.substr(0, 9) + "\xFF" + ascii, false},
        {"\xC3\x28", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, StringHelper::isValidUtf8(c.bytes)) << testing::PrintToString(c.bytes);
        // validUtf8 must return the input unchanged exactly when isValidUtf8 accepts it, so the
        // two functions agree on every row.
        EXPECT_EQ(c.valid, StringHelper::validUtf8(c.bytes) == c.bytes) << testing::PrintToString(c.bytes);
    }
}
