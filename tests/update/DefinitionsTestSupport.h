#pragma once

#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "support/LogCapture.h"
#include "system/StringHelper.h"

namespace defs_test {

inline bool noSystemLocale(std::wstring&)
{
    return false;
}

// Runs each test in a scratch folder with its own log, and the language code tables filled.
class DefinitionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log.reset(new LogCapture("tv-defs"));
        Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
        Tirovander::i18n::init();
    }

    void TearDown() override { m_log.reset(); }

    // Lines logged from now on are the ones the next checks look at.
    void markLog() { m_mark = m_log->lines().size(); }

    std::vector<std::string> newLines() const
    {
        std::vector<std::string> lines = m_log->lines();
        return std::vector<std::string>(lines.begin() + std::min(m_mark, lines.size()), lines.end());
    }

    std::vector<std::string> newLinesContaining(const std::string& text) const
    {
        std::vector<std::string> result;
        for (const std::string& line : newLines()) {
            if (line.find(text) != std::string::npos)
                result.push_back(line);
        }
        return result;
    }

    std::string newLogText() const
    {
        std::string text;
        for (const std::string& line : newLines())
            text += line + "\n";
        return text;
    }

    std::unique_ptr<LogCapture> m_log;
    std::size_t m_mark = 0;
};

inline std::string readFixtureBytes(const std::string& name)
{
    std::ifstream in(std::string(TIROVANDER_TEST_DATA) + "/definitions/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string readFixture(const std::string& name)
{
    return readFixtureBytes(name);
}

// A document written in the test as wide text, as the parser takes it: UTF-8.
inline std::string utf8(const std::wstring& text)
{
    return StringHelper::toUtf8Str(text);
}

// A test-name suffix made of the text's letters and digits, prefixed by the case's index so
// that names stay unique.
inline std::string caseName(const std::string& text, std::size_t index)
{
    std::string name = "c" + std::to_string(index) + "_";
    for (char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A fixture a parser must refuse, and the line its log must then hold once.
struct Refusal
{
    const char* fixture;
    const char* logLine;
};

inline void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.fixture;
}

// Table cases named after their fixture, without ".xml".
inline std::string refusalName(const ::testing::TestParamInfo<Refusal>& info)
{
    const std::string file = info.param.fixture;
    return caseName(file.substr(0, file.size() - 4), info.index);
}

// A parse started on a thread already asked to stop must leave by the interruption.
template <class Parser>
void expectInterruptionLeavesTheParse(const std::string& text)
{
    std::atomic<int> outcome(0);
    boost::thread worker([&]() {
        while (!boost::this_thread::interruption_requested())
            boost::this_thread::yield();
        try {
            Parser parser;
            parser.parse(text);
            outcome = 1;
        } catch (const boost::thread_interrupted&) {
            outcome = 2;
        }
    });
    worker.interrupt();
    ASSERT_TRUE(worker.try_join_for(boost::chrono::seconds(30)));
    EXPECT_EQ(2, outcome.load());
}

inline std::list<int> langs(std::initializer_list<int> values)
{
    return std::list<int>(values);
}

} // namespace defs_test
