/*
 * Keeps the current interface language and country and maps them to and from two-letter codes.
 * init() fills the code tables, then picks the pair from the saved option or else the system
 * locale. Every setLocale overload ends in the two-argument one, which saves the country,
 * publishes CURRENT_LANG and CURRENT_COUNTRY to the configuration and calls the registered
 * listener. The pair and the listener are atomics, and the code tables are read through tables(),
 * which reads as empty until init() runs.
 */
#include "i18n/i18n.h"

#include <atomic>
#include <map>

#include <wx/intl.h>

#include "core/Log.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/LanguageChangeListener.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

using i18n::Country;
using i18n::Language;

// The option holds the Country value as a short, not the language.
const char* const LANGUAGE_OPTION = "Setup.language";

const Language _defaultLanguage = i18n::EN;
const Country _defaultCountry = i18n::COUNTRY_EN;

struct CodeTables
{
    std::map<Language, std::string> langIsocode;
    std::map<Country, std::string> countryIsocode;
    std::map<Country, Language> countryLang;
};

// The same code serves as both the language code and the country code, and the country is mapped
// to the language.
void addPair(CodeTables& tables, Language language, Country country, const char* code)
{
    tables.langIsocode[language] = code;
    tables.countryIsocode[country] = code;
    tables.countryLang[country] = language;
}

CodeTables buildTables()
{
    CodeTables tables;
    addPair(tables, i18n::EN, i18n::COUNTRY_EN, "en");
    addPair(tables, i18n::FR, i18n::COUNTRY_FR, "fr");
    addPair(tables, i18n::ES, i18n::COUNTRY_ES, "es");
    addPair(tables, i18n::DE, i18n::COUNTRY_DE, "de");
    addPair(tables, i18n::IT, i18n::COUNTRY_IT, "it");
    addPair(tables, i18n::PT, i18n::COUNTRY_PT, "pt");
    addPair(tables, i18n::NL, i18n::COUNTRY_NL, "nl");
    addPair(tables, i18n::JA, i18n::COUNTRY_JA, "ja");
    // BL and US have country codes only; their countries read as PT and EN.
    tables.countryIsocode[i18n::COUNTRY_BL] = "bl";
    tables.countryLang[i18n::COUNTRY_BL] = i18n::PT;
    tables.countryIsocode[i18n::COUNTRY_US] = "us";
    tables.countryLang[i18n::COUNTRY_US] = i18n::EN;
    return tables;
}

// The tables never change once built; until the first init() they read as empty.
const CodeTables& builtTables()
{
    static const CodeTables tables = buildTables();
    return tables;
}

const CodeTables& emptyTables()
{
    static const CodeTables tables;
    return tables;
}

// Set with release in init() after the tables are built and read with acquire, so any thread that
// sees true also sees the filled tables.
std::atomic<bool> s_tablesFilled(false);

const CodeTables& tables()
{
    return s_tablesFilled.load(std::memory_order_acquire) ? builtTables() : emptyTables();
}

// The current pair.
std::atomic<Language> m_language(i18n::EN);
std::atomic<Country> m_country(i18n::COUNTRY_EN);

std::atomic<i18n::LanguageChangeListener*> s_listener(nullptr);

bool toolkitSystemLocale(std::wstring& canonicalName)
{
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(wxLocale::GetSystemLanguage());
    if (info == nullptr)
        return false;
    canonicalName = info->CanonicalName.ToStdWstring();
    return true;
}

std::atomic<i18n::SystemLocaleSource> s_systemLocaleSource(&toolkitSystemLocale);

// Only ASCII letters are lowered, which is all that the two-letter codes need.
std::wstring lowerAscii(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
    }
    return text;
}

template <typename Key>
std::wstring codeOf(const std::map<Key, std::string>& table, Key key)
{
    const typename std::map<Key, std::string>::const_iterator it = table.find(key);
    // An unknown key, or any key before init(), gives an empty code.
    return it == table.end() ? std::wstring() : StringHelper::fromUtf8Str(it->second);
}

template <typename Key>
Key keyOf(const std::map<Key, std::string>& table, const std::wstring& code, Key none)
{
    // Through jpFix, "jp" finds the "ja" entry. The scan goes in key order and returns the first
    // exact match.
    const std::string wanted = jpFix(StringHelper::toUtf8Str(code));
    for (const auto& entry : table) {
        if (entry.second == wanted)
            return entry.first;
    }
    return none;
}

} // namespace

std::string jpFix(const std::string& code)
{
    return code == "jp" ? std::string("ja") : code;
}

