#pragma once

#include <list>
#include <map>
#include <string>
#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "core/ZorvanRssItem.h"

class TiXmlNode;

namespace Tirovander {

// Fetches the news feed on a thread of its own, cleans and parses it into news items and posts
// the whole list to the window as one EVENT_NEWS_RECEIVED.
//
// Threads: getNews() and stop() run on the caller's thread (the core's caller); the news thread
// runs download(), removeScript() and parseFeed(). m_contentMutex guards the content and the
// item list; m_threadMutex guards the thread handle. The news thread holds a shared reference
// to the reader, so a reader lives as long as its thread. Always held by a shared pointer.
class RSSHelper : public boost::enable_shared_from_this<RSSHelper>
{
public:
    // What the window is given: the first items of the feed, their titles and bodies cut.
    static constexpr std::size_t MAXIMUM_ITEMS = 50;
    static constexpr std::size_t MAXIMUM_TITLE_LENGTH = 200;
    static constexpr std::size_t MAXIMUM_BODY_LENGTH = 2000;

    explicit RSSHelper(const std::wstring& url);
    virtual ~RSSHelper();

    RSSHelper(const RSSHelper&) = delete;
    RSSHelper& operator=(const RSSHelper&) = delete;

    // Starts a news thread; a running one is asked to stop and left to end by itself.
    void getNews();
    // Asks the news thread to stop and waits for it at most 2 s.
    void stop();

    // The news thread's body.
    void download();
    // Removes the script blocks of the content.
    void removeScript();
    // Rebuilds the item list from the content.
    void parseFeed();
    // The UTF-8 text of node's first child element called name; "??" when there is none, or it
    // holds no text first.
    std::string getValue(TiXmlNode* node, std::string name);

    // A copy of the items of the last parse.
    std::list<ZorvanRssItem> getItems();
    // Replaces the content (what download() receives), for the steps that follow it.
    void setContent(const std::string& content);
    std::string getContent();

    // HTML character references in UTF-8 text: the named ones of HTML 4.01 and "apos", and
    // decimal ones ("&#233;"); everything else is copied as it is.
    static std::string convertAllHTMLEntities(const std::string& text);
    static bool unicodeFromHTMLEntity(const std::string& name, unsigned int& codePoint);
    static void initNamedEntities();

private:
    std::wstring m_url;
    std::list<ZorvanRssItem> m_news;
    std::string m_content;
    boost::mutex m_contentMutex;
    boost::thread m_thread;
    boost::mutex m_threadMutex;

    static std::map<std::string, unsigned int> m_HTMLEntities;
    static bool m_HTMLInitialized;
};

} // namespace Tirovander
