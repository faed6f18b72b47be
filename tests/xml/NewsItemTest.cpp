/*
 * Checks ZorvanRssItem: reading the calendar date from RFC 822 text, showing that date in the user
 * locale with a fallback, and mapping category text to a NewsCategory. It also checks that copies
 * stay independent and that an EventNewsReceived hands back the items it was built with.
 * ScopedLang and LogCapture let the locale and log tests run without touching the process
 * environment for good.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/make_shared.hpp>

#include "core/ZorvanRssItem.h"
#include "events/Event.h"
#include "support/LogCapture.h"

using Tirovander::ZorvanRssItem;
using boost::gregorian::date;

namespace {

// Sets LANG for the test's life.
class ScopedLang
{
public:
    // The old values are copied into strings before setenv runs, because a later setenv may
    // invalidate the pointer that getenv returned.
    explicit ScopedLang(const char* value)
    {
        const char* previous = std::getenv("LANG");
        m_had = previous != nullptr;
        m_previous = m_had ? previous : "";
        ::setenv("LANG", value, 1);
        // LC_ALL is removed because it overrides LANG, so leaving it set would make the LANG under
        // test have no effect.
        m_hadAll = std::getenv("LC_ALL") != nullptr;
        m_all = m_hadAll ? std::getenv("LC_ALL") : "";
        ::unsetenv("LC_ALL");
    }
    ~ScopedLang()
    {
        // The two branches are void expressions, so the ternary only picks which call restores
        // LANG.
        m_had ? ::setenv("LANG", m_previous.c_str(), 1) : ::unsetenv("LANG");
        // LC_ALL is set again only if it existed, otherwise it stays unset as the constructor left
        // it.
        if (m_hadAll) {
            ::setenv("LC_ALL", m_all.c_str(), 1);
        }
    }

private:
    bool m_had;
    std::string m_previous;
    bool m_hadAll;
    std::string m_all;
};

} // namespace

TEST(NewsItem, TheCalendarDateOfAnRfc822TextIsRead)
{
    // The date is taken as written, with the offset ignored: 23:30 at -0500 stays 3 June and is
    // not moved to the next UTC day. A one-digit day, a missing weekday, an impossible 31 February
    // and an unknown month each give not_a_date_time.
    const std::vector<std::pair<std::string, date> > cases = {
        {"Tue, 10 Jun 2003 04:00:00 GMT", date(2003, 6, 10)},
        {"Tue, 03 Jun 2003 23:30:00 -0500", date(2003, 6, 3)},
        {"Mon, 03 Jun 2003 23:30:00 +1400", date(2003, 6, 3)},
        {"Tue, 3 Jun 2003 23:30:00 -0500", date(boost::gregorian::not_a_date_time)},
        {"10 Jun 2003", date(boost::gregorian::not_a_date_time)},
        {"??", date(boost::gregorian::not_a_date_time)},
        {"Sat, 31 Feb 2003 10:00:00 GMT", date(boost::gregorian::not_a_date_time)},
        {"Sat, 01 Foo 2003 10:00:00 GMT", date(boost::gregorian::not_a_date_time)},
        {"", date(boost::gregorian::not_a_date_time)},
    };
    for (const auto& c : cases) {
        ZorvanRssItem item;
        item.setLocaleFormatedDate(c.first);
        EXPECT_EQ(c.second, item.getDate()) << c.first;
    }

    // A text that fails to parse keeps the date that was already read.
    ZorvanRssItem kept;
    kept.setLocaleFormatedDate("Tue, 10 Jun 2003 04:00:00 GMT");
    kept.setLocaleFormatedDate("not a date");
    EXPECT_EQ(date(2003, 6, 10), kept.getDate());
}

TEST(NewsItem, DatesAreShownInTheUserLocaleAndAMissingLocaleDoesNotFail)
{
    LogCapture log("tv-news-item");
    ZorvanRssItem item;
    // An item that was never given a date formats as Boost's not-a-date-time text.
    EXPECT_EQ(L"not-a-date-time", item.getLocaleFormatedDate());
    item.setLocaleFormatedDate("Tue, 10 Jun 2003 04:00:00 GMT");
    {
        // The C locale gives the mm/dd/yy form.
        ScopedLang lang("C");
        EXPECT_EQ(L"06/10/03", item.getLocaleFormatedDate());
    }
    {
        // An unknown locale falls back to the same form and logs exactly one warning.
        ScopedLang lang("xx_NOWHERE.UTF-8");
        EXPECT_EQ(L"06/10/03", item.getLocaleFormatedDate());
        EXPECT_EQ(1u, log.linesContaining("User locale unavailable").size());
    }
}

TEST(NewsItem, TheFirstKeywordOfTheTableNamesTheCategory)
{
    LogCapture log("tv-news-item");
    // "Events" and "Event" map to different categories. Text that names no table entry falls back
    // to the ZORVAN category.
    const std::vector<std::pair<std::wstring, ZorvanRssItem::NewsCategory> > cases = {
        {L"Events", ZorvanRssItem::NEWS_CATEGORY_EVENTS},     {L"Event", ZorvanRssItem::NEWS_CATEGORY_EVENT},
        {L"website", ZorvanRssItem::NEWS_CATEGORY_WEB},       {L"varnu pelmar", ZorvanRssItem::NEWS_CATEGORY_VARNU},
        {L"Pelmar Quesk", ZorvanRssItem::NEWS_CATEGORY_QUESK}, {L"Update", ZorvanRssItem::NEWS_CATEGORY_UPDATE},
        {L"blog", ZorvanRssItem::NEWS_CATEGORY_BLOG},         {L"Zorvan", ZorvanRssItem::NEWS_CATEGORY_ZORVAN},
        {L"\u00e9v\u00e9nements", ZorvanRssItem::NEWS_CATEGORY_ZORVAN},
        {L"", ZorvanRssItem::NEWS_CATEGORY_ZORVAN},           {L"??", ZorvanRssItem::NEWS_CATEGORY_ZORVAN},
    };
    for (const auto& c : cases) {
        ZorvanRssItem item;
        item.setCategory(c.first);
        EXPECT_EQ(c.second, item.getZorvanCategory());
    }
    EXPECT_EQ(1u, log.linesContaining("Categorie de news non referencee : ??").size());
    EXPECT_EQ(3u, log.linesContaining("Categorie de news non referencee").size());
}

TEST(NewsItem, CopiesAndTheNewsEventCarryTheirOwnItems)
{
    ZorvanRssItem item;
    item.setTitle(L"Titre");
    item.setBody(L"<p>corps</p>");
    item.setLink(L"https://example.com/a");
    item.setCategory(L"Update");
    item.setLocaleFormatedDate("Tue, 10 Jun 2003 04:00:00 GMT");

    // Changing the copy's title and category must leave the original alone, while the date and
    // link it copied stay equal.
    ZorvanRssItem copy(item);
    copy.setTitle(L"Autre");
    copy.setCategory(L"Blog");
    EXPECT_EQ(L"Titre", item.getTitle());
    EXPECT_EQ(ZorvanRssItem::NEWS_CATEGORY_UPDATE, item.getZorvanCategory());
    EXPECT_EQ(ZorvanRssItem::NEWS_CATEGORY_BLOG, copy.getZorvanCategory());
    EXPECT_EQ(item.getDate(), copy.getDate());
    EXPECT_EQ(L"https://example.com/a", copy.getLink());

    const std::list<ZorvanRssItem> items = {item, copy};
    boost::shared_ptr<Tirovander::Event> event =
        boost::make_shared<Tirovander::EventNewsReceived>(Tirovander::EVENT_NEWS_RECEIVED, items);
    const auto* news = dynamic_cast<Tirovander::EventNewsReceived*>(event.get());
    ASSERT_NE(nullptr, news);
    EXPECT_EQ(Tirovander::EVENT_NEWS_RECEIVED, news->getType());
    // getValue is read twice to show that reading does not drain the list the event holds.
    for (int call = 0; call < 2; ++call) {
        const std::list<ZorvanRssItem> received = news->getValue();
        ASSERT_EQ(2u, received.size());
        EXPECT_EQ(L"Titre", received.front().getTitle());
        EXPECT_EQ(L"Autre", received.back().getTitle());
    }
}
