#include "varnu/VarnuConfig.h"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>
#include <boost/filesystem/operations.hpp>

#include "core/Log.h"
#include "i18n/i18n.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/XmlNestingScan.h"

namespace Tirovander {

const std::wstring VarnuConfig::DEFAULT_VARNUCONFIG_FILE = L"config.xml";
const char* const VarnuConfig::ELEMENT_ROOT = "LangFile";
const char* const VarnuConfig::TAG_ENTRY = "entry";
const char* const VarnuConfig::ATTRIBUTE_LANG = "key";
const char* const VarnuConfig::ATTIB_VALUE_LANG = "lang.current";

namespace {

const std::string UTF8 = "UTF-8";

bool isUtf8(const std::string& encoding)
{
    std::string upper;
    for (char c : encoding)
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper == "UTF-8" || upper == "UTF8";
}

// The bytes converted between two encodings; false when one is unknown or a character has no
// form in the target (or is broken in the source).
bool convert(const std::string& from, const std::string& to, std::string_view input, std::string& output)
{
    output.clear();
    iconv_t conversion = ::iconv_open(to.c_str(), from.c_str());
    if (conversion == reinterpret_cast<iconv_t>(-1))
        return false;
    // iconv reads the input through a pointer to non-const; it never writes there.
    char* source = const_cast<char*>(input.data());
    std::size_t left = input.size();
    bool done = true;
    char block[4096];
    while (left > 0) {
        char* target = block;
        std::size_t room = sizeof block;
        const std::size_t result = ::iconv(conversion, &source, &left, &target, &room);
        output.append(block, sizeof block - room);
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            done = false;
            break;
        }
    }
    ::iconv_close(conversion);
    // It is held beside the bytes while they are parsed, weighed at its size.
    output.shrink_to_fit();
    return done;
}

// Whether the markup keeps its ASCII bytes in the encoding, so that it is found as written.
bool asciiCompatible(const std::string& encoding)
{
    if (isUtf8(encoding))
        return true;
    const std::string probe = "<?xml version=\"1.0\"?><LangFile key='lang.current'>/</LangFile> \t\r\n";
    std::string converted;
    return convert(UTF8, encoding, probe, converted) && converted == probe;
}

// The encoding named by the XML declaration; UTF-8 when there is none (or a byte-order mark).
std::string declaredEncoding(const std::string& bytes)
{
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 || bytes.compare(0, 5, "<?xml") != 0)
        return UTF8;
    const std::string declaration = bytes.substr(0, bytes.find('>'));
    const std::size_t name = declaration.find("encoding");
    if (name == std::string::npos)
        return UTF8;
    const std::size_t quote = declaration.find_first_of("\"'", name);
    if (quote == std::string::npos)
        return UTF8;
    const std::size_t end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string::npos)
        return UTF8;
    return declaration.substr(quote + 1, end - quote - 1);
}

std::string escaped(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == '&')
            result += "&amp;";
        else if (c == '<')
            result += "&lt;";
        else if (c == '>')
            result += "&gt;";
        else
            result += c;
    }
    return result;
}

