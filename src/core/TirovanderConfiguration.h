#pragma once

#include <map>
#include <string>
#include <boost/thread/mutex.hpp>

#include "core/Singleton.h"
#include "core/TirovanderProperties.h"

namespace Tirovander {

// Process-wide named text properties: run-time values first, then the built-in tables.
// A name nothing defines reads as "" and prints a notice on the standard output.
class TirovanderConfiguration
{
public:
    TirovanderConfiguration();

    std::wstring property(const std::wstring& name) const;
    // Built-in value only.
    std::wstring defaultProperty(const std::wstring& name) const;
    bool hasProperty(const std::wstring& name) const;
    // boost::bad_lexical_cast on text that is not wholly a number.
    int propertyInt(const std::wstring& name) const;
    unsigned int propertyUint(const std::wstring& name) const;

    void setProperty(const std::wstring& name, const std::wstring& value);
    void setProperty(const std::wstring& name, unsigned int value);
    void setProperty(const std::wstring& name, int value);

    // Every property with its effective value, ordered by name.
    std::map<std::wstring, std::wstring> list() const;

    // Replaces each "{%NAME%}" by its property; inserted values are not scanned again.
    std::wstring expand(const std::wstring& text) const;
    std::wstring oldExpand(const std::wstring& text) const;

private:
    bool builtInValue(const std::wstring& name, std::wstring& value) const;

    std::map<std::wstring, std::wstring> m_runtimeValues;
    mutable boost::mutex m_mutex;
};

bool getBuildTimeProperty(const std::wstring& name, const BuildTimeProperty* table, std::string& value);
// The three tables in order; null when none holds the name.
const char* getBuildTimeProperty(const std::wstring& name);

std::wstring property(const std::wstring& name);

// Every property as "name = value" lines in UTF-8, ordered by name, each ending with "\n"; the
// player's connection token (VARNU_CONNECTION_TOKEN) is listed with an empty value.
std::string propertiesListing();

} // namespace Tirovander
