/*
 * Tests RSSHelper end to end. Feeds are served by nginx on loopback, and each fetch builds a
 * shared reader, starts its thread with getNews, waits until the thread has let the reader go, and
 * then takes what the RecordingCore received. Other tests call setContent, removeScript and
 * parseFeed directly on a reader that owns no thread. Together they cover entity and length
 * limits, item caps, malformed input, script stripping, percent signs in addresses, posting
 * without a window, thread replacement and stopping, and the memory cost of the worst feeds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <thread>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/make_shared.hpp>

#include "NewsTestSupport.h"
#include "core/ZorvanRssItem.h"
#include "net/NetDownloader.h"
#include "support/DocumentFilling.h"
#include "support/MeasuredChild.h"
#include "support/NginxServer.h"
#include "support/Sanitizers.h"
#include "support/Wait.h"
#include "support/WeighedLoad.h"
#include "system/StringHelper.h"
#include "xml/RSSHelper.h"

using Tirovander::RSSHelper;
using Tirovander::ZorvanRssItem;
using boost::gregorian::date;

namespace {

// The largest feeds take seconds to read under ThreadSanitizer on a loaded machine.
const std::chrono::seconds EVENT_WAIT(120);

std::string readFixture(const std::string& name)
{
    // Binary mode keeps the fixture's bytes as they are. A missing file yields an empty string.
    std::ifstream in(std::string(TIROVANDER_TEST_DATA) + "/news/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string feedOf(const std::string& items)
{
    // Wraps the given items in a minimal RSS 2.0 channel that has a title.
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>c</title>" + items + "</channel></rss>";
}

std::string item(const std::string& title, const std::string& extra = std::string())
{
    // Builds a complete item with a fixed https link, the Update category and a date that reads as
    // 10 June 2003. The extra text is placed inside the item, after those fields.
    return "<item><title>" + title + "</title><link>https://example.com/n</link><description>d</description>"
           "<category>Update</category><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>" + extra + "</item>";
}

// Feeds served by nginx on loopback to readers that post to a stand-in core.
class RSSHelperTest : public NetTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, then a core is registered that the readers will post
        // to.
        NetTest::SetUp();
        freshCore();
    }

    void TearDown() override
    {
        // The core is dropped first so that it unregisters itself before the base fixture is torn
        // down.
        m_core.reset();
        NetTest::TearDown();
    }

    // A new stand-in core with nothing posted yet.
    void freshCore(bool hasWindow = true)
    {
        // Resetting first lets the old core's destructor clear the instance before the new core
        // registers. Otherwise the old destructor would run last and clear the new registration.
        m_core.reset();
        m_core.reset(new RecordingCore(hasWindow));
    }

    void serve(const std::string& serverExtra = std::string())
    {
        m_nginx.reset(new NginxServer(www(), serverExtra));
    }

    void publish(const std::string& name, const std::string& content) { writeFile(www() / name, content); }

    // Fetches the address on a fresh reader: what was posted once the thread has let the reader
    // go (its body has ended) and has been joined.
    std::vector<boost::shared_ptr<Tirovander::Event> > fetch(const std::wstring& url)
    {
        // getNews needs the reader to be owned by a shared_ptr. The test's own pointer is the
        // reference that remains once the thread is done.
        boost::shared_ptr<RSSHelper> reader = boost::make_shared<RSSHelper>(url);
        reader->getNews();
        // A use count of one means the thread has released its copy, so everything it posted is
        // already recorded.
        waitUntil([&reader] { return reader.use_count() == 1; }, EVENT_WAIT);
        EXPECT_EQ(1, reader.use_count());
        reader->stop();
        // With a zero timeout this only takes a snapshot of the events posted so far.
        return m_core->waitForEvents(1, std::chrono::milliseconds(0));
    }

    std::list<ZorvanRssItem> fetchItems(const std::string& path)
    {
        const auto events = fetch(m_nginx->wurl(path));
        // Any count other than one is a failure, and an empty list is returned so the caller's
        // size checks fail plainly.
        if (events.size() != 1) {
            ADD_FAILURE() << "expected one event, got " << events.size();
            return {};
        }
        EXPECT_EQ(Tirovander::EVENT_NEWS_RECEIVED, events[0]->getType());
        return dynamic_cast<Tirovander::EventNewsReceived&>(*events[0]).getValue();
    }

    std::unique_ptr<RecordingCore> m_core;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(RSSHelperTest, ARealWorldFeedGivesItsItemsDatesCategoriesAndCleanTitles)
{
    // The fixture holds four items, some with bad links, one with no date and one part of the feed
    // that is badly formed.
    publish("news.xml", readFixture("feed.xml"));
    serve();
    const std::list<ZorvanRssItem> items = fetchItems("/news.xml");
    ASSERT_EQ(4u, items.size());
    std::vector<ZorvanRssItem> news(items.begin(), items.end());

    // Entities in the title are decoded, while the body keeps its entities and markup unchanged.
    EXPECT_EQ(L"Mise \u00e0 jour 2.5 : l\u00e9gendes & tr\u00e9sors", news[0].getTitle());
    EXPECT_EQ(L"https://www.varnu.example/fr/news/2026/12/mise-a-jour-2-5", news[0].getLink());
    EXPECT_EQ(L"<p>La mise &agrave; jour <b>2.5</b> arrive &eacute;t&eacute; comme hiver.</p>", news[0].getBody());
    EXPECT_EQ(ZorvanRssItem::NEWS_CATEGORY_UPDATE, news[0].getZorvanCategory());
    EXPECT_EQ(date(2026, 12, 11), news[0].getDate());

    EXPECT_EQ(L"Tournoi \u00abPelmar\u00bb \u2013 inscriptions ouvertes", news[1].getTitle());
    EXPECT_EQ(L"http://forum.varnu.example/viewtopic.php?t=99&lang=fr", news[1].getLink());
    EXPECT_EQ(L"Inscrivez-vous avant le 20 d&eacute;cembre.", news[1].getBody());
    EXPECT_EQ(ZorvanRssItem::NEWS_CATEGORY_EVENTS, news[1].getZorvanCategory());
    EXPECT_EQ(date(2026, 12, 8), news[1].getDate());

    EXPECT_EQ(L"Rencontre des joueurs \u00e0 Paris", news[2].getTitle());
    // A relative link or a file: link is dropped to an empty string and logged, and the item is
    // kept.
    EXPECT_EQ(L"", news[2].getLink());
    EXPECT_EQ(ZorvanRssItem::NEWS_CATEGORY_VARNU, news[2].getZorvanCategory());
    EXPECT_TRUE(news[2].getDate().is_not_a_date());

    EXPECT_EQ(L"Nouveau site & forum", news[3].getTitle());
    EXPECT_EQ(L"", news[3].getLink());
    EXPECT_EQ(ZorvanRssItem::NEWS_CATEGORY_WEB, news[3].getZorvanCategory());
    EXPECT_EQ(date(2026, 12, 1), news[3].getDate());

    EXPECT_EQ(1u, log().linesContaining("Le flux Rss est mal format").size());
    EXPECT_EQ(1u, log().linesContaining("News link dropped, not an http or https address: /fr/news/rencontre").size());
    EXPECT_EQ(1u, log().linesContaining("News link dropped, not an http or https address: file:///etc/passwd").size());
    EXPECT_EQ(1u, log().linesContaining("des news \xC3\xA0 l'adresse " + m_nginx->url("/news.xml")).size());
}

TEST_F(RSSHelperTest, FailedDownloadsPostNothingAndBadDocumentsPostAnEmptyList)
{
    publish("empty-channel.xml", feedOf(""));
    publish("malformed.xml", "<rss><channel><item><title>cut");
    publish("not-xml.xml", "this is no feed");
    publish("empty.xml", "");
    // Spaces of the full maximum size plus the channel frame go past the download limit, so this
    // download fails like the 404 does.
    publish("large.xml", feedOf(std::string(NetDownloader::DOCUMENT_MAXIMUM_SIZE, ' ')));
    serve();

    EXPECT_TRUE(fetch(m_nginx->wurl("/missing.xml")).empty());
    EXPECT_EQ(1u, log().linesContaining("Erreur de DL des news - code HTTP 404").size());
    EXPECT_TRUE(fetch(m_nginx->wurl("/large.xml")).empty());
    // Log lines build up across the test, so the 404 and the oversized download give two lines in
    // total.
    EXPECT_EQ(2u, log().linesContaining("Erreur de DL des news - code HTTP").size());

    const struct
    {
        const char* path;
        std::size_t malformedLines;
    } documents[] = {{"/empty-channel.xml", 1}, {"/not-xml.xml", 2}, {"/empty.xml", 3}};
    for (const auto& document : documents) {
        EXPECT_TRUE(fetchItems(document.path).empty()) << document.path;
        EXPECT_EQ(document.malformedLines, log().linesContaining("malformed xml").size()) << document.path;
        // A fresh core means the next fetchItems sees only its own event.
        freshCore();
    }
    // A cut document keeps the items the parser built before the cut.
    const std::list<ZorvanRssItem> cut = fetchItems("/malformed.xml");
    ASSERT_EQ(1u, cut.size());
    EXPECT_EQ(L"cut", cut.front().getTitle());
}

TEST_F(RSSHelperTest, ItemsAfterAFaultyTitleAreDroppedAndTheOthersPosted)
{
    publish("bad-title.xml",
            feedOf(item("one") + item("two &eacute;t&eacute;") + item("th\xFFree") + item("four")));
    // XML unescapes "&amp;#0;" to "&#0;", and entity decoding then turns that into a NUL, which
    // ends the title after "before".
    publish("zero.xml", feedOf(item("before&amp;#0;after")));
    serve();

    const std::list<ZorvanRssItem> items = fetchItems("/bad-title.xml");
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(L"one", items.front().getTitle());
    EXPECT_EQ(L"two \u00e9t\u00e9", items.back().getTitle());
    EXPECT_EQ(1u, log().linesContaining("Impossible de parser le fichier de news, on n'affiche rien").size());

    freshCore();
    const std::list<ZorvanRssItem> zero = fetchItems("/zero.xml");
    ASSERT_EQ(1u, zero.size());
    EXPECT_EQ(L"before", zero.front().getTitle());
}

TEST_F(RSSHelperTest, AHugeFeedGivesItsFirstItemsAndLongTextsAreCut)
{
    // The feed of 23,595 items (4 MB), and one whose second item has a 3.9 MB title and body.
    std::string many;
    // 23,595 items make the feed larger than 3.9 MB but still under the download limit, as the
    // asserts below check.
    for (int i = 0; i < 23595; ++i) {
        many += "<item><title>News " + std::to_string(i) + "</title><link>https://example.com/" + std::to_string(i) +
                "</link><description>A body of some words</description><pubDate>Tue, 10 Jun 2003 04:00:00 GMT"
                "</pubDate></item>";
    }
    const std::string feed = feedOf(many);
    ASSERT_GT(feed.size(), 3900000u);
    ASSERT_LT(feed.size(), NetDownloader::DOCUMENT_MAXIMUM_SIZE);
    const std::string huge(3900000, 'x');
    // The title is one ASCII letter short of the limit and is followed by two two-byte characters.
    // Cutting by characters keeps exactly one of them.
    const std::string accented = std::string(RSSHelper::MAXIMUM_TITLE_LENGTH - 1, 'a') + "\xC3\xA9\xC3\xA9";
    publish("many.xml", feed);
    const std::string longBody(100000, 'y');
    // The second item has only a title and a description, and both go far past their limits.
    publish("long.xml", feedOf(item("one") + "<item><title>" + huge + "</title><description>" + longBody +
                               "</description></item>" + item(accented) + item("four &eacute;t&eacute;")));
    serve();

    const std::list<ZorvanRssItem> items = fetchItems("/many.xml");
    // Only the first MAXIMUM_ITEMS items are kept. Since the last one is "News 49", this check
    // holds only with a cap of 50.
    ASSERT_EQ(RSSHelper::MAXIMUM_ITEMS, items.size());
    EXPECT_EQ(L"News 0", items.front().getTitle());
    EXPECT_EQ(L"News 49", items.back().getTitle());
    EXPECT_EQ(date(2003, 6, 10), items.back().getDate());

    freshCore();
    const std::vector<ZorvanRssItem> cut = [this] {
        const std::list<ZorvanRssItem> fetched = fetchItems("/long.xml");
        return std::vector<ZorvanRssItem>(fetched.begin(), fetched.end());
    }();
    ASSERT_EQ(4u, cut.size());
    EXPECT_EQ(L"one", cut[0].getTitle());
    EXPECT_EQ(std::wstring(RSSHelper::MAXIMUM_TITLE_LENGTH, L'x'), cut[1].getTitle());
    EXPECT_EQ(std::wstring(RSSHelper::MAXIMUM_BODY_LENGTH, L'y'), cut[1].getBody());
    // Cut by characters, not bytes.
    EXPECT_EQ(std::wstring(RSSHelper::MAXIMUM_TITLE_LENGTH - 1, L'a') + L"\u00e9", cut[2].getTitle());
    EXPECT_EQ(L"four \u00e9t\u00e9", cut[3].getTitle());
}

// Escaping a feed's stray ampersands makes its text up to five times larger, never costlier to
// parse: the feed keeps the weight bound of its downloaded size, the one every download has.
TEST_F(RSSHelperTest, EscapedAmpersandsLeaveTheFeedItsWeightBound)
{
    std::string nodes;
    for (int i = 0; i < 180000; ++i)
        nodes += "<a/>";
    // Each of the 1 MiB of bare ampersands is escaped to "&amp;", five characters each.
    const std::string ampersands = "<p>" + std::string(1024 * 1024, '&') + "</p>";
    publish("escaped.xml", feedOf(item("nodes", nodes) + item("ampersands", ampersands)));
    publish("fewer.xml", feedOf(item("nodes", nodes.substr(0, nodes.size() / 2)) + item("ampersands", ampersands)));
    serve();

    // 180,000 nodes go over the node limit, so the whole feed is refused and an empty list is
    // posted. Half as many nodes, with the same ampersands, are accepted.
    EXPECT_TRUE(fetchItems("/escaped.xml").empty());
    EXPECT_EQ(1u, log().linesContaining("XML text refused: Too many nodes").size());
    freshCore();
    const std::list<ZorvanRssItem> fewer = fetchItems("/fewer.xml");
    ASSERT_EQ(2u, fewer.size());
    EXPECT_EQ(L"ampersands", fewer.back().getTitle());
}

TEST_F(RSSHelperTest, AReferenceToNoCharacterReplacesThatCharacterOnly)
{
    const struct
    {
        const char* title;
        const wchar_t* read;
    } cases[] = {
        {"Caf&#xD800;e", L"Caf?e"},
        {"&#xdfff;&#55296;x", L"??x"},
        {"past &#x110000; and &#99999999;", L"past ? and ?"},
        {"escaped &amp;#55296; one", L"escaped ? one"},
        {"fine &#xE9; &#233; &#x10FFFF;", L"fine \u00e9 \u00e9 \U0010ffff"},
    };
    std::string items;
    for (const auto& c : cases)
        items += item(c.title);
    // The address is never fetched: the content is set and parsed on this thread.
    RSSHelper reader(L"unused");
    reader.setContent(feedOf(items + item("last")));
    reader.parseFeed();
    const std::list<ZorvanRssItem> read = reader.getItems();
    ASSERT_EQ(std::size(cases) + 1, read.size()) << log().contents();
    auto it = read.begin();
    for (const auto& c : cases)
        EXPECT_EQ(c.read, (it++)->getTitle()) << c.title;
    // The trailing item shows that parsing went on past every bad reference.
    EXPECT_EQ(L"last", it->getTitle());
    EXPECT_TRUE(log().linesContaining("Impossible de parser le fichier de news").empty());
}

TEST_F(RSSHelperTest, EveryNodeAfterTheFirstItemIsReadAsAnItem)
{
    RSSHelper reader(L"unused");
    reader.setContent(feedOf(item("one") + "<!-- comment -->" + item("two") + "<title>late</title>"));
    reader.parseFeed();
    const std::list<ZorvanRssItem> items = reader.getItems();
    ASSERT_EQ(4u, items.size());
    auto it = items.begin();
    EXPECT_EQ(L"one", (it++)->getTitle());
    EXPECT_EQ(L"??", it->getTitle());
    EXPECT_EQ(L"??", it->getBody());
    EXPECT_TRUE((it++)->getDate().is_not_a_date());
    EXPECT_EQ(L"two", (it++)->getTitle());
    EXPECT_EQ(L"??", it->getTitle());
}

TEST_F(RSSHelperTest, ScriptBlocksAreRemovedWithTheBlanksAfterThem)
{
    LogCapture& captured = log();
    const struct
    {
        std::string content;
        std::string cleaned;
    } cases[] = {
        {"before<script type=\"a\">x < y</script >\n\n\nafter", "beforeafter"},
        {"a<script>1</script>b<script>2</script>\tc", "abc"},
        {"a<SCRIPT>kept</SCRIPT>b", "a<SCRIPT>kept</SCRIPT>b"},
        {"no script at all", "no script at all"},
    };
    for (const auto& c : cases) {
        RSSHelper reader(L"unused");
        reader.setContent(c.content);
        reader.removeScript();
        EXPECT_EQ(c.cleaned, reader.getContent()) << c.content;
    }
    // One line per document that had a script: the second case has two blocks but adds only one
    // line, and the uppercase case adds none.
    EXPECT_EQ(2u, captured.linesContaining("Le flux Rss est mal format").size());

    // Too long for the expression engine: the feed is given up, the thread goes on.
    RSSHelper reader(L"unused");
    // A 200,000-character script is too long for the regular expression engine, so the content is
    // emptied and the failure is logged, with no exception thrown.
    reader.setContent(feedOf(item("one") + "<script>" + std::string(200000, 'x') + "</script>"));
    reader.removeScript();
    EXPECT_EQ("", reader.getContent());
    EXPECT_EQ(1u, captured.linesContaining("Impossible de supprimer le script parasite").size());
}

TEST_F(RSSHelperTest, PercentSignsInTheAddressAreNeverAFormat)
{
    publish("a%b.xml", feedOf(item("percent")));
    serve();
    // A literal '%' in the file name is asked for as %25 and is served.
    EXPECT_EQ(1u, fetchItems("/a%25b.xml").size());
    freshCore();
    // A malformed percent sequence makes the download fail. It is logged as text and is never used
    // as a format.
    EXPECT_TRUE(fetch(m_nginx->wurl("/%zz%s%n.xml")).empty());
    EXPECT_EQ(1u, log().linesContaining("Erreur de DL des news").size());
}

TEST_F(RSSHelperTest, WithoutAWindowNothingIsPosted)
{
    publish("news.xml", feedOf(item("one")));
    serve();
    // A core without a window receives nothing, although the feed is still read.
    freshCore(false);
    EXPECT_TRUE(fetch(m_nginx->wurl("/news.xml")).empty());
    // With no core registered at all, the reader still parses and keeps its items.
    m_core.reset();
    boost::shared_ptr<RSSHelper> reader = boost::make_shared<RSSHelper>(m_nginx->wurl("/news.xml"));
    reader->getNews();
    waitUntil([&reader] { return !reader->getItems().empty(); }, EVENT_WAIT);
    reader->stop();
    EXPECT_EQ(1u, reader->getItems().size());
}

TEST_F(RSSHelperTest, EachFetchReplacesTheThreadAndStopEndsItWithinTwoSeconds)
{
    // At 2 KB per second, the 200,000-byte comment would take about 100 seconds to arrive, so the
    // thread is still downloading when it is replaced and stopped.
    publish("slow.xml", feedOf(item("slow") + "<!--" + std::string(200000, 'p') + "-->"));
    publish("news.xml", feedOf(item("fresh")));
    serve("location /slow.xml { limit_rate 2k; }");

    boost::shared_ptr<RSSHelper> reader = boost::make_shared<RSSHelper>(m_nginx->wurl("/slow.xml"));
    // Only a shared pointer may start the thread.
    RSSHelper unowned(L"unused");
    // A reader on the stack has no shared owner, so starting the thread throws bad_weak_ptr.
    // Stopping that reader logs no interruption.
    EXPECT_THROW(unowned.getNews(), boost::bad_weak_ptr);
    unowned.stop();
    EXPECT_TRUE(log().linesContaining("RSSHelper news thread interrupted").empty());

    reader->getNews();
    // This waits until the first thread is inside its transfer, so that replacing it interrupts a
    // live download.
    ASSERT_TRUE(waitForLogLine(log(), "Downloading " + m_nginx->url("/slow.xml")));
    const auto started = std::chrono::steady_clock::now();
    reader->getNews(); // replaces the slow thread without waiting for it
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    const auto stopping = std::chrono::steady_clock::now();
    reader->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(2500));
    EXPECT_EQ(1u, log().linesContaining("RSSHelper news thread interrupted").size());
    // Both the replaced download and the stopped one end as download errors, and neither posts an
    // event.
    EXPECT_TRUE(waitForLogLine(log(), "Erreur de DL des news", 2));
    EXPECT_TRUE(m_core->waitForEvents(1, std::chrono::milliseconds(300)).empty());

    // A reader made for the next language goes on as usual.
    boost::shared_ptr<RSSHelper> next = boost::make_shared<RSSHelper>(m_nginx->wurl("/news.xml"));
    next->getNews();
    const auto events = m_core->waitForEvents(1, EVENT_WAIT);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(L"fresh", dynamic_cast<Tirovander::EventNewsReceived&>(*events[0]).getValue().front().getTitle());
    next->stop();
    next->stop();
    // The two stops on the new reader add only one line, so a second stop logs nothing more.
    EXPECT_EQ(2u, log().linesContaining("RSSHelper news thread interrupted").size());
}

// Items one a line, each with a short title.
std::string titledItems(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "<item><title>" + document_filling::entryName(i, 4) + "</title></item>\n";
    return text;
}

// A feed of `size` bytes: a first item whose child `value` holds `fill` characters after `start`,
// as many as the feed allows beside `count` empty elements one a line (each read as an item).
std::string longValueBeside(const std::string& value, const std::string& start, char fill, std::size_t count,
                            std::size_t size)
{
    std::string elements;
    // Each "<i/>\n" is five bytes.
    elements.reserve(5 * count);
    for (std::size_t i = 0; i < count; ++i)
        elements += "<i/>\n";
    const auto feed = [&](const std::string& text) {
        return feedOf("<item><" + value + ">" + start + text + "</" + value + "></item>\n" + elements);
    };
    // The frame size is measured with an empty value, and then fill brings the feed up to the
    // requested size. For example, a size of 1000 and a frame of 300 give 700 fill characters, and
    // a frame at or above the size gives none.
    const std::size_t frame = feed(std::string()).size();
    return feed(std::string(size > frame ? size - frame : 0, fill));
}

// The measured work registers its own core, downloads on the calling thread and returns the number
// of items posted, or 0 when nothing was posted. The second lambda initialises libcurl.
const MeasuredWork FEED_READ(
    "news feed",
    [](const std::string& url) -> std::size_t {
        RecordingCore core;
        const boost::shared_ptr<RSSHelper> reader = boost::make_shared<RSSHelper>(StringHelper::fromUtf8Str(url));
        reader->download();
        const auto events = core.waitForEvents(1, std::chrono::milliseconds(0));
        return events.size() == 1 ? dynamic_cast<Tirovander::EventNewsReceived&>(*events[0]).getValue().size() : 0;
    },
    [] { curl_global_init(CURL_GLOBAL_ALL); });

// The feed as the launcher reads it (downloaded, cleaned, parsed and posted to the window): the
// most items of short titles one a line that it takes, and each value an item keeps as long as a
// download allows beside as many elements as fit (each count found through the reader), cost the
// process no more than the memory rule allows.
TEST_F(RSSHelperTest, TheCostliestFeedsAreReadWithinTheMemoryRule)
{
#if defined(TV_THREAD_SANITIZER)
    // Under ThreadSanitizer this test is skipped.
    GTEST_SKIP() << "one thread reads: the plain and AddressSanitizer runs read these";
#endif
    // Under a sanitizer the feeds searched take tens of seconds: smaller ones test the same code.
    const std::size_t size = underSanitizer() ? 1024 * 1024 : NetDownloader::DOCUMENT_MAXIMUM_SIZE;
    // At five bytes per empty element, this is the most elements the size could hold, and it
    // serves as the upper bound for each search.
    const std::size_t elements = size / 5;
    const struct
    {
        const char* what;
        std::function<std::string(std::size_t)> feed;
        std::size_t most;
    } rows[] = {
        {"items of short titles", [](std::size_t count) { return feedOf(titledItems(count)); },
         (size - feedOf("").size()) / titledItems(1).size()},
        {"a long title", [&](std::size_t count) { return longValueBeside("title", "", 't', count, size); }, elements},
        {"a long body", [&](std::size_t count) { return longValueBeside("description", "", 'b', count, size); },
         elements},
        {"a long link",
         [&](std::size_t count) { return longValueBeside("link", "https://example.com/", 'l', count, size); },
         elements},
        {"a long category", [&](std::size_t count) { return longValueBeside("category", "", 'c', count, size); },
         elements},
        {"a long date",
         [&](std::size_t count) { return longValueBeside("pubDate", "Tue, 10 Jun 2003 ", 'd', count, size); },
         elements},
    };
    serve();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each count is searched by parsing the candidate feed in process, and a count is accepted
        // when the reader still keeps items.
        const std::size_t count = mostAccepted(row.most, [&](std::size_t n) {
            RSSHelper reader(L"unused");
            reader.setContent(row.feed(n));
            reader.removeScript();
            reader.parseFeed();
            return !reader.getItems().empty();
        });
        ASSERT_GT(count, 0u);
        publish("feed.xml", row.feed(count));
        const WeighedLoad load = expectRefusedOrWithinTheRule("news feed", www() / "feed.xml", log().logFile(), true,
                                                              m_nginx->url("/feed.xml"));
        // Every feed found here holds more items than the cap, so exactly MAXIMUM_ITEMS are built.
        EXPECT_EQ(RSSHelper::MAXIMUM_ITEMS, load.built);
    }
}

} // namespace
