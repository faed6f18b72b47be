#include "xml/RSSHelper.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
#include <boost/thread/thread_time.hpp>
#include <tinyxml.h>

#include "core/AbstractCore.h"
#include "core/Log.h"
#include "events/Event.h"
#include "net/NetAddress.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/XmlNestingScan.h"
#include "net/NetDownloader.h"

namespace Tirovander {

namespace {

const char* const MISSING_VALUE = "??";
const char* const SCRIPT_BLOCK = "(<script(\\s|\\n|\\r|.)*?</script\\s*?>(\\s|\\n|\\r)*)";

bool startsWith(const std::string& text, std::size_t position, const char* prefix)
{
    return text.compare(position, std::strlen(prefix), prefix) == 0;
}

// What stands for a character reference to no character, as for one past U+10FFFF in titles.
const char REPLACEMENT_CHARACTER = '?';

enum Reference
{
    NOT_XML,
    XML,
    // A character reference to no character (a surrogate, past U+10FFFF).
    INVALID_CHARACTER
};

// What the "&" at position starts, for the XML parser; end is set past the reference's ";".
Reference xmlReference(const std::string& text, std::size_t position, std::size_t& end)
{
    static const char* const NAMED[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const char* named : NAMED) {
        if (startsWith(text, position, named)) {
            end = position + std::strlen(named);
            return XML;
        }
    }
    std::size_t digits = position + 2;
    const char* allowed = "0123456789";
    int base = 10;
    if (startsWith(text, position, "&#x")) {
        ++digits;
        allowed = "0123456789abcdefABCDEF";
        base = 16;
    } else if (!startsWith(text, position, "&#")) {
        return NOT_XML;
    }
    const std::size_t semicolon = text.find_first_not_of(allowed, digits);
    if (semicolon == std::string::npos || semicolon == digits || text[semicolon] != ';') {
        return NOT_XML;
    }
    end = semicolon + 1;
    unsigned long codePoint = 0;
    for (std::size_t i = digits; i < semicolon; ++i) {
        const char c = text[i];
        const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        codePoint = codePoint * base + digit;
        if (codePoint > 0x10FFFF) {
            return INVALID_CHARACTER;
        }
    }
    return codePoint >= 0xD800 && codePoint <= 0xDFFF ? INVALID_CHARACTER : XML;
}

// A prefix of UTF-8 text of at most length bytes that does not cut a character.
std::string utf8Prefix(const std::string& text, std::size_t length)
{
    if (text.size() <= length) {
        return text;
    }
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return text.substr(0, length);
}

std::wstring cut(const std::wstring& text, std::size_t length)
{
    return text.size() <= length ? text : text.substr(0, length);
}

// Bytes enough for the longest text of that many characters, references included ("&thetasym;").
std::size_t sourceBytesFor(std::size_t characters)
{
    return characters * 11;
}

// The parser drops the "&" of a reference it does not know ("&eacute;" would read "eacute;"):
// such ampersands are escaped, outside comments and CDATA sections, so that the reference
// reaches the title's own decoding as written. A character reference to no character becomes
// "?": the parser would write it as broken UTF-8, and the title with every item after it lost.
std::string protectUnknownReferences(const std::string& content)
{
    std::string result;
    result.reserve(content.size());
    std::size_t position = 0;
    while (position < content.size()) {
        const char* closing = nullptr;
        if (startsWith(content, position, "<!--")) {
            closing = "-->";
        } else if (startsWith(content, position, "<![CDATA[")) {
            closing = "]]>";
        }
        if (closing != nullptr) {
            const std::size_t close = content.find(closing, position);
            const std::size_t next = close == std::string::npos ? content.size() : close + std::strlen(closing);
            result.append(content, position, next - position);
            position = next;
            continue;
        }
        std::size_t end = position + 1;
        const Reference reference = content[position] == '&' ? xmlReference(content, position, end) : XML;
        if (reference == NOT_XML) {
            result += "&amp;";
        } else if (reference == INVALID_CHARACTER) {
            result += REPLACEMENT_CHARACTER;
        } else {
            result.append(content, position, end - position);
        }
        position = end;
    }
    return result;
}

// The strict reading of a title: bytes that are not UTF-8 (or were replaced on loading) make
// the item fail; the text ends at its first NUL.
std::wstring strictTitle(const std::string& utf8)
{
    const std::wstring title = StringHelper::fromUtf8Str(utf8);
    bool valid = StringHelper::toUtf8Str(title) == utf8;
    for (wchar_t c : title) {
        if (c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF)) {
            valid = false;
        }
    }
    if (!valid) {
        throw std::runtime_error("title is not valid UTF-8");
    }
    return std::wstring(title.c_str());
}

// Only web addresses go to the window, which opens them in a browser.
std::wstring checkedLink(std::wstring link)
{
    if (net::isWebAddress(link)) {
        return link;
    }
    TV_LOG(LOG_WARN, L"News link dropped, not an http or https address: %s", link.c_str());
    return std::wstring();
}

// The text getValue() gives, where the tree holds it (up to a NUL, as the tree's C text ends);
// false for "??".
bool valueOf(TiXmlNode* node, const char* name, std::string_view& value)
{
    TiXmlNode* child = node != nullptr ? node->FirstChild(name) : nullptr;
    if (child == nullptr || child->ToElement() == nullptr) {
        return false;
    }
    TiXmlNode* content = child->FirstChild();
    if (content == nullptr || content->ToText() == nullptr) {
        return false;
    }
    value = content->Value();
    return true;
}

// The value's first bytes, at most length and never a character cut: a long value is not
// copied whole to be cut.
std::string valuePrefix(TiXmlNode* node, const char* name, std::size_t length)
{
    std::string_view value;
    if (!valueOf(node, name, value)) {
        return MISSING_VALUE;
    }
    return utf8Prefix(std::string(value.substr(0, length + 1)), length);
}

// What reading keeps of the items' values beyond the tree, per byte: the wide copy an item holds
// and the text it is made from; the date's text and the stream that reads it. The title and the
// body are kept cut, a few kilobytes an item.
const XmlKeptWeight KEPT_WEIGHTS[] = {
    {"link", nullptr, 0, sizeof(wchar_t) + 1},
    {"category", nullptr, 0, sizeof(wchar_t) + 1},
    {"pubDate", nullptr, 0, 2},
    {nullptr, nullptr, 0, 0},
};

} // namespace

