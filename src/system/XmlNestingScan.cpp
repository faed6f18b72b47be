#include "system/XmlNestingScan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// Each step below follows the TinyXML 2.6 parser function of the same role, byte for byte: a
// null position means that the parser gives up there (and parses nothing after it).

namespace Tirovander {

namespace {

enum Kind
{
    NONE,
    DECLARATION,
    COMMENT,
    CDATA,
    UNKNOWN,
    ELEMENT
};

bool isWhiteSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\n' || c == '\r';
}

bool isAlpha(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) != 0;
}

bool isAlphaNum(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalnum(byte) != 0;
}

bool startsWith(const char* p, const char* tag)
{
    return std::strncmp(p, tag, std::strlen(tag)) == 0;
}

// Tags given here are ASCII letters and punctuation.
bool startsWithIgnoringCase(const char* p, const char* tag)
{
    for (; *tag != '\0'; ++p, ++tag) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte == '\0' || byte >= 128 || std::tolower(byte) != std::tolower(static_cast<unsigned char>(*tag)))
            return false;
    }
    return true;
}

// White space and the byte-order marks the parser skips with it; null at the end of the text.
const char* skipWhiteSpace(const char* p)
{
    if (p == nullptr || *p == '\0')
        return nullptr;
    while (*p != '\0') {
        const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)))) {
            p += 3;
        } else if (isWhiteSpace(*p)) {
            ++p;
        } else {
            break;
        }
    }
    return p;
}

