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

// Levels of elements, each closed: within a nesting limit, as deep as it allows.
inline std::string closedNesting(int levels)
{
    std::string text = deepNesting(levels);
    for (int i = 0; i < levels; ++i)
        text += "</a>";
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

// The nodes of a parsed tree as the XML loader bounds them: an element and a declaration count
// two, each attribute of an element one, every other node one.
inline std::size_t treeNodes(const TiXmlNode* root)
{
    std::size_t count = 0;
    std::vector<const TiXmlNode*> pending{root};
    while (!pending.empty()) {
        const TiXmlNode* node = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            pending.push_back(child);
            ++count;
            if (child->ToDeclaration() != nullptr)
                ++count;
            const TiXmlElement* element = child->ToElement();
            if (element == nullptr)
                continue;
            ++count;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
                ++count;
        }
    }
    return count;
}

// Attributes a0 .. a(count - 1), each with an empty value.
inline std::string attributes(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=''";
    return text;
}

// Markup that costs a reader a node or more however short it is, as `nodes` counts them.
struct NodeShape
{
    const char* name;
    std::string piece;
    std::size_t nodes;
};

inline std::vector<NodeShape> nodeShapes()
{
    const std::string deep = closedNesting(250);
    return {
        {"empty elements", "<a/>", 2},
        {"elements with text", "<a>x</a>", 3},
        {"elements with attributes", "<a b='' c=''/>", 4},
        {"comments", "<!---->", 1},
        {"text and character data", "x<![CDATA[y]]>", 2},
        {"declarations", "<?xml?>", 2},
        {"nesting 250 deep", deep, 500},
    };
}

// The shape's piece repeated, then comments, to make exactly `count` nodes.
inline std::string repeatedNodes(const NodeShape& shape, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count / shape.nodes; ++i)
        text += shape.piece;
    for (std::size_t i = 0; i < count % shape.nodes; ++i)
        text += "<!---->";
    return text;
}

} // namespace hostile_xml
