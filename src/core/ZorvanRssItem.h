#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/RSSItem.h"

namespace Tirovander {

// A news item with the news category its free category text names; the category chooses the
// item's picture in the window.
class ZorvanRssItem : public RSSItem
{
public:
    enum NewsCategory
    {
        NEWS_CATEGORY_ZORVAN = 0,
        NEWS_CATEGORY_VARNU = 1,
        NEWS_CATEGORY_QUESK = 2,
        NEWS_CATEGORY_PELMAR = 3,
        NEWS_CATEGORY_CONVENTION = 4,
        NEWS_CATEGORY_WEB = 5,
        NEWS_CATEGORY_GAMES = 6,
        NEWS_CATEGORY_EDITION = 7,
        NEWS_CATEGORY_EVENTS = 8,
        NEWS_CATEGORY_SUPPORT = 9,
        NEWS_CATEGORY_BELTROSAK = 10,
        NEWS_CATEGORY_MANGA = 11,
        NEWS_CATEGORY_BLOG = 12,
        NEWS_CATEGORY_CAMPAIGN = 13,
        NEWS_CATEGORY_EVENT = 14,
        NEWS_CATEGORY_INFO = 15,
        NEWS_CATEGORY_UPDATE = 16
    };

    ZorvanRssItem();
    ZorvanRssItem(const ZorvanRssItem& other) = default;
    ZorvanRssItem& operator=(const ZorvanRssItem& other) = default;

    // The first keyword of the table (in its order, not the text's) found in the category text,
    // letters a to z compared without case; NEWS_CATEGORY_ZORVAN, with a warning, when none is.
    NewsCategory getZorvanCategory() const;

private:
    std::vector<std::pair<std::wstring, NewsCategory> > m_categories;
};

} // namespace Tirovander
