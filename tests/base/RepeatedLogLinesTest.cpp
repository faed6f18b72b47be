// Lines a peer can make repeat per request or per block: at most one a second per line, each
// written one carrying how many occurrences it stands for.

#include <gtest/gtest.h>

#include "core/Log.h"
#include "io/RepeatedLogLines.h"
#include "support/LogCapture.h"

namespace {

typedef RepeatedLogLines::Clock Clock;

TEST(RepeatedLogLines, OneLineASecondCountingTheOnesSkipped)
{
    struct Case
    {
        const wchar_t* line;
        int atMs;
        unsigned long occurrences; // 0: skipped
    };
    const wchar_t* const request = L"request %i";
    const wchar_t* const block = L"block %i";
    const Case cases[] = {
        {request, 0, 1},    {request, 100, 0},  {request, 999, 0},  {block, 999, 1},
        {request, 1000, 3}, {request, 1500, 0}, {block, 1998, 0},   {block, 1999, 2},
        {request, 7000, 2}, {request, 7001, 0}, {request, 8001, 2},
    };
    RepeatedLogLines lines;
    const Clock::time_point start = Clock::now();
    for (const Case& c : cases)
        EXPECT_EQ(c.occurrences, lines.occur(c.line, start + std::chrono::milliseconds(c.atMs))) << c.atMs;
}

TEST(RepeatedLogLines, TheWrittenLineKeepsItsTextAndEndsWithTheCount)
{
    LogCapture log("tv-repeated");
    Clock::time_point now = Clock::now();
    RepeatedLogLines lines(std::chrono::seconds(1), [&now] { return now; });
    for (int i = 0; i < 5; ++i) {
        TV_LOG_REPEATED(lines, Tirovander::LOG_INFO, L"Données reçues de l'engine : %i. On les transfert aux clients", 512 + i);
        TV_LOG_REPEATED(lines, Tirovander::LOG_INFO, L"GetSpeed request ");
        now += std::chrono::milliseconds(300);
    }
    const std::vector<std::string> engine = log.linesContaining("Données reçues de l'engine : ");
    ASSERT_EQ(2u, engine.size());
    EXPECT_NE(std::string::npos, engine[0].find(") Données reçues de l'engine : 512. On les transfert aux clients"));
    EXPECT_EQ(engine[0].size() - 1, engine[0].find("clients") + 6);
    EXPECT_NE(std::string::npos,
              engine[1].find(") Données reçues de l'engine : 516. On les transfert aux clients (4 times since the last such line)"));
    EXPECT_EQ(2u, log.linesContaining("GetSpeed request ").size());
}

} // namespace
