/*
 * Parses a large XML text in parts. After the loader's check, the text is split into pieces, and
 * everything else becomes a skeleton document in which each run of adjacent pieces is one
 * placeholder element spanning the same lines. listChildren maps each skeleton node to its
 * children, expanding every placeholder into its pieces in text order. element() then parses one
 * piece at a time into the reused m_piece. When the split, the skeleton or its listing fails,
 * read() falls back to readWhole(), and children() then lists the whole tree's elements on first
 * request.
 */
#include "system/XmlPartReader.h"

#include <cstring>
#include <functional>

#include "system/FilesystemUtility.h"

namespace Tirovander {

namespace {

// Placeholder name for one run of pieces; listChildren tells placeholders from real elements by
// this name alone.
const char* const RUN_TAG = "_";

// Only these four characters join pieces into one run; anything else between them, such as a
// comment, stays in the skeleton and ends the run.
bool onlyBlanks(const char* from, const char* to)
{
    for (; from < to; ++from) {
        if (*from != ' ' && *from != '\t' && *from != '\r' && *from != '\n')
            return false;
    }
    return true;
}

// As the parser counts lines: "\r\n" and "\n\r" are one line end.
int countRows(const char* from, const char* to)
{
    int rows = 0;
    while (from < to) {
        const char c = *from++;
        if (c == '\r' || c == '\n') {
            ++rows;
            // Two different line-end characters in a row are one end, a repeated one is two:
            // "\r\n" counts 1, "\n\n" counts 2.
            if (from < to && (*from == '\r' || *from == '\n') && *from != c)
                ++from;
        }
    }
    return rows;
}

} // namespace

bool XmlPartReader::Child::is(const char* tag) const
{
    return std::strlen(tag) == nameLength && std::memcmp(name, tag, nameLength) == 0;
}

XmlPartReader::XmlPartReader(const std::set<std::string>& containers)
    : m_containers(containers)
    , m_text(nullptr)
    , m_whole(false)
    , m_pieceBegin(nullptr)
    , m_rowPosition(nullptr)
    , m_row(0)
{
}

bool XmlPartReader::read(const std::string& text)
{
    m_whole = false;
    m_children.clear();
    m_pieces.clear();
    m_parsed.clear();
    m_runFirst.clear();
    m_skeleton.Clear();
    m_piece.Clear();
    m_rowPosition = nullptr;
    m_row = 0;
    m_error.clear();
    TiXmlDocument refusal;
    if (!FilesystemUtility::checkXmlText(refusal, text, m_repaired, m_text)) {
        m_error = refusal.ErrorDesc();
        return false;
    }
    // Any failure of the split, including a skeleton that lists no children, falls back to parsing
    // the whole text, which also yields the parser's error when that fails too.
    return split() || readWhole();
}

bool XmlPartReader::split()
{
    const char* end = nullptr;
    const std::function<bool(const std::string&)> enter = [this](const std::string& path) {
        return m_containers.count(path) != 0;
    };
    if (!XmlNestingScan::split(m_text->c_str(), enter, m_pieces, end))
        return false;
    std::string skeleton;
    const char* at = m_text->c_str();
    for (std::size_t i = 0; i < m_pieces.size();) {
        std::size_t next = i + 1;
        while (next < m_pieces.size() && onlyBlanks(m_pieces[next - 1].end, m_pieces[next].begin))
            ++next;
        skeleton.append(at, m_pieces[i].begin);
        skeleton += '<';
        skeleton += RUN_TAG;
        skeleton.append(static_cast<std::size_t>(countRows(m_pieces[i].begin, m_pieces[next - 1].end)), '\n');
        skeleton += "/>";
        m_runFirst.push_back(i);
        at = m_pieces[next - 1].end;
        i = next;
    }
    skeleton.append(at, end);
    m_runFirst.push_back(m_pieces.size());
    if (!FilesystemUtility::parseCheckedXml(m_skeleton, skeleton.c_str()))
        return false;
    m_parsed.assign(m_pieces.size(), false);
    listChildren();
    return !m_children.empty();
}

void XmlPartReader::listChildren()
{
    std::size_t run = 0;
    bool matches = true;
    std::function<void(const TiXmlNode*)> visit = [&](const TiXmlNode* parent) {
        std::vector<Child>& list = m_children[parent];
        for (const TiXmlElement* e = parent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (e->ValueStr() != RUN_TAG) {
                list.push_back(Child{e->Value(), e->ValueStr().size(), const_cast<TiXmlElement*>(e), 0});
                visit(e);
            } else if (run + 1 < m_runFirst.size()) {
                for (std::size_t k = m_runFirst[run]; k < m_runFirst[run + 1]; ++k)
                    list.push_back(Child{m_pieces[k].name, m_pieces[k].nameLength, nullptr, k});
                ++run;
            } else {
                matches = false;
            }
        }
    };
    visit(&m_skeleton);
    // Each run stands where the split left it, or the reader does not trust the split.
    if (!matches || run + 1 != m_runFirst.size())
        m_children.clear();
}

bool XmlPartReader::readWhole()
{
    m_whole = true;
    m_children.clear();
    m_pieces.clear();
    m_parsed.clear();
    m_runFirst.clear();
    m_piece.Clear();
    if (FilesystemUtility::parseCheckedXml(m_skeleton, m_text->c_str()))
        return true;
    m_error = m_skeleton.ErrorDesc();
    m_skeleton.Clear();
    return false;
}

const char* XmlPartReader::errorDesc() const
{
    return m_error.c_str();
}

const std::vector<XmlPartReader::Child>& XmlPartReader::children(const TiXmlNode* parent)
{
    static const std::vector<Child> none;
    const auto found = m_children.find(parent);
    if (found != m_children.end())
        return found->second;
    // In split mode every listed parent was filled by listChildren; any other parent, such as an
    // element inside a piece, has no children here.
    if (!m_whole)
        return none;
    std::vector<Child>& list = m_children[parent];
    for (const TiXmlElement* e = parent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        list.push_back(Child{e->Value(), e->ValueStr().size(), const_cast<TiXmlElement*>(e), 0});
    return list;
}

TiXmlElement* XmlPartReader::element(const Child& child)
{
    if (child.container != nullptr)
        return child.container;
    const XmlNestingScan::Piece& piece = m_pieces.at(child.piece);
    m_pieceText.assign(piece.begin, piece.end);
    // Marked before parsing, so readRest skips this piece even when this parse throws.
    m_parsed[child.piece] = true;
    // Parsing into m_piece replaces the previous piece's tree, so an element returned earlier is
    // no longer valid.
    TiXmlElement* root = FilesystemUtility::parseCheckedXml(m_piece, m_pieceText.c_str()) ? m_piece.RootElement()
                                                                                          : nullptr;
    // A root whose name differs from the one the split gave the piece means the split and the
    // parser disagree.
    if (root == nullptr || !child.is(root->Value()))
        throw Unreadable();
    // Its line in the text is counted only when asked for (row()).
    m_pieceBegin = piece.begin;
    m_piece.SetUserData(this);
    return root;
}

TiXmlElement* XmlPartReader::firstChild(const TiXmlNode* parent, const char* name)
{
    for (const Child& child : children(parent)) {
        if (child.is(name))
            return element(child);
    }
    return nullptr;
}

void XmlPartReader::readRest()
{
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (m_parsed[i])
            continue;
        m_parsed[i] = true;
        // Each piece is parsed only to learn whether it parses; its document names no reader, and
        // the last tree is freed by Clear afterwards.
        m_piece.SetUserData(nullptr);
        m_pieceText.assign(m_pieces[i].begin, m_pieces[i].end);
        if (!FilesystemUtility::parseCheckedXml(m_piece, m_pieceText.c_str()))
            throw Unreadable();
    }
    m_piece.Clear();
}

int XmlPartReader::rowAt(const char* position)
{
    // Counting restarts from the text's start only when asked for an earlier position, so asking
    // in text order counts each line once in total.
    if (m_rowPosition == nullptr || position < m_rowPosition) {
        m_rowPosition = m_text->c_str();
        m_row = 0;
    }
    m_row += countRows(m_rowPosition, position);
    m_rowPosition = position;
    return m_row;
}

int XmlPartReader::row(const TiXmlElement* element)
{
    // Only a piece's document names its reader: its lines start at the piece's own.
    const TiXmlDocument* document = element->GetDocument();
    XmlPartReader* reader =
        document != nullptr ? static_cast<XmlPartReader*>(const_cast<void*>(document->GetUserData())) : nullptr;
    // The user data set in element() leads here to the reader. Row() is 1-based within the piece:
    // a piece root after 41 earlier line ends gives 1 + 41 = 42. Skeleton elements name no reader,
    // and their rows already match the text.
    return element->Row() + (reader != nullptr ? reader->rowAt(reader->m_pieceBegin) : 0);
}

} // namespace Tirovander
