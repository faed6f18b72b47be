#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

    // An element taken whole by split(): from its '<' to past its end.
    struct Piece
    {
        const char* begin;
        const char* end;
        const char* name;
        std::size_t nameLength;
    };

    // Walks a text that scan() accepted the same way, going into the elements whose path of
    // names from the document ("a/b/c") `enter` accepts and taking every other element whole,
    // as a piece (in document order). `end` is where the parser stops reading the document.
    // False where the walk stops before (the parser gives up there, or the walk cannot tell).
    static bool split(const char* text, const std::function<bool(const std::string&)>& enter,
                      std::vector<Piece>& pieces, const char*& end);
};

} // namespace Tirovander
