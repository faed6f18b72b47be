#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
#include <tinyxml.h>

#include "system/XmlNestingScan.h"

namespace Tirovander {

// Reads a large XML text through the guarded loader without holding the tree of all of it.
// Only the elements named by their path (the "containers", e.g. "update/game/components") are
// parsed as a tree, the document with every other element cut out; each element cut out (a
// "piece", e.g. one component) is parsed by itself when asked for, its tree dropped when the
// next one is. The result is the parser's own: a text it refuses is refused here with its
// error, found by parsing the whole text once when a part fails. When the whole text parses
// while a part did not, the reader holds the whole tree from then on (every element a container).
class XmlPartReader
{
public:
    // A part that does not parse by itself: the reader is to be read whole (readWhole()).
    class Unreadable : public std::runtime_error
    {
    public:
        Unreadable() : std::runtime_error("XML part unreadable") {}
    };

    // A child element of a container: a container itself, or a piece not parsed yet.
    struct Child
    {
        const char* name;
        std::size_t nameLength;
        TiXmlElement* container;
        std::size_t piece;

        bool is(const char* tag) const;
    };

    explicit XmlPartReader(const std::set<std::string>& containers);

    // The text checked as loadXmlText checks it, then split. False when refused (the loader
    // logged why) or when it does not parse; errorDesc() then tells the parser's error.
    bool read(const std::string& text);
    // After an Unreadable: the whole text parsed at once. False when it does not parse
    // (errorDesc()); otherwise every element is a container from then on.
    bool readWhole();
    const char* errorDesc() const;

    // The document, the parent of the top-level children.
    const TiXmlDocument& document() const { return m_skeleton; }
    const std::vector<Child>& children(const TiXmlNode* parent);
    // A container as it is, a piece parsed (valid until the next piece is); throws Unreadable.
    TiXmlElement* element(const Child& child);
    // The first child element of that name, null when none; throws Unreadable.
    TiXmlElement* firstChild(const TiXmlNode* parent, const char* name);
    // Parses every piece not parsed yet; throws Unreadable.
    void readRest();

    // The line in the text of an element of this reader (counted as the parser counts it).
    static int row(const TiXmlElement* element);

private:
    bool split();
    void listChildren();
    // Lines before `position`, counted on from the last position asked for when it lies after.
    int rowAt(const char* position);
    bool parseWhole();

    const std::set<std::string> m_containers;
    std::string m_repaired;
    const std::string* m_text;
    std::vector<XmlNestingScan::Piece> m_pieces;
    std::vector<bool> m_parsed;
    // The document with each run of pieces (pieces with only blanks between) replaced by an
    // empty element of the same lines, pieces first[r] to first[r + 1] - 1 for run r.
    std::vector<std::size_t> m_runFirst;
    TiXmlDocument m_skeleton;
    bool m_whole;
    std::map<const TiXmlNode*, std::vector<Child>> m_children;
    TiXmlDocument m_piece;
    std::string m_pieceText;
    const char* m_pieceBegin;
    const char* m_rowPosition;
    int m_row;
    std::string m_error;
};

} // namespace Tirovander
