#pragma once

#include <cstddef>

namespace Tirovander {

// Walks a text the way TinyXML's parser walks it, without recursing, to tell before parsing
// whether its elements nest deeper than a limit (that parser recurses once per level). Every
// construct ends exactly where the parser ends it: a declaration at its first '>' outside the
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
        UNTERMINATED
    };

    static Result scan(const char* text, std::size_t limit);
};

} // namespace Tirovander
