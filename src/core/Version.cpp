#include "core/Version.h"

#include <climits>

#include "core/Log.h"

namespace Tirovander {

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
    if (result.compare(0, 3, EMPTY()) == 0)
        result.replace(0, 3, getExplicitEmpty());
    return result;
}

bool Version::equals(const Version& other) const
{
    return this == &other || m_numbers == other.m_numbers;
}

bool Version::operator<(const Version& other) const
{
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
    m_numbers.clear();
    m_suffix.clear();

    std::wstring rest = text;
    replaceKeyWords(rest);
    int number = 0;
    while (!rest.empty() && getFirstBoN(rest, number)) {
        m_numbers.push_back(number);
        rest = getRightAfterFirstBoN(rest);
        removeFirstSeparators(rest);
    }

    if (m_numbers.empty()) {
        TV_LOG(LOG_WARN, L"'%s' is not a valid version. Defaulting to EMPTY", text.c_str());
        set(getExplicitEmpty());
        return;
    }

    m_suffix = rest;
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
    for (;;) {
        std::wstring::size_type digits = 0;
        long long value = 0;
        while (digits < rest.size() && rest[digits] >= L'0' && rest[digits] <= L'9') {
            value = value * 10 + (rest[digits] - L'0');
            if (value > INT_MAX)
                return false;
            ++digits;
        }
        if (digits == 0)
            return read;
        read = true;
        rest.erase(0, digits);
        removeFirstSeparators(rest);
    }
}

bool Version::replaceKeyWords(std::wstring& text)
{
    const std::wstring keyword = getExplicitEmpty();
    std::wstring::size_type pos = text.find(keyword);
    if (pos == std::wstring::npos)
        return false;
    text.replace(pos, keyword.size(), EMPTY());
    return true;
}

bool Version::getFirstBoN(const std::wstring& text, int& number)
{
    std::wstring::size_type i = 0;
    long long value = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
        if (value <= INT_MAX)
            value = value * 10 + (text[i] - L'0');
        ++i;
    }
    if (i == 0)
        return false;
    number = value > INT_MAX ? INT_MAX : static_cast<int>(value);
    return true;
}

std::wstring Version::getRightAfterFirstBoN(const std::wstring& text)
{
    std::wstring::size_type i = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
        ++i;
    return text.substr(i);
}

bool Version::removeFirstSeparators(std::wstring& text)
{
    std::wstring::size_type count = 0;
    while (count < 5 && count < text.size() && text[count] == L'.')
        ++count;
    text.erase(0, count);
    return count > 0;
}

} // namespace Tirovander
