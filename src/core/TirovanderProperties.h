#pragma once

// Built-in property tables: rows of UTF-8 (key, value), ended by a row whose key is null.
namespace Tirovander {

struct BuildTimeProperty
{
    const char* key;
    const char* value;
};

// Searched in this order; an earlier table hides the same key in later ones.
extern const BuildTimeProperty _tirovander_properties_variant[];
extern const BuildTimeProperty _tirovander_properties[];
extern const BuildTimeProperty _tirovander_properties_default[];

} // namespace Tirovander
