/*
 * Parses one comparison condition, such as lang=='fr', into a variable name, an operator code and
 * a literal, and tests it against a map of named variables. fromString scans the text byte by byte
 * in one pass. Each byte either changes the parse state or is added to the name or the value, and
 * anything out of place throws std::invalid_argument. test looks the name up and hands the stored
 * value to comp_visitor. The visitor converts the literal to the variable's type and compares them
 * with the literal on the left. Conditions added by combine are then folded into the result.
 */
#include "update/ConditionnalExpression.h"

#include <stdexcept>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

namespace {

// Where the scan in fromString stands; parseError puts this number into its message.
enum ParseState
{
    BEFORE_NAME = 1,
    IN_NAME = 2,
    BEFORE_VALUE = 3,
    IN_VALUE = 4,
    AFTER_VALUE = 5
};

[[noreturn]] void parseError(const std::string& text, std::size_t position, char byte, int state)
{
    // The message holds the whole text, the position, the offending byte and the state number; at
    // the end of the text the position equals the text's size.
    throw std::invalid_argument(
        (boost::format("error parsing %1% at char %2%:%3% (%4%)") % text % position % byte % state).str());
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

template <class T>
bool compareValues(const T& literal, const T& value, char comparison)
{
    switch (comparison) {
    case ConditionnalExpression::COMPARE_EQUAL:
        return literal == value;
    case ConditionnalExpression::COMPARE_GREATER:
        return literal > value;
    case ConditionnalExpression::COMPARE_GREATER_EQUAL:
        return literal >= value;
    case ConditionnalExpression::COMPARE_LESS:
        return literal < value;
    case ConditionnalExpression::COMPARE_LESS_EQUAL:
        return literal <= value;
    case ConditionnalExpression::COMPARE_NOT_EQUAL:
        return literal != value;
    default:
        return false;
    }
}

template <class T>
bool convertAndCompare(const std::string& literal, const T& value, char comparison)
{
    T converted;
    // A literal that does not convert makes the comparison false for every operator, != included;
    // for example "3.5" against an int variable. Nothing is thrown.
    if (!boost::conversion::try_lexical_convert(literal, converted))
        return false;
    return compareValues(converted, value, comparison);
}

} // namespace

// With the name left empty, test() starts from true and only the combined conditions can change
// it.
ConditionnalExpression::ConditionnalExpression() : m_negated(false), m_comparison(0) {}

ConditionnalExpression ConditionnalExpression::fromString(const std::string& text)
{
    ConditionnalExpression result;
    // Walkthrough for lang=='fr': the letters go to the name, then the first '=' sees a second '='
    // and skips it with the operator set to equal. The quote then opens the value, f and r are
    // stored, the matching quote ends in AFTER_VALUE, and the parse succeeds.
    int state = BEFORE_NAME;
    char openingQuote = 0;
    char previous = 0;
    char lastRead = 0;
    // An escaped character belongs to the name or the value being read, and nowhere else.
    auto appendEscaped = [&](std::size_t at, char c) {
        if (state == IN_NAME)
            result.m_name += c;
        else if (state == IN_VALUE)
            result.m_value += c;
        else
            parseError(text, at, c, state);
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        lastRead = c;
        // A byte is escaped when the last non-space byte before it was a backslash.
        const bool escaped = previous == '\\';
        if (c != ' ')
            previous = c;

        // A space is never stored, even inside quotes; it only ends a name, so "lang =='fr'" reads
        // the same as lang=='fr'.
        if (c == ' ') {
            if (state == IN_NAME)
                state = BEFORE_VALUE;
            continue;
        }

        if (c == '&' || c == '|' || c == '(' || c == ')') {
            // Combined conditions are not part of the text form: these bytes only stand
            // inside a quoted value.
            if (state == IN_VALUE && openingQuote != 0) {
                result.m_value += c;
                continue;
            }
            parseError(text, i, c, state);
        }

        // A leading '!' negates the whole condition, as in !lang=='fr'; only the first state
        // accepts it.
        if (c == '!' && state == BEFORE_NAME) {
            result.m_negated = true;
            continue;
        }

        if (c == '!' || c == '<' || c == '=' || c == '>') {
            if (state == BEFORE_NAME)
                parseError(text, i, c, state);
            if (state == IN_VALUE && openingQuote != 0)
                result.m_value += c;
            // Operator step.
            const bool twoChars = i + 1 < text.size() && text[i + 1] == '=';
            if (c == '!' && !twoChars)
                parseError(text, i, c, state);
            if (state != BEFORE_VALUE && result.m_name.empty())
                parseError(text, i, c, state);
            // '<' and '>' set bits and '=' overwrites the code. With a second '=', the equal bit
            // is or-ed in, so ">=" gives 2|1=3, "<=" gives 4|1=5, and "!=" is set directly to 6.
            if (c == '<')
                result.m_comparison |= COMPARE_LESS;
            else if (c == '>')
                result.m_comparison |= COMPARE_GREATER;
            else if (c == '=')
                result.m_comparison = COMPARE_EQUAL;
            if (twoChars) {
                if (c == '!')
                    result.m_comparison = COMPARE_NOT_EQUAL;
                else
                    result.m_comparison |= COMPARE_EQUAL;
                // The second '=' is consumed here so the loop does not see it as a new operator.
                ++i;
                lastRead = '=';
                previous = '=';
            }
            state = BEFORE_VALUE;
            continue;
        }

        if (isQuote(c)) {
            if (escaped) {
                appendEscaped(i, c);
            } else if (state == BEFORE_VALUE) {
                openingQuote = c;
                state = IN_VALUE;
            } else if (state == IN_VALUE) {
                // Only the quote that opened the value closes it; the other kind of quote is kept
                // as text, so "it's" can stand inside double quotes.
                if (c == openingQuote) {
                    openingQuote = 0;
                    state = AFTER_VALUE;
                } else {
                    result.m_value += c;
                }
            } else {
                parseError(text, i, c, state);
            }
            continue;
        }

        // An unescaped backslash is dropped and only marks the next byte as escaped.
        if (c == '\\') {
            if (escaped)
                appendEscaped(i, c);
            continue;
        }

        switch (state) {
        case BEFORE_NAME:
            result.m_name += c;
            state = IN_NAME;
            break;
        case IN_NAME:
            result.m_name += c;
            break;
        // An unquoted value starts at its first byte, so lang=fr is accepted as well.
        case BEFORE_VALUE:
            result.m_value += c;
            state = IN_VALUE;
            break;
        case IN_VALUE:
            result.m_value += c;
            break;
        default:
            parseError(text, i, c, state);
        }
    }

    // The text must end inside or after a value. Empty text, a bare name or a trailing operator
    // throws, with the position set to the text's size.
    if (state != IN_VALUE && state != AFTER_VALUE)
        parseError(text, text.size(), lastRead, state);
    return result;
}

bool ConditionnalExpression::test(const Variables& variables) const
{
    bool r = true;
    if (!m_name.empty()) {
        Variables::const_iterator it = variables.find(m_name);
        // A variable missing from the map makes the test false even when the condition is negated,
        // because this return comes before the negation.
        if (it == variables.end())
            return false;
        // The visitor keeps a reference to m_value, which lives for this call. With x holding the
        // int 5, "x>3" evaluates 3 > 5 and gives false.
        r = boost::apply_visitor(comp_visitor(m_value, m_comparison), it->second);
    }
    // Each combined condition is tested in order. A false AND entry clears the result but the loop
    // goes on, while a true OR entry ends the test at once with !m_negated.
    for (const auto& entry : m_combined) {
        const bool t = entry.first.test(variables);
        if (!t && entry.second == COMBINE_AND)
            r = false;
        else if (t && entry.second == COMBINE_OR)
            return !m_negated;
    }
    return m_negated ? !r : r;
}

void ConditionnalExpression::combine(const ConditionnalExpression& other, CombineOperator op)
{
    m_combined.push_back(std::make_pair(other, op));
}

bool comp_visitor::operator()(const std::string& value) const
{
    return compareValues(m_literal, value, m_comparison);
}

bool comp_visitor::operator()(char value) const
{
    // A literal that is not exactly one byte never matches a char variable, whatever the operator.
    if (m_literal.size() != 1)
        return false;
    return compareValues(m_literal[0], value, m_comparison);
}

bool comp_visitor::operator()(int value) const
{
    return convertAndCompare(m_literal, value, m_comparison);
}

bool comp_visitor::operator()(double value) const
{
    return convertAndCompare(m_literal, value, m_comparison);
}

bool comp_visitor::operator()(unsigned int value) const
{
    // The conversion would wrap a negative literal to a large number.
    if (m_literal.find('-') != std::string::npos)
        return false;
    return convertAndCompare(m_literal, value, m_comparison);
}
