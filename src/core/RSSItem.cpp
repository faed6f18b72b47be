#include "core/RSSItem.h"

#include <locale>
#include <sstream>
#include <boost/date_time/gregorian/gregorian.hpp>

#include "core/Log.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const char* const FEED_DATE_FORMAT = "%a, %d %b %Y %H:%M:%S %q";
const char* const DISPLAY_DATE_FORMAT = "%x";

// The locale the environment names; the classic one, with a warning, when it is not installed.
std::locale userLocale()
{
    try {
        return std::locale("");
    } catch (const std::exception& e) {
        TV_LOG(LOG_WARN, L"User locale unavailable (%s), dates shown in the default form",
               StringHelper::fromUtf8Str(e.what()).c_str());
        return std::locale::classic();
    }
}

} // namespace

RSSItem::RSSItem() : m_date(boost::gregorian::not_a_date_time)
{
}

void RSSItem::setLocaleFormatedDate(std::string text)
{
    try {
        std::istringstream stream(text);
        stream.imbue(std::locale(std::locale::classic(), new boost::gregorian::date_input_facet(FEED_DATE_FORMAT)));
        boost::gregorian::date date(boost::gregorian::not_a_date_time);
        stream >> date;
        if (!stream.fail()) {
            m_date = date;
        }
    } catch (const std::exception&) {
        // A day the month does not have: the date stays as it was.
    }
}

std::wstring RSSItem::getLocaleFormatedDate() const
{
    std::ostringstream stream;
    stream.imbue(std::locale(userLocale(), new boost::gregorian::date_facet(DISPLAY_DATE_FORMAT)));
    stream << m_date;
    return StringHelper::fromUtf8Str(stream.str());
}

} // namespace Tirovander
