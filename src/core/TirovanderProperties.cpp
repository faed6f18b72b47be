/*
 * Holds the three built-in property tables that the configuration reads when no run-time value is
 * set. Each row is a UTF-8 key and value, and address values are joined at compile time from the
 * host macros of BuildSettings.h by string-literal concatenation.
 */
#include "core/TirovanderProperties.h"

#include "BuildSettings.h"

namespace Tirovander {

// Searched first, so its TEST_NETWORK_URL hides the row with the same key in the default table.
const BuildTimeProperty _tirovander_properties_variant[] = {
    {"GAME_INTERNAL_NAME", "varnu2"},
    {"TEST_NETWORK_URL", TIROVANDER_UPDATE_HOST "/games/check.txt"},
    {"UPDATE_URL", TIROVANDER_UPDATE_HOST "/games/varnu2/updater/"},
    {nullptr, nullptr}};

// Values written "{%NAME%}" name other properties and are filled in by expand(). NEWS_RSS_URL
// keeps a "%s" that the core replaces with the language code before fetching the news.
const BuildTimeProperty _tirovander_properties[] = {
    {"GAME_NAME", "Varnu"},
    {"PATCH_NOTE_URL", TIROVANDER_GAME_SITE "/fr/mmorpg/news/"},
    {"FULL_VERSION", TIROVANDER_GAME_SITE "/fr/mmorpg/download/full.html"},
    {"NEWS_RSS_URL", TIROVANDER_GAME_SITE "/%s/rss/news.xml"},
    {"BANNER_ADVERT_HTTP", ""},
    {"GAME_CMD",
     "{%GAME_EXECUTABLE%} --lang={%CURRENT_LANG%} --zud-client-port={%VARNU_SOUND_PROXY_GAME_PORT%} "
     "--update-server-port={%VARNU_REMOTE_CONTROL_PORT%}"},
    {"VARNU_ZUD_CMD", "{%VARNU_SOUND_PROXY_EXECUTABLE%} --zud-engine-port={%VARNU_SOUND_PROXY_ENGINE_PORT%} "},
    {"VARNU_SOUND_PROXY_GAME_PORT", "8081"},
    {"VARNU_SOUND_PROXY_ENGINE_PORT", "8080"},
    {"VARNU_REMOTE_CONTROL_PORT", "4242"},
    {"GAME_EXECUTABLE", "../MacOS/Varnu"},
    {"VARNU_SOUND_PROXY_EXECUTABLE", "Zud.app/Contents/MacOS/Zud"},
    {nullptr, nullptr}};

// Searched last, so its NEWS_RSS_URL and TEST_NETWORK_URL rows are hidden by the earlier tables.
// Each table must keep its null row last, because that row is what ends a lookup.
const BuildTimeProperty _tirovander_properties_default[] = {
    {"REPORT_HTTP_PAGE", TIROVANDER_MAKER_SITE "/misc/updater.php"},
    {"REPORT_DOWNLOAD_HTTP_PAGE", TIROVANDER_MAKER_SITE "/misc/updater.php"},
    {"SUPPORT_URL", TIROVANDER_SUPPORT_SITE "/fr"},
    {"TIROVANDER_LOGGING_FILE", "tirovander.log"},
    {"CONFIGURATION_FILE", "tirovander.xml"},
    {"ACTIVATE_BUG_REPORT", "1"},
    {"GAME_AUTO_LAUNCH", "0"},
    {"OS_NAME", "MACOS"},
    {"TIROVANDER_EXE", "./Tirovander"},
    {"TIROVANDER_TEMP_FILE", "_trv"},
    {"TIROVANDER_TEMP_DIR", "./.tirovander/"},
    {"ON_MINIMIZE_BUTON_CLICKED", "MINIMIZE"},
    {"GAME_ON_LAUNCH_POLICY", "MINIMIZE"},
    {"NEWS_RSS_URL", TIROVANDER_GAME_SITE "/%s/rss/news.xml"},
    {"TEST_NETWORK_URL", TIROVANDER_UPDATE_HOST "/games/check.txt"},
    {nullptr, nullptr}};

} // namespace Tirovander