// Where the language entry lies in the file's bytes, found by the markup alone (the same in
// every encoding that keeps ASCII as it is).
struct EntryPlace
{
    std::size_t rootEnd = std::string::npos;   // "</" of the root's end tag
    std::size_t rootEmpty = std::string::npos; // "/>" of an empty root
    bool found = false;
    std::size_t empty = std::string::npos;     // "/>" of an empty entry
    std::size_t contentStart = 0;              // after the entry's start tag
    // The entry's own character data (text runs and whole CDATA sections, not those of its
    // child elements), which an XML reader joins into its value.
    std::vector<std::pair<std::size_t, std::size_t>> text;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the start tag at position ("<name ...>"): its name, its key attribute, where it ends
// and whether it is empty ("/>", at slash). False when it is cut.
bool readStartTag(std::string_view text, std::size_t position, std::string& name, std::string& key,
                  std::size_t& end, std::size_t& slash)
{
    std::size_t p = position + 1;
    while (p < text.size() && !isBlank(text[p]) && text[p] != '/' && text[p] != '>')
        name += text[p++];
    slash = std::string::npos;
    for (;;) {
        while (p < text.size() && isBlank(text[p]))
            ++p;
        if (p >= text.size())
            return false;
        if (text[p] == '>') {
            end = p + 1;
            return true;
        }
        if (text.compare(p, 2, "/>") == 0) {
            slash = p;
            end = p + 2;
            return true;
        }
        std::string attribute;
        while (p < text.size() && !isBlank(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/')
            attribute += text[p++];
        while (p < text.size() && isBlank(text[p]))
            ++p;
        if (p >= text.size() || text[p] != '=' || attribute.empty())
            return false;
        ++p;
        while (p < text.size() && isBlank(text[p]))
            ++p;
        if (p >= text.size())
            return false;
        std::string value;
        if (text[p] == '"' || text[p] == '\'') {
            const std::size_t close = text.find(text[p], p + 1);
            if (close == std::string::npos)
                return false;
            value = std::string(text.substr(p + 1, close - p - 1));
            p = close + 1;
        } else {
            while (p < text.size() && !isBlank(text[p]) && text[p] != '>' && text[p] != '/')
                value += text[p++];
        }
        if (attribute == VarnuConfig::ATTRIBUTE_LANG)
            key = value;
    }
}

// The first entry of the root whose key is the language's, as the XML reader picks it. False
// when the markup cannot be followed to the root's end.
bool locateEntry(std::string_view text, EntryPlace& place)
{
    std::size_t position = 0;
    int depth = 0;
    bool inRoot = false;
    // The depth of the entry's content while it is being read.
    int entryDepth = -1;
    for (std::size_t textFrom = 0; (position = text.find('<', position)) != std::string::npos; textFrom = position) {
        if (depth == entryDepth && position > textFrom)
            place.text.emplace_back(textFrom, position);
        const char* skipTo = nullptr;
        if (text.compare(position, 4, "<!--") == 0)
            skipTo = "-->";
        else if (text.compare(position, 9, "<![CDATA[") == 0)
            skipTo = "]]>";
        else if (text.compare(position, 2, "<?") == 0 || text.compare(position, 2, "<!") == 0)
            skipTo = ">";
        if (skipTo != nullptr) {
            const std::size_t end = text.find(skipTo, position + 2);
            if (end == std::string::npos)
                return false;
            const std::size_t start = position;
            position = end + std::strlen(skipTo);
            if (depth == entryDepth && text.compare(start, 9, "<![CDATA[") == 0)
                place.text.emplace_back(start, position);
            continue;
        }
        if (text.compare(position, 2, "</") == 0) {
            const std::size_t end = text.find('>', position);
            if (end == std::string::npos)
                return false;
            if (depth == entryDepth)
                entryDepth = -1;
            if (--depth == 0 && inRoot) {
                place.rootEnd = position;
                return true;
            }
            position = end + 1;
            continue;
        }
        std::string name;
        std::string key;
        std::size_t end = 0;
        std::size_t slash = 0;
        if (!readStartTag(text, position, name, key, end, slash))
            return false;
        const bool empty = slash != std::string::npos;
        if (depth == 0 && !inRoot && name == VarnuConfig::ELEMENT_ROOT) {
            inRoot = true;
            if (empty) {
                place.rootEmpty = slash;
                return true;
            }
        } else if (inRoot && depth == 1 && !place.found && name == VarnuConfig::TAG_ENTRY &&
                   key == VarnuConfig::ATTIB_VALUE_LANG) {
            place.found = true;
            place.empty = slash;
            place.contentStart = end;
            if (!empty)
                entryDepth = 2;
        }
        if (!empty)
            ++depth;
        position = end;
    }
    return false;
}

// The entry's value as an XML reader gives it: its own text and CDATA joined, comments and
// other children left out.
std::string entryText(const TiXmlElement& entry)
{
    std::string value;
    for (const TiXmlNode* child = entry.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->ToText() != nullptr)
            value += child->Value();
    }
    return value;
}

const TiXmlElement* languageEntry(const TiXmlElement& root)
{
    for (const TiXmlElement* entry = root.FirstChildElement(VarnuConfig::TAG_ENTRY); entry;
         entry = entry->NextSiblingElement(VarnuConfig::TAG_ENTRY)) {
        const char* key = entry->Attribute(VarnuConfig::ATTRIBUTE_LANG);
        if (key && std::string(key) == VarnuConfig::ATTIB_VALUE_LANG)
            return entry;
    }
    return nullptr;
}

// Beyond the tree, reading keeps the language's value: a wide copy of its entry's text, made from
// a copy of that text. Any entry may be the language's: each is weighed so.
const XmlKeptWeight KEPT_WEIGHTS[] = {
    {VarnuConfig::TAG_ENTRY, VarnuConfig::ELEMENT_ROOT, 0, sizeof(wchar_t) + 1},
    {nullptr, nullptr, 0, 0},
};

// The text up to a NUL, where the reader stops.
std::string_view readable(const std::string& bytes)
{
    return std::string_view(bytes.data(), std::min(bytes.find('\0'), bytes.size()));
}

// Parses the file's bytes (up to a NUL, where the reader stops) in the encoding they declare,
// where they lie unless they must be converted. heldBeside: what the caller holds beside them.
bool parseBytes(TiXmlDocument& document, const std::string& bytes, const std::string& encoding,
                std::size_t heldBeside = 0)
{
    std::string utf8;
    if (!isUtf8(encoding) && asciiCompatible(encoding) && convert(encoding, UTF8, readable(bytes), utf8))
        return FilesystemUtility::loadXmlText(document, utf8, true, bytes.size(), KEPT_WEIGHTS,
                                              heldBeside + bytes.size());
    return FilesystemUtility::loadXmlText(document, bytes, true, bytes.size(), KEPT_WEIGHTS, heldBeside);
}

} // namespace

VarnuConfig::VarnuConfig() : m_languageNode(nullptr), m_entryRead(false), m_encoding(UTF8)
{
}

VarnuConfig::~VarnuConfig()
{
    m_languageNode = nullptr;
    m_document.Clear();
}

bool VarnuConfig::load()
{
    return load(FilesystemUtility::toPath(DEFAULT_VARNUCONFIG_FILE), true);
}

bool VarnuConfig::load(const boost::filesystem::path& path, bool isFile)
{
    const boost::filesystem::path file = isFile ? path : path / FilesystemUtility::toPath(DEFAULT_VARNUCONFIG_FILE);
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(file, error))
        return false;
    m_path = file;
    m_document.Clear();
    m_languageNode = nullptr;
    if (!FilesystemUtility::readXmlBytes(file, m_bytes)) {
        m_error = L"Unable to load XML file: " + StringHelper::fromUtf8Str(std::strerror(errno));
        return false;
    }
    m_encoding = declaredEncoding(m_bytes);
    // The bytes after a NUL stay in m_bytes and in the file.
    if (!parseBytes(m_document, m_bytes, m_encoding)) {
        m_error = L"Unable to load XML file: " + StringHelper::fromUtf8Str(m_document.ErrorDesc());
        return false;
    }
    return fill();
}

