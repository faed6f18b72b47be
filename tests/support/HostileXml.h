#pragma once

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>
#include <tinyxml.h>

#include "system/FilesystemUtility.h"
#include "system/XmlNestingScan.h"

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

// The content inside levels of elements, each start tag followed by that many blanks (which a
// printer indenting by level makes far longer).
inline std::string nestedIn(int levels, const std::string& content, std::size_t blanks = 0)
{
    const std::string start = "<a>" + std::string(blanks, ' ');
    std::string text;
    text.reserve(static_cast<std::size_t>(levels) * (start.size() + 4) + content.size());
    for (int i = 0; i < levels; ++i)
        text += start;
    text += content;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

// Levels of elements, each closed: within a nesting limit, as deep as it allows.
inline std::string closedNesting(int levels)
{
    return nestedIn(levels, "");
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

// What a parsed tree weighs as the XML loader weighs it (XmlNestingScan): each node's own weight
// and that of the strings it holds.
inline std::size_t treeWeight(const TiXmlNode* root)
{
    using Tirovander::XmlNestingScan;
    const auto string = [](const std::string& text) { return XmlNestingScan::stringWeight(text.size()); };
    std::size_t weight = 0;
    std::vector<const TiXmlNode*> pending{root};
    while (!pending.empty()) {
        const TiXmlNode* node = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            pending.push_back(child);
            if (const TiXmlDeclaration* declaration = child->ToDeclaration()) {
                weight += XmlNestingScan::DECLARATION_WEIGHT + string(declaration->Version())
                          + string(declaration->Encoding()) + string(declaration->Standalone());
            } else if (const TiXmlElement* element = child->ToElement()) {
                weight += XmlNestingScan::ELEMENT_WEIGHT + string(element->ValueStr());
                for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
                    weight += XmlNestingScan::ATTRIBUTE_WEIGHT + string(a->NameTStr()) + string(a->ValueStr());
            } else if (child->ToText() != nullptr) {
                weight += XmlNestingScan::TEXT_WEIGHT + string(child->ValueStr());
            } else if (child->ToComment() != nullptr) {
                weight += XmlNestingScan::COMMENT_WEIGHT + string(child->ValueStr());
            } else {
                weight += XmlNestingScan::UNKNOWN_WEIGHT + string(child->ValueStr());
            }
        }
    }
    return weight;
}

// What a reader's table says it keeps of a document: the walk's weight with the table less
// without it.
inline std::size_t keptWeight(const std::string& text, const Tirovander::XmlKeptWeight* kept)
{
    using Tirovander::XmlNestingScan;
    std::size_t with = 0;
    std::size_t without = 0;
    XmlNestingScan::scan(text.c_str(), {256, 64, SIZE_MAX, kept}, &with);
    XmlNestingScan::scan(text.c_str(), {256, 64, SIZE_MAX, nullptr}, &without);
    return with - without;
}

// Attributes a0 .. a(count - 1), each with an empty value.
inline std::string attributes(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=''";
    return text;
}

// Markup that costs a reader more than its size however short it is: its weight where it stands
// shallow, and how deep its elements nest (each inside the one before; 0 for none).
struct NodeShape
{
    const char* name;
    std::string piece;
    std::size_t weight;
    std::size_t nesting;
};

inline std::vector<NodeShape> nodeShapes()
{
    using Tirovander::XmlNestingScan;
    const std::size_t element = XmlNestingScan::ELEMENT_WEIGHT;
    const std::size_t text = XmlNestingScan::TEXT_WEIGHT;
    return {
        {"empty elements", "<a/>", element, 1},
        {"elements with text", "<a>x</a>", element + text, 1},
        {"elements with attributes", "<a b='' c=''/>", element + 2 * XmlNestingScan::ATTRIBUTE_WEIGHT, 1},
        {"comments", "<!---->", XmlNestingScan::COMMENT_WEIGHT, 0},
        {"text and character data", "x<![CDATA[y]]>", 2 * text, 0},
        {"declarations", "<?xml?>", XmlNestingScan::DECLARATION_WEIGHT, 0},
        {"nesting 250 deep", closedNesting(250), 250 * element, 250},
    };
}

// What the shape weighs inside elements of that many levels (none: it is the document's own).
inline std::size_t weightWithin(const NodeShape& shape, std::size_t levels)
{
    std::size_t weight = shape.weight;
    for (std::size_t level = levels + 1; level <= levels + shape.nesting; ++level)
        weight += Tirovander::XmlNestingScan::depthWeight(level);
    return weight;
}

// Whether the loader can be made to refuse the shape by repeating it in the document's own element
// at the size where the weight bound is its floor (none is refused below that size).
inline bool refusedBelowTheFloor(const NodeShape& shape)
{
    using Tirovander::FilesystemUtility;
    const std::size_t floorSize = FilesystemUtility::MAXIMUM_XML_COST_FLOOR / FilesystemUtility::MAXIMUM_XML_COST_TIMES;
    return (weightWithin(shape, 1) + shape.piece.size()) * (floorSize / shape.piece.size())
           > FilesystemUtility::maximumXmlWeight(floorSize);
}

// The most times the shape's piece may stand, inside elements of that many levels, in a document
// below the floor's size whose frame (all else) is that long and weighs that much: its text and
// tree within the bound.
inline std::size_t mostWithinTheFloor(const NodeShape& shape, std::size_t levels, std::size_t frameWeight,
                                      std::size_t frameSize)
{
    const std::size_t bound = Tirovander::FilesystemUtility::maximumXmlWeight(0);
    return (bound - frameWeight - frameSize) / (weightWithin(shape, levels) + shape.piece.size());
}

inline std::string repeated(const NodeShape& shape, std::size_t count)
{
    std::string text;
    text.reserve(shape.piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += shape.piece;
    return text;
}

} // namespace hostile_xml
