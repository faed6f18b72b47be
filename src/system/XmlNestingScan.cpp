#include "system/XmlNestingScan.h"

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

const char* attribute(const char* p)
{
    p = skipWhiteSpace(p);
    if (p == nullptr || *p == '\0')
        return nullptr;
    p = readName(p);
    if (p == nullptr || *p == '\0')
        return nullptr;
    p = skipWhiteSpace(p);
    if (p == nullptr || *p != '=')
        return nullptr;
    p = skipWhiteSpace(p + 1);
    if (p == nullptr || *p == '\0')
        return nullptr;
    if (*p == '\'' || *p == '"')
        return readTextTo(p + 1, *p);
    while (*p != '\0' && !isWhiteSpace(*p) && *p != '/' && *p != '>') {
        if (*p == '\'' || *p == '"')
            return nullptr;
        ++p;
    }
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
    explicit Walk(const XmlNestingScan::Limits& limits) : m_limits(limits), m_nodes(0), m_result(XmlNestingScan::WITHIN)
    {
    }

    XmlNestingScan::Result document(const char* p)
    {
        p = skipWhiteSpace(p);
        while (p != nullptr && *p != '\0' && m_result == XmlNestingScan::WITHIN) {
            const Kind kind = identify(p);
            if (kind == NONE)
                break;
            p = skipWhiteSpace(kind == ELEMENT ? element(p) : other(kind, p));
        }
        return m_result;
    }

private:
    struct Name
    {
        const char* start;
        std::size_t length;
    };

    const char* other(Kind kind, const char* p)
    {
        // A declaration holds three strings of its own: it costs the parser what an element does.
        if (!addNode(kind == DECLARATION ? 2 : 1))
            return nullptr;
        switch (kind) {
        case DECLARATION:
            return declaration(p);
        case COMMENT:
            return closedBy(skipWhiteSpace(p) + 4, "-->");
        case CDATA: {
            const char* end = closedBy(p + 9, "]]>");
            return end != nullptr && *end != '\0' ? end : nullptr;
        }
        default:
            return closedBy(skipWhiteSpace(p) + 1, ">");
        }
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

    const char* declaration(const char* p)
    {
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
                p = attribute(p);
                if (p == nullptr) {
                    // The parser gives up; refused as well when no '>' could have ended it.
                    if (std::strchr(value, '>') == nullptr)
                        m_result = XmlNestingScan::UNTERMINATED;
                    return nullptr;
                }
            } else {
                while (*p != '\0' && *p != '>' && !isWhiteSpace(*p))
                    ++p;
            }
        }
        m_result = XmlNestingScan::UNTERMINATED;
        return nullptr;
    }

    // More nodes in the tree; false (and the walk over) past the limit.
    bool addNode(std::size_t count = 1)
    {
        m_nodes += count;
        if (m_nodes <= m_limits.nodes)
            return true;
        m_result = XmlNestingScan::TOO_MANY_NODES;
        return false;
    }

    // A start tag up to its "/>" or '>' (then open is true and the content follows).
    const char* startTag(const char* p, Name& name, bool& open)
    {
        p = skipWhiteSpace(skipWhiteSpace(p) + 1);
        name.start = p;
        p = readName(p);
        if (p == nullptr || *p == '\0')
            return nullptr;
        name.length = static_cast<std::size_t>(p - name.start);
        // An element's attribute set holds an attribute of its own, as large as any other node.
        if (!addNode(2))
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
            if (!addNode())
                return nullptr;
            p = attribute(p);
            if (p == nullptr || *p == '\0')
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
            p = skipWhiteSpace(p);
            bool child = false;
            while (p != nullptr && *p != '\0' && !child) {
                if (*p != '<') {
                    if (!addNode())
                        return nullptr;
                    p = readTextTo(p, '<');
                    if (p != nullptr)
                        --p;
                } else if (startsWith(p, "</")) {
                    break;
                } else {
                    const Kind kind = identify(p);
                    if (kind == ELEMENT)
                        child = enter(p, open);
                    else
                        p = other(kind, p);
                    if (m_result != XmlNestingScan::WITHIN)
                        return nullptr;
                }
                if (!child)
                    p = skipWhiteSpace(p);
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
        p = startTag(p, name, content);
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
    std::size_t m_nodes;
    XmlNestingScan::Result m_result;
};

} // namespace

XmlNestingScan::Result XmlNestingScan::scan(const char* text, const Limits& limits)
{
    return Walk(limits).document(text);
}

} // namespace Tirovander