RSSHelper::RSSHelper(const std::wstring& url) : m_url(url)
{
}

RSSHelper::~RSSHelper()
{
    TV_LOG(LOG_DEBUG, L"Destructeur RSSHelper");
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

void RSSHelper::getNews()
{
    boost::shared_ptr<RSSHelper> self = shared_from_this();
    boost::mutex::scoped_lock lock(m_threadMutex);
    if (m_thread.joinable()) {
        // Not awaited: it stops at its next interruption point.
        m_thread.interrupt();
        m_thread.detach();
    }
    // The thread lets the reader go when its body ends rather than when its handle is joined,
    // so that a reader nobody stops is not kept alive by its own handle.
    typedef boost::shared_ptr<RSSHelper> Reference;
    const boost::shared_ptr<Reference> holder = boost::make_shared<Reference>(self);
    m_thread = boost::thread([holder] {
        Reference reader;
        reader.swap(*holder);
        reader->download();
    });
}

void RSSHelper::stop()
{
    boost::mutex::scoped_lock lock(m_threadMutex);
    if (!m_thread.joinable()) {
        return;
    }
    m_thread.interrupt();
    if (m_thread.timed_join(boost::get_system_time() + boost::posix_time::seconds(2))) {
        TV_LOG(LOG_INFO, L"RSSHelper news thread interrupted");
    } else {
        TV_LOG(LOG_ERROR, L"Unable to interrupt RSSHelper news thread in time");
    }
}

void RSSHelper::download()
{
    try {
        TV_LOG(LOG_INFO, L"Téléchargement des news à l'adresse %s", m_url.c_str());
        NetDownloader client(nullptr);
        client.setMaximumSize(NetDownloader::DOCUMENT_MAXIMUM_SIZE);
        client.setDeadline(NetDownloader::DOCUMENT_DEADLINE);
        NetDownloaderResult result;
        {
            boost::mutex::scoped_lock lock(m_contentMutex);
            result = client.download(m_url, m_content, 0);
        }
        if (result.state != NETDL_OK) {
            TV_LOG(LOG_ERROR, L"Erreur de DL des news - code HTTP %d", static_cast<int>(result.httpStatus));
            return;
        }
        boost::this_thread::interruption_point();
        removeScript();
        boost::this_thread::interruption_point();
        parseFeed();
        boost::this_thread::interruption_point();
        AbstractCore::postToRegisteredUI(boost::make_shared<EventNewsReceived>(EVENT_NEWS_RECEIVED, getItems()));
    } catch (const boost::thread_interrupted&) {
        TV_LOG(LOG_INFO, L"RssHelper thread interrupted");
    } catch (const std::exception& e) {
        TV_LOG(LOG_ERROR, L"News thread ended by an unexpected failure: %s", StringHelper::fromUtf8Str(e.what()).c_str());
    } catch (...) {
        TV_LOG(LOG_ERROR, L"News thread ended by an unexpected failure");
    }
}

void RSSHelper::removeScript()
{
    boost::mutex::scoped_lock lock(m_contentMutex);
    try {
        const boost::regex script(SCRIPT_BLOCK);
        if (!boost::regex_search(m_content.c_str(), script)) {
            return;
        }
        TV_LOG(LOG_ERROR, L"Le flux Rss est mal formaté, rattrapage en cours, merci de le signaler");
        m_content = boost::regex_replace(m_content, script, "");
    } catch (const std::exception&) {
        // Also a block too long for the expression engine, which gives up rather than recurse.
        TV_LOG(LOG_ERROR, L"Impossible de supprimer le script parasite, ce flux doit avoir d'autres erreurs de syntaxe");
        m_content.clear();
    }
}

void RSSHelper::parseFeed()
{
    boost::mutex::scoped_lock lock(m_contentMutex);
    m_news.clear();
    try {
        TiXmlDocument document;
        // The escaped copy takes the content's place (escaping it again changes nothing): the feed
        // is held once while it is parsed. It is bounded as the feed itself: escaping makes it no
        // costlier to parse.
        const std::size_t size = m_content.size();
        std::string escaped = protectUnknownReferences(m_content);
        escaped.shrink_to_fit();
        m_content.swap(escaped);
        std::string().swap(escaped);
        // A broken document may still hold the items read before the fault.
        FilesystemUtility::loadXmlText(document, m_content, false, size, KEPT_WEIGHTS);
        TiXmlNode* first = TiXmlHandle(&document).FirstChild("rss").FirstChild("channel").FirstChild("item").ToNode();
        if (first == nullptr) {
            TV_LOG(LOG_ERROR, L"malformed xml");
            return;
        }
        // Every node after the first item counts as an item, whatever its name.
        std::size_t count = 0;
        for (TiXmlNode* node = first; node != nullptr && count < MAXIMUM_ITEMS; node = node->NextSibling(), ++count) {
            // Built in its place in the list; the item in progress is dropped when it fails.
            m_news.emplace_back();
            ZorvanRssItem& item = m_news.back();
            try {
                const std::string body = valuePrefix(node, "description", sourceBytesFor(MAXIMUM_BODY_LENGTH));
                item.setBody(cut(StringHelper::fromUtf8Str(body), MAXIMUM_BODY_LENGTH));
                const std::string title = valuePrefix(node, "title", sourceBytesFor(MAXIMUM_TITLE_LENGTH));
                item.setTitle(cut(strictTitle(convertAllHTMLEntities(title)), MAXIMUM_TITLE_LENGTH));
                item.setLink(checkedLink(StringHelper::fromUtf8Str(getValue(node, "link"))));
                item.setCategory(StringHelper::fromUtf8Str(getValue(node, "category")));
                item.setLocaleFormatedDate(getValue(node, "pubDate"));
            } catch (...) {
                m_news.pop_back();
                throw;
            }
        }
    } catch (const std::exception&) {
        TV_LOG(LOG_ERROR, L"Impossible de parser le fichier de news, on n'affiche rien");
    }
}

std::string RSSHelper::getValue(TiXmlNode* node, std::string name)
{
    std::string_view value;
    return valueOf(node, name.c_str(), value) ? std::string(value) : std::string(MISSING_VALUE);
}

std::list<ZorvanRssItem> RSSHelper::getItems()
{
    boost::mutex::scoped_lock lock(m_contentMutex);
    return m_news;
}

void RSSHelper::setContent(const std::string& content)
{
    boost::mutex::scoped_lock lock(m_contentMutex);
    m_content = content;
}

std::string RSSHelper::getContent()
{
    boost::mutex::scoped_lock lock(m_contentMutex);
    return m_content;
}

} // namespace Tirovander
