#pragma once

#include <cstddef>

namespace Tirovander {

// Walks a text the way TinyXML's parser walks it, without recursing, to tell before parsing
// whether its elements nest deeper than a limit (that parser recurses once per level), whether an
// element has more attributes than a limit (the parser checks each against all earlier ones), and
// whether the tree would hold more nodes than a limit: each attribute, text, character data,
// comment and other markup the parser keeps counts as one, each element and declaration as two.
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
        std::size_t nodes;
    };

    static Result scan(const char* text, const Limits& limits);
};

} // namespace Tirovander
