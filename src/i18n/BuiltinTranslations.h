#pragma once

#include <cstddef>
#include <vector>

#include "i18n/i18n.h"

namespace Tirovander {

namespace i18n {

// One built-in text: key and UTF-8 text, "{%NAME%}" properties not yet expanded.
struct BuiltinText
{
    const char* key;
    const char* text;
};

struct BuiltinTable
{
    Language language;
    const BuiltinText* texts;
    std::size_t count;
};

// The texts of every language that has some, English first.
const std::vector<BuiltinTable>& builtinTables();

} // namespace i18n

} // namespace Tirovander
