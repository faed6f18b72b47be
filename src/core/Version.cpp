/*
 * Parses dotted version text into integers and a text suffix, prints it back, and orders versions
 * by their numbers alone. set() walks the text once with digitsEnd and separatorsEnd, after
 * replaceKeyWords has turned the word "empty" into "0.0". parses() makes the same walk to tell
 * whether set() would keep the text as written. The static helpers expose single steps of that
 * walk, always applied at the start of a text.
 */
#include "core/Version.h"

#include <climits>

#include "core/Log.h"

namespace Tirovander {

namespace {

// Where the run of decimal digits from `from` ends, and its value (held above INT_MAX once past
// it).
std::wstring::size_type digitsEnd(const std::wstring& text, std::wstring::size_type from, long long& value)
{
    // Growth stops once the value passes INT_MAX, so at most 10 * INT_MAX + 9 is held and the long
    // long never overflows, however many digits follow. For "123.4" from 0 this returns 3 with
    // value 123.
    value = 0;
    std::wstring::size_type end = from;
    while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') {
        if (value <= INT_MAX)
            value = value * 10 + (text[end] - L'0');
        ++end;
    }
    return end;
}

// Where at most five separators from `from` end.
std::wstring::size_type separatorsEnd(const std::wstring& text, std::wstring::size_type from)
{
    std::wstring::size_type end = from;
    // The cap of five matters: "1......2" has six dots, so the walk stops after five, the next
    // digitsEnd finds a dot, and ".2" becomes the suffix.
    while (end - from < 5 && end < text.size() && text[end] == L'.')
        ++end;
    return end;
}

// Clamps an over-long number to INT_MAX, so "99999999999" is stored as INT_MAX.
int capped(long long value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

} // namespace

std::wstring SEPARATOR()
{
    return L".";
}

std::wstring Version::EMPTY()
{
    return L"0.0";
}

std::wstring Version::getExplicitEmpty()
{
    return L"empty";
}

const Version& Version::VERSION_NULL()
{
    // Function-local static, built once on first use, holding 0.0 with no suffix.
    static const Version null;
    return null;
}

Version::Version()
    : m_numbers{0, 0}
{
}

Version::Version(const std::wstring& text)
{
    set(text);
}

Version::Version(const Version& other) = default;

Version& Version::operator=(const Version& other) = default;

Version::~Version() = default;

// True only when there is no suffix and every number is zero, so "0.0rc" is not empty.
bool Version::isEmpty() const
{
    if (!m_suffix.empty())
        return false;
    for (int n : m_numbers) {
        if (n != 0)
            return false;
    }
    return true;
}

std::wstring Version::string() const
{
    std::wstring result;
    // Numbers {1, 2} with suffix "b" print as "1.2b".
    for (std::size_t i = 0; i < m_numbers.size(); ++i) {
        if (i > 0)
            result += SEPARATOR();
        result += std::to_wstring(m_numbers[i]);
    }
    return result + m_suffix;
}

std::wstring Version::normalizedString() const
{
    std::wstring result = string();
    // Only the first three characters are tested: {0, 0} prints "empty" and {0, 0, 5} prints
    // "empty.5".
    if (result.compare(0, 3, EMPTY()) == 0)
        result.replace(0, 3, getExplicitEmpty());
    return result;
}

bool Version::equals(const Version& other) const
{
    // The suffix takes no part, so "1.2a" equals "1.2b".
    return this == &other || m_numbers == other.m_numbers;
}

bool Version::operator<(const Version& other) const
{
    // A version that is a strict prefix of the other is smaller: 1.2 < 1.2.3 is true, while 1.2.3
    // < 1.2 ends the loop with all compared numbers equal and gives false.
    for (std::size_t i = 0; i < other.m_numbers.size(); ++i) {
        if (i >= m_numbers.size())
            return true;
        if (m_numbers[i] != other.m_numbers[i])
            return m_numbers[i] < other.m_numbers[i];
    }
    return false;
}

bool Version::operator>(const Version& other) const
{
    return other < *this;
}

void Version::set(const std::wstring& text)
{
    // Both members are cleared first, so a Version that is set again keeps nothing from its
    // previous text.
    m_numbers.clear();
    m_suffix.clear();

    // One pass by position: a version may be as long as the document that holds it.
    std::wstring rest = text;
    // Only the first "empty" is replaced, wherever it stands, so "empty-rc" is read as "0.0-rc".
    replaceKeyWords(rest);
    std::wstring::size_type at = 0;
    for (;;) {
        long long value = 0;
        const std::wstring::size_type end = digitsEnd(rest, at, value);
        if (end == at)
            break;
        m_numbers.push_back(capped(value));
        at = separatorsEnd(rest, end);
    }

    // Text with no leading number is replaced by "empty", which always parses, so the recursion
    // goes only one level deep. The warning quotes the caller's text, not the rewritten one.
    if (m_numbers.empty()) {
        TV_LOG(LOG_WARN, L"'%s' is not a valid version. Defaulting to EMPTY", text.c_str());
        set(getExplicitEmpty());
        return;
    }

    m_suffix = rest.substr(at);
    // A lone number gets a second: "3" becomes 3.0.
    if (m_numbers.size() == 1)
        m_numbers.push_back(0);
    while (m_numbers.size() > 2 && m_numbers.back() == 0)
        m_numbers.pop_back();
}

bool Version::parses(const std::wstring& text)
{
    std::wstring rest = text;
    replaceKeyWords(rest);
    bool read = false;
    for (std::wstring::size_type at = 0;;) {
        long long value = 0;
        const std::wstring::size_type end = digitsEnd(rest, at, value);
        if (end == at)
            return read;
        // Any number beyond the 32-bit range makes the text fail, even though set() would accept
        // it capped.
        if (value > INT_MAX)
            return false;
        read = true;
        at = separatorsEnd(rest, end);
    }
}

// Changes only the first occurrence and reports whether one was found.
bool Version::replaceKeyWords(std::wstring& text)
{
    const std::wstring keyword = getExplicitEmpty();
    std::wstring::size_type pos = text.find(keyword);
    if (pos == std::wstring::npos)
        return false;
    text.replace(pos, keyword.size(), EMPTY());
    return true;
}

// Reads only at position 0: leading separators or spaces make it return false and leave number
// untouched.
bool Version::getFirstBoN(const std::wstring& text, int& number)
{
    long long value = 0;
    if (digitsEnd(text, 0, value) == 0)
        return false;
    number = capped(value);
    return true;
}

std::wstring Version::getRightAfterFirstBoN(const std::wstring& text)
{
    long long value = 0;
    // A text with no leading digits comes back whole.
    return text.substr(digitsEnd(text, 0, value));
}

bool Version::removeFirstSeparators(std::wstring& text)
{
    // Strips up to five leading dots and reports whether any were removed.
    const std::wstring::size_type count = separatorsEnd(text, 0);
    text.erase(0, count);
    return count > 0;
}

} // namespace Tirovander
