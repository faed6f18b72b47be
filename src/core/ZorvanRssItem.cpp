/*
 * Maps the free category text of a news item to a news category by searching it for keywords from
 * a fixed table. Every item copies the table in its constructor, and getZorvanCategory scans it in
 * order, uppercasing letters a to z on both sides so case does not matter.
 */
#include "core/ZorvanRssItem.h"

#include "core/Log.h"

namespace Tirovander {

namespace {

// Only a to z: accented letters stay as they are, whatever locale the process has.
std::wstring upperAscii(std::wstring text)
{
    // Works on its own copy of the text, so the caller's string is left unchanged.
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text;
}

} // namespace

// Row order decides ties: "EVENTS" comes before "Event", so "Special Events" gives
// NEWS_CATEGORY_EVENTS while "Event" alone skips that row and reaches NEWS_CATEGORY_EVENT.
ZorvanRssItem::ZorvanRssItem()
    : m_categories{{L"QUESK", NEWS_CATEGORY_QUESK},         {L"VARNU", NEWS_CATEGORY_VARNU},
                   {L"PELMAR", NEWS_CATEGORY_PELMAR},       {L"EDITION", NEWS_CATEGORY_EDITION},
                   {L"GAMES", NEWS_CATEGORY_GAMES},         {L"CONVENTION", NEWS_CATEGORY_CONVENTION},
                   {L"EVENTS", NEWS_CATEGORY_EVENTS},       {L"WEB", NEWS_CATEGORY_WEB},
                   {L"SUPPORT", NEWS_CATEGORY_SUPPORT},     {L"BELTROSAK", NEWS_CATEGORY_BELTROSAK},
                   {L"MANGA", NEWS_CATEGORY_MANGA},         {L"ZORVAN", NEWS_CATEGORY_ZORVAN},
                   {L"Blog", NEWS_CATEGORY_BLOG},           {L"Campaign", NEWS_CATEGORY_CAMPAIGN},
                   {L"Event", NEWS_CATEGORY_EVENT},         {L"Info", NEWS_CATEGORY_INFO},
                   {L"Update", NEWS_CATEGORY_UPDATE}}
{
}

ZorvanRssItem::NewsCategory ZorvanRssItem::getZorvanCategory() const
{
    for (const auto& row : m_categories) {
        // Both strings are uppercased on every row. An empty category text matches no keyword and
        // falls through to the default.
        if (upperAscii(m_category).find(upperAscii(row.first)) != std::wstring::npos) {
            return row.second;
        }
    }
    TV_LOG(LOG_WARN, L"Categorie de news non referencee : %s", m_category.c_str());
    return NEWS_CATEGORY_ZORVAN;
}

} // namespace Tirovander
