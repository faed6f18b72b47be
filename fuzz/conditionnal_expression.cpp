// Component conditions: any text either parses or is refused with std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "update/ConditionnalExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes are copied with their length, so embedded null bytes stay part of the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ConditionnalExpression expression = ConditionnalExpression::fromString(text);
        ConditionnalExpression::Variables variables;
        // The parsed variable is set in turn to three strings, an int, a double, an unsigned and a
        // char, and test runs against each value.
        const char* codes[] = {"en", "fr", "ja"};
        for (const char* code : codes) {
            variables[expression.getName()] = std::string(code);
            expression.test(variables);
        }
        variables[expression.getName()] = 5;
        expression.test(variables);
        variables[expression.getName()] = 2.5;
        expression.test(variables);
        variables[expression.getName()] = 5u;
        expression.test(variables);
        variables[expression.getName()] = 'a';
        expression.test(variables);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
