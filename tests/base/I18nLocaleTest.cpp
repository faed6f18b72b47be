/*
 * Tests how init() and setLocale() choose, publish, save and announce the language and country
 * pair, and checks the tables that map languages, countries and ISO codes to each other. The
 * fixture replaces the system locale source with fakeSystemLocale, which three globals drive, and
 * records every listener call. freshStart() puts back the starting pair and deletes the options
 * file, so each loop case behaves like a new process with nothing saved. Whether init() asked the
 * system shows in g_systemAsked. What reached the options file is read back through savedOption(),
 * which reloads from disk first. The last test runs reader threads while the pair changes.
 */
#include <atomic>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "I18nTestSupport.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/LanguageChangeListener.h"
#include "i18n/i18n.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace Tirovander::i18n;

namespace {

// The system locale that init() sees.
bool g_systemHasLocale = true;
// Locale string that the fake source hands out when g_systemHasLocale is true; an empty string is
// a valid answer here, different from having no locale.
std::wstring g_systemLocale;
// Counts calls to the fake source. Tests expect 1 when nothing usable was saved and 0 when a saved
// country decided the pair.
int g_systemAsked = 0;

// Returns false without touching canonicalName when the system is meant to have no locale;
// otherwise it copies out g_systemLocale.
bool fakeSystemLocale(std::wstring& canonicalName)
{
    ++g_systemAsked;
    if (!g_systemHasLocale)
        return false;
    canonicalName = g_systemLocale;
    return true;
}

// Keeps every notification in call order, so tests can check both how many came and which pair
// each one carried.
class RecordingListener : public LanguageChangeListener
{
public:
    void onLanguageChanged(Language language, Country country) override
    {
        m_calls.push_back(std::make_pair(language, country));
    }
    std::vector<std::pair<Language, Country>> m_calls;
};

// Reads a property from the configuration singleton, such as CURRENT_LANG or CURRENT_COUNTRY,
// which setLocale publishes.
std::wstring currentProperty(const wchar_t* name)
{
    return Singleton<TirovanderConfiguration>::getInstance()->property(name);
}

class I18nLocaleTest : public I18nScratch
{
protected:
    // The base SetUp runs first so that the scratch folder and options exist before the fake
    // source and the listener are hooked in; both stay hooked until TearDown.
    void SetUp() override
    {
        I18nScratch::SetUp();
        g_systemHasLocale = true;
        g_systemLocale = L"en_GB";
        g_systemAsked = 0;
        setSystemLocaleSource(&fakeSystemLocale);
        setLanguageChangeListener(&m_listener);
    }

    void TearDown() override
    {
        // Unhooks the member listener before the fixture goes away, so a later test in the same
        // process cannot notify a destroyed object.
        setLanguageChangeListener(nullptr);
        setSystemLocaleSource(nullptr);
        I18nScratch::TearDown();
    }

    // A start with no saved choice: a fresh options file and the pair a new process begins with.
    void freshStart()
    {
        // setLocale also saves and notifies, so the file is replaced afterwards and the calls and
        // counter are cleared; otherwise the reset pair would look like a saved choice and an
        // extra notification.
        setLocale(EN, COUNTRY_EN);
        replaceOptionsFile(nullptr);
        m_listener.m_calls.clear();
        g_systemAsked = 0;
    }

    // The options object saves itself when it goes: write the file only once it is gone.
    void replaceOptionsFile(const char* config)
    {
        Singleton<Options>::destroyInstance();
        if (config == nullptr) {
            boost::filesystem::remove(m_optionsFile);
        } else {
            std::ofstream out(m_optionsFile.string());
            out << "<?xml version=\"1.0\" ?>\n" << config << "\n";
        }
        // Rebuilds the options from the new file, or from no file, so the next init() sees exactly
        // this content.
        reloadOptions();
    }

    short savedOption()
    {
        // Reloads first so the value comes from the file on disk rather than from memory; -1 means
        // the option is absent.
        reloadOptions();
        return Singleton<Options>::getInstance()->get<short>("Setup.language", -1);
    }

