/*
 * Tests Version parsing, printing, ordering, copying and its static helpers. Parsing is driven by
 * one shared table from parseCases. For each input the table gives the numbers and suffix Version
 * should hold, whether construction logs an "is not a valid version" warning, and what the static
 * parses should report. Two tests walk that same table, so one new row checks both the constructor
 * and parses. LogCapture collects log lines while a test runs. Rows reach a mebibyte of
 * characters, so brief shortens them in failure traces.
 */
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "core/Version.h"
#include "system/StringHelper.h"

using Tirovander::Version;

namespace {

// The value the table expects for any number too large for int.
const int MAX = INT_MAX;

struct ParseCase
{
    std::wstring text;
    std::vector<int> numbers;
    std::wstring suffix;
    // True when constructing the Version should log the warning exactly once. In every such row
    // the numbers are {0, 0} and parses is false.
    bool warns;
    bool parses; // read as written: a number first, none capped
};

// Characters of a long version (a document may hold one of a mebibyte).
const std::size_t LONG = 1024 * 1024;

// reserve allocates once up front, which matters when building mebibyte strings piece by piece.
std::wstring times(const std::wstring& piece, std::size_t count)
{
    std::wstring text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const std::vector<int>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<ParseCase> parseCases()
{
    // "1." repeated LONG / 2 times is LONG characters long and reads as LONG / 2 ones.
    const std::vector<int> ones(LONG / 2, 1);
    const std::vector<int> halfOnes(LONG / 4, 1);
    // The rows expect these rules. Trailing zero numbers are dropped, but at least two numbers
    // remain: "3" gives {3, 0}. A run of up to five dots counts as one separator. Six dots leave
    // the rest as suffix: "1......2" gives {1, 0} and suffix ".2". A dot before text is consumed
    // as a separator ("1.2.beta" gives suffix "beta"). Text starting with neither a digit nor
    // "empty" warns and gives {0, 0}.
    return {
        {L"2.5.2241", {2, 5, 2241}, L"", false, true},
        {L"", {0, 0}, L"", true, false},
        {L"beta", {0, 0}, L"", true, false},
        {L".1.2", {0, 0}, L"", true, false},
        {L" 1.2", {0, 0}, L"", true, false},
        {L"-1.2", {0, 0}, L"", true, false},
        {L"empty", {0, 0}, L"", false, true},
        {L"empty-x", {0, 0}, L"-x", false, true},
        {L"3", {3, 0}, L"", false, true},
        {L"1.2.0", {1, 2}, L"", false, true},
        {L"0.0.0", {0, 0}, L"", false, true},
        {L"1.0.0", {1, 0}, L"", false, true},
        {L"1.2.0.0", {1, 2}, L"", false, true},
        {L"1.2.3.0", {1, 2, 3}, L"", false, true},
        {L"1.2.0.0-rc", {1, 2}, L"-rc", false, true},
        {L"1.0", {1, 0}, L"", false, true},
        {L"1..2", {1, 2}, L"", false, true},
        {L"1.....2", {1, 2}, L"", false, true},
        {L"1......2", {1, 0}, L".2", false, true},
        {L"1.2-beta", {1, 2}, L"-beta", false, true},
        {L"1.2.beta", {1, 2}, L"beta", false, true},
        {L"1.2 beta", {1, 2}, L" beta", false, true},
        {L"1.-2", {1, 0}, L"-2", false, true},
        {L"7.", {7, 0}, L"", false, true},
        {L"007.010", {7, 10}, L"", false, true},
        {L"1.2.3.4.5.6", {1, 2, 3, 4, 5, 6}, L"", false, true},
        // Digits of other scripts are text.
        {L"1.\u0662", {1, 0}, L"\u0662", false, true},
        {L"\uFF11.2", {0, 0}, L"", true, false},
        // The 32-bit range: a number past it reads as its largest value, and is not as written.
        {L"2147483647", {MAX, 0}, L"", false, true},
        {L"2147483648", {MAX, 0}, L"", false, false},
        {L"99999999999.1", {MAX, 1}, L"", false, false},
        {L"1.99999999999", {1, MAX}, L"", false, false},
        {L"0000000000000000000002147483647.3", {MAX, 3}, L"", false, true},
        {L"1......99999999999", {1, 0}, L".99999999999", false, true},
        // "empty" anywhere, its first occurrence only.
        {L"1.empty.2", {1, 0, 0, 2}, L"", false, true},
        {L"1.empty.empty", {1, 0}, L"empty", false, true},
        {L"emptyempty", {0, 0}, L"empty", false, true},
        {L"xempty", {0, 0}, L"", true, false},
        {L"empt y", {0, 0}, L"", true, false},
        // Long ones.
        {times(L"1.", LONG / 2), ones, L"", false, true},
        {times(L"1.", LONG / 2) + L"beta", ones, L"beta", false, true},
        {times(L"1.", LONG / 4) + times(L"0.", LONG / 4), halfOnes, L"", false, true},
        {times(L"0.", LONG / 2), {0, 0}, L"", false, true},
        {L"1" + times(L".", LONG) + L"2", {1, 0}, times(L".", LONG - 5) + L"2", false, true},
        {L"1" + times(L".....2", LONG / 6), joined({{1}, std::vector<int>(LONG / 6, 2)}), L"", false, true},
        {times(L"9", LONG), {MAX, 0}, L"", false, false},
        {times(L"1.", LONG / 2) + times(L"9", 20), joined({ones, {MAX}}), L"", false, false},
        {times(L"1.", LONG / 4) + L"empty." + times(L"1.", LONG / 4), joined({halfOnes, {0, 0}, halfOnes}), L"",
         false, true},
        {times(L"1.", LONG / 4) + L"emptyempty", halfOnes, L"empty", false, true},
        // Short enough for the warning's log line to hold it.
        {times(L"x", 1000), {0, 0}, L"", true, false},
        {L"1.2-" + times(L"x", LONG), {1, 2}, L"-" + times(L"x", LONG), false, true},
    };
}

// The start of a text that may be a mebibyte long, and its length.
std::string brief(const std::wstring& text)
{
    // At most 24 characters are kept, followed by the full length.
    return StringHelper::toUtf8Str(text.substr(0, 24)) + "... (" + std::to_string(text.size()) + " characters)";
}

} // namespace

TEST(Version, ParsesNumbersAndSuffix)
{
    LogCapture capture;
    for (const ParseCase& c : parseCases()) {
        SCOPED_TRACE(brief(c.text));
        // The capture keeps lines from earlier rows, so only the growth across this construction
        // is counted.
        const std::size_t before = capture.linesContaining("is not a valid version").size();
        const Version v(c.text);
        // Sizes are compared first, so a mismatch in a huge vector reports lengths instead of
        // printing elements.
        EXPECT_EQ(v.numbers().size(), c.numbers.size());
        EXPECT_TRUE(v.numbers() == c.numbers);
        EXPECT_EQ(v.getSuffix().size(), c.suffix.size());
        EXPECT_TRUE(v.getSuffix() == c.suffix) << brief(v.getSuffix());
        const std::size_t after = capture.linesContaining("is not a valid version").size();
        EXPECT_EQ(after - before, c.warns ? 1u : 0u);
    }
}

TEST(Version, ParsesTellsWhetherTheTextReadsAsWritten)
{
    // The same table again: parses must be true only where the text reads as written.
    for (const ParseCase& c : parseCases())
        EXPECT_EQ(Version::parses(c.text), c.parses) << brief(c.text);
}

TEST(Version, WarningNamesTheInputText)
{
    LogCapture capture;
    Version v(L"beta");
    const auto lines = capture.linesContaining("'beta' is not a valid version. Defaulting to EMPTY");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can only match at the start, so this checks that the line begins with
    // the warning prefix.
    EXPECT_EQ(lines[0].rfind("WARN  [", 0), 0u) << lines[0];
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.normalizedString(), L"empty");
}

