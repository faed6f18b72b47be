#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <unordered_map>

#include <wx/string.h>

#include "i18n/i18n.h"

namespace Tirovander {

// The built-in user texts of every language and their lookup. Filled once at start by
// initialize(), read without locks from any thread afterwards.
class Translator
{
public:
    typedef std::unordered_map<std::string, std::wstring> TranslationMap;

    // Empties every table, then stores the built-in texts with "{%NAME%}" properties expanded.
    static void initialize();
    static void store(i18n::Language language, const std::string& key, const std::string& text);
    // The text of the key in the language, else in English, else the key itself.
    static std::wstring translate(i18n::Language language, const std::string& key);
    static std::size_t textCount(i18n::Language language);

    // printf-style formatting of a translated text; "%s" takes a wide string, as "%ls" does.
    static std::wstring format(const wchar_t* text, ...);
    static std::wstring formatList(const wchar_t* text, va_list arguments);

private:
    Translator();

    static TranslationMap m_translations[i18n::LANGUAGE_NONE];
};

} // namespace Tirovander

// The text of the key in the current supported language.
std::wstring trans(const char* key);
wxString trans_wx(const char* key);
// trans() formatted by Translator::format with the remaining arguments.
std::wstring trans_format(const char* key, ...);