    RecordingListener m_listener;
};

// One system locale scenario: the string the fake returns, whether the fake succeeds at all, and
// the pair init() should end up with.
struct SystemCase
{
    const wchar_t* name;
    bool hasLocale;
    Language language;
    Country country;
};

TEST_F(I18nLocaleTest, SystemLocaleChoosesThePairWhenNothingIsSaved)
{
    // The expected results show the following. The language part matches regardless of case
    // ("FR_fr"). A codeset suffix is ignored ("de_DE.UTF-8"). A bare "de" gives DE with
    // COUNTRY_EN. Some pairs such as en_GB and pt_BR give COUNTRY_NONE. An unknown language, an
    // empty name or no locale at all gives EN and COUNTRY_EN.
    const SystemCase cases[] = {
        {L"fr_FR", true, FR, COUNTRY_FR},   {L"en_US", true, EN, COUNTRY_US},
        {L"en_GB", true, EN, COUNTRY_NONE}, {L"ja_JP", true, JA, COUNTRY_JA},
        {L"pt_BR", true, PT, COUNTRY_NONE}, {L"nl_NL", true, NL, COUNTRY_NL},
        {L"zh_CN", true, EN, COUNTRY_NONE}, {L"de", true, DE, COUNTRY_EN},
        {L"es_ES", true, ES, COUNTRY_ES},   {L"it_IT", true, IT, COUNTRY_IT},
        {L"FR_fr", true, FR, COUNTRY_FR},   {L"de_DE.UTF-8", true, DE, COUNTRY_EN},
        {L"x", true, EN, COUNTRY_EN},       {L"", true, EN, COUNTRY_EN},
        {L"", false, EN, COUNTRY_EN},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "system locale \"" << StringHelper::toUtf8Str(c.name) << "\" "
                                        << (c.hasLocale ? "" : "(none)"));
        freshStart();
        g_systemLocale = c.name;
        g_systemHasLocale = c.hasLocale;

        init();

        EXPECT_EQ(1, g_systemAsked);
        EXPECT_EQ(c.language, language());
        EXPECT_EQ(c.country, country());
        ASSERT_EQ(1u, m_listener.m_calls.size());
        EXPECT_EQ(std::make_pair(c.language, c.country), m_listener.m_calls[0]);
        EXPECT_EQ(languageIsoCode(c.language), currentProperty(L"CURRENT_LANG"));
        EXPECT_EQ(countryIsoCode(c.country), currentProperty(L"CURRENT_COUNTRY"));
        // init() saves the chosen country as its enum value, including COUNTRY_NONE.
        EXPECT_EQ(static_cast<short>(c.country), savedOption());
    }
}

TEST_F(I18nLocaleTest, SavedCountryWinsOverTheSystemLocale)
{
    // The saved values 0 to 9 follow the Country enum order, and each one brings its own language.
    // For example, 8 gives PT with COUNTRY_BL and 9 gives EN with COUNTRY_US.
    const struct
    {
        short saved;
        Language language;
        Country country;
    } cases[] = {
        {0, EN, COUNTRY_EN}, {1, FR, COUNTRY_FR}, {2, ES, COUNTRY_ES}, {3, DE, COUNTRY_DE},
        {4, IT, COUNTRY_IT}, {5, PT, COUNTRY_PT}, {6, NL, COUNTRY_NL}, {7, JA, COUNTRY_JA},
        {8, PT, COUNTRY_BL}, {9, EN, COUNTRY_US},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "saved " << c.saved);
        freshStart();
        Singleton<Options>::getInstance()->set<short>("Setup.language", c.saved);
        // Saving and then reloading means init() reads the choice from a new options object, as it
        // would on the next start.
        ASSERT_TRUE(Singleton<Options>::getInstance()->save());
        reloadOptions();
        // Italian here would show up in the result if the saved value were ignored; the expected
        // g_systemAsked of 0 proves the system was not even asked.
        g_systemLocale = L"it_IT";

        init();

        EXPECT_EQ(0, g_systemAsked);
        EXPECT_EQ(c.language, language());
        EXPECT_EQ(c.country, country());
        ASSERT_EQ(1u, m_listener.m_calls.size());
        EXPECT_EQ(std::make_pair(c.language, c.country), m_listener.m_calls[0]);
    }
}

