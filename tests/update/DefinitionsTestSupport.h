#pragma once

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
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

inline std::wstring readFixture(const std::string& name)
{
    return StringHelper::fromUtf8Str(readFixtureBytes(name));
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

inline std::list<int> langs(std::initializer_list<int> values)
{
    return std::list<int>(values);
}

} // namespace defs_test