bool VarnuConfig::load(const std::wstring& xml)
{
    m_document.Clear();
    m_languageNode = nullptr;
    m_bytes = StringHelper::toUtf8Str(xml);
    m_encoding = UTF8;
    if (!FilesystemUtility::loadXmlText(m_document, m_bytes, true, 0, KEPT_WEIGHTS)) {
        m_error = L"Unable to parse XML data: " + StringHelper::fromUtf8Str(m_document.ErrorDesc());
        return false;
    }
    return fill();
}

bool VarnuConfig::fill()
{
    m_languageNode = nullptr;
    m_entryRead = false;
    m_language.clear();
    TiXmlElement* root = m_document.FirstChildElement(ELEMENT_ROOT);
    if (!root) {
        m_error = L"Malformed XML : root is not " + StringHelper::fromUtf8Str(ELEMENT_ROOT) + L" element";
        return false;
    }
    m_languageNode = const_cast<TiXmlElement*>(languageEntry(*root));
    if (m_languageNode) {
        m_language = StringHelper::fromUtf8Str(entryText(*m_languageNode));
        m_entryRead = true;
    }
    return true;
}

void VarnuConfig::setLanguage(const std::wstring& code)
{
    TV_LOG(LOG_DEBUG, L"VarnuConfig : language defined to %s", code.c_str());
    m_language = code;
    TiXmlElement* root = m_document.FirstChildElement(ELEMENT_ROOT);
    if (!root)
        return;
    if (!m_languageNode) {
        TiXmlElement entry(TAG_ENTRY);
        entry.SetAttribute(ATTRIBUTE_LANG, ATTIB_VALUE_LANG);
        m_languageNode = root->InsertEndChild(entry)->ToElement();
    }
    // The code takes the place of the entry's text (all of it, CDATA too); comments and other
    // children of the entry stay.
    const TiXmlText value(StringHelper::toUtf8Str(code));
    TiXmlNode* place = nullptr;
    for (TiXmlNode* child = m_languageNode->FirstChild(); child != nullptr;) {
        TiXmlNode* next = child->NextSibling();
        if (child->ToText() != nullptr) {
            if (place == nullptr)
                place = m_languageNode->InsertBeforeChild(child, value);
            m_languageNode->RemoveChild(child);
        }
        child = next;
    }
    if (place == nullptr && m_languageNode->FirstChild() != nullptr)
        m_languageNode->InsertBeforeChild(m_languageNode->FirstChild(), value);
    else if (place == nullptr)
        m_languageNode->InsertEndChild(value);
}

