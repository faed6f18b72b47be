// Lines a peer can make repeat per request or per block: at most one a second per line, each
// written one carrying how many occurrences it stands for, and no skipped occurrence left uncounted.

#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "core/Log.h"
#include "io/RepeatedLogLines.h"
#include "support/LogCapture.h"

namespace {

// The clock whose time points occur takes and that the injected time source returns.
typedef RepeatedLogLines::Clock Clock;

// Each line text has its own one-second interval. The request line is written at 0; it is skipped
// at 100 and 999; at 1000 it returns 3, the two skipped occurrences plus itself. The block line is
// written at 999, skipped at 1998 because only 999 ms have passed, and returns 2 at 1999. 0 means
// skipped.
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
    // Both formats share one site, so the distinct counts show that lines are told apart by their
    // text.
    const RepeatedLogLines::Site site{Tirovander::LOG_TRACE, L"here.cpp", 1};
    const Clock::time_point start = Clock::now();
    for (const Case& c : cases)
        EXPECT_EQ(c.occurrences, lines.occur(c.line, site, start + std::chrono::milliseconds(c.atMs))) << c.atMs;
}

TEST(RepeatedLogLines, TheWrittenLineKeepsItsTextAndEndsWithTheCount)
{
    LogCapture log("tv-repeated");
    Clock::time_point now = Clock::now();
    // The injected time source lets the test move time by hand instead of sleeping.
    RepeatedLogLines lines(std::chrono::seconds(1), [&now] { return now; });
    for (int i = 0; i < 5; ++i) {
        TV_LOG_REPEATED(lines, Tirovander::LOG_INFO, L"Données reçues de l'engine : %i. On les transfert aux clients", 512 + i);
        TV_LOG_REPEATED(lines, Tirovander::LOG_INFO, L"GetSpeed request ");
        // Steps of 300 ms: 0 is written, 300 to 900 are skipped, and 1200 is written with the
        // value 516 and the count 4.
        now += std::chrono::milliseconds(300);
    }
    const std::vector<std::string> engine = log.linesContaining("Données reçues de l'engine : ");
    ASSERT_EQ(2u, engine.size());
    EXPECT_NE(std::string::npos, engine[0].find(") Données reçues de l'engine : 512. On les transfert aux clients"));
    // The first written line ends at "clients" with no count appended.
    EXPECT_EQ(engine[0].size() - 1, engine[0].find("clients") + 6);
    EXPECT_NE(std::string::npos,
              engine[1].find(") Données reçues de l'engine : 516. On les transfert aux clients (4 times since the last such line)"));
    EXPECT_EQ(2u, log.linesContaining("GetSpeed request ").size());
}

TEST(RepeatedLogLines, SkippedOccurrencesAreCountedAtTheNextLineOrAtTheEnd)
{
    const std::string request = ") request %i (";
    const std::string block = ") block %i (";
    const struct
    {
        const char* what;
        // true: assigning a fresh object makes the old one write its pending counts at once;
        // false: they are written when it is destroyed at the end of the scope.
        bool replaced; // else destroyed
        std::vector<std::pair<const wchar_t*, int>> steps;
        // A pending count is written as its own line, carrying the unformatted format text, once a
        // later line arrives after that format's interval. In the first case the count for request
        // is written at block 1600, which starts the interval again, so request 1700 is skipped
        // and counted at the end.
        std::vector<std::string> lines; // after the banner, in order; a set at the end
        // How many trailing lines may come in any order.
        std::size_t atTheEnd;
    } cases[] = {
        {"counted at the next line after the interval",
         false,
         {{L"request %i", 0}, {L"request %i", 100}, {L"request %i", 200}, {L"block %i", 500}, {L"block %i", 1600},
          {L"request %i", 1700}},
         {") request 0", ") block 500", request + "2 more since the last such line)", ") block 1600",
          request + "1 more since the last such line)"},
         1},
        {"not before its interval, nor when nothing was skipped",
         true,
         {{L"request %i", 0}, {L"request %i", 100}, {L"block %i", 999}, {L"block %i", 2000}, {L"block %i", 2100}},
         {") request 0", ") block 999", request + "1 more since the last such line)", ") block 2000",
          block + "1 more since the last such line)"},
         1},
        {"both at the end", false,
         {{L"request %i", 0}, {L"block %i", 1}, {L"request %i", 2}, {L"block %i", 3}, {L"block %i", 4}},
         {") request 0", ") block 1", request + "1 more since the last such line)",
          block + "2 more since the last such line)"},
         2},
        {"nothing skipped, nothing added", false, {{L"request %i", 0}, {L"request %i", 5000}}, {") request 0", ") request 5000"}, 0},
    };
    for (const auto& c : cases) {
        LogCapture log("tv-repeated");
        Clock::time_point now;
        const Clock::time_point start = Clock::now();
        {
            RepeatedLogLines lines(std::chrono::seconds(1), [&now] { return now; });
            for (const auto& step : c.steps) {
                now = start + std::chrono::milliseconds(step.second);
                if (step.first[0] == L'r')
                    TV_LOG_REPEATED(lines, Tirovander::LOG_INFO, L"request %i", step.second);
                else
                    TV_LOG_REPEATED(lines, Tirovander::LOG_WARN, L"block %i", step.second);
            }
            if (c.replaced) {
                lines = RepeatedLogLines();
                // The pending count is already written right after the assignment, before the end
                // of scope.
                EXPECT_EQ(c.lines.size() + 1, log.lines().size()) << c.what;
            }
        }
        std::vector<std::string> written = log.lines();
        ASSERT_EQ(c.lines.size() + 1, written.size()) << c.what;
        // Drops the capture's first line, the banner.
        written.erase(written.begin());
        // The count is written from the format's own call, at its level.
        for (const std::string& line : written) {
            // Every count line has the level and source position of the TV_LOG_REPEATED call for
            // its format: WARN for block, INFO for request.
            EXPECT_EQ(0u, line.find(line.find("block") != std::string::npos ? "WARN " : "INFO ")) << c.what << ": " << line;
            EXPECT_NE(std::string::npos, line.find("(RepeatedLogLinesTest.cpp:")) << c.what << ": " << line;
        }
        // The first lines must match in order, each ending with its expected text; the trailing
        // ones need exactly one line ending with that text, in any order.
        const std::size_t ordered = c.lines.size() - c.atTheEnd;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            if (i < ordered) {
                EXPECT_NE(std::string::npos, written[i].find(c.lines[i])) << c.what << ": " << written[i];
                EXPECT_EQ(written[i].find(c.lines[i]) + c.lines[i].size(), written[i].size()) << c.what << ": " << written[i];
            } else {
                const std::string& expected = c.lines[i];
                EXPECT_EQ(1, std::count_if(written.begin() + ordered, written.end(), [&expected](const std::string& line) {
                              return line.size() >= expected.size() &&
                                     line.compare(line.size() - expected.size(), expected.size(), expected) == 0;
                          })) << c.what << ": " << expected;
            }
        }
    }
}

} // namespace
