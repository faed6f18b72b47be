#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <boost/variant.hpp>

// A component condition such as lang=='fr': a variable name, a comparison and a literal,
// tested against named variables. The literal is the left operand of the comparison.
class ConditionnalExpression
{
public:
    enum CompareOperator
    {
        COMPARE_EQUAL = 1,
        COMPARE_GREATER = 2,
        COMPARE_GREATER_EQUAL = 3,
        COMPARE_LESS = 4,
        COMPARE_LESS_EQUAL = 5,
        COMPARE_NOT_EQUAL = 6
    };

    enum CombineOperator
    {
        COMBINE_OR = 1,
        COMBINE_AND = 2
    };

    typedef boost::variant<std::string, char, int, double, unsigned int> Value;
    typedef std::map<std::string, Value> Variables;

    ConditionnalExpression();

    // Throws std::invalid_argument when the text is not a condition.
    static ConditionnalExpression fromString(const std::string& text);

    bool test(const Variables& variables) const;

    void combine(const ConditionnalExpression& other, CombineOperator op);

    bool isNegated() const { return m_negated; }
    char getComparison() const { return m_comparison; }
    const std::string& getName() const { return m_name; }
    const std::string& getValue() const { return m_value; }
    const std::list<std::pair<ConditionnalExpression, CombineOperator> >& getCombined() const { return m_combined; }

private:
    bool m_negated;
    char m_comparison;
    std::string m_name;
    std::string m_value;
    std::list<std::pair<ConditionnalExpression, CombineOperator> > m_combined;
};

// Compares the literal (converted to the variable's type) with the variable's value.
class comp_visitor : public boost::static_visitor<bool>
{
public:
    comp_visitor(const std::string& literal, char comparison) : m_literal(literal), m_comparison(comparison) {}

    bool operator()(const std::string& value) const;
    bool operator()(char value) const;
    bool operator()(int value) const;
    bool operator()(double value) const;
    bool operator()(unsigned int value) const;

private:
    const std::string& m_literal;
    char m_comparison;
};