TEST_F(I18nLocaleTest, UnusableSavedValuesAskTheSystemLocale)
{
    // These count as nothing saved: out-of-range numbers (including 10, the value COUNTRY_NONE
    // saves as), text, an empty element, a missing element and a file that is not XML. In each
    // case the it_IT system locale decides, and its country value 4 is written back.
    const char* const files[] = {
        "<Config><Setup><language>-1</language></Setup></Config>",
        "<Config><Setup><language>10</language></Setup></Config>",
        "<Config><Setup><language>300</language></Setup></Config>",
        "<Config><Setup><language>-32768</language></Setup></Config>",
        "<Config><Setup><language>japan</language></Setup></Config>",
        "<Config><Setup><language></language></Setup></Config>",
        "<Config><Setup/></Config>",
        "not xml at all",
    };
    for (const char* content : files) {
        SCOPED_TRACE(content);
        freshStart();
        replaceOptionsFile(content);
        g_systemLocale = L"it_IT";

        init();

        EXPECT_EQ(1, g_systemAsked);
        EXPECT_EQ(IT, language());
        EXPECT_EQ(COUNTRY_IT, country());
        EXPECT_EQ(4, savedOption());
    }
}

TEST_F(I18nLocaleTest, HandWrittenOptionFileIsRead)
{
    freshStart();
    replaceOptionsFile("<Config><Setup><language>7</language></Setup></Config>");
    init();
    EXPECT_EQ(JA, language());
    EXPECT_EQ(COUNTRY_JA, country());
}

TEST_F(I18nLocaleTest, ChoiceRoundTripsThroughTheOptionsFile)
{
    freshStart();
    g_systemLocale = L"fr_FR";
    init();
    ASSERT_EQ(FR, language());

    // The player picks Brazil; the next start (new options object, new pair) finds it.
    setLocale(COUNTRY_BL);
    // setLocale writes the file at once; COUNTRY_BL is stored as 8.
    EXPECT_NE(std::string::npos, optionsFileContent().find("<language>8</language>"));
    // This also saves 0 over the 8, which is why the next two lines store 8 again before the
    // reload.
    setLocale(EN, COUNTRY_EN);
    Singleton<Options>::getInstance()->set<short>("Setup.language", 8);
    Singleton<Options>::getInstance()->save();
    reloadOptions();
    g_systemLocale = L"de_DE";
    g_systemAsked = 0;

    init();

    EXPECT_EQ(0, g_systemAsked);
    EXPECT_EQ(PT, language());
    EXPECT_EQ(COUNTRY_BL, country());
    EXPECT_EQ(L"pt", currentProperty(L"CURRENT_LANG"));
    EXPECT_EQ(L"bl", currentProperty(L"CURRENT_COUNTRY"));
}

TEST_F(I18nLocaleTest, SecondInitKeepsTheFirstChoice)
{
    const SystemCase cases[] = {
        {L"de", true, DE, COUNTRY_EN},      {L"fr_FR", true, FR, COUNTRY_FR},
        {L"ja_JP", true, JA, COUNTRY_JA},   {L"pt_BR", true, PT, COUNTRY_NONE},
        {L"en_US", true, EN, COUNTRY_US},   {L"nl_NL", true, NL, COUNTRY_NL},
        {L"es", true, ES, COUNTRY_EN},      {L"", false, EN, COUNTRY_EN},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "system locale \"" << StringHelper::toUtf8Str(c.name) << "\"");
        freshStart();
        g_systemLocale = c.name;
        g_systemHasLocale = c.hasLocale;

        init();
        // The second init() reads the value the first one saved. It chooses the same pair and
        // notifies again, which is why two equal calls are expected.
        init();

        EXPECT_EQ(c.language, language());
        EXPECT_EQ(c.country, country());
        ASSERT_EQ(2u, m_listener.m_calls.size());
        EXPECT_EQ(m_listener.m_calls[0], m_listener.m_calls[1]);
        EXPECT_EQ(static_cast<short>(c.country), savedOption());
    }
}

