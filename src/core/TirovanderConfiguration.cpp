/*
 * Answers named configuration properties from two sources: values set at run time, which win, and
 * three build-time tables searched in a fixed order. TirovanderConfiguration holds the run-time
 * map under m_mutex and is reached through Singleton by the free functions property() and
 * propertiesListing(). expand() and oldExpand() replace "{%name%}" placeholders in a text with
 * property values. A missing property yields an empty string and a notice on standard output.
 */
#include "core/TirovanderConfiguration.h"

#include <cstring>
#include <iostream>
#include <boost/lexical_cast.hpp>

#include "core/Log.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

// Searched in this order, so the first table holding a name wins and the default table is
// consulted last.
const BuildTimeProperty* const TABLES[] = {
    _tirovander_properties_variant, _tirovander_properties, _tirovander_properties_default};

const wchar_t OPENING[] = L"{%";
const wchar_t CLOSING[] = L"%}";

// Printed as UTF-8 on the byte stream: a wide write would fix stdout's orientation and
// silence every later narrow write, and fails outright on non-ASCII under the C locale.
void printMissingNotice(const std::wstring& name)
{
    std::cout << "No value for property " << StringHelper::toUtf8Str(name) << std::endl;
}

} // namespace

bool getBuildTimeProperty(const std::wstring& name, const BuildTimeProperty* table, std::string& value)
{
    // Each table ends at the first row whose key or value is null; rows after it are never read.
    for (const BuildTimeProperty* row = table; row->key != nullptr && row->value != nullptr; ++row) {
        if (StringHelper::fromUtf8Str(row->key) == name) {
            value = row->value;
            return true;
        }
    }
    return false;
}

const char* getBuildTimeProperty(const std::wstring& name)
{
    for (const BuildTimeProperty* table : TABLES) {
        // Returns a pointer into the build-time table itself, so the caller must not free it.
        for (const BuildTimeProperty* row = table; row->key != nullptr && row->value != nullptr; ++row) {
            if (StringHelper::fromUtf8Str(row->key) == name)
                return row->value;
        }
    }
    return nullptr;
}

std::wstring property(const std::wstring& name)
{
    return Singleton<TirovanderConfiguration>::getInstance()->property(name);
}

std::string propertiesListing()
{
    std::string listing;
    for (const auto& entry : Singleton<TirovanderConfiguration>::getInstance()->list()) {
        // The connection token is listed with an empty value so the listing never shows it.
        const std::string value =
            entry.first == L"VARNU_CONNECTION_TOKEN" ? std::string() : StringHelper::toUtf8Str(entry.second);
        listing += StringHelper::toUtf8Str(entry.first) + " = " + value + "\n";
    }
    return listing;
}

TirovanderConfiguration::TirovanderConfiguration() = default;

bool TirovanderConfiguration::builtInValue(const std::wstring& name, std::wstring& value) const
{
    const char* found = getBuildTimeProperty(name);
    if (found == nullptr)
        return false;
    value = StringHelper::fromUtf8Str(found);
    return true;
}

std::wstring TirovanderConfiguration::property(const std::wstring& name) const
{
    boost::mutex::scoped_lock lock(m_mutex);
    // A run-time value, even an empty one, hides the built-in value of the same name.
    const auto it = m_runtimeValues.find(name);
    if (it != m_runtimeValues.end())
        return it->second;
    std::wstring value;
    if (builtInValue(name, value))
        return value;
    // The notice is printed on every lookup of an unknown name, including those made by
    // hasProperty and expand.
    printMissingNotice(name);
    return std::wstring();
}

std::wstring TirovanderConfiguration::defaultProperty(const std::wstring& name) const
{
    boost::mutex::scoped_lock lock(m_mutex);
    std::wstring value;
    if (builtInValue(name, value))
        return value;
    printMissingNotice(name);
    return std::wstring();
}

bool TirovanderConfiguration::hasProperty(const std::wstring& name) const
{
    // An empty value counts as absent, so a property set to "" reports false.
    return !property(name).empty();
}

int TirovanderConfiguration::propertyInt(const std::wstring& name) const
{
    // boost::lexical_cast throws bad_lexical_cast on an empty or non-numeric value, so a missing
    // property throws here.
    return boost::lexical_cast<int>(property(name));
}

