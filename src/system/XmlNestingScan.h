#pragma once

#include <cstddef>

namespace Tirovander {

// What a reader keeps of every element of one name beyond the parser's tree: the objects it
// builds, and wide copies of the element's attribute values and text.
struct XmlKeptWeight
{
    const char* element;
    const char* parent;            // the element it stands in; any when null
    std::size_t bytes;             // per such element
    std::size_t bytesPerValueByte; // per byte of its attribute values and of its text
};

// Walks a text the way TinyXML's parser walks it, without recursing, to tell before parsing
// whether its elements nest deeper than a limit (that parser recurses once per level), whether an
// element has more attributes than a limit (the parser checks each against all earlier ones), and
// whether the tree, with what the reader keeps of it, would weigh more than a limit: each node
// weighs the heap bytes the parser allocates for it and for the strings it holds, as measured with
// the heap's counters (TinyXML 2.6.2 over std::string, 64-bit glibc), and a node a little more
// the deeper it stands.
// Every construct ends exactly where the parser ends it: a declaration at its first '>' outside the
// quoted value of its version, encoding or standalone attribute, a processing instruction or
// document type at its first '>', a comment at "-->", CDATA at "]]>", a numeric character
// reference at the next ';'. A construct still open at the end of the text is refused, where
// the parser would silently take the end of the text for its end. Where the parser gives up,
// the walk stops too: nothing after that point is parsed.
// The text must be valid UTF-8 (the parser steps over multi-byte sequences by their lead byte).
class XmlNestingScan
{
public:
    enum Result
    {
        WITHIN,
        TOO_DEEP,
        TOO_MANY_ATTRIBUTES,
        TOO_MANY_NODES,
        UNTERMINATED
    };

    struct Limits
    {
        std::size_t depth;
        std::size_t attributesPerElement;
        std::size_t weight; // bytes
        // What the reader keeps, ended by an entry without element; none when null.
        const XmlKeptWeight* kept;
    };

    // Heap bytes of each kind of node, its strings aside.
    static constexpr std::size_t ELEMENT_WEIGHT = 224; // with its attribute set's own attribute
    static constexpr std::size_t ATTRIBUTE_WEIGHT = 128;
    static constexpr std::size_t TEXT_WEIGHT = 128; // character data too
    static constexpr std::size_t COMMENT_WEIGHT = 112;
    static constexpr std::size_t UNKNOWN_WEIGHT = 112; // processing instructions, document types
    static constexpr std::size_t DECLARATION_WEIGHT = 208;
    // And a node so much more per level it stands past SHALLOW_LEVELS (1 for the document's
    // own): the parser walks up to the document for every node it reads (an element takes it three
    // and a half times as long at 250 levels), and the bound holds its time as it holds its memory.
    static constexpr std::size_t SHALLOW_LEVELS = 16;
    static constexpr std::size_t DEPTH_WEIGHT = 3;
    static constexpr std::size_t depthWeight(std::size_t level)
    {
        return level > SHALLOW_LEVELS ? (level - SHALLOW_LEVELS) * DEPTH_WEIGHT : 0;
    }
    // Heap bytes of a string of that many bytes grown by appending: none within the string's own
    // room, else a block of up to twice the length, with the allocator's header and rounding, and
    // the slack its pieces leave (up to 18 bytes measured a string).
    static constexpr std::size_t stringWeight(std::size_t length)
    {
        return length <= 15 ? 0 : (2 * length + 1 + 8 + 15) / 16 * 16 + 32;
    }

    // weight: when given, the weight counted (up to the point where the walk stopped), with half
    // the longest string's once more for the old block it leaves while it grows.
    static Result scan(const char* text, const Limits& limits, std::size_t* weight = nullptr);
};

} // namespace Tirovander
