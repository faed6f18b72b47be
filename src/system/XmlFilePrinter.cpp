/*
 * Prints a TinyXML tree as indented text in two passes of one visitor. The first pass only counts
 * the bytes TinyXML's printer would write, together with the weight the loader gives the tree, and
 * gives up once past the size bound. The second pass runs only when the count fits and writes the
 * text into a buffer reserved to exactly that size. The printed text is then checked the way the
 * loader checks a file, and a refused text is discarded.
 */
#include "system/XmlFilePrinter.h"

#include <cstring>
#include <tinyxml.h>

#include "system/FilesystemUtility.h"
#include "system/XmlNestingScan.h"

namespace Tirovander {

namespace {

const char INDENT[] = "    ";
// The indent length excludes the terminating null, giving four bytes a level.
const std::size_t INDENT_LENGTH = sizeof INDENT - 1;

// What TiXmlBase::EncodeString makes of the string: an entity for each markup character, a
// character reference for each control character.
std::size_t encodedLength(const std::string& value)
{
    std::size_t length = 0;
    for (const char c : value) {
        switch (c) {
        case '&':
            // Each count is the length of the entity written: "&amp;", "&lt;" and "&gt;", and
            // "&quot;" and "&apos;" for the quotes.
            length += 5;
            break;
        case '<':
        case '>':
            length += 4;
            break;
        case '"':
        case '\'':
            length += 6;
            break;
        default:
            // A control byte such as a tab becomes a six-byte reference of the form "&#x09;".
            length += static_cast<unsigned char>(c) < 32 ? 6 : 1;
        }
    }
    return length;
}

std::size_t stringWeight(const std::string& value)
{
    return XmlNestingScan::stringWeight(value.size());
}

std::size_t stringWeight(const char* value)
{
    return XmlNestingScan::stringWeight(std::strlen(value));
}

// TiXmlPrinter's output, counted (with what the tree weighs as the loader weighs the one it
// builds, its levels aside), stopping once past the limit: every visit then refuses to go on. Or
// made, once it is known to fit.
class BoundedPrinter : public TiXmlVisitor
{
public:
    // text: null to count only.
    BoundedPrinter(std::size_t limit, std::string* text) : m_limit(limit), m_text(text) {}

    std::size_t size() const { return m_size; }
    std::size_t treeWeight() const { return m_weight; }
    // The bound is inclusive: a text of exactly the limit still fits.
    bool past() const { return m_size > m_limit; }

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* attribute) override
    {
        m_weight += XmlNestingScan::ELEMENT_WEIGHT + stringWeight(element.ValueStr());
        indent();
        add("<");
        add(element.Value());
        // Attributes stop being counted as soon as the text passes the limit.
        for (; attribute != nullptr && !past(); attribute = attribute->Next()) {
            m_weight += XmlNestingScan::ATTRIBUTE_WEIGHT + stringWeight(attribute->NameTStr())
                        + stringWeight(attribute->ValueStr());
            add(" ");
            encoded(attribute->NameTStr());
            // A value holding a double quote is wrapped in single quotes.
            const char* quote = attribute->ValueStr().find('"') == std::string::npos ? "\"" : "'";
            add("=");
            add(quote);
            encoded(attribute->ValueStr());
            add(quote);
        }
        const TiXmlNode* first = element.FirstChild();
        if (first == nullptr) {
            add(" />");
            lineBreak();
        } else {
            add(">");
            // A lone text stays on the element's line.
            m_inline = first->ToText() != nullptr && element.LastChild() == first && !first->ToText()->CDATA();
            if (!m_inline) {
                lineBreak();
            }
        }
        // Children are indented one level deeper than their parent's tag.
        ++m_depth;
        return !past();
    }

    bool VisitExit(const TiXmlElement& element) override
    {
        // Depth is lowered first so that the closing tag lines up with the opening tag. An empty
        // element was already closed by " />".
        --m_depth;
        if (past() || element.FirstChild() == nullptr) {
            return !past();
        }
        if (m_inline) {
            m_inline = false;
        } else {
            indent();
        }
        add("</");
        add(element.Value());
        add(">");
        lineBreak();
        return !past();
    }

