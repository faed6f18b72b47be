#pragma once

#include <list>
#include <string>

namespace Tirovander {

namespace i18n {

// Interface languages. NL has codes and a flag but no texts: it reads in English.
enum Language
{
    EN = 0,
    FR = 1,
    ES = 2,
    DE = 3,
    IT = 4,
    PT = 5,
    JA = 6,
    NL = 7,
    LANGUAGE_NONE = 8
};

// Countries behind the flags; each one maps to a language (countryToLanguage).
enum Country
{
    COUNTRY_EN = 0,
    COUNTRY_FR = 1,
    COUNTRY_ES = 2,
    COUNTRY_DE = 3,
    COUNTRY_IT = 4,
    COUNTRY_PT = 5,
    COUNTRY_NL = 6,
    COUNTRY_JA = 7,
    COUNTRY_BL = 8,
    COUNTRY_US = 9,
    COUNTRY_NONE = 10
};

// Fills the code tables, then chooses the current pair from the option "Setup.language",
// else from the system locale.
void init();

// Sets the current pair; logs it, saves it in the options, publishes CURRENT_LANG and
// CURRENT_COUNTRY and tells the language-change listener.
void setLocale(Language language, Country country);
void setLocale(Country country);
void setLocale(Language language);

Language language();
Country country();
Language defaultLanguage();
bool isSupported(Language language);
// The current language, or the default one when the current one has no texts.
Language supportedLanguage();

std::wstring languageIsoCode(Language language);
std::wstring countryIsoCode(Country country);
std::wstring languageCode();
std::wstring countryCode();
std::wstring supportedLanguageCode();

// Exact, case-sensitive code lookups; LANGUAGE_NONE and COUNTRY_NONE when nothing matches.
Language languageFromIso(const std::wstring& code);
Country countryFromIso(const std::wstring& code);

Language countryToLanguage(Country country);
Country languageToCountry(Language language);

// Every language, NL included, in ascending order.
std::list<Language> languages();

// Where init() reads the system locale: stores the canonical name ("fr_FR") and returns true,
// or returns false when the system gives no locale. Null restores the window toolkit's answer.
typedef bool (*SystemLocaleSource)(std::wstring& canonicalName);
void setSystemLocaleSource(SystemLocaleSource source);
// The system locale's canonical name through that source; false when there is none.
bool systemLocaleName(std::wstring& canonicalName);

} // namespace i18n

// "jp" reads as "ja"; any other text comes back unchanged.
std::string jpFix(const std::string& code);

} // namespace Tirovander
