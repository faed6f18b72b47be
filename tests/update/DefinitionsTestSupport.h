#pragma once

#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "support/Sanitizers.h"

#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "support/DefinitionsDocument.h"
#include "support/DocumentFilling.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "support/WeighedLoad.h"
#include "system/StringHelper.h"
#include "update/parsers/PatchDefinitionParser.h"

namespace defs_test {

inline bool noSystemLocale(std::wstring&)
{
    return false;
}

// The language code tables filled, whatever the machine's locale.
inline void initLanguages()
{
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();
}

// The mirrors of every archive of the component "c" that the parser reads from the file, held
// whole in memory as a download is; 0 when the document is not read. The work of a measured
// child (MeasuredChild.h).
inline std::size_t mirrorsRead(Tirovander::PatchDefinitionParser& parser, const std::string& file)
{
    initLanguages();
    std::ifstream in(file, std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const boost::shared_ptr<Tirovander::PatchDefinition> definition = parser.parse(document);
    if (!definition || !definition->getComponentPatchesList(L"c"))
        return 0;
    std::size_t mirrors = 0;
    for (const auto& patch : definition->getComponentPatchesList(L"c")->getAllPatches()) {
        for (const Tirovander::PatchArchive& archive : patch->getArchives())
            mirrors += archive.getUrls().size();
    }
    return mirrors;
}

// Runs each test in a scratch folder with its own log, and the language code tables filled.
class DefinitionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log.reset(new LogCapture("tv-defs"));
        initLanguages();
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

    // Definitions of a download's size in the fillings that cost a parser the most: mirrors of
    // one character one a line, from dense to sparse, and one mirror of bytes that are not UTF-8
    // (each repaired into three). Each is refused, or read whole within the memory rule by the
    // measured work (mirrorsRead with the form's parser).
    void expectCostliestDefinitionsRefusedOrReadWithinTheRule(const std::string& work, bool projectForm)
    {
#if defined(TV_THREAD_SANITIZER)
        GTEST_SKIP() << "one thread reads: the plain and AddressSanitizer runs read these";
#endif
        const std::size_t size = NetDownloader::DOCUMENT_MAXIMUM_SIZE;
        const boost::filesystem::path file = m_log->directory() / "definition.xml";
        for (const std::size_t padding : {0, 4, 16, 64}) {
            SCOPED_TRACE("after " + std::to_string(padding) + " blanks");
            for (const bool invalidBytes : {false, true}) {
                SCOPED_TRACE(invalidBytes ? "a mirror of invalid bytes" : "mirrors of one character");
                std::size_t mirrors = 1;
                if (invalidBytes) {
                    const auto filling = [padding](std::size_t n) {
                        return document_filling::invalidBytes(n, padding);
                    };
                    ScratchDir::writeFile(file, definitions_document::mirrorOfSize(size, projectForm, filling));
                } else {
                    const std::pair<std::string, std::size_t> document =
                        definitions_document::mirrorsOfSize(size, projectForm, 1, padding);
                    ScratchDir::writeFile(file, document.first);
                    mirrors = document.second;
                }
                const WeighedLoad load = expectRefusedOrWithinTheRule(work, file, m_log->logFile(), false);
                if (!load.refused) {
                    EXPECT_EQ(mirrors, load.built);
                }
            }
        }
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
