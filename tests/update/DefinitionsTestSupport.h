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
#include "support/DocumentCost.h"
#include "support/DocumentFilling.h"
#include "support/LogCapture.h"
#include "support/MeasuredChild.h"
#include "support/ScratchDir.h"
#include "support/WeighedLoad.h"
#include "system/StringHelper.h"
#include "update/parsers/PatchDefinitionParser.h"
#include "update/parsers/PatchDefinitionV2Parser.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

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

// The definition the parser makes of the file, held whole in memory as a download is.
inline boost::shared_ptr<Tirovander::PatchDefinition> parsedAsDownloaded(Tirovander::PatchDefinitionParser& parser,
                                                                          const std::string& file)
{
    initLanguages();
    std::ifstream in(file, std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parser.parse(document);
}

// The mirrors of every archive of the component "c" that the parser reads from the file, held
// whole in memory as a download is; 0 when the document is not read. The work of a measured
// child (MeasuredChild.h).
inline std::size_t mirrorsRead(Tirovander::PatchDefinitionParser& parser, const std::string& file)
{
    const boost::shared_ptr<Tirovander::PatchDefinition> definition = parsedAsDownloaded(parser, file);
    if (!definition || !definition->getComponentPatchesList(L"c"))
        return 0;
    std::size_t mirrors = 0;
    for (const auto& patch : definition->getComponentPatchesList(L"c")->getAllPatches()) {
        for (const Tirovander::PatchArchive& archive : patch->getArchives())
            mirrors += archive.getUrls().size();
    }
    return mirrors;
}

// Every object a definition holds of a document of DefinitionsDocument.h: its components with their
// patches, archives and mirrors, and the translated names (the document's own and its entries')
// with their translations.
inline std::size_t objectsBuilt(const Tirovander::PatchDefinition& definition)
{
    std::size_t objects = 0;
    for (const std::wstring& name : definition.getComponentsList()) {
        ++objects;
        for (const auto& patch : definition.getComponentPatchesList(name)->getAllPatches()) {
            ++objects;
            for (const Tirovander::PatchArchive& archive : patch->getArchives())
                objects += 1 + archive.getUrls().size();
        }
    }
    const auto translated = [&](const std::string& name) {
        const boost::shared_ptr<Tirovander::NameTranslationMap> translations =
            definition.getComponentTranslations(StringHelper::fromUtf8Str(name));
        if (translations)
            objects += 1 + translations->translations().size();
        return bool(translations);
    };
    translated("m"); // the document's own
    for (std::size_t n = 0; translated(definitions_document::entryName(n)); ++n) {
    }
    return objects;
}

// What the parser builds from the file (objectsBuilt), the document held whole in memory as a
// download is; 0 when it does not read it. The work of a measured child.
inline std::size_t objectsRead(Tirovander::PatchDefinitionParser& parser, const std::string& file)
{
    const boost::shared_ptr<Tirovander::PatchDefinition> definition = parsedAsDownloaded(parser, file);
    return definition ? objectsBuilt(*definition) : 0;
}

// A document of DefinitionsDocument.h to search: its form, the kind of its entries, its long value
// with its length, and its size.
struct EntriesBesideAValue
{
    bool projectForm;
    definitions_document::Entries entries;
    definitions_document::Value value;
    std::size_t valueLength;
    std::size_t size;

    std::string document(std::size_t count) const
    {
        return definitions_document::withEntries(projectForm, entries, count, value, valueLength, size);
    }
    std::size_t entriesThatFit() const
    {
        return definitions_document::entriesThatFit(projectForm, entries, value, valueLength, size);
    }
    std::string write() const
    {
        return std::to_string(projectForm) + " " + std::to_string(static_cast<int>(entries)) + " "
               + std::to_string(static_cast<int>(value)) + " " + std::to_string(valueLength) + " "
               + std::to_string(size);
    }
    static EntriesBesideAValue read(const std::string& file)
    {
        std::ifstream in(file);
        int projectForm = 0;
        int entries = 0;
        int value = 0;
        EntriesBesideAValue search = {};
        in >> projectForm >> entries >> value >> search.valueLength >> search.size;
        search.projectForm = projectForm != 0;
        search.entries = static_cast<definitions_document::Entries>(entries);
        search.value = static_cast<definitions_document::Value>(value);
        return search;
    }
};

// The most entries that the parser takes beside the value, each probe a real parse: the work of a
// measured child, its argument a file that EntriesBesideAValue::write filled. Searched in a process
// of its own, whose memory is capped: a value the parser copies for each entry would exhaust the
// machine.
template <class Parser>
std::size_t mostEntriesTaken(const std::string& file)
{
    initLanguages();
    const EntriesBesideAValue search = EntriesBesideAValue::read(file);
    return document_filling::mostAccepted(search.entriesThatFit(), [&](std::size_t count) {
        return bool(Parser().parse(search.document(count)));
    }, true);
}

template <class Parser>
std::size_t objectsReadBy(const std::string& file)
{
    Parser parser;
    return objectsRead(parser, file);
}

// The measured works of each form: what its parser builds of a file, and the most entries it takes.
inline const MeasuredWork GAME_FORM_OBJECTS("objects of the game form",
                                            &objectsReadBy<Tirovander::PatchDefinitionV2Parser>);
inline const MeasuredWork PROJECT_FORM_OBJECTS("objects of the project form",
                                               &objectsReadBy<Tirovander::PatchDefinitionV3Parser>);
inline const MeasuredWork GAME_FORM_MOST_TAKEN("most entries the game form takes",
                                               &mostEntriesTaken<Tirovander::PatchDefinitionV2Parser>);
inline const MeasuredWork PROJECT_FORM_MOST_TAKEN("most entries the project form takes",
                                                  &mostEntriesTaken<Tirovander::PatchDefinitionV3Parser>);

// A document to read: a long value (or none) beside many entries of a kind.
struct Shape
{
    const char* name;
    definitions_document::Value value;
    definitions_document::Entries entries;
};

// Each kind of entry, without a long value.
inline std::vector<Shape> everyKindOfEntries()
{
    using definitions_document::Entries;
    using definitions_document::Value;
    return {{"components", Value::NONE, Entries::COMPONENTS},
            {"translated names", Value::NONE, Entries::TRANSLATED_NAMES},
            {"translations", Value::NONE, Entries::TRANSLATIONS},
            {"patches", Value::NONE, Entries::PATCHES},
            {"archives", Value::NONE, Entries::ARCHIVES},
            {"mirrors", Value::NONE, Entries::MIRRORS}};
}

// Each value the parser copies out of a document, long, beside the entries it could be copied
// into: those directly below its element, for an element without children its siblings, and for
// the document's own values the costliest, patches.
inline std::vector<Shape> everyLongValue(bool projectForm)
{
    using definitions_document::Entries;
    using definitions_document::Value;
    std::vector<Shape> shapes = {{"component", Value::COMPONENT, Entries::PATCHES},
                                 {"condition", Value::CONDITION, Entries::PATCHES},
                                 {"version before patch", Value::FROM_VERSION, Entries::ARCHIVES},
                                 {"version after patch", Value::TO_VERSION, Entries::ARCHIVES},
                                 {"CRC", Value::CRC, Entries::MIRRORS},
                                 {"size", Value::SIZE, Entries::MIRRORS},
                                 {"mirror", Value::MIRROR, Entries::MIRRORS},
                                 {"translated component", Value::TRANSLATED_COMPONENT, Entries::TRANSLATIONS},
                                 {"translation", Value::TRANSLATION, Entries::TRANSLATED_NAMES},
                                 {"launcher version", Value::LAUNCHER_VERSION, Entries::PATCHES},
                                 {"launcher address", Value::LAUNCHER_URL, Entries::PATCHES},
                                 {"game version", Value::GAME_VERSION, Entries::PATCHES}};
    // The project form refuses a translation in a language it does not know.
    if (!projectForm)
        shapes.push_back({"language", Value::LANGUAGE, Entries::TRANSLATED_NAMES});
    return shapes;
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

    // Each shape at a download's size (under a sanitizer, a quarter of it: the same code, read
    // several times slower), its long value a quarter of the document, beside as many entries as
    // fit, or when the form's parser refuses that many, the most it takes (searched in a process of
    // its own, mostEntriesTaken): read whole in a process of its own (objectsRead) within the
    // memory rule.
    void expectMostEntriesReadWithinTheRule(bool projectForm, const std::vector<Shape>& shapes)
    {
        const std::string form = projectForm ? "project" : "game";
        const std::string read = "objects of the " + form + " form";
        const std::string search = "most entries the " + form + " form takes";
#if defined(TV_THREAD_SANITIZER)
        GTEST_SKIP() << "one thread reads: the plain and AddressSanitizer runs read these";
#endif
        const std::size_t size = NetDownloader::DOCUMENT_MAXIMUM_SIZE / (underSanitizer() ? 4 : 1);
        const boost::filesystem::path file = m_log->directory() / "definition.xml";
        const boost::filesystem::path searched = m_log->directory() / "search.txt";
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(shape.name);
            const EntriesBesideAValue entries = {projectForm, shape.entries, shape.value,
                                                 shape.value == definitions_document::Value::NONE ? 0 : size / 4,
                                                 size};
            std::size_t count = entries.entriesThatFit();
            ScratchDir::writeFile(file, entries.document(count));
            WeighedLoad load = expectRefusedOrWithinTheRule(read, file, m_log->logFile(), false);
            // A read that failed (a value copied per entry runs out of memory) ends the test.
            if (HasFailure())
                return;
            if (load.refused) {
                ScratchDir::writeFile(searched, entries.write());
                const MeasuredChild most = runMeasured(search, searched.string(), m_log->logFile(),
                                                       document_cost::addressSpaceCapMiB(size), 120);
                ASSERT_TRUE(most.returned) << most.failure;
                count = most.value;
                ScratchDir::writeFile(file, entries.document(count));
                load = expectRefusedOrWithinTheRule(read, file, m_log->logFile(), true);
                if (HasFailure())
                    return;
            }
            // Every entry builds one more object at least, but a translation in a language
            // already given replaces it.
            if (shape.entries != definitions_document::Entries::TRANSLATIONS) {
                EXPECT_GT(load.built, count);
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