TEST_F(I18nLocaleTest, SetLocaleLogsSavesPublishesAndNotifiesEveryTime)
{
    init();
    m_listener.m_calls.clear();

    setLocale(FR, COUNTRY_FR);
    // Setting the same pair again is not skipped: the log, the listener and the save all run a
    // second time.
    setLocale(FR, COUNTRY_FR);

    EXPECT_EQ(2u, logLinesWith("Country is now fr").size());
    EXPECT_EQ(2u, logLinesWith("Lang is now fr").size());
    for (const std::string& line : logLinesWith("Lang is now fr"))
        EXPECT_EQ(0u, line.find("INFO "));
    ASSERT_EQ(2u, m_listener.m_calls.size());
    EXPECT_EQ(std::make_pair(FR, COUNTRY_FR), m_listener.m_calls[1]);
    EXPECT_EQ(1, savedOption());
    EXPECT_EQ(L"fr", currentProperty(L"CURRENT_LANG"));
    EXPECT_EQ(L"fr", currentProperty(L"CURRENT_COUNTRY"));

    setLocale(EN, COUNTRY_NONE);
    const std::vector<std::string> lines = logLinesWith("Country is now");
    ASSERT_FALSE(lines.empty());
    // The last 15 characters are exactly "Country is now ", because the ISO code of COUNTRY_NONE
    // is empty and the line ends after the space.
    EXPECT_EQ("Country is now ", lines.back().substr(lines.back().size() - 15));
    EXPECT_EQ(L"", currentProperty(L"CURRENT_COUNTRY"));
    EXPECT_EQ(10, savedOption());

    // The single-argument overloads fill in the other half: NL brings COUNTRY_NL, and COUNTRY_US
    // brings EN.
    setLocale(NL);
    EXPECT_EQ(NL, language());
    EXPECT_EQ(COUNTRY_NL, country());
    setLocale(COUNTRY_US);
    EXPECT_EQ(EN, language());
    EXPECT_EQ(COUNTRY_US, country());
}

TEST_F(I18nLocaleTest, DutchIsCurrentButEnglishIsShown)
{
    init();
    setLocale(COUNTRY_NL);
    EXPECT_EQ(NL, language());
    EXPECT_EQ(L"nl", languageCode());
    EXPECT_EQ(L"nl", currentProperty(L"CURRENT_LANG"));
    EXPECT_EQ(EN, supportedLanguage());
    EXPECT_EQ(L"en", supportedLanguageCode());

    setLocale(COUNTRY_JA);
    EXPECT_EQ(JA, supportedLanguage());
    EXPECT_EQ(L"ja", supportedLanguageCode());
    EXPECT_EQ(L"ja", countryCode());
}

// Meaningful in a process of its own (as CTest runs each test); skipped after an earlier init().
TEST(I18nBeforeInitTest, CodeTablesAreEmptyUntilInit)
{
    // Finding a non-empty code for EN means init() has already filled the tables, so the
    // expectations below would no longer hold.
    if (!languageIsoCode(EN).empty())
        GTEST_SKIP() << "init() already ran in this process";
    // Before init() the pair is EN and COUNTRY_EN. The code tables are empty, so code lookups give
    // empty strings or NONE, and the cross mappings give the English defaults.
    EXPECT_EQ(EN, language());
    EXPECT_EQ(COUNTRY_EN, country());
    EXPECT_EQ(L"", languageCode());
    EXPECT_EQ(L"", countryIsoCode(COUNTRY_FR));
    EXPECT_EQ(L"", supportedLanguageCode());
    EXPECT_EQ(LANGUAGE_NONE, languageFromIso(L"fr"));
    EXPECT_EQ(COUNTRY_NONE, countryFromIso(L"fr"));
    EXPECT_EQ(EN, countryToLanguage(COUNTRY_JA));
    EXPECT_EQ(COUNTRY_EN, languageToCountry(JA));
}