TEST(Version, Prints)
{
    const struct
    {
        const wchar_t* text;
        const wchar_t* string;
        const wchar_t* normalized;
    } cases[] = {
        {L"2.5.2241", L"2.5.2241", L"2.5.2241"},
        {L"", L"0.0", L"empty"},
        {L"empty", L"0.0", L"empty"},
        {L"0.0.5", L"0.0.5", L"empty.5"},
        {L"0.0-rc", L"0.0-rc", L"empty-rc"},
        {L"empty-rc", L"0.0-rc", L"empty-rc"},
        {L"0.05", L"0.5", L"0.5"},
        {L"0.1", L"0.1", L"0.1"},
        {L"1.2-beta", L"1.2-beta", L"1.2-beta"},
        {L"1.2.beta", L"1.2beta", L"1.2beta"},
        {L"10.0.0", L"10.0", L"10.0"},
    };
    for (const auto& c : cases) {
        const Version v(c.text);
        EXPECT_EQ(v.string(), c.string);
        EXPECT_EQ(v.normalizedString(), c.normalized);
        // Every normalised text reads back as the same value with the same suffix.
        const Version back(v.normalizedString());
        EXPECT_TRUE(back == v) << back.string();
        EXPECT_EQ(back.getSuffix(), v.getSuffix());
    }
}

TEST(Version, Emptiness)
{
    EXPECT_TRUE(Version().isEmpty());
    EXPECT_TRUE(Version(L"0.0").isEmpty());
    EXPECT_TRUE(Version(L"0.0.0").isEmpty());
    // A suffix makes an otherwise zero version non-empty.
    EXPECT_FALSE(Version(L"empty-x").isEmpty());
    EXPECT_FALSE(Version(L"0.1").isEmpty());
    EXPECT_TRUE(Version::VERSION_NULL().isEmpty());
    EXPECT_EQ(Version::VERSION_NULL().string(), L"0.0");
    // EMPTY is the numeric text "0.0", while getExplicitEmpty is the keyword.
    EXPECT_EQ(Version::EMPTY(), L"0.0");
    EXPECT_EQ(Version::getExplicitEmpty(), L"empty");
    EXPECT_EQ(Tirovander::SEPARATOR(), L".");
}

