#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>
#include <tinyxml.h>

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

// The deepest element level of a parsed document, counted without recursion.
inline std::size_t elementDepth(const TiXmlNode* root)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, std::size_t>> pending{{root, 0}};
    while (!pending.empty()) {
        const std::pair<const TiXmlNode*, std::size_t> node = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, node.second);
        for (const TiXmlNode* child = node.first->FirstChild(); child != nullptr; child = child->NextSibling())
            pending.emplace_back(child, node.second + (child->ToElement() != nullptr ? 1 : 0));
    }
    return deepest;
}

} // namespace hostile_xml
