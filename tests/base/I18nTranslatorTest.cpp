/*
 * Checks the built-in translation tables and Translator. It covers which keys each language has
 * and that every translation keeps the English placeholders and printf conversions. It also checks
 * that stored texts are the built-in texts with configuration properties expanded when
 * initialize() runs, and how lookups follow the supported language, fall back to English and then
 * to the key, and log each miss. The helpers read the built-in data directly, so tests can compare
 * it with what Translator holds. The fixture sets an en_US system locale and runs init() and
 * Translator::initialize() before every test.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "I18nTestSupport.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/BuiltinTranslations.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace Tirovander::i18n;

namespace {

// The complete key set; all the tables together must cover exactly these 136 keys.
const char* const ALL_KEYS[] = {
    "I18N_ABORT_EMPTY_DISK", "I18N_APPLY", "I18N_ASK_NETWORK_OPTIONS", "I18N_BITRATES_LABEL_DOWNLOAD",
    "I18N_BITRATES_LABEL_PAGE", "I18N_BITRATES_LABEL_RUB_GLOBAL", "I18N_BITRATES_LABEL_RUB_P2P",
    "I18N_BITRATES_LABEL_UPLOAD", "I18N_BITRATES_NOTE", "I18N_BLOCKED_CONNECTION", "I18N_BUGREPORT_ERROR",
    "I18N_BUGREPORT_GENERATED", "I18N_BUTTON_SEND_LOG", "I18N_BYTE", "I18N_BYTE_SEC", "I18N_CANCEL",
    "I18N_CANT_ACCESS_FILE", "I18N_CANT_ACCESS_FILE_WITH_FILENAME", "I18N_CHECKING_MASK",
    "I18N_CHOOSE_DIRECTORY", "I18N_COMPONENT_NOT_PATCHABLE", "I18N_COMPONENT_UP_TO_DATE", "I18N_CONFIRM_CLOSE",
    "I18N_CONFIRM_CLOSE_WITH_SOUND_WARNING", "I18N_CONTINUE", "I18N_CORRUPTED_VERSION",
    "I18N_DISTANT_DATA_MISFORMED", "I18N_DISTANT_DATA_MISSING", "I18N_DOWNLOADING", "I18N_DOWNLOADING_TIROVANDER",
    "I18N_DOWNLOAD_CURRENT_SPEED", "I18N_EXPLAIN_DIRECTORY", "I18N_FILE_BAD_POST_CRC", "I18N_FILE_CORRUPTED",
    "I18N_FILE_DOESNT_EXIST", "I18N_FILE_DOWNLOADED", "I18N_FILE_MISSING_WITH_FILENAME", "I18N_FILE_NO_MANIFEST", "I18N_FREEZE_INSTALL",
    "I18N_GAME_UP_TO_DATE", "I18N_GIGABYTE", "I18N_GIGABYTE_SEC", "I18N_HELP",
    "I18N_INSTALLED_FILE_MISSING_WITH_FILENAME", "I18N_INSTALLING",
    "I18N_INVALID_PATH", "I18N_KILOBYTE", "I18N_KILOBYTE_SEC", "I18N_MATERIAL_STAT", "I18N_MEGABYTE",
    "I18N_MEGABYTE_SEC", "I18N_NETWORK_ERROR", "I18N_NETWORK_NET_PROBLEM", "I18N_NETWORK_UNREACHABLE",
    "I18N_NEWS_POSTED_ON", "I18N_NEWS_PUBLICATION_DATE", "I18N_NO", "I18N_NO_GAME_EXE", "I18N_NO_LATER",
    "I18N_NO_NEWS", "I18N_NO_SOUND_ENGINE", "I18N_OK", "I18N_OPTIONS", "I18N_OPTIONS_DIALOG_TITLE",
    "I18N_PATCHING_MASK", "I18N_PATCH_APPLIED", "I18N_PAUSE", "I18N_PROXY_LABEL_ACTIVATE", "I18N_PROXY_LABEL_PAGE",
    "I18N_PROXY_LABEL_RUB_IDENTIFICATION", "I18N_PROXY_LABEL_RUB_NAME", "I18N_PROXY_LABEL_RUB_PROTOCOL",
    "I18N_PROXY_LOGIN", "I18N_PROXY_NAME", "I18N_PROXY_NOTE", "I18N_PROXY_PASS", "I18N_PROXY_PORT",
    "I18N_READ_PATCH_NOTE", "I18N_REBOOT_NEEDED", "I18N_REINSTALL", "I18N_REMAIN_ANSWER", "I18N_REPORT_MORE_INFO",
    "I18N_REQUEST_OPTIONS_TITLE", "I18N_RESTARTING_TIROVANDER", "I18N_RESTART_NEEDED", "I18N_RESUME", "I18N_RETRY",
    "I18N_SELECT_BALLOON_FILE", "I18N_SEND_INFORMATIONS_SHORT", "I18N_SETTINGS_LABEL_PAGE", "I18N_SET_PROXY",
    "I18N_SPLITTING_MASK", "I18N_STATS_NOTE_LONG", "I18N_STATS_QUESTION_LONG", "I18N_STATS_REPORT",
    "I18N_STAT_LABEL_PAGE", "I18N_SYSTRAY_EXIT", "I18N_SYSTRAY_MAXIMIZE", "I18N_SYSTRAY_OPTIONS",
    "I18N_SYSTRAY_PLAY", "I18N_SYSTRAY_WARNING_MESSAGE", "I18N_SYSTRAY_WARNING_TITLE", "I18N_TAB_LOG_LABEL",
    "I18N_TAB_NEWS_LABEL", "I18N_TASKBAR_NAME", "I18N_TIROVANDER_VERSION", "I18N_UI_COMPONENT_INFO_VERSION",
    "I18N_UI_DOWNLOADING_INFO", "I18N_UI_EXTERNAL_UPDATE_FAILED", "I18N_UI_EXTERNAL_UPDATE_FINISHED",
    "I18N_UI_EXTERNAL_UPDATE_STARTED", "I18N_UI_INSTALLATION_INFO", "I18N_UI_MAIN_INFO", "I18N_UI_PARTS_INFO",
    "I18N_UI_SUMMARY", "I18N_UI_UNFLATTING_INFO", "I18N_UNCOMPRESSING", "I18N_UNSUPPORTED_VERSION",
    "I18N_UPDATER_ALREADY_LAUNCHED", "I18N_UPDATE_DONE", "I18N_UPDATE_FAILED", "I18N_UPDATE_UPDATER_FAILED", "I18N_UPDATING_COMPONENT",
    "I18N_UPDATING_TIROVANDER", "I18N_UP_TO_DATE", "I18N_WAIT", "I18N_WARNING_EMPTY_DISK",
    "I18N_WARN_CLOSE_BLOCKED", "I18N_WARN_GAME_RUNNING", "I18N_WARN_UPDATE_RUNNING", "I18N_WELCOME", "I18N_YES",
    "I18N_YES_ALWAYS", "I18N_YES_ONCE", "I18N_ZORVAN_SUPPORT_LINK", "I18N_ZORVAN_WEBSITE"};

// Keys present only in the English table; the coverage test uses this set to decide where each key
// should be.
const std::set<std::string> ENGLISH_ONLY = {"I18N_BUTTON_SEND_LOG", "I18N_SYSTRAY_WARNING_MESSAGE",
                                            "I18N_SYSTRAY_WARNING_TITLE", "I18N_UI_COMPONENT_INFO_VERSION"};
// Keys present only in the French table. They are also the two keys English lacks, so they fall
// back to the key itself.
const std::set<std::string> FRENCH_ONLY = {"I18N_BUGREPORT_GENERATED", "I18N_BUGREPORT_ERROR"};

typedef std::map<std::string, std::string> RawTable;

// Merges the built-in tables by language into sorted maps. emplace keeps the first text for a key,
// and any key repeated within one language fails the test.
std::map<Language, RawTable> rawTables()
{
    std::map<Language, RawTable> result;
    for (const BuiltinTable& table : builtinTables()) {
        RawTable& raw = result[table.language];
        for (std::size_t i = 0; i < table.count; ++i) {
            EXPECT_TRUE(raw.emplace(table.texts[i].key, table.texts[i].text).second)
                << "key twice: " << table.texts[i].key;
        }
    }
    return result;
}

// The "{%NAME%}" placeholders of a text, sorted.
std::vector<std::string> configurationPlaceholders(const std::string& text)
{
    std::vector<std::string> names;
    std::string::size_type open = 0;
    // Each "{%" is paired with the next "%}" after it. An unclosed one ends the scan. For example,
    // "a {%X%} b {%Y%}" gives X and Y.
    while ((open = text.find("{%", open)) != std::string::npos) {
        const std::string::size_type close = text.find("%}", open + 2);
        if (close == std::string::npos)
            break;
        names.push_back(text.substr(open + 2, close - open - 2));
        open = close + 2;
    }
    // Sorting makes the comparison ignore the order of placeholders.
    std::sort(names.begin(), names.end());
    return names;
}

// The printf conversions of a text in order ("%ls", "%3.2f", "%%", "%2$u"...), placeholders of
// the configuration left out. Positional conversions are sorted: a language may reorder them.
std::vector<std::string> printfConversions(std::string text)
{
    std::string::size_type open;
    // Placeholders are cut out first, because their '%' signs would otherwise be read as
    // conversions.
    while ((open = text.find("{%")) != std::string::npos) {
        const std::string::size_type close = text.find("%}", open + 2);
        if (close == std::string::npos)
            break;
        text.erase(open, close + 2 - open);
    }
    std::vector<std::string> plain;
    std::vector<std::string> positional;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        std::string::size_type end = i + 1;
        // This skips argument numbers, flags, width, precision and length letters, then takes the
        // next character as the conversion. For "%3.2f%%", the first '%' stops at 'f' and gives
        // "%3.2f". The next '%' is followed directly by '%', which gives "%%", and i then jumps
        // past it.
        while (end < text.size() && std::string("0123456789$#-+ .'*hlLqjzt").find(text[end]) != std::string::npos)
            ++end;
        // A '%' with nothing valid after it is recorded as a marker and stops the scan.
        if (end >= text.size()) {
            plain.push_back("<unterminated>");
            break;
        }
        const std::string conversion = text.substr(i, end + 1 - i);
        (conversion.find('$') != std::string::npos ? positional : plain).push_back(conversion);
        i = end;
    }
    // Positional conversions are sorted and put after the plain ones. A translation may reorder
    // "%1$u/%2$u" and still compare equal.
    std::sort(positional.begin(), positional.end());
    plain.insert(plain.end(), positional.begin(), positional.end());
    return plain;
}

class I18nTranslatorTest : public I18nScratch
{
protected:
    void SetUp() override
    {
        I18nScratch::SetUp();
        // An en_US system makes init() choose EN with COUNTRY_US, so every test starts in English.
        setSystemLocaleSource(&englishSystem);
        init();
        Translator::initialize();
    }

    void TearDown() override
    {
        setSystemLocaleSource(nullptr);
        I18nScratch::TearDown();
    }

    static bool englishSystem(std::wstring& name)
    {
        name = L"en_US";
        return true;
    }

    // Counts every log line that mentions "Translation ". Tests compare the count before and after
    // to prove that no miss was logged.
    std::size_t translationErrors() const { return logLinesWith("Translation ").size(); }
};

TEST_F(I18nTranslatorTest, TableHoldsEveryKeyWithThePartsCoverage)
{
    const std::map<Language, RawTable> raw = rawTables();
    // These per-language counts follow from the presence rules below: English 136−2, French 136−4,
    // the others 136−6, and Japanese one fewer still. The sum is 915.
    const std::map<Language, std::size_t> expectedCounts = {{EN, 134}, {FR, 132}, {ES, 130}, {DE, 130},
                                                            {IT, 130}, {PT, 130}, {JA, 129}};
    std::size_t total = 0;
    std::set<std::string> allKeys;
    for (const auto& language : raw) {
        EXPECT_EQ(expectedCounts.at(language.first), language.second.size()) << "language " << language.first;
        EXPECT_EQ(expectedCounts.at(language.first), Translator::textCount(language.first));
        total += language.second.size();
        for (const auto& entry : language.second)
            allKeys.insert(entry.first);
    }
    EXPECT_EQ(915u, total);
    EXPECT_EQ(0u, raw.count(NL));
    EXPECT_EQ(0u, Translator::textCount(NL));
    EXPECT_EQ(std::set<std::string>(std::begin(ALL_KEYS), std::end(ALL_KEYS)), allKeys);
    EXPECT_EQ(136u, allKeys.size());

    for (const std::string& key : allKeys) {
        for (const auto& language : raw) {
            // A key belongs in every table except in three cases: English-only keys, French-only
            // keys, and I18N_FILE_DOESNT_EXIST, which only Japanese lacks.
            bool expected = true;
            if (ENGLISH_ONLY.count(key))
                expected = language.first == EN;
            else if (FRENCH_ONLY.count(key))
                expected = language.first == FR;
            else if (key == "I18N_FILE_DOESNT_EXIST")
                expected = language.first != JA;
            EXPECT_EQ(expected, language.second.count(key) == 1) << key << " in language " << language.first;
        }
    }
}

TEST_F(I18nTranslatorTest, EveryTranslationHasTheEnglishPlaceholders)
{
    const std::map<Language, RawTable> raw = rawTables();
    const RawTable& english = raw.at(EN);
    std::map<std::string, int> placeholderTexts;
    for (const auto& language : raw) {
        for (const auto& entry : language.second) {
            const std::string& key = entry.first;
            const std::string& text = entry.second;
            SCOPED_TRACE(testing::Message() << key << " in language " << language.first << ": " << text);
            EXPECT_FALSE(text.empty());
            const std::wstring wide = StringHelper::fromUtf8Str(text);
            // Malformed UTF-8 decodes to the replacement character, and encoding back must give
            // the same bytes.
            EXPECT_EQ(std::wstring::npos, wide.find(L'\xFFFD')) << "malformed UTF-8";
            EXPECT_EQ(text, StringHelper::toUtf8Str(wide));

            for (const std::string& name : configurationPlaceholders(text))
                ++placeholderTexts[name];
            const RawTable::const_iterator reference = english.find(key);
            // Keys English lacks have nothing to compare against, so they are checked only for
            // encoding.
            if (reference == english.end())
                continue;
            EXPECT_EQ(configurationPlaceholders(reference->second), configurationPlaceholders(text));
            EXPECT_EQ(printfConversions(reference->second), printfConversions(text));
        }
    }
    // These are counts of texts across all languages, not of distinct keys.
    EXPECT_EQ(148, placeholderTexts["GAME_NAME"]);
    // Both texts that name the full version carry it in every language.
    EXPECT_EQ(14, placeholderTexts["FULL_VERSION"]);
    EXPECT_EQ(7, placeholderTexts["SUPPORT_URL"]);
    EXPECT_EQ(3u, placeholderTexts.size());

    // The Japanese date text may reorder its positional conversions, but after sorting it must
    // carry the same three as the English form.
    EXPECT_EQ(printfConversions("Posted on: %1$u/%2$u/%3$u"),
              printfConversions(StringHelper::toUtf8Str(Translator::translate(JA, "I18N_NEWS_PUBLICATION_DATE"))));
    // Checks the parser itself: a plain string conversion, then a width and precision conversion,
    // then a literal percent sign.
    EXPECT_EQ((std::vector<std::string>{"%s", "%3.2f", "%%"}), printfConversions("Downloading (%s): %3.2f%%"));
}

TEST_F(I18nTranslatorTest, StoredTextsAreTheExpandedBuiltinTexts)
{
    const std::size_t errorsBefore = translationErrors();
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    for (const BuiltinTable& table : builtinTables()) {
        for (std::size_t i = 0; i < table.count; ++i) {
            const std::wstring stored = Translator::translate(table.language, table.texts[i].key);
            // A stored text is its built-in text with configuration properties expanded. No "{%"
            // may be left, and building the texts must log no miss.
            EXPECT_EQ(configuration->expand(StringHelper::fromUtf8Str(table.texts[i].text)), stored)
                << table.texts[i].key;
            EXPECT_EQ(std::wstring::npos, stored.find(L"{%")) << table.texts[i].key;
        }
    }
    EXPECT_EQ(errorsBefore, translationErrors());
}

TEST_F(I18nTranslatorTest, QuotedTextsAreExact)
{
    const std::wstring gameName = property(L"GAME_NAME");
    EXPECT_EQ(L"Downloading '%ls' (%ls)", Translator::translate(EN, "I18N_DOWNLOADING"));
    EXPECT_EQ(L"Patch installed \x2018%s\x2019 (%s)", Translator::translate(EN, "I18N_PATCH_APPLIED"));
    EXPECT_EQ(L"Updater version: %s ", Translator::translate(EN, "I18N_TIROVANDER_VERSION"));
    EXPECT_EQ(gameName + L" Updater", Translator::translate(EN, "I18N_TASKBAR_NAME"));
    EXPECT_EQ(L"The " + gameName + L" executeable cannot be found in the expected location.\nA reinstall is "
              L"required.\n " + property(L"FULL_VERSION"),
              Translator::translate(EN, "I18N_NO_GAME_EXE"));
    EXPECT_EQ(L"D\x00E9sol\x00E9, le rapport de bug n'a pas pu \x00EAtre g\x00E9n\x00E9r\x00E9",
              Translator::translate(FR, "I18N_BUGREPORT_ERROR"));
    EXPECT_EQ(L"Un rapport de bug a \x00E9t\x00E9 g\x00E9n\x00E9r\x00E9 \x00E0 l'emplacement %s.",
              Translator::translate(FR, "I18N_BUGREPORT_GENERATED"));
    EXPECT_EQ(L"\x00A4", Translator::translate(EN, "I18N_BUTTON_SEND_LOG"));
}

// trans and trans_wx use the table of the supported language. COUNTRY_BL gives Portuguese texts,
// and none of these lookups logs a miss.
TEST_F(I18nTranslatorTest, LookupFollowsTheSupportedLanguage)
{
    const std::size_t errorsBefore = translationErrors();
    setLocale(COUNTRY_FR);
    EXPECT_EQ(L"Annuler", trans("I18N_CANCEL"));
    EXPECT_EQ(Translator::translate(FR, "I18N_OK"), trans("I18N_OK"));
    EXPECT_EQ(wxString(L"Annuler"), trans_wx("I18N_CANCEL"));
    setLocale(COUNTRY_JA);
    EXPECT_EQ(wxString(L"\x30AD\x30E3\x30F3\x30BB\x30EB"), trans_wx("I18N_CANCEL"));
    setLocale(COUNTRY_BL);
    EXPECT_EQ(L"Cancelar", trans("I18N_CANCEL"));
    EXPECT_EQ(errorsBefore, translationErrors());

    // Dutch reads the English table and logs nothing.
    setLocale(COUNTRY_NL);
    for (const BuiltinTable& table : builtinTables()) {
        if (table.language != EN)
            continue;
        for (std::size_t i = 0; i < table.count; ++i)
            EXPECT_EQ(Translator::translate(EN, table.texts[i].key), trans(table.texts[i].key));
    }
    EXPECT_EQ(errorsBefore, translationErrors());
}

TEST_F(I18nTranslatorTest, MissingKeysFallBackToEnglishThenToTheKey)
{
    // Key only English has, looked up in Japanese: English text, one line.
    setLocale(COUNTRY_JA);
    EXPECT_EQ(Translator::translate(EN, "I18N_FILE_DOESNT_EXIST"), trans("I18N_FILE_DOESNT_EXIST"));
    EXPECT_EQ(1u, logLinesWith("Translation not found for I18N_FILE_DOESNT_EXIST. Using default language").size());
    EXPECT_EQ(1u, logLinesWith("Translation ").size());

    // Key English lacks, in English: the key, one line.
    setLocale(COUNTRY_EN);
    EXPECT_EQ(L"I18N_BUGREPORT_GENERATED", trans("I18N_BUGREPORT_GENERATED"));
    const std::vector<std::string> defaultMiss =
        logLinesWith("Translation in default language not found for I18N_BUGREPORT_GENERATED. Returning key");
    ASSERT_EQ(1u, defaultMiss.size());
    // The line for a miss in the default language begins with the ERROR level tag.
    EXPECT_EQ(0u, defaultMiss[0].find("ERROR"));
    EXPECT_EQ(2u, logLinesWith("Translation ").size());

    // Key nowhere, in German: the key, two lines.
    setLocale(COUNTRY_DE);
    EXPECT_EQ(L"I18N_NOT_A_KEY", trans("I18N_NOT_A_KEY"));
    EXPECT_EQ(1u, logLinesWith("Translation not found for I18N_NOT_A_KEY. Using default language").size());
    EXPECT_EQ(1u, logLinesWith("Translation in default language not found for I18N_NOT_A_KEY. Returning key").size());
    EXPECT_EQ(4u, logLinesWith("Translation ").size());

    // The English-only texts in French: English after one line; the two texts written in French
    // read the same in every language.
    setLocale(COUNTRY_FR);
    EXPECT_EQ(L"\x00A4", trans("I18N_BUTTON_SEND_LOG"));
    EXPECT_NE(std::wstring::npos, trans("I18N_SYSTRAY_WARNING_MESSAGE").find(L"L'updater est d\x00E9sormais"));
    // The fallback is logged again for each new key; only this key's line is counted here.
    EXPECT_EQ(1u, logLinesWith("Translation not found for I18N_BUTTON_SEND_LOG. Using default language").size());
}

TEST_F(I18nTranslatorTest, PropertiesAreExpandedWhenStored)
{
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    const std::wstring original = configuration->property(L"GAME_NAME");
    // Properties are expanded when initialize() runs. A change made afterwards does not reach the
    // stored texts until the next initialize().
    configuration->setProperty(L"GAME_NAME", L"Zed");
    Translator::initialize();
    configuration->setProperty(L"GAME_NAME", L"Other");
    EXPECT_EQ(L"Zed Updater", Translator::translate(EN, "I18N_TASKBAR_NAME"));
    EXPECT_EQ(L"Zed-Updater", Translator::translate(DE, "I18N_TASKBAR_NAME"));
    configuration->setProperty(L"GAME_NAME", original);
    Translator::initialize();
    EXPECT_EQ(original + L" Updater", Translator::translate(EN, "I18N_TASKBAR_NAME"));
}

TEST_F(I18nTranslatorTest, InitializeTwiceLeavesTheSameTable)
{
    std::map<int, std::map<std::string, std::wstring>> first;
    for (const BuiltinTable& table : builtinTables()) {
        for (std::size_t i = 0; i < table.count; ++i)
            first[table.language][table.texts[i].key] = Translator::translate(table.language, table.texts[i].key);
    }
    // A text added with store() is gone after initialize(), which rebuilds the tables from the
    // built-in data alone. The total goes back to 915 and every earlier text compares equal.
    Translator::store(EN, "I18N_EXTRA", "extra");
    Translator::initialize();
    std::size_t total = 0;
    // This walks every Language value from EN to NL; NL contributes zero.
    for (int language = EN; language <= NL; ++language)
        total += Translator::textCount(static_cast<Language>(language));
    EXPECT_EQ(915u, total);
    for (const auto& language : first) {
        for (const auto& entry : language.second)
            EXPECT_EQ(entry.second, Translator::translate(static_cast<Language>(language.first), entry.first));
    }
    EXPECT_EQ(L"I18N_EXTRA", Translator::translate(EN, "I18N_EXTRA"));
}

TEST_F(I18nTranslatorTest, PlaceholdersStayForTheCaller)
{
    // trans leaves the printf conversions in place; trans_format fills them from its arguments.
    EXPECT_EQ(L"Downloading '%ls' (%ls)", trans("I18N_DOWNLOADING"));
    const std::wstring name = L"donn\x00E9" L"es";
    const std::wstring version = L"1.2.3";

    EXPECT_EQ(L"Downloading 'donn\x00E9" L"es' (1.2.3)", trans_format("I18N_DOWNLOADING", name.c_str(), version.c_str()));
    EXPECT_EQ(L"Updating \x2018" L"donn\x00E9" L"es\x2019 from 1.0 to 1.2.3.",
              trans_format("I18N_UI_MAIN_INFO", name.c_str(), L"1.0", version.c_str()));
    // "%3.2f" prints 42.5 as "42.50", and "%%" becomes a single "%".
    EXPECT_EQ(L"Downloading (1.50 KB/s): 42.50%", trans_format("I18N_UI_DOWNLOADING_INFO", L"1.50 KB/s", 42.5));
    EXPECT_EQ(L"Updating component 2/5 (data)", trans_format("I18N_UPDATING_COMPONENT", 2, 5, L"data"));
    EXPECT_EQ(L"Patch in progress: 3/7", trans_format("I18N_UI_PARTS_INFO", 3u, 7u));
    EXPECT_EQ(L"The installation appears to have been frozen for 90 seconds. Would you like to interrupt the "
              L"installation or wait a little longer?",
              trans_format("I18N_FREEZE_INSTALL", 90L));

    setLocale(COUNTRY_JA);
    EXPECT_EQ(L"\x63B2\x8F09\x65E5: 2024\x5E74" L"3\x6708" L"1\x65E5",
              trans_format("I18N_NEWS_PUBLICATION_DATE", 1u, 3u, 2024u));
    setLocale(COUNTRY_DE);
    EXPECT_EQ(L"Ver\x00F6" L"ffentlicht am: 1.3.2024", trans_format("I18N_NEWS_PUBLICATION_DATE", 1u, 3u, 2024u));

    // "%s" reads a wide string whatever its width and flags; "%%s" stays text.
    EXPECT_EQ(L"[  ab] %s \x00E9t\x00E9", Translator::format(L"[%4s] %%s %s", L"ab", L"\x00E9t\x00E9"));
    const std::wstring longText(5000, L'x');
    // A 5000-character argument must come back whole, followed by the "!".
    EXPECT_EQ(longText + L"!", Translator::format(L"%s!", longText.c_str()));
}

} // namespace
