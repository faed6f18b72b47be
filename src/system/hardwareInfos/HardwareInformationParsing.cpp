/*
 * Turns the texts of system tools and files into numbers and strings. parseFreqSymbols and
 * parseSizeSymbols split at the first blank, read the number before it and multiply it by the
 * factor that the unit after it names. parseExtract walks a property list along a fixed XmlPath.
 * No function keeps state.
 */
#include "system/hardwareInfos/HardwareInformationParsing.h"

#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>

#include "system/XmlPathTree.h"

namespace Tirovander {

namespace {

double leadingNumber(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale makes "2.4" read with a dot whatever the global locale is; text after the
    // number is ignored, and a text not starting with a number gives 0.
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value)) {
        return 0.0;
    }
    return value;
}

std::string upper(const std::string& text)
{
    return boost::algorithm::to_upper_copy(text);
}

} // namespace

bool parseExtract(std::string& output, TiXmlElement* plist, std::string key)
{
    const XmlPath path = {
        boost::make_shared<XmlPathTreeActionFirstChild>("array"),
        boost::make_shared<XmlPathTreeActionFirstChild>("dict"),
        boost::make_shared<XmlPathTreeActionFindSibling>("key", "_items"),
        boost::make_shared<XmlPathTreeActionNextSibling>("array"),
        boost::make_shared<XmlPathTreeActionFirstChild>("dict"),
        boost::make_shared<XmlPathTreeActionFindSibling>("key", key),
        boost::make_shared<XmlPathTreeActionNextSibling>("string"),
        boost::make_shared<XmlPathTreeActionStoreValue>(),
    };
    std::list<std::string> values;
    if (plist == nullptr || !XmlPathTreeRunner::runXmlList(path, values, plist)) {
        return false;
    }
    // The last value the path stored is the one returned.
    output = values.back();
    return true;
}

std::string parseCleanMac(const std::string& text)
{
    std::string clean;
    for (char c : text) {
        if (c != ':') {
            clean += c;
        }
    }
    return clean;
}

std::string extractVendorId(const std::string& text)
{
    // "Maker (0xabcd)" gives "abcd"; the +3 skips "(0x".
    const std::string::size_type start = text.find("(0x");
    if (start == std::string::npos) {
        return std::string();
    }
    const std::string::size_type end = text.find(')', start);
    if (end == std::string::npos) {
        return std::string();
    }
    return text.substr(start + 3, end - start - 3);
}

float parseFreqSymbols(const std::string& text)
{
    // Only the first blank splits, so "2.4 GHz" is 2.4 × 1000000000 = 2.4e9; the result is a
    // float, exact to about seven digits.
    const std::string::size_type blank = text.find(' ');
    if (blank == std::string::npos) {
        return static_cast<float>(leadingNumber(text));
    }
    const double multiplier = reconizeFreqSymbole(text.substr(blank + 1));
    return static_cast<float>(multiplier * leadingNumber(text.substr(0, blank)));
}

int reconizeFreqSymbole(const std::string& unit)
{
    const std::string u = upper(unit);
    if (u == "KHZ") {
        return 1000;
    }
    if (u == "MHZ") {
        return 1000000;
    }
    if (u == "GHZ") {
        return 1000000000;
    }
    return 1;
}

int64_t parseSizeSymbols(const std::string& text)
{
    // A leading blank leaves an empty number, so " 4 GB" gives 0.
    const std::string::size_type blank = text.find(' ');
    if (blank == std::string::npos) {
        return leadingInteger(text);
    }
    const int64_t number = leadingInteger(text.substr(0, blank));
    int64_t product = 0;
    // __builtin_mul_overflow reports whether the product fits in int64_t; "9000000000 GB" does not
    // and gives the largest int64_t, while a negative number gives the smallest.
    if (__builtin_mul_overflow(number, static_cast<int64_t>(reconizeSizeSymbole(text.substr(blank + 1))), &product)) {
        return number < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return product;
}

int reconizeSizeSymbole(const std::string& unit)
{
    const std::string u = upper(unit);
    if (u == "KB") {
        return 1024;
    }
    if (u == "MB") {
        return 1024 * 1024;
    }
    if (u == "GB") {
        // 1024 * 1024 * 1024 = 1073741824 still fits in int.
        return 1024 * 1024 * 1024;
    }
    return 1;
}

int64_t leadingInteger(const std::string& text)
{
    // strtoll skips leading blanks and stops at the first non-digit, so "2048K" gives 2048; out of
    // range it saturates to LLONG_MIN or LLONG_MAX.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(value);
}

int32_t clampToInt32(int64_t value)
{
    // For example 8589934592 gives 2147483647.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

} // namespace Tirovander
