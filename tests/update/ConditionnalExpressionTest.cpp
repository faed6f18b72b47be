/*
 * Tests how ConditionnalExpression parses one term from text into negation, comparison code, name
 * and value, and the exact invalid_argument message it gives for rejected text. It also covers
 * comparison in each variable's own type, joining terms with combine, and copying. Each parsed
 * case is also evaluated against eight language codes through holdsFor, so ordering, negation and
 * unknown names show up as the list of codes that pass. The parse and error tables are
 * value-parameterised suites named by defs_test::caseName.
 */
#include <stdexcept>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "DefinitionsTestSupport.h"
#include "update/ConditionnalExpression.h"

namespace {

// The order of these codes fixes the order of holdsFor's result, so the expected strings in the
// tables must follow it.
const std::vector<std::string> CODES = {"en", "fr", "es", "de", "it", "pt", "ja", "nl"};

// The codes for which the condition holds, in the order above.
std::string holdsFor(const ConditionnalExpression& expression)
{
    // A fresh Variables is built for each code and binds only "lang". A term on any other name,
    // such as "country", therefore holds for no code, negated or not.
    std::string result;
    for (const std::string& code : CODES) {
        ConditionnalExpression::Variables variables;
        variables["lang"] = code;
        if (expression.test(variables))
            result += (result.empty() ? "" : ",") + code;
    }
    return result;
}

// comparison is the integer value of getComparison as the table gives it: 0 when no operator is
// found, 1 for == or =, 2 >, 3 >=, 4 <, 5 <=, 6 != or <>, 7 for ">=<".
struct ParseCase
{
    std::string text;
    bool negated;
    int comparison;
    std::string name;
    std::string value;
    std::string holds;
};

// gtest shows a failing case by its text rather than by the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.text;
}

class ConditionParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ConditionParse, GivesTheTermAndItsLanguages)
{
    const ParseCase& c = GetParam();
    ConditionnalExpression e = ConditionnalExpression::fromString(c.text);
    EXPECT_EQ(c.negated, e.isNegated()) << c.text;
    EXPECT_EQ(c.comparison, static_cast<int>(e.getComparison())) << c.text;
    EXPECT_EQ(c.name, e.getName()) << c.text;
    EXPECT_EQ(c.value, e.getValue()) << c.text;
    EXPECT_EQ(c.holds, holdsFor(e)) << c.text;
}

const std::string ALL_BUT_FR = "en,es,de,it,pt,ja,nl";

// Quotes are optional and may be single or double. Blanks inside the value are dropped ("f r"
// gives "fr"). A backslash escapes a quote or a backslash. An unterminated quote is still
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ConditionParse,
    ::testing::Values(
        ParseCase{"lang=='fr'", false, 1, "lang", "fr", "fr"}, ParseCase{"lang==fr", false, 1, "lang", "fr", "fr"},
        ParseCase{"lang = 'fr'", false, 1, "lang", "fr", "fr"},
        ParseCase{" lang=='fr' ", false, 1, "lang", "fr", "fr"},
        ParseCase{"lang=\"fr\"", false, 1, "lang", "fr", "fr"},
        ParseCase{"lang!='fr'", false, 6, "lang", "fr", ALL_BUT_FR},
        ParseCase{"!lang=='fr'", true, 1, "lang", "fr", ALL_BUT_FR},
        ParseCase{"lang<>'fr'", false, 6, "lang", "fr", ALL_BUT_FR},
        ParseCase{"lang=='f r'", false, 1, "lang", "fr", "fr"},
        ParseCase{"lang=='it\\'s'", false, 1, "lang", "it's", ""},
        ParseCase{"lang=='a\\\\b'", false, 1, "lang", "a\\b", ""},
        ParseCase{"lang=='say\"hi\"'", false, 1, "lang", "say\"hi\"", ""},
        ParseCase{"lang=='fr", false, 1, "lang", "fr", "fr"},
        ParseCase{"lang 'fr'", false, 0, "lang", "fr", ""},
        // The literal is the left operand: lang<'fr' holds for codes after fr.
        ParseCase{"lang<'fr'", false, 4, "lang", "fr", "it,pt,ja,nl"},
        ParseCase{"lang>'fr'", false, 2, "lang", "fr", "en,es,de"},
        ParseCase{"lang<='fr'", false, 5, "lang", "fr", "fr,it,pt,ja,nl"},
        ParseCase{"lang>='fr'", false, 3, "lang", "fr", "en,fr,es,de"},
        ParseCase{"lang>=<'fr'", false, 7, "lang", "fr", ""},
        ParseCase{"country=='fr'", false, 1, "country", "fr", ""},
        ParseCase{"!country=='fr'", true, 1, "country", "fr", ""},
        ParseCase{"lang=='R&D (beta)'", false, 1, "lang", "R&D(beta)", ""},
        ParseCase{"l\\'ang=='fr'", false, 1, "l'ang", "fr", ""},
        ParseCase{"lang==\xc3\xa9t\xc3\xa9", false, 1, "lang", "\xc3\xa9t\xc3\xa9", ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return defs_test::caseName(info.param.text, info.index); });