bool VarnuConfig::save()
{
    TV_LOG(LOG_DEBUG, L"VarnuConfig : language saved");
    const std::wstring encoding = StringHelper::fromUtf8Str(m_encoding);
    if (!asciiCompatible(m_encoding)) {
        TV_LOG(LOG_ERROR, L"VarnuConfig : encoding %s not handled, file left unchanged", encoding.c_str());
        return false;
    }
    std::string value = escaped(StringHelper::toUtf8Str(m_language));
    if (!isUtf8(m_encoding)) {
        std::string converted;
        if (!convert(UTF8, m_encoding, value, converted)) {
            TV_LOG(LOG_ERROR, L"VarnuConfig : language %s cannot be written in %s, file left unchanged",
                   m_language.c_str(), encoding.c_str());
            return false;
        }
        value = converted;
    }

    EntryPlace place;
    const bool located = locateEntry(readable(m_bytes), place);
    // The markup must show what the XML reader found, or the file is not touched.
    if (!located || place.found != m_entryRead) {
        TV_LOG(LOG_ERROR, L"VarnuConfig : language entry not found as written, file left unchanged");
        return false;
    }
    // The document as read gives way to the one written, read back: the file is held parsed once.
    m_languageNode = nullptr;
    m_document.Clear();
    std::string bytes;
    const std::string entry = std::string("<") + TAG_ENTRY + " " + ATTRIBUTE_LANG + "=\"" + ATTIB_VALUE_LANG + "\">" +
                              value + "</" + TAG_ENTRY + ">";
    if (place.found && place.empty == std::string::npos) {
        // The value takes the place of the entry's first character data, the rest of which goes.
        std::size_t kept = place.text.empty() ? place.contentStart : place.text.front().first;
        bytes.reserve(m_bytes.size() + value.size());
        bytes.assign(m_bytes, 0, kept);
        bytes += value;
        for (const std::pair<std::size_t, std::size_t>& run : place.text) {
            bytes.append(m_bytes, kept, run.first - kept);
            kept = run.second;
        }
        bytes.append(m_bytes, kept, std::string::npos);
    } else {
        bytes = m_bytes;
        if (place.found) {
            std::size_t start = place.empty;
            while (isBlank(bytes[start - 1]))
                --start;
            bytes.replace(start, place.empty + 2 - start, ">" + value + "</" + TAG_ENTRY + ">");
        } else if (place.rootEmpty != std::string::npos) {
            bytes.replace(place.rootEmpty, 2, ">" + entry + "</" + ELEMENT_ROOT + ">");
        } else {
            bytes.insert(place.rootEnd, entry + "\n");
        }
    }
    // Read back, the entry must give the language and nothing else, or the file is not touched.
    TiXmlElement* root = parseBytes(m_document, bytes, m_encoding, m_bytes.size())
                             ? m_document.FirstChildElement(ELEMENT_ROOT)
                             : nullptr;
    TiXmlElement* written = root != nullptr ? const_cast<TiXmlElement*>(languageEntry(*root)) : nullptr;
    if (written == nullptr || entryText(*written) != StringHelper::toUtf8Str(m_language)) {
        TV_LOG(LOG_ERROR, L"VarnuConfig : language not read back as written, file left unchanged");
        m_document.Clear();
        return false;
    }
    m_languageNode = written;

    // A link is written through: its target gets the new content and the link stays.
    boost::filesystem::path target = m_path;
    boost::system::error_code error;
    if (boost::filesystem::is_symlink(m_path, error))
        target = boost::filesystem::canonical(m_path, error);
    else
        error.clear();
    std::string reason = error.message();
    unsigned int mode = 0644;
    struct stat status;
    if (!error && ::stat(target.c_str(), &status) == 0)
        mode = status.st_mode & 0777;
    if (error || !FilesystemUtility::replaceFileContent(target, bytes, mode, &reason)) {
        TV_LOG(LOG_ERROR, L"VarnuConfig : unable to write %s : %s", FilesystemUtility::toWide(m_path).c_str(),
               StringHelper::fromUtf8Str(reason).c_str());
        return false;
    }
    m_bytes = std::move(bytes);
    m_entryRead = true;
    return true;
}

bool VarnuConfig::update()
{
    if (!load()) {
        TV_LOG(LOG_DEBUG, L"Varnu Config not updated : can't load it before. Try later...");
        return true;
    }
    const std::wstring code = i18n::languageCode();
    if (code == m_language)
        return true;
    setLanguage(code);
    return save();
}

} // namespace Tirovander
