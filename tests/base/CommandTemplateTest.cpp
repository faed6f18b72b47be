// Command templates: cut into words first, each word expanded afterwards.

#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "core/CommandTemplate.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "support/LogCapture.h"

using namespace Tirovander;

namespace {

// Values put into a template through placeholders keep their blanks, quotes and extra options
// inside one argument. The template is split into words before any placeholder is expanded.
TEST(CommandTemplate, ValuesWithBlanksOrQuotesStayInTheirWord)
{
    LogCapture log("tv-command");
    // The singleton is destroyed first so the test sees only the two properties set here. It is
    // destroyed again at the end so TEST_PROGRAM and TEST_PORT do not leak into later tests.
    Singleton<TirovanderConfiguration>::destroyInstance();
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    configuration->setProperty(L"TEST_PROGRAM", L"my \"game\" dir/Varnu");
    configuration->setProperty(L"TEST_PORT", L"4242 --evil");
    struct Case
    {
        const wchar_t* commandTemplate;
        std::string executable;
        std::vector<std::string> arguments;
    };
    // In the second case, two blanks between a and b give an empty argument, while the trailing
    // blank adds none.
    const Case cases[] = {
        {L"{%TEST_PROGRAM%} --port={%TEST_PORT%}", "my \"game\" dir/Varnu", {"--port=4242 --evil"}},
        {L"\"{%TEST_PROGRAM%}\" a  b ", "my \"game\" dir/Varnu", {"a", "", "b"}},
        {L"\"/opt/with blank/zud\" --x=\"{%TEST_PORT%}\"", "/opt/with blank/zud", {"--x=4242 --evil"}},
    };
    for (const Case& c : cases) {
        ExpandedCommand command;
        ASSERT_TRUE(ExpandedCommand::fromTemplate(c.commandTemplate, command));
        EXPECT_EQ(c.executable, command.executable);
        EXPECT_EQ(c.arguments, command.arguments);
    }
    ExpandedCommand none;
    // A template made only of blanks yields no executable, so fromTemplate reports failure.
    EXPECT_FALSE(ExpandedCommand::fromTemplate(L"   ", none));
    Singleton<TirovanderConfiguration>::destroyInstance();
}

} // namespace