// message is the whole what() text: the input, a character position, a byte, and a state number in
// parentheses. When the text ends early, the position equals its length and the byte is the last
// one: "lang" gives char 4 and g.
struct ErrorCase
{
    std::string text;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.text;
}

class ConditionError : public ::testing::TestWithParam<ErrorCase>
{
};

// Reaching FAIL means the text was accepted. Only invalid_argument is caught, so any other
// exception fails the test uncaught.
TEST_P(ConditionError, ThrowsInvalidArgumentWithPositionByteAndState)
{
    const ErrorCase& c = GetParam();
    try {
        ConditionnalExpression::fromString(c.text);
        FAIL() << "accepted: " << c.text;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(c.message, std::string(e.what()));
    }
}

// The rejected texts are: no operator, a literal first, a missing value, trailing text, "&&" and
// parentheses. Terms can only be joined through combine.
INSTANTIATE_TEST_SUITE_P(
    Table, ConditionError,
    ::testing::Values(ErrorCase{"lang", "error parsing lang at char 4:g (2)"},
                      ErrorCase{"'fr'", "error parsing 'fr' at char 0:' (1)"},
                      ErrorCase{"lang==", "error parsing lang== at char 6:= (3)"},
                      ErrorCase{"lang=='fr'x", "error parsing lang=='fr'x at char 10:x (5)"},
                      ErrorCase{"lang=!'fr'", "error parsing lang=!'fr' at char 5:! (3)"},
                      ErrorCase{"=='fr'", "error parsing =='fr' at char 0:= (1)"},
                      ErrorCase{"lang ", "error parsing lang  at char 5:  (3)"},
                      ErrorCase{"lang='fr''de'", "error parsing lang='fr''de' at char 9:' (5)"},
                      ErrorCase{"\\\\lang=='fr'", "error parsing \\\\lang=='fr' at char 1:\\ (1)"},
                      ErrorCase{"lang=='fr' && lang=='de'", "error parsing lang=='fr' && lang=='de' at char 11:& (5)"},
                      ErrorCase{"(lang=='fr')", "error parsing (lang=='fr') at char 0:( (1)"},
                      ErrorCase{"lang==fr)", "error parsing lang==fr) at char 8:) (4)"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return defs_test::caseName(info.param.text, info.index); });

TEST(Condition, EmptyTextIsAnErrorInStateOne)
{
    try {
        ConditionnalExpression::fromString("");
        FAIL();
    } catch (const std::invalid_argument& e) {
        // Empty text gives a message with neither a byte nor a state suffix.
        EXPECT_EQ(std::string("error parsing  at char 0:"), std::string(e.what()));
    }
}

// The literal is converted to the variable's type and stays the left operand. "n>7" tests 7 > 5
// and holds, while "n<7" does not. "n==' 5'" holds because the blank is dropped, and "n==five"
// fails.
TEST(Condition, ComparesInTheVariablesType)
{
    ConditionnalExpression::Variables v;
    v["n"] = 5;
    v["u"] = 5u;
    v["d"] = 2.5;
    v["c"] = 'b';
    v["s"] = std::string("b\xc3\xa9");
    struct Row
    {
        const char* text;
        bool expected;
    };
    // For unsigned u, the literal "-1" makes "u>'-1'" false. For the string s, "s<'b'" holds
    // because "b" sorts before the two-character value.
    const Row rows[] = {
        {"n<7", false}, {"n>7", true}, {"n==5", true}, {"n==five", false}, {"n==' 5'", true},
        {"n!=5x", false}, {"u>'-1'", false}, {"u<'6'", false}, {"u>'6'", true}, {"d=='2.5'", true},
        {"d<'3'", false}, {"d>='2.5'", true}, {"c=='b'", true}, {"c>'a'", false}, {"c=='bb'", false},
        {"s=='b\xc3\xa9'", true}, {"s<'bz'", true}, {"s<'b'", true}, {"!n==5", false}, {"n 5", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, ConditionnalExpression::fromString(row.text).test(v)) << row.text;
}

TEST(Condition, NaNIsOnlyUnequal)
{
    ConditionnalExpression::Variables v;
    // With NaN, only the unequal test holds, and both == and < fail.
    v["x"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(ConditionnalExpression::fromString("x=='1'").test(v));
    EXPECT_TRUE(ConditionnalExpression::fromString("x!='1'").test(v));
    EXPECT_FALSE(ConditionnalExpression::fromString("x<'1'").test(v));
}

TEST(Condition, CombinedTermsEvaluateLeftToRight)
{
    ConditionnalExpression frOrDe = ConditionnalExpression::fromString("lang=='fr'");
    // Each combined term is kept with its operator in getCombined, and the terms are evaluated
    // left to right after the first.
    frOrDe.combine(ConditionnalExpression::fromString("lang=='de'"), ConditionnalExpression::COMBINE_OR);
    EXPECT_EQ("fr,de", holdsFor(frOrDe));
    ASSERT_EQ(1u, frOrDe.getCombined().size());
    EXPECT_EQ(ConditionnalExpression::COMBINE_OR, frOrDe.getCombined().front().second);

    ConditionnalExpression notFrAndNotDe = ConditionnalExpression::fromString("lang!='fr'");
    notFrAndNotDe.combine(ConditionnalExpression::fromString("lang!='de'"), ConditionnalExpression::COMBINE_AND);
    EXPECT_EQ("en,es,it,pt,ja,nl", holdsFor(notFrAndNotDe));

    // The negation covers the whole expression, an OR that holds included.
    ConditionnalExpression negated = ConditionnalExpression::fromString("!lang=='fr'");
    // The expression is (fr or de) negated, so both fr and de drop out rather than just fr.
    negated.combine(ConditionnalExpression::fromString("lang=='de'"), ConditionnalExpression::COMBINE_OR);
    EXPECT_EQ("en,es,it,pt,ja,nl", holdsFor(negated));

    // An expression without a name starts true.
    ConditionnalExpression empty;
    // A default-constructed expression holds for all eight codes, and an AND term then narrows it
    // to the codes that term allows.
    EXPECT_EQ("en,fr,es,de,it,pt,ja,nl", holdsFor(empty));
    empty.combine(ConditionnalExpression::fromString("lang=='ja'"), ConditionnalExpression::COMBINE_AND);
    EXPECT_EQ("ja", holdsFor(empty));
}

TEST(Condition, IsAValueType)
{
    ConditionnalExpression a = ConditionnalExpression::fromString("lang=='fr'");
    ConditionnalExpression b = a;
    // Combining into the copy b leaves a unchanged, so the combined list is not shared between
    // copies.
    b.combine(ConditionnalExpression::fromString("lang=='de'"), ConditionnalExpression::COMBINE_OR);
    EXPECT_EQ("fr", holdsFor(a));
    EXPECT_EQ("fr,de", holdsFor(b));
}

} // namespace
