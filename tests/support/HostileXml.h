#pragma once

#include <string>

// Documents built to break an XML reader, shared by the tests of every file we read.
namespace hostile_xml {

// Levels of elements opened and never closed: enough of them overflow a recursive parser's stack.
inline std::string deepNesting(int levels)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(levels) * 3);
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    return text;
}

// The start of a document cut after the first byte of a two-byte UTF-8 sequence.
inline std::string cutInsideUtf8(const std::string& start)
{
    return start + "\xC8";
}

} // namespace hostile_xml
