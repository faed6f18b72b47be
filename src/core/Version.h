#pragma once

#include <string>
#include <vector>

namespace Tirovander {

// "." between the numbers of a version.
std::wstring SEPARATOR();

// A dotted list of at least two integers with an optional text suffix. Comparisons use the
// numbers only. "empty" stands for 0.0.
class Version
{
public:
    static std::wstring EMPTY();
    static std::wstring getExplicitEmpty();
    static const Version& VERSION_NULL();

    Version();
    Version(const std::wstring& text);
    Version(const Version& other);
    Version& operator=(const Version& other);
    ~Version();

    const std::wstring& getSuffix() const { return m_suffix; }
    bool isEmpty() const;

    std::wstring string() const;
    // string() with a leading "0.0" written "empty".
    std::wstring normalizedString() const;

    bool equals(const Version& other) const;
    bool operator==(const Version& other) const { return equals(other); }
    bool operator!=(const Version& other) const { return !equals(other); }
    bool operator<(const Version& other) const;
    bool operator>(const Version& other) const;
    bool operator<=(const Version& other) const { return equals(other) || *this < other; }
    bool operator>=(const Version& other) const { return equals(other) || *this > other; }

    void set(const std::wstring& text);
    // Whether set() reads the text as written: at least one number first, none past the
    // 32-bit range (set() would default to empty or cap them).
    static bool parses(const std::wstring& text);

    const std::vector<int>& numbers() const { return m_numbers; }

    static bool replaceKeyWords(std::wstring& text);
    static bool getFirstBoN(const std::wstring& text, int& number);
    static std::wstring getRightAfterFirstBoN(const std::wstring& text);
    static bool removeFirstSeparators(std::wstring& text);

private:
    std::vector<int> m_numbers;
    std::wstring m_suffix;
};

} // namespace Tirovander