TEST(Version, Orders)
{
    enum Relation { LESS, EQUAL, GREATER };
    const struct
    {
        const wchar_t* a;
        const wchar_t* b;
        Relation relation;
    } cases[] = {
        {L"1.2", L"1.2.1", LESS},
        {L"1.2.1", L"1.2", GREATER},
        {L"1.2", L"1.2", EQUAL},
        {L"1.2.0", L"1.2", EQUAL},
        {L"1.10", L"1.9", GREATER},
        {L"1.9", L"1.10", LESS},
        {L"2.0", L"10.0", LESS},
        {L"1.2-beta", L"1.2", EQUAL},
        {L"1.2-beta", L"1.3", LESS},
        {L"empty", L"0.0.1", LESS},
        {L"", L"0.0", EQUAL},
        {L"3.1.4", L"3.1.3.9", GREATER},
        {L"2.5.2241", L"2.5.2242", LESS},
        {L"99999999999", L"2147483647", EQUAL},
    };
    for (const auto& c : cases) {
        const Version a(c.a), b(c.b);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(a < b, c.relation == LESS);
        EXPECT_EQ(a > b, c.relation == GREATER);
        EXPECT_EQ(a == b, c.relation == EQUAL);
        EXPECT_EQ(a != b, c.relation != EQUAL);
        EXPECT_EQ(a.equals(b), c.relation == EQUAL);
        EXPECT_EQ(a <= b, c.relation != GREATER);
        EXPECT_EQ(a >= b, c.relation != LESS);
        // The mirror relation.
        EXPECT_EQ(b > a, c.relation == LESS);
        EXPECT_EQ(b < a, c.relation == GREATER);
    }
    const Version same(L"4.2");
    // A version equals itself and is not less than itself.
    EXPECT_TRUE(same.equals(same));
    EXPECT_FALSE(same < same);
}

TEST(Version, CopiesNumbersAndSuffix)
{
    const Version source(L"4.5.6-rc1");
    Version target(L"1.0");
    // Assignment copies both numbers and suffix. The later set on target leaves source unchanged,
    // so the two hold no shared state.
    target = source;
    EXPECT_EQ(target.numbers(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(target.getSuffix(), L"-rc1");
    const Version copy(source);
    EXPECT_EQ(copy.string(), L"4.5.6-rc1");
    // set reparses from scratch: "7" gives 7.0 and the old suffix is gone.
    target.set(L"7");
    EXPECT_EQ(target.string(), L"7.0");
    EXPECT_EQ(source.string(), L"4.5.6-rc1");
}

TEST(Version, Helpers)
{
    std::wstring text = L"1.empty.empty";
    // Only the first "empty" becomes "0.0", and true reports that a replacement happened. Here
    // "1.empty.empty" becomes "1.0.0.empty".
    EXPECT_TRUE(Version::replaceKeyWords(text));
    EXPECT_EQ(text, L"1.0.0.empty");
    std::wstring plain = L"1.2";
    EXPECT_FALSE(Version::replaceKeyWords(plain));

    int n = -1;
    // Reads the leading decimal digits into n, and returns false when the text starts with
    // something else.
    EXPECT_TRUE(Version::getFirstBoN(L"42abc", n));
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(Version::getFirstBoN(L"abc", n));
    // Returns what follows the leading digits, or the whole text when there are none.
    EXPECT_EQ(Version::getRightAfterFirstBoN(L"42abc"), L"abc");
    EXPECT_EQ(Version::getRightAfterFirstBoN(L"abc"), L"abc");

    std::wstring dots = L"......x";
    // At most five leading dots are removed, so six leave ".x".
    EXPECT_TRUE(Version::removeFirstSeparators(dots));
    EXPECT_EQ(dots, L".x");
    std::wstring none = L"x";
    EXPECT_FALSE(Version::removeFirstSeparators(none));

    EXPECT_TRUE(Version::getFirstBoN(L"99999999999.1", n));
    // An overflowing number is capped at INT_MAX rather than wrapping.
    EXPECT_EQ(n, INT_MAX);
    EXPECT_TRUE(Version::getFirstBoN(L"007x", n));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Version::getRightAfterFirstBoN(L"12.3"), L".3");
    EXPECT_EQ(Version::getRightAfterFirstBoN(L"123"), L"");
    std::wstring dotRun = times(L".", LONG) + L"1";
    EXPECT_TRUE(Version::removeFirstSeparators(dotRun));
    // Worked number: LONG dots plus "1" is LONG + 1 characters. Removing five leaves LONG - 4.
    EXPECT_EQ(dotRun.size(), LONG - 4);
    std::wstring twice = L"emptyempty";
    EXPECT_TRUE(Version::replaceKeyWords(twice));
    EXPECT_EQ(twice, L"0.0empty");
}