const char* readName(const char* p)
{
    if (p == nullptr || *p == '\0' || !(isAlpha(*p) || *p == '_'))
        return nullptr;
    while (*p != '\0' && (isAlphaNum(*p) || *p == '_' || *p == '-' || *p == '.' || *p == ':'))
        ++p;
    return p;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// After the reference that starts with the '&' at p. A numeric one runs to the next ';' and is
// read back from there to the nearest 'x' (or '#'), which need not be its own.
const char* entityEnd(const char* p)
{
    if (p[1] != '#' || p[2] == '\0')
        return p + 1; // the named ones hold none of the characters a walk looks for
    const bool hexadecimal = p[2] == 'x';
    if (hexadecimal && p[3] == '\0')
        return nullptr;
    const char* semicolon = std::strchr(p + (hexadecimal ? 3 : 2), ';');
    if (semicolon == nullptr)
        return nullptr;
    for (const char* q = semicolon - 1; *q != (hexadecimal ? 'x' : '#'); --q) {
        if (hexadecimal ? !isHexDigit(*q) : !(*q >= '0' && *q <= '9'))
            return nullptr;
    }
    return semicolon + 1;
}

// Character data up to and past the end character; null when the text ends first or right after.
const char* readTextTo(const char* p, char end)
{
    while (*p != '\0' && *p != end) {
        if (*p == '&') {
            p = entityEnd(p);
            if (p == nullptr)
                return nullptr;
        } else {
            ++p;
        }
    }
    if (*p == '\0')
        return nullptr;
    ++p;
    return *p != '\0' ? p : nullptr;
}

// An attribute's end; nameLength and valueLength: its name's and value's bytes as written.
const char* attribute(const char* p, std::size_t& nameLength, std::size_t& valueLength)
{
    p = skipWhiteSpace(p);
    if (p == nullptr || *p == '\0')
        return nullptr;
    const char* const name = p;
    p = readName(p);
    if (p == nullptr || *p == '\0')
        return nullptr;
    nameLength = static_cast<std::size_t>(p - name);
    p = skipWhiteSpace(p);
    if (p == nullptr || *p != '=')
        return nullptr;
    p = skipWhiteSpace(p + 1);
    if (p == nullptr || *p == '\0')
        return nullptr;
    const char* const value = p;
    if (*p == '\'' || *p == '"') {
        p = readTextTo(p + 1, *p);
        if (p != nullptr)
            valueLength = static_cast<std::size_t>(p - value - 2);
        return p;
    }
    while (*p != '\0' && !isWhiteSpace(*p) && *p != '/' && *p != '>') {
        if (*p == '\'' || *p == '"')
            return nullptr;
        ++p;
    }
    valueLength = static_cast<std::size_t>(p - value);
    return p;
}

Kind identify(const char* p)
{
    p = skipWhiteSpace(p);
    if (p == nullptr || *p != '<')
        return NONE;
    if (startsWithIgnoringCase(p, "<?xml"))
        return DECLARATION;
    if (startsWith(p, "<!--"))
        return COMMENT;
    if (startsWith(p, "<![CDATA["))
        return CDATA;
    if (startsWith(p, "<!"))
        return UNKNOWN;
    if (isAlpha(p[1]) || p[1] == '_')
        return ELEMENT;
    return UNKNOWN;
}

class Walk
{
public:
    explicit Walk(const XmlNestingScan::Limits& limits)
        : m_limits(limits), m_weight(0), m_longest(0), m_result(XmlNestingScan::WITHIN)
    {
    }

    XmlNestingScan::Result document(const char* p)
    {
        p = skipWhiteSpace(p);
        while (p != nullptr && *p != '\0' && m_result == XmlNestingScan::WITHIN) {
            const Kind kind = identify(p);
            if (kind == NONE)
                break;
            p = skipWhiteSpace(kind == ELEMENT ? element(p) : other(kind, p, nullptr, 1));
        }
        // The block a string leaves while it grows lives beside the new one for a moment.
        if (m_result == XmlNestingScan::WITHIN)
            add(XmlNestingScan::stringWeight(m_longest) / 2);
        return m_result;
    }

    std::size_t weight() const { return m_weight; }

private:
    struct Name
    {
        const char* start;
        std::size_t length;
        const XmlKeptWeight* kept; // what the reader keeps of this element; null for nothing
    };

    // A node other than an element at that level (1 for the document's own), in the element
    // `parent` (null at the document's level).
    const char* other(Kind kind, const char* p, const Name* parent, std::size_t level)
    {
        const std::size_t deeper = XmlNestingScan::depthWeight(level);
        switch (kind) {
        case DECLARATION:
            return declaration(p, deeper);
        case COMMENT: {
            const char* start = skipWhiteSpace(p) + 4;
            const char* end = closedBy(start, "-->");
            return addNode(XmlNestingScan::COMMENT_WEIGHT + deeper, end, start, 3, nullptr) ? end : nullptr;
        }
        case CDATA: {
            // Kept as text is.
            const char* end = closedBy(p + 9, "]]>");
            if (end == nullptr || *end == '\0'
                || !addNode(XmlNestingScan::TEXT_WEIGHT + deeper, end, p + 9, 3, parent != nullptr ? parent->kept : nullptr))
                return nullptr;
            return end;
        }
        default: {
            const char* start = skipWhiteSpace(p);
            const char* end = closedBy(start + 1, ">");
            return addNode(XmlNestingScan::UNKNOWN_WEIGHT + deeper, end, start, 0, nullptr) ? end : nullptr;
        }
        }
    }

    // A node of that weight holding the string from start to end less the end mark, with what
    // the reader keeps of it; false (and the walk over) past the limit. Nothing is added where
    // the construct was not ended.
    bool addNode(std::size_t weight, const char* end, const char* start, std::size_t mark, const XmlKeptWeight* kept)
    {
        if (end == nullptr)
            return false;
        const std::size_t length = static_cast<std::size_t>(end - start) - mark;
        return add(weight + string(length) + keptOf(kept, length));
    }

    // Past the first end mark from p; a construct the text ends inside is refused. Not strstr:
    // under AddressSanitizer it measures the whole rest of the text at every call.
    const char* closedBy(const char* p, const char* mark)
    {
        const std::size_t length = std::strlen(mark);
        for (p = std::strchr(p, mark[0]); p != nullptr; p = std::strchr(p + 1, mark[0])) {
            if (std::strncmp(p, mark, length) == 0)
                return p + length;
        }
        m_result = XmlNestingScan::UNTERMINATED;
        return nullptr;
    }

    const char* declaration(const char* p, std::size_t deeper)
    {
        if (!add(XmlNestingScan::DECLARATION_WEIGHT + deeper))
            return nullptr;
        p = skipWhiteSpace(p) + 5;
        while (p != nullptr && *p != '\0') {
            if (*p == '>')
                return p + 1;
            p = skipWhiteSpace(p);
            if (p == nullptr || *p == '\0')
                break;
            if (startsWithIgnoringCase(p, "version") || startsWithIgnoringCase(p, "encoding")
                || startsWithIgnoringCase(p, "standalone")) {
                const char* value = p;
                std::size_t nameLength = 0;
                std::size_t valueLength = 0;
                p = attribute(p, nameLength, valueLength);
                if (p == nullptr) {
                    // The parser gives up; refused as well when no '>' could have ended it. It keeps
                    // the declaration, its value up to the end of the text at most.
                    if (std::strchr(value, '>') == nullptr)
                        m_result = XmlNestingScan::UNTERMINATED;
                    else
                        add(string(std::strlen(value)));
                    return nullptr;
                }
                if (!add(string(valueLength)))
                    return nullptr;
            } else {
                while (*p != '\0' && *p != '>' && !isWhiteSpace(*p))
                    ++p;
            }
        }
        m_result = XmlNestingScan::UNTERMINATED;
        return nullptr;
    }

    // The weight of a string the tree holds, its length kept for the longest.
    std::size_t string(std::size_t length)
    {
        m_longest = std::max(m_longest, length);
        return XmlNestingScan::stringWeight(length);
    }

    // What the reader keeps of so many bytes of an element's values.
    static std::size_t keptOf(const XmlKeptWeight* kept, std::size_t length)
    {
        return kept != nullptr ? kept->bytesPerValueByte * length : 0;
    }

    // The first entry for the element's name whose parent, when it names one, is the element's.
    const XmlKeptWeight* keptFor(const Name& name, const Name* parent) const
    {
        for (const XmlKeptWeight* kept = m_limits.kept; kept != nullptr && kept->element != nullptr; ++kept) {
            if (named(name, kept->element) && (kept->parent == nullptr || (parent != nullptr && named(*parent, kept->parent))))
                return kept;
        }
        return nullptr;
    }

    static bool named(const Name& name, const char* text)
    {
        return std::strlen(text) == name.length && std::strncmp(text, name.start, name.length) == 0;
    }

    // More weight; false (and the walk over) past the limit.
    bool add(std::size_t weight)
    {
        m_weight += weight;
        if (m_weight <= m_limits.weight)
            return true;
        m_result = XmlNestingScan::TOO_MANY_NODES;
        return false;
    }

    // A start tag up to its "/>" or '>' (then open is true and the content follows).
    // depth: the element's level, 1 for the document's own.
    const char* startTag(const char* p, const Name* parent, std::size_t depth, Name& name, bool& open)
    {
        p = skipWhiteSpace(skipWhiteSpace(p) + 1);
        name.start = p;
        p = readName(p);
        if (p == nullptr || *p == '\0')
            return nullptr;
        name.length = static_cast<std::size_t>(p - name.start);
        name.kept = keptFor(name, parent);
        if (!add(XmlNestingScan::ELEMENT_WEIGHT + XmlNestingScan::depthWeight(depth) + string(name.length)
                 + (name.kept != nullptr ? name.kept->bytes : 0)))
            return nullptr;
        std::size_t attributes = 0;
        for (;;) {
            p = skipWhiteSpace(p);
            if (p == nullptr || *p == '\0')
                return nullptr;
            if (*p == '/') {
                open = false;
                return p[1] == '>' ? p + 2 : nullptr;
            }
            if (*p == '>') {
                open = true;
                return p + 1;
            }
            if (++attributes > m_limits.attributesPerElement) {
                m_result = XmlNestingScan::TOO_MANY_ATTRIBUTES;
                return nullptr;
            }
            std::size_t nameLength = 0;
            std::size_t valueLength = 0;
            p = attribute(p, nameLength, valueLength);
            if (p == nullptr || *p == '\0')
                return nullptr;
            if (!add(XmlNestingScan::ATTRIBUTE_WEIGHT + string(nameLength) + string(valueLength)
                     + keptOf(name.kept, valueLength)))
                return nullptr;
        }
    }

    // An element and all it contains, with the open elements on a stack of our own.
    const char* element(const char* p)
    {
        std::vector<Name> open;
        if (!enter(p, open))
            return p;
        while (!open.empty()) {
            // Text is kept from here when white space is (the parser starts it before the blanks).
            const char* withWhiteSpace = p;
            p = skipWhiteSpace(p);
            bool child = false;
            while (p != nullptr && *p != '\0' && !child) {
                if (*p != '<') {
                    p = readTextTo(p, '<');
                    if (p == nullptr)
                        return nullptr;
                    --p;
                    const std::size_t length = static_cast<std::size_t>(p - withWhiteSpace);
                    if (!add(XmlNestingScan::TEXT_WEIGHT + XmlNestingScan::depthWeight(open.size() + 1) + string(length)
                             + keptOf(open.back().kept, length)))
                        return nullptr;
                } else if (startsWith(p, "</")) {
                    break;
                } else {
                    const Kind kind = identify(p);
                    if (kind == ELEMENT)
                        child = enter(p, open);
                    else
                        p = other(kind, p, &open.back(), open.size() + 1);
                    if (m_result != XmlNestingScan::WITHIN)
                        return nullptr;
                }
                if (!child) {
                    withWhiteSpace = p;
                    p = skipWhiteSpace(p);
                }
            }
            if (child)
                continue;
            const Name& name = open.back();
            if (p == nullptr || *p == '\0' || std::strncmp(p + 2, name.start, name.length) != 0)
                return nullptr;
            p = skipWhiteSpace(p + 2 + name.length);
            if (p == nullptr || *p != '>')
                return nullptr;
            ++p;
            open.pop_back();
        }
        return p;
    }

    // Reads the start tag at p and moves p past it; true when its content is to be read next.
    bool enter(const char*& p, std::vector<Name>& open)
    {
        Name name;
        bool content = false;
        p = startTag(p, open.empty() ? nullptr : &open.back(), open.size() + 1, name, content);
        if (p == nullptr || !content)
            return false;
        open.push_back(name);
        if (open.size() > m_limits.depth) {
            m_result = XmlNestingScan::TOO_DEEP;
            p = nullptr;
            return false;
        }
        return true;
    }

    const XmlNestingScan::Limits m_limits;
    std::size_t m_weight;
    std::size_t m_longest;
    XmlNestingScan::Result m_result;
};

} // namespace

XmlNestingScan::Result XmlNestingScan::scan(const char* text, const Limits& limits, std::size_t* weight)
{
    Walk walk(limits);
    const Result result = walk.document(text);
    if (weight != nullptr)
        *weight = walk.weight();
    return result;
}

} // namespace Tirovander
