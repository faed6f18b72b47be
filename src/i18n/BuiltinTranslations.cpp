/*
 * Gathers the compiled-in text tables, one array per language filled from its included list, and
 * hands them out as (language, pointer, count) records in one shared vector.
 * Translator::initialize reads that vector to fill its maps.
 */
#include "i18n/BuiltinTranslations.h"

#include "BuildSettings.h"

namespace Tirovander {

namespace i18n {

namespace {

const BuiltinText englishTexts[] = {
#include "i18n/translations/en.inc"
};

const BuiltinText frenchTexts[] = {
#include "i18n/translations/fr.inc"
};

const BuiltinText spanishTexts[] = {
#include "i18n/translations/es.inc"
};

const BuiltinText germanTexts[] = {
#include "i18n/translations/de.inc"
};

const BuiltinText italianTexts[] = {
#include "i18n/translations/it.inc"
};

const BuiltinText portugueseTexts[] = {
#include "i18n/translations/pt.inc"
};

const BuiltinText japaneseTexts[] = {
#include "i18n/translations/ja.inc"
};

// N is deduced from the array's declared size, so each count always matches the entries that the
// included list put in the array.
template <std::size_t N>
BuiltinTable table(Language language, const BuiltinText (&texts)[N])
{
    return BuiltinTable{language, texts, N};
}

} // namespace

const std::vector<BuiltinTable>& builtinTables()
{
    static const std::vector<BuiltinTable> tables = {
        table(EN, englishTexts),    table(FR, frenchTexts),      table(ES, spanishTexts),
        table(DE, germanTexts),     table(IT, italianTexts),     table(PT, portugueseTexts),
        table(JA, japaneseTexts)};
    return tables;
}

} // namespace i18n

} // namespace Tirovander