namespace i18n {

void init()
{
    builtTables();
    s_tablesFilled.store(true, std::memory_order_release);

    const short saved = Singleton<Options>::getInstance()->get<short>(LANGUAGE_OPTION, -1);
    // The cast turns the default -1 into 65535, so only Country values 0 to 9 count as saved;
    // COUNTRY_NONE (10) does not.
    if (static_cast<unsigned short>(saved) < 10) {
        const Country savedCountry = static_cast<Country>(saved);
        // The saved country is the one this run already chose: keep the language chosen with it
        // (a system locale may have given a language that is not the country's own).
        if (savedCountry == country())
            setLocale(language(), savedCountry);
        else
            setLocale(savedCountry);
        return;
    }

    std::wstring name;
    if (!systemLocaleName(name)) {
        setLocale(_defaultCountry);
        return;
    }

    Language chosenLanguage = _defaultLanguage;
    Country chosenCountry = _defaultCountry;
    // Example: "en_US" gives EN from "en" and COUNTRY_US from "us", while "fr" alone gives FR with
    // the default country. A name of any length other than 5 keeps only its language part. A
    // language code not in the table leaves EN, while an unknown country code gives COUNTRY_NONE.
    if (name.size() > 1) {
        const Language found = languageFromIso(lowerAscii(name.substr(0, 2)));
        if (found != LANGUAGE_NONE)
            chosenLanguage = found;
        if (name.size() == 5)
            chosenCountry = countryFromIso(lowerAscii(name.substr(3, 2)));
    }
    setLocale(chosenLanguage, chosenCountry);
}

void setLocale(Language language, Country country)
{
    m_country.store(country);
    m_language.store(language);

    TV_LOG(LOG_INFO, L"Country is now %s", countryCode().c_str());
    TV_LOG(LOG_INFO, L"Lang is now %s", languageCode().c_str());

    Options* options = Singleton<Options>::getInstance();
    // The options are written out on every call, including the call made by init() itself.
    options->set<short>(LANGUAGE_OPTION, static_cast<short>(country));
    options->save();

    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    configuration->setProperty(L"CURRENT_LANG", languageIsoCode(language));
    configuration->setProperty(L"CURRENT_COUNTRY", countryIsoCode(country));

    // The listener runs last, on the calling thread, after the options are saved and the
    // properties published.
    LanguageChangeListener* listener = s_listener.load();
    if (listener != nullptr)
        listener->onLanguageChanged(language, country);
}

void setLocale(Country country)
{
    setLocale(countryToLanguage(country), country);
}

void setLocale(Language language)
{
    setLocale(language, languageToCountry(language));
}

Language language()
{
    return m_language.load();
}

Country country()
{
    return m_country.load();
}

Language defaultLanguage()
{
    return _defaultLanguage;
}

bool isSupported(Language language)
{
    // NL is the only language without texts; every other value counts as supported.
    return language != NL;
}

Language supportedLanguage()
{
    const Language current = language();
    return isSupported(current) ? current : _defaultLanguage;
}

std::wstring languageIsoCode(Language language)
{
    return codeOf(tables().langIsocode, language);
}

std::wstring countryIsoCode(Country country)
{
    return codeOf(tables().countryIsocode, country);
}

std::wstring languageCode()
{
    return languageIsoCode(language());
}

std::wstring countryCode()
{
    return countryIsoCode(country());
}

std::wstring supportedLanguageCode()
{
    return languageIsoCode(supportedLanguage());
}

Language languageFromIso(const std::wstring& code)
{
    return keyOf(tables().langIsocode, code, LANGUAGE_NONE);
}

Country countryFromIso(const std::wstring& code)
{
    return keyOf(tables().countryIsocode, code, COUNTRY_NONE);
}

Language countryToLanguage(Country country)
{
    const CodeTables& current = tables();
    const std::map<Country, Language>::const_iterator it = current.countryLang.find(country);
    // An unknown country, or any country before init(), reads as EN.
    return it == current.countryLang.end() ? _defaultLanguage : it->second;
}

Country languageToCountry(Language language)
{
    // The map is scanned in Country order, so EN gives COUNTRY_EN (0) rather than COUNTRY_US (9),
    // and PT gives COUNTRY_PT (5) rather than COUNTRY_BL (8).
    for (const auto& entry : tables().countryLang) {
        if (entry.second == language)
            return entry.first;
    }
    return _defaultCountry;
}

std::list<Language> languages()
{
    std::list<Language> all;
    // EN through NL is eight values, 0 to 7.
    for (int value = EN; value <= NL; ++value)
        all.push_back(static_cast<Language>(value));
    return all;
}

void setSystemLocaleSource(SystemLocaleSource source)
{
    // Null puts back the wxWidgets system-language lookup.
    s_systemLocaleSource.store(source != nullptr ? source : &toolkitSystemLocale);
}

bool systemLocaleName(std::wstring& canonicalName)
{
    return s_systemLocaleSource.load()(canonicalName);
}

void setLanguageChangeListener(LanguageChangeListener* listener)
{
    s_listener.store(listener);
}

} // namespace i18n

} // namespace Tirovander