unsigned int TirovanderConfiguration::propertyUint(const std::wstring& name) const
{
    return boost::lexical_cast<unsigned int>(property(name));
}

void TirovanderConfiguration::setProperty(const std::wstring& name, const std::wstring& value)
{
    boost::mutex::scoped_lock lock(m_mutex);
    m_runtimeValues[name] = value;
}

void TirovanderConfiguration::setProperty(const std::wstring& name, unsigned int value)
{
    setProperty(name, std::to_wstring(value));
}

void TirovanderConfiguration::setProperty(const std::wstring& name, int value)
{
    setProperty(name, std::to_wstring(value));
}

std::map<std::wstring, std::wstring> TirovanderConfiguration::list() const
{
    boost::mutex::scoped_lock lock(m_mutex);
    // Starts from the run-time values; emplace never overwrites, so they win over the tables and
    // earlier tables win over later ones.
    std::map<std::wstring, std::wstring> result = m_runtimeValues;
    for (const BuildTimeProperty* table : TABLES) {
        for (const BuildTimeProperty* row = table; row->key != nullptr && row->value != nullptr; ++row)
            result.emplace(StringHelper::fromUtf8Str(row->key), StringHelper::fromUtf8Str(row->value));
    }
    return result;
}

std::wstring TirovanderConfiguration::expand(const std::wstring& text) const
{
    const std::wstring::size_type markLength = 2;
    std::wstring work = text;
    std::wstring::size_type scan = 0;
    for (;;) {
        const std::wstring::size_type open = work.find(OPENING, scan);
        if (open == std::wstring::npos)
            return work;
        // Searched from the opening mark itself: in "{%}" the two marks share the "%".
        const std::wstring::size_type close = work.find(CLOSING, open);
        if (close == std::wstring::npos) {
            TV_LOG(LOG_ERROR, L"Error while expanding string : no closing bracket : %s", text.c_str());
            return text;
        }
        // "{%%}" is skipped with a warning and left in the text; the scan resumes just after its
        // opening mark.
        if (close == open + markLength) {
            TV_LOG(LOG_WARN, L"Error while expanding string: empty property name : %s", text.c_str());
            scan = open + markLength;
            continue;
        }
        // When the marks overlap, as in "{%}", close lies before the name's start, and the name is
        // taken to the end of the text.
        const std::wstring name = close > open + markLength
            ? work.substr(open + markLength, close - open - markLength)
            : work.substr(open + markLength);
        const std::wstring value = property(name);
        if (value.empty()) {
            TV_LOG(LOG_WARN, L"UNable to expand an unknown property : %s", name.c_str());
            // An unknown placeholder stays in place, and the scan resumes at its closing mark.
            scan = close;
            continue;
        }
        work.replace(open, close + markLength - open, value);
        // Example "a{%X%}b" with X = "1": the result is "a1b" and scan becomes 2, so placeholders
        // inside an inserted value are never expanded.
        scan = open + value.size();
    }
}

std::wstring TirovanderConfiguration::oldExpand(const std::wstring& text) const
{
    std::wstring result = text;
    // Uses list(), which takes the lock itself; each name is replaced in map order, so a value
    // inserted early can still be expanded by a later entry.
    for (const auto& entry : list()) {
        const std::wstring placeholder = OPENING + entry.first + CLOSING;
        const std::wstring& value = entry.second;
        if (value.find(placeholder) != std::wstring::npos) {
            // A value holding its own placeholder: one pass, never rescanning what was inserted.
            std::wstring::size_type pos = 0;
            while ((pos = result.find(placeholder, pos)) != std::wstring::npos) {
                result.replace(pos, placeholder.size(), value);
                pos += value.size();
            }
            continue;
        }
        // Bounded: a value may rebuild the placeholder with the text around it.
        std::wstring::size_type rounds = result.size();
        std::wstring::size_type pos;
        while (rounds-- > 0 && (pos = result.find(placeholder)) != std::wstring::npos)
            result.replace(pos, placeholder.size(), value);
    }
    return result;
}

} // namespace Tirovander