    bool Visit(const TiXmlText& text) override
    {
        if (text.CDATA()) {
            // CDATA never sits inline, since VisitEnter excludes it, so it always gets a line of
            // its own with its value unencoded.
            return line(XmlNestingScan::TEXT_WEIGHT, "<![CDATA[", text, "]]>");
        }
        m_weight += XmlNestingScan::TEXT_WEIGHT + stringWeight(text.ValueStr());
        if (m_inline) {
            encoded(text.ValueStr());
        } else {
            indent();
            encoded(text.ValueStr());
            lineBreak();
        }
        return !past();
    }

    bool Visit(const TiXmlDeclaration& declaration) override
    {
        m_weight += XmlNestingScan::DECLARATION_WEIGHT + stringWeight(declaration.Version())
                    + stringWeight(declaration.Encoding()) + stringWeight(declaration.Standalone());
        indent();
        add("<?xml ");
        // With version "1.0" and nothing else set, the line reads <?xml version="1.0" ?>.
        attribute("version", declaration.Version());
        attribute("encoding", declaration.Encoding());
        attribute("standalone", declaration.Standalone());
        add("?>");
        lineBreak();
        return !past();
    }

    bool Visit(const TiXmlComment& comment) override
    {
        return line(XmlNestingScan::COMMENT_WEIGHT, "<!--", comment, "-->");
    }

    bool Visit(const TiXmlUnknown& unknown) override { return line(XmlNestingScan::UNKNOWN_WEIGHT, "<", unknown, ">"); }

private:
    void add(const char* piece)
    {
        const std::size_t length = std::strlen(piece);
        if (m_text != nullptr) {
            m_text->append(piece, length);
        }
        m_size += length;
    }

    void encoded(const std::string& value)
    {
        if (m_text != nullptr) {
            TiXmlBase::EncodeString(value, m_text);
        }
        m_size += encodedLength(value);
    }

    // A declaration's attribute as TiXmlDeclaration prints it: only when set, never encoded.
    void attribute(const char* name, const char* value)
    {
        if (*value == '\0') {
            return;
        }
        add(name);
        add("=\"");
        add(value);
        add("\" ");
    }

    void indent()
    {
        if (m_text != nullptr) {
            for (std::size_t level = 0; level < m_depth; ++level) {
                m_text->append(INDENT, INDENT_LENGTH);
            }
        }
        // At depth 2 this adds eight bytes, which are counted even when nothing is written.
        m_size += m_depth * INDENT_LENGTH;
    }

    void lineBreak() { add("\n"); }

    // A node on a line of its own, its value as it is between its marks.
    bool line(std::size_t weight, const char* open, const TiXmlNode& node, const char* close)
    {
        // Comments and unknown nodes are written raw between their marks, as in "<!--x-->", so
        // their length is the marks plus the value.
        m_weight += weight + stringWeight(node.ValueStr());
        indent();
        add(open);
        add(node.Value());
        add(close);
        lineBreak();
        return !past();
    }

    const std::size_t m_limit;
    std::string* const m_text;
    std::size_t m_size = 0;
    std::size_t m_weight = 0;
    std::size_t m_depth = 0;
    bool m_inline = false;
};

} // namespace

bool XmlFilePrinter::print(const TiXmlNode& node, std::string& text, std::wstring& refusal,
                           const XmlKeptWeight* kept, std::size_t documentSize)
{
    // Swapping with an empty string releases the buffer's memory, not just its contents.
    std::string().swap(text);
    // The counting pass writes nothing, so an oversized tree is refused before any text is
    // allocated.
    BoundedPrinter counter(FilesystemUtility::MAXIMUM_XML_SIZE, nullptr);
    node.Accept(&counter);
    if (counter.past()) {
        refusal = L"Larger than the size bound";
        return false;
    }
    // Held beside the tree, the text counts against the document's own bound.
    if (documentSize != 0
        && counter.treeWeight() + counter.size() > FilesystemUtility::maximumXmlWeight(documentSize)) {
        refusal = L"Too many nodes";
        return false;
    }
    // The buffer is reserved to the counted size so that the writing pass can fill it without
    // growing.
    text.reserve(counter.size());
    BoundedPrinter printer(FilesystemUtility::MAXIMUM_XML_SIZE, &text);
    node.Accept(&printer);
    // On a refusal, the text is released again and the loader's reason is returned.
    const wchar_t* reason = FilesystemUtility::xmlFileRefusal(text, kept);
    if (reason != nullptr) {
        std::string().swap(text);
        refusal = reason;
        return false;
    }
    return true;
}

} // namespace Tirovander
