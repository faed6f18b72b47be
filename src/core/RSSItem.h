#pragma once

#include <string>
#include <utility>
#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace Tirovander {

// One entry of the news feed as the window shows it. A plain value.
class RSSItem
{
public:
    RSSItem();

    std::wstring getTitle() const { return m_title; }
    std::wstring getBody() const { return m_body; }
    std::wstring getCategory() const { return m_category; }
    std::wstring getLink() const { return m_link; }
    const boost::gregorian::date& getDate() const { return m_date; }

    void setTitle(std::wstring title) { m_title = std::move(title); }
    void setBody(std::wstring body) { m_body = std::move(body); }
    void setCategory(std::wstring category) { m_category = std::move(category); }
    void setLink(std::wstring link) { m_link = std::move(link); }

    // Reads the calendar date of an RFC 822 text ("Tue, 10 Jun 2003 04:00:00 GMT"); the time
    // and zone play no part. A text that does not read leaves the date as it was.
    void setLocaleFormatedDate(std::string text);
    // The date in the user's locale short form ("%x"); "not-a-date-time" when it is not set.
    std::wstring getLocaleFormatedDate() const;

protected:
    std::wstring m_title;
    std::wstring m_body;
    std::wstring m_category;
    std::wstring m_link;
    boost::gregorian::date m_date;
};

} // namespace Tirovander
