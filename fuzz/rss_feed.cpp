// The news feed reader over arbitrary bytes: script removal, parsing, titles, dates, links and
// categories of every item it builds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "xml/RSSHelper.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    Tirovander::RSSHelper reader(L"unused");
    reader.setContent(content);
    reader.removeScript();
    reader.parseFeed();
    for (const Tirovander::ZorvanRssItem& item : reader.getItems()) {
        if (item.getZorvanCategory() > Tirovander::ZorvanRssItem::NEWS_CATEGORY_UPDATE
            || item.getLocaleFormatedDate().empty()) {
            __builtin_trap();
        }
    }
    Tirovander::RSSHelper::convertAllHTMLEntities(content);
    return 0;
}
