#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "core/Version.h"

using Tirovander::Version;

namespace {

struct ParseCase
{
    const wchar_t* text;
    std::vector<int> numbers;
    const wchar_t* suffix;
    bool warns;
};

const ParseCase PARSE_CASES[] = {
    {L"2.5.2241", {2, 5, 2241}, L"", false},
    {L"", {0, 0}, L"", true},
    {L"beta", {0, 0}, L"", true},
    {L".1.2", {0, 0}, L"", true},
    {L"empty", {0, 0}, L"", false},
    {L"empty-x", {0, 0}, L"-x", false},
    {L"3", {3, 0}, L"", false},
    {L"1.2.0", {1, 2}, L"", false},
    {L"0.0.0", {0, 0}, L"", false},
    {L"1.0.0", {1, 0}, L"", false},
    {L"1.2.0.0", {1, 2}, L"", false},
    {L"1.2.3.0", {1, 2, 3}, L"", false},
    {L"1.0", {1, 0}, L"", false},
    {L"1..2", {1, 2}, L"", false},
    {L"1.....2", {1, 2}, L"", false},
    {L"1......2", {1, 0}, L".2", false},
    {L"1.2-beta", {1, 2}, L"-beta", false},
    {L"1.2.beta", {1, 2}, L"beta", false},
    {L"1.2 beta", {1, 2}, L" beta", false},
    {L"7.", {7, 0}, L"", false},
    {L"007.010", {7, 10}, L"", false},
    {L"99999999999.1", {2147483647, 1}, L"", false},
    {L"1.2.3.4.5.6", {1, 2, 3, 4, 5, 6}, L"", false},
};

} // namespace

TEST(Version, ParsesNumbersAndSuffix)
{
    LogCapture capture;
    for (const ParseCase& c : PARSE_CASES) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - PARSE_CASES));
        const std::size_t before = capture.linesContaining("is not a valid version").size();
        const Version v(c.text);
        EXPECT_EQ(v.numbers(), c.numbers);
        EXPECT_EQ(v.getSuffix(), c.suffix);
        const std::size_t after = capture.linesContaining("is not a valid version").size();
        EXPECT_EQ(after - before, c.warns ? 1u : 0u);
    }
}

TEST(Version, WarningNamesTheInputText)
{
    LogCapture capture;
    Version v(L"beta");
    const auto lines = capture.linesContaining("'beta' is not a valid version. Defaulting to EMPTY");
    ASSERT_EQ(lines.size(), 1u);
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
    EXPECT_FALSE(Version(L"empty-x").isEmpty());
    EXPECT_FALSE(Version(L"0.1").isEmpty());
    EXPECT_TRUE(Version::VERSION_NULL().isEmpty());
    EXPECT_EQ(Version::VERSION_NULL().string(), L"0.0");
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
    EXPECT_TRUE(same.equals(same));
    EXPECT_FALSE(same < same);
}

TEST(Version, CopiesNumbersAndSuffix)
{
    const Version source(L"4.5.6-rc1");
    Version target(L"1.0");
    target = source;
    EXPECT_EQ(target.numbers(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(target.getSuffix(), L"-rc1");
    const Version copy(source);
    EXPECT_EQ(copy.string(), L"4.5.6-rc1");
    target.set(L"7");
    EXPECT_EQ(target.string(), L"7.0");
    EXPECT_EQ(source.string(), L"4.5.6-rc1");
}

TEST(Version, Helpers)
{
    std::wstring text = L"1.empty.empty";
    EXPECT_TRUE(Version::replaceKeyWords(text));
    EXPECT_EQ(text, L"1.0.0.empty");
    std::wstring plain = L"1.2";
    EXPECT_FALSE(Version::replaceKeyWords(plain));

    int n = -1;
    EXPECT_TRUE(Version::getFirstBoN(L"42abc", n));
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(Version::getFirstBoN(L"abc", n));
    EXPECT_EQ(Version::getRightAfterFirstBoN(L"42abc"), L"abc");
    EXPECT_EQ(Version::getRightAfterFirstBoN(L"abc"), L"abc");

    std::wstring dots = L"......x";
    EXPECT_TRUE(Version::removeFirstSeparators(dots));
    EXPECT_EQ(dots, L".x");
    std::wstring none = L"x";
    EXPECT_FALSE(Version::removeFirstSeparators(none));
}
