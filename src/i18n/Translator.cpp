/*
 * Turns text keys into wide user texts and formats them printf-style. Translator::initialize
 * copies every built-in table into one hash map per language, expanding properties as it stores
 * them. translate reads only those maps, falling back to the default language and finally to the
 * key. trans, trans_wx and trans_format pick the language through i18n::supportedLanguage, so a
 * language without texts reads in the default one.
 */
#include "i18n/Translator.h"

#include <cwchar>
#include <vector>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/BuiltinTranslations.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

// "%s" becomes "%ls" so that it reads a wide string; "%%" and "%ls" stay as they are.
std::wstring widenStringConversions(const wchar_t* text)
{
    // Worked cases: "%5s" becomes "%5ls" and "%ls" is copied unchanged. "%%s" stays "%%s" because
    // the second percent sign is consumed with the first, and "%d" passes through.
    std::wstring result;
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        result += *p;
        if (*p != L'%')
            continue;
        if (p[1] == L'%') {
            result += *++p;
            continue;
        }
        bool longModifier = false;
        while (p[1] != L'\0' && std::wcschr(L"0123456789$#-+ .'*hlLqjzt", p[1]) != nullptr) {
            longModifier = longModifier || p[1] == L'l';
            result += *++p;
        }
        if (p[1] == L's' && !longModifier)
            result += L'l';
    }
    return result;
}

} // namespace

// One map per Language value below LANGUAGE_NONE, indexed by the enum. A language absent from
// builtinTables, such as NL, keeps an empty map.
Translator::TranslationMap Translator::m_translations[i18n::LANGUAGE_NONE];

void Translator::initialize()
{
    for (TranslationMap& table : m_translations)
        table.clear();
    for (const i18n::BuiltinTable& table : i18n::builtinTables()) {
        for (std::size_t i = 0; i < table.count; ++i)
            store(table.language, table.texts[i].key, table.texts[i].text);
    }
}

void Translator::store(i18n::Language language, const std::string& key, const std::string& text)
{
    // Properties are expanded once, here, so a later change to a configuration property does not
    // reach texts already stored. A repeated key keeps the text stored last.
    m_translations[language][key] =
        Singleton<TirovanderConfiguration>::getInstance()->expand(StringHelper::fromUtf8Str(text));
}

std::wstring Translator::translate(i18n::Language language, const std::string& key)
{
    const TranslationMap& table = m_translations[language];
    const TranslationMap::const_iterator found = table.find(key);
    if (found != table.end())
        return found->second;

    const std::wstring wideKey = StringHelper::fromUtf8Str(key);
    // The recursion ends after one step, because the default language either has the key or
    // returns the key itself.
    if (language == i18n::defaultLanguage()) {
        TV_LOG(LOG_ERROR, L"Translation in default language not found for %s. Returning key", wideKey.c_str());
        return wideKey;
    }
    TV_LOG(LOG_ERROR, L"Translation not found for %s. Using default language", wideKey.c_str());
    return translate(i18n::defaultLanguage(), key);
}

std::size_t Translator::textCount(i18n::Language language)
{
    return m_translations[language].size();
}

std::wstring Translator::format(const wchar_t* text, ...)
{
    va_list arguments;
    va_start(arguments, text);
    const std::wstring result = formatList(text, arguments);
    va_end(arguments);
    return result;
}

std::wstring Translator::formatList(const wchar_t* text, va_list arguments)
{
    const std::wstring wideFormat = widenStringConversions(text);
    // Example: a 20-character format starts at 296 wide characters and grows fourfold (1184, 4736,
    // ...) until the text fits. Once a failed attempt has used at least 1<<20 characters, the
    // unformatted text is returned.
    std::vector<wchar_t> buffer(256 + 2 * wideFormat.size());
    for (;;) {
        va_list attempt;
        // Each attempt needs a fresh copy, since vswprintf consumes the argument list it is given.
        va_copy(attempt, arguments);
        const int written = std::vswprintf(buffer.data(), buffer.size(), wideFormat.c_str(), attempt);
        va_end(attempt);
        if (written >= 0 && static_cast<std::size_t>(written) < buffer.size())
            return std::wstring(buffer.data(), static_cast<std::size_t>(written));
        // vswprintf does not say how much room it needs; an unusable format never fits.
        if (buffer.size() >= (1u << 20))
            return std::wstring(text);
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace Tirovander

std::wstring trans(const char* key)
{
    return Tirovander::Translator::translate(Tirovander::i18n::supportedLanguage(), key);
}

wxString trans_wx(const char* key)
{
    return wxString(trans(key).c_str());
}

std::wstring trans_format(const char* key, ...)
{
    const std::wstring text = trans(key);
    va_list arguments;
    va_start(arguments, key);
    const std::wstring result = Tirovander::Translator::formatList(text.c_str(), arguments);
    va_end(arguments);
    return result;
}
