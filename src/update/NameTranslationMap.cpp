/*
 * Stores one display name per language, keyed by the language that i18n resolves from an ISO code.
 */
#include "update/NameTranslationMap.h"

namespace Tirovander {

bool NameTranslationMap::addTranslation(const std::wstring& isoCode, const std::wstring& text)
{
    const i18n::Language language = i18n::languageFromIso(isoCode);
    if (language == i18n::LANGUAGE_NONE)
        return false;
    m_translations[language] = text;
    return true;
}

std::wstring NameTranslationMap::getTranslation(i18n::Language language, const std::wstring& fallback) const
{
    std::map<i18n::Language, std::wstring>::const_iterator it = m_translations.find(language);
    // The fallback is returned whenever no text was added for that language.
    return it == m_translations.end() ? fallback : it->second;
}

} // namespace Tirovander