TEST_F(I18nLocaleTest, CodeLookups)
{
    init();
    // Lookups are case-sensitive: "JA" fails. "jp" is accepted as well as "ja". Brazil's country
    // code is "bl", not "br".
    EXPECT_EQ(LANGUAGE_NONE, languageFromIso(L"JA"));
    EXPECT_EQ(JA, languageFromIso(L"jp"));
    EXPECT_EQ(JA, languageFromIso(L"ja"));
    EXPECT_EQ(NL, languageFromIso(L"nl"));
    EXPECT_EQ(LANGUAGE_NONE, languageFromIso(L""));
    EXPECT_EQ(LANGUAGE_NONE, languageFromIso(L"fra"));
    EXPECT_EQ(COUNTRY_JA, countryFromIso(L"jp"));
    EXPECT_EQ(COUNTRY_BL, countryFromIso(L"bl"));
    EXPECT_EQ(COUNTRY_NONE, countryFromIso(L"br"));
    EXPECT_EQ(COUNTRY_US, countryFromIso(L"us"));
    EXPECT_EQ(COUNTRY_NL, countryFromIso(L"nl"));

    // These arrays are indexed by enum value up to and including the NONE entry, whose code is
    // empty. They also pin down the enum order, where NL comes after JA in Language but before it
    // in Country.
    const wchar_t* const languageCodes[] = {L"en", L"fr", L"es", L"de", L"it", L"pt", L"ja", L"nl", L""};
    for (int l = 0; l <= LANGUAGE_NONE; ++l)
        EXPECT_EQ(languageCodes[l], languageIsoCode(static_cast<Language>(l))) << l;
    const wchar_t* const countryCodes[] = {L"en", L"fr", L"es", L"de", L"it", L"pt", L"nl", L"ja", L"bl", L"us", L""};
    for (int c = 0; c <= COUNTRY_NONE; ++c)
        EXPECT_EQ(countryCodes[c], countryIsoCode(static_cast<Country>(c))) << c;

    const Country countryOfLanguage[] = {COUNTRY_EN, COUNTRY_FR, COUNTRY_ES, COUNTRY_DE, COUNTRY_IT,
                                         COUNTRY_PT, COUNTRY_JA, COUNTRY_NL, COUNTRY_EN};
    for (int l = 0; l <= LANGUAGE_NONE; ++l)
        EXPECT_EQ(countryOfLanguage[l], languageToCountry(static_cast<Language>(l))) << l;
    const Language languageOfCountry[] = {EN, FR, ES, DE, IT, PT, NL, JA, PT, EN, EN};
    for (int c = 0; c <= COUNTRY_NONE; ++c)
        EXPECT_EQ(languageOfCountry[c], countryToLanguage(static_cast<Country>(c))) << c;

    // languages() leaves out LANGUAGE_NONE and puts NL last. isSupported is false only for NL, and
    // for no other value in the range it is checked over.
    EXPECT_EQ((std::list<Language>{EN, FR, ES, DE, IT, PT, JA, NL}), languages());
    for (int l = 0; l <= LANGUAGE_NONE; ++l)
        EXPECT_EQ(l != NL, isSupported(static_cast<Language>(l))) << l;
    EXPECT_EQ(EN, defaultLanguage());

    // jpFix changes only the exact lowercase "jp"; "JP", "jpn" and the empty string pass through
    // unchanged.
    EXPECT_EQ("ja", jpFix("jp"));
    EXPECT_EQ("JP", jpFix("JP"));
    EXPECT_EQ("ja", jpFix("ja"));
    EXPECT_EQ("jpn", jpFix("jpn"));
    EXPECT_EQ("", jpFix(""));
}

TEST_F(I18nLocaleTest, ReadersSeeAValidPairWhileThePairChanges)
{
    init();
    // The listener is detached so the forty rounds below are not recorded.
    setLanguageChangeListener(nullptr);
    std::atomic<bool> stop(false);
    std::atomic<int> invalid(0);
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Each check would fail on a partly updated state: an unsupported language showing
                // through, a code that is not two characters, or code tables that are empty during
                // init().
                if (supportedLanguage() == NL || languageCode().size() != 2 ||
                    countryFromIso(L"jp") != COUNTRY_JA)
                    ++invalid;
            }
        });
    }
    const Country countries[] = {COUNTRY_FR, COUNTRY_JA, COUNTRY_NL, COUNTRY_BL, COUNTRY_US};
    // Forty rounds go through the five countries eight times, and init() runs again at rounds 0,
    // 10, 20 and 30.
    for (int round = 0; round < 40; ++round) {
        setLocale(countries[round % 5]);
        if (round % 10 == 0)
            init();
    }
    stop.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, invalid.load());
}

} // namespace
