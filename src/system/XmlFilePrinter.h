#pragma once

#include <cstddef>
#include <string>

class TiXmlNode;

namespace Tirovander {

struct XmlKeptWeight;

// Prints the XML files we rewrite, only as files our loader reads back: printing adds four blanks
// a level and a line end per node, so that a file the loader accepted may print past the loader's
// bounds (larger than its size bound, deeper than its nesting, heavier than its weight bound).
class XmlFilePrinter
{
public:
    // The node as TinyXML's printer prints it (four blanks a level, "\n" line ends), into text,
    // when FilesystemUtility::loadXmlFile would read the printed file with what the reader keeps
    // (kept) and, for a node read from a file of documentSize bytes, when the tree and the text
    // beside it weigh no more than that file may. Otherwise false: text empty, the loader's reason
    // in refusal. The text is counted first, stopping as soon as it passes the size bound, and made
    // only when it fits, at its size.
    static bool print(const TiXmlNode& node, std::string& text, std::wstring& refusal,
                      const XmlKeptWeight* kept = nullptr, std::size_t documentSize = 0);
};

} // namespace Tirovander
