#pragma once

#include <map>
#include <string>

#include "i18n/i18n.h"

namespace Tirovander {

// The display names of one component, one per interface language.
class NameTranslationMap
{
public:
    // False, and nothing stored, when the code names no known language; a later text for
    // the same language replaces the earlier one.
    bool addTranslation(const std::wstring& isoCode, const std::wstring& text);

    std::wstring getTranslation(i18n::Language language, const std::wstring& fallback) const;

    const std::map<i18n::Language, std::wstring>& translations() const { return m_translations; }

private:
    std::map<i18n::Language, std::wstring> m_translations;
};

} // namespace Tirovander
