/*
 * Checks the parser of the "update" document with root version 1.1, whose components live under
 * "game". A valid text must become a PatchDefinition; anything else must give null, with the
 * reason in the log. Fixtures from readFixture cover a full document, a minimal one and a table of
 * bad cases, while texts built by withExtra, nested and manyComponents cover edge shapes. Later
 * tests bound the cost of reading: too deep nesting or too many nodes or attributes is refused
 * with an "XML text refused" line. The heap a definition keeps is weighed against keptWeights,
 * with PatchDefinitionV3Parser's project form measured beside it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "DefinitionsTestSupport.h"
#include <tinyxml.h>

#include "support/DefinitionsDocument.h"
#include "support/DocumentFilling.h"
#include "support/HeapInUse.h"
#include "support/HostileXml.h"
#include "support/MeasuredChild.h"
#include "system/FilesystemUtility.h"
#include "system/XmlNestingScan.h"
#include "update/parsers/PatchDefinitionV2Parser.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

using namespace Tirovander;
using defs_test::langs;
using defs_test::readFixture;
using defs_test::utf8;
using defs_test::Refusal;

namespace {

class PatchDefinitionV2 : public defs_test::DefinitionsTest
{
protected:
    // One parser per test, reused for every parse in it; OneParserServesManyDocuments shows a
    // refused parse leaves it usable.
    PatchDefinitionV2Parser m_parser;
};

// Copies the mirror list into a vector so it can be compared in order with a braced list.
std::vector<std::wstring> urls(const PatchArchive& archive)
{
    return std::vector<std::wstring>(archive.getUrls().begin(), archive.getUrls().end());
}

TEST_F(PatchDefinitionV2, FullDocument)
{
    markLog();
    boost::shared_ptr<PatchDefinition> d = m_parser.parse(readFixture("v2_full.xml"));
    ASSERT_TRUE(d) << newLogText();

    // The expected version and download address come from the updater's binary entry; the refusal
    // table shows the parser looking up the MacOsX one.
    EXPECT_EQ(L"2.6.100", d->getTirovanderExpectedVersion().string());
    EXPECT_EQ(L"http://updates.example.invalid/mac/Tirovander", d->getTirovanderDownloadUrl());
    EXPECT_EQ(L"1.3", d->getGameVersionAfterPatch().string());
    // Components are listed by character value, so "Alpha" with its capital comes first.
    EXPECT_EQ((std::list<std::wstring>{L"Alpha", L"bad-condition", L"blank-condition", L"core", L"voices-fr",
                                       L"voices-other"}),
              d->getComponentsList());

    // Translated names: the second "fr" wins, "jp" reads as ja, unknown codes and incomplete
    // entries are logged and passed over.
    boost::shared_ptr<NameTranslationMap> core = d->getComponentTranslations(L"core");
    ASSERT_TRUE(core);
    // Three entries survive: en, fr with the later value, and ja from "jp". The unknown code and
    // the tr elements lacking an attribute are only logged.
    EXPECT_EQ(3u, core->translations().size());
    EXPECT_EQ(L"Base game", core->getTranslation(i18n::EN, L"?"));
    EXPECT_EQ(L"Jeu principal", core->getTranslation(i18n::FR, L"?"));
    EXPECT_EQ(L"基本ゲーム", core->getTranslation(i18n::JA, L"?"));
    EXPECT_EQ(L"?", core->getTranslation(i18n::DE, L"?"));
    EXPECT_EQ(L"Voix françaises", d->getComponentTranslations(L"voices-fr")->getTranslation(i18n::FR, L"?"));
    EXPECT_FALSE(d->getComponentTranslations(L"Alpha"));
    EXPECT_EQ(1u, newLinesContaining("Pas moyen d'ajouter la traduction pour la langue xx").size());
    EXPECT_EQ(1u, newLinesContaining("no 'lang' attribute in element 'tr'").size());
    EXPECT_EQ(1u, newLinesContaining("no 'translation' attribute in element 'tr'").size());
    // Here a nameless component is logged and passed over, whereas the refusal fixture with a
    // nameless component fails the whole parse.
    EXPECT_EQ(1u, newLinesContaining("no 'name' attribute in element 'component'").size());

    // Conditions.
    auto list = [&](const wchar_t* name) { return d->getComponentPatchesList(name); };
    EXPECT_TRUE(list(L"core")->languages().empty());
    // A missing condition attribute is logged, not refused, and the component then admits no
    // language.
    EXPECT_EQ(1u, newLinesContaining("no 'condition' attribute in element 'component'").size()) << newLogText();
    EXPECT_EQ(langs({i18n::FR}), list(L"voices-fr")->languages());
    // Seven of the eight codes, all but one.
    EXPECT_EQ(langs({0, 2, 3, 4, 5, 6, 7}), list(L"voices-other")->languages());
    EXPECT_EQ(langs({i18n::JA}), list(L"Alpha")->languages());
    EXPECT_TRUE(list(L"blank-condition")->languages().empty());
    EXPECT_TRUE(list(L"bad-condition")->languages().empty());
    EXPECT_EQ(1u, newLinesContaining("Component bad-condition : Malformed condidion lang").size());
    EXPECT_FALSE(list(L"core")->isInstallationOptional());
    EXPECT_TRUE(list(L"voices-fr")->isInstallationOptional());

    // Patches and archives of "core", the duplicate entry merged into the first.
    std::vector<ComponentPatchDefinitionList::ConstPatchPtr> patches = list(L"core")->getAllPatches();
    ASSERT_EQ(3u, patches.size());
    const ComponentPatchDefinition& p10 = *patches[0];
    EXPECT_EQ(L"1.0", p10.getVersionBeforePatch().string());
    EXPECT_EQ(L"1.1", p10.getVersionAfterPatch().string());
    ASSERT_EQ(3u, p10.getArchivesCount());
    const PatchArchive& a = p10.getArchives()[0];
    EXPECT_EQ(0x1A2B3C4Dul, a.getCrc());
    EXPECT_EQ(1000, a.getCompressedSize());
    EXPECT_EQ(25, a.getUnCompressedSize());
    EXPECT_EQ(3, a.getEntriesCount());
    EXPECT_EQ((std::vector<std::wstring>{L"http://mirror1.example.invalid/core_1.0_1.1.zip",
                                         L"http://mirror2.example.invalid/core_1.0_1.1.zip"}),
              urls(a));
    // 4294967295 is the largest value the unsigned-int cast accepts; the refusal table refuses
    // 4294967296.
    const PatchArchive& big = p10.getArchives()[1];
    EXPECT_EQ(0xFFFFFFFFul, big.getCrc());
    EXPECT_EQ(4294967295LL, big.getCompressedSize());
    EXPECT_EQ(4294967295LL, big.getUnCompressedSize());
    const PatchArchive& extra = p10.getArchives()[2];
    EXPECT_EQ(0xABCDul, extra.getCrc());
    EXPECT_EQ((std::vector<std::wstring>{L"http://mirror3.example.invalid/core_1.0_1.1_extra.zip"}), urls(extra));
    // The three archives sum in 64 bits. The weight adds each uncompressed size divided by ten,
    // rounded down: 25→2, 4294967295→429496729, 9→0.
    EXPECT_EQ(1000 + 4294967295LL + 10, p10.getCompressedSize());
    EXPECT_EQ(25 + 4294967295LL + 9, p10.getUncompressedSize());
    EXPECT_EQ(2 + 429496729LL + 0, p10.getWeight());

    const ComponentPatchDefinition& p11 = *patches[1];
    EXPECT_EQ(L"1.2", p11.getVersionAfterPatch().string());
    // A patch without archives still takes its place in the chain and weighs 0.
    EXPECT_EQ(0u, p11.getArchivesCount());
    EXPECT_EQ(0, p11.getWeight());

    const ComponentPatchDefinition& p12 = *patches[2];
    ASSERT_EQ(1u, p12.getArchivesCount());
    EXPECT_EQ(0x12345678ul, p12.getArchives()[0].getCrc());
    EXPECT_EQ(12, p12.getArchives()[0].getEntriesCount());
    // The walk from 1.0 to 1.3 adds p10, then p11 (nothing), then p12 (300).
    EXPECT_EQ(1000 + 4294967295LL + 10 + 300, list(L"core")->getCompressedSize(Version(L"1.0"), Version(L"1.3")));

    std::vector<ComponentPatchDefinitionList::ConstPatchPtr> voices = list(L"voices-fr")->getAllPatches();
    ASSERT_EQ(1u, voices.size());
    // This component's only patch has an empty starting version.
    EXPECT_TRUE(voices[0]->getVersionBeforePatch().isEmpty());
    EXPECT_EQ(0xABCul, voices[0]->getArchives().at(0).getCrc());
    EXPECT_EQ(15, voices[0]->getWeight());
    // voices-other is kept in the list though it holds no patch.
    EXPECT_TRUE(list(L"voices-other")->getAllPatches().empty());
}

TEST_F(PatchDefinitionV2, MinimalDocumentWarnsOnceAboutMissingNames)
{
    markLog();
    boost::shared_ptr<PatchDefinition> d = m_parser.parse(readFixture("v2_minimal.xml"));
    ASSERT_TRUE(d) << newLogText();
    EXPECT_TRUE(d->getComponentsList().empty());
    EXPECT_EQ(L"2.5", d->getTirovanderExpectedVersion().string());
    // Exactly one WARN line and no ERROR line: a game element without meta is still read.
    const std::vector<std::string> warnings = newLinesContaining("WARN");
    ASSERT_EQ(1u, warnings.size()) << newLogText();
    EXPECT_NE(std::string::npos, warnings[0].find("Malformed Xml : no 'meta' child for element 'game'"));
    EXPECT_TRUE(newLinesContaining("ERROR").empty()) << newLogText();
}

TEST_F(PatchDefinitionV2, MetaWithoutComponentsWarns)
{
    markLog();
    // The smallest text shown to parse: root version 1.1, one MacOsX binary with version and url,
    // and a game with version and components. The empty meta draws the one warning.
    boost::shared_ptr<PatchDefinition> d = m_parser.parse(utf8(
        L"<update version='1.1'><updater><binaries><binary os='MacOsX' version='2.5' url='u'/></binaries></updater>"
        L"<game><version>1.0</version><meta/><components/></game></update>"));
    ASSERT_TRUE(d) << newLogText();
    EXPECT_EQ(1u, newLinesContaining("WARN").size());
    EXPECT_EQ(1u, newLinesContaining("Malformed Xml : no 'components' child for element 'meta'").size());
}

// Joins the fixture with the Refusal parameter, which pairs a fixture file with the line its parse
// must log exactly once.
class PatchDefinitionV2Refusal : public PatchDefinitionV2, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(PatchDefinitionV2Refusal, GivesNullAndItsLogLine)
{
    markLog();
    EXPECT_FALSE(m_parser.parse(readFixture(GetParam().fixture)));
    EXPECT_EQ(1u, newLinesContaining(GetParam().logLine).size()) << newLogText();
    // Besides that line, at least one line is logged at ERROR level.
    EXPECT_FALSE(newLinesContaining("ERROR").empty());
}

// 'optional' must be exactly lowercase true or false, and a root version of 1.10 does not pass for
// 1.1. size, uncompressedSize and entries take plain decimal digits only: a blank on either side,
// an empty value, a sign, hex, or 4294967296 (one past the largest 32-bit unsigned value) is
// refused. A binary with no os counts as one for another system.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, PatchDefinitionV2Refusal,
    ::testing::Values(
        Refusal{"v2_bad_syntax.xml", "Unable to parse XML data "},
        Refusal{"v2_bad_root.xml", "Malformed XML : root is not an 'update' element"},
        Refusal{"v2_bad_no_root_version.xml", "Malformed Xml : No ROOT_ELEMENT_VERSION_ATTRIBUTE"},
        Refusal{"v2_bad_root_version_1_10.xml",
                "Malformed Xml : Wrong ROOT_ELEMENT_VERSION_ATTRIBUTE value. 1.1 expected, 1.10 found"},
        Refusal{"v2_bad_no_updater.xml", "Malformed XML : no UPDATER_ELEMENT"},
        Refusal{"v2_bad_no_game.xml", "Malformed XML : no GAME_ELEMENT"},
        Refusal{"v2_bad_no_binaries.xml", "Malformed Xml : no 'binaries' child for element 'updater'"},
        Refusal{"v2_bad_binary_without_os.xml", "Malformed Xml : no binary found for system MacOsX"},
        Refusal{"v2_bad_binary_other_os.xml", "Malformed Xml : no binary found for system MacOsX"},
        Refusal{"v2_bad_first_binary_without_url.xml", "Malformed Xml : no 'url' attribute in element 'binary'"},
        Refusal{"v2_bad_binary_without_version.xml", "Malformed Xml : no 'version' attribute in element 'binary'"},
        Refusal{"v2_bad_no_game_version.xml", "Malformed Xml : no 'version' child for element 'game'"},
        Refusal{"v2_bad_no_game_components.xml", "Malformed Xml : no 'components' child for element 'game'"},
        Refusal{"v2_bad_component_without_name.xml", "Malformed Xml : no 'name' attribute in element 'component'"},
        Refusal{"v2_bad_component_without_optional.xml",
                "Malformed Xml : no 'optional' attribute in element 'component'"},
        Refusal{"v2_bad_optional_capital.xml",
                "Malformed XMl : 'optional' attribute in 'component' is neither 'true' nor 'false' but 'True'"},
        Refusal{"v2_bad_optional_one.xml",
                "Malformed XMl : 'optional' attribute in 'component' is neither 'true' nor 'false' but '1'"},
        Refusal{"v2_bad_optional_conflict.xml", "Error while registering component core"},
        Refusal{"v2_bad_patch_without_v1.xml", "Malformed Xml : no 'v1' attribute in element 'patch'"},
        Refusal{"v2_bad_patch_without_v2.xml", "Malformed Xml : no 'v2' attribute in element 'patch'"},
        Refusal{"v2_bad_patch_conflict.xml", "Unable to register componentPatchDefinition"},
        Refusal{"v2_bad_file_without_crc.xml", "Malformed Xml : no 'crc' attribute in element 'file'"},
        Refusal{"v2_bad_file_without_size.xml", "Malformed Xml : no 'size' attribute in element 'file'"},
        Refusal{"v2_bad_file_without_uncompressed.xml",
                "Malformed Xml : no 'uncompressedSize' attribute in element 'file'"},
        Refusal{"v2_bad_file_without_entries.xml", "Malformed Xml : no 'entries' attribute in element 'file'"},
        Refusal{"v2_bad_size_trailing_blank.xml",
                "Malformed Xml : attribute 'size' cannot be casted to unsigned int. Value is '12 '"},
        Refusal{"v2_bad_size_empty.xml", "Malformed Xml : attribute 'size' cannot be casted to unsigned int. Value is ''"},
        Refusal{"v2_bad_size_minus.xml",
                "Malformed Xml : attribute 'size' cannot be casted to unsigned int. Value is '-'"},
        Refusal{"v2_bad_size_negative.xml",
                "Malformed Xml : attribute 'size' cannot be casted to unsigned int. Value is '-1'"},
        Refusal{"v2_bad_size_plus.xml",
                "Malformed Xml : attribute 'size' cannot be casted to unsigned int. Value is '+5'"},
        Refusal{"v2_bad_size_too_large.xml",
                "Malformed Xml : attribute 'size' cannot be casted to unsigned int. Value is '4294967296'"},
        Refusal{"v2_bad_uncompressed_leading_blank.xml",
                "Malformed Xml : attribute 'uncompressedSize' cannot be casted to unsigned int. Value is ' 1'"},
        Refusal{"v2_bad_entries_hex.xml",
                "Malformed Xml : attribute 'entries' cannot be casted to unsigned int. Value is '0x10'"}),
    defs_test::refusalName);

TEST_F(PatchDefinitionV2, RefusalLinesNameTheirCauses)
{
    markLog();
    EXPECT_FALSE(m_parser.parse(readFixture("v2_bad_syntax.xml")));
    const std::vector<std::string> lines = newLines();
    // A syntax error gives exactly two lines, the second carrying TinyXML's error description.
    ASSERT_EQ(2u, lines.size()) << newLogText();
    EXPECT_NE(std::string::npos, lines[1].find("Error reading end tag."));

    markLog();
    EXPECT_FALSE(m_parser.parse(readFixture("v2_bad_optional_conflict.xml")));
    // The conflict line names the refused registration's flag, false here, so the fixture's
    // earlier core entry has optional true.
    EXPECT_EQ(1u, newLinesContaining("Unable to register component core with installationOptional = false : "
                                      "conflict with previous register")
                      .size())
        << newLogText();

    markLog();
    EXPECT_FALSE(m_parser.parse(readFixture("v2_bad_patch_conflict.xml")));
    EXPECT_EQ(1u, newLinesContaining("current version is '1.1', but trying to register a patch from '1.0' to '1.2'")
                      .size());
}

TEST_F(PatchDefinitionV2, MissingAttributeLineGivesTheDocumentLine)
{
    markLog();
    EXPECT_FALSE(m_parser.parse(readFixture("v2_bad_component_without_optional.xml")));
    const std::vector<std::string> lines = newLinesContaining("no 'optional' attribute in element 'component'");
    ASSERT_EQ(1u, lines.size());
    // The line gives the element's line in the document, 3 here, and the C++ source line of the
    // check that failed.
    EXPECT_NE(std::string::npos, lines[0].find("Line in xml : 3)")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("(calling line in CPP: ")) << lines[0];
}

TEST_F(PatchDefinitionV2, EmptyTextElementsCountAsEmptyValues)
{
    boost::shared_ptr<PatchDefinition> d = m_parser.parse(utf8(
        L"<update version='1.1'><updater><binaries><binary os='MacOsX' version='2.5' url='u'/></binaries></updater>"
        L"<game><version/><components><component name='c' optional='false' condition=''>"
        L"<patch v1='1.0' v2='1.1'><file crc='1' size='1' uncompressedSize='1' entries='1'>"
        L"<path/><path><!-- c -->http://x</path><path>http://y</path></file></patch></component></components>"
        L"</game></update>"));
    ASSERT_TRUE(d);
    // An empty version element gives an empty version, not a refusal.
    EXPECT_TRUE(d->getGameVersionAfterPatch().isEmpty());
    const PatchArchive& a = d->getComponentPatchesList(L"c")->getAllPatches()[0]->getArchives()[0];
    // An empty path and a path whose text follows a comment are both dropped; only the path whose
    // first child is its text is kept.
    EXPECT_EQ((std::vector<std::wstring>{L"http://y"}), urls(a));
}

TEST_F(PatchDefinitionV2, OneParserServesManyDocuments)
{
    EXPECT_FALSE(m_parser.parse(readFixture("v2_bad_size_negative.xml")));
    boost::shared_ptr<PatchDefinition> first = m_parser.parse(readFixture("v2_full.xml"));
    boost::shared_ptr<PatchDefinition> second = m_parser.parse(readFixture("v2_full.xml"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Each parse returns a new definition held by nothing but the caller, so use_count is 1.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getComponentsList(), second->getComponentsList());
    EXPECT_EQ(1, first.use_count());
}

TEST_F(PatchDefinitionV2, GarbageNeverThrows)
{
    // Empty text, a control byte, cut-off tags, a root without children, a bare declaration, a
    // leading NUL, unclosed elements and byte sequences that are not valid UTF-8 must all give
    // null without an exception.
    const std::string inputs[] = {"", "\x1", "<", "<update", "<update version='1.1'/>", "<?xml?>",
                                  std::string(1, '\0') + "<update/>", "<a><b><c></c></b>", utf8(L"\xFFFF\xD800"),
                                  "\xFF\xFE<update", "<update version='1.1\xC0\x80'/>"};
    for (const std::string& input : inputs)
        EXPECT_NO_THROW(EXPECT_FALSE(m_parser.parse(input)));
}

TEST_F(PatchDefinitionV2, InterruptionLeavesTheParse)
{
    // Runs the shared interruption check against a parse of the full fixture.
    defs_test::expectInterruptionLeavesTheParse<PatchDefinitionV2Parser>(readFixture("v2_full.xml"));
}

} // namespace

namespace {

// Opens levels deep, then closes them all: nested(L"<a>", L"</a>", 2) is "<a><a></a></a>". With an
// empty close it only repeats open.
std::wstring nested(const std::wstring& open, const std::wstring& close, int levels)
{
    std::wstring text;
    for (int i = 0; i < levels; ++i)
        text += open;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

// The smallest accepted document, with extra placed as a further child of the root between updater
// and game.
std::wstring withExtra(const std::wstring& extra)
{
    return L"<update version='1.1'><updater><binaries><binary os='MacOsX' version='2.5' url='u'/></binaries>"
           L"</updater>" +
           extra + L"<game><version>1.0</version><components/></game></update>";
}

TEST_F(PatchDefinitionV2, DeeplyNestedDocumentIsRefusedBeforeReading)
{
    // Also behind a declaration or instruction that the reader ends at its first '>'.
    for (const wchar_t* before : {L"", L"<?xml version='1.0'>", L"<?pi x>"}) {
        markLog();
        // 200000 levels of a; each prefix must give exactly three lines: the nesting refusal, the
        // generic parse failure and the loader's element error.
        EXPECT_FALSE(m_parser.parse(utf8(std::wstring(before) + withExtra(nested(L"<a>", L"</a>", 200000)))));
        const std::vector<std::string> lines = newLines();
        ASSERT_EQ(3u, lines.size()) << newLogText();
        EXPECT_NE(std::string::npos, lines[0].find("XML text refused: Elements nested too deeply"));
        EXPECT_NE(std::string::npos, lines[1].find("Unable to parse XML data "));
        EXPECT_NE(std::string::npos, lines[2].find("Error parsing Element."));
    }
    // Comments, character data, empty elements and quoted '>' do not count as levels.
    EXPECT_TRUE(m_parser.parse(utf8(withExtra(nested(L"<a x='>'>", L"</a>", 250)))));
    EXPECT_TRUE(m_parser.parse(utf8(withExtra(nested(L"<!-- <a> --><b/><![CDATA[<c>]]>", L"", 1000)))));
    EXPECT_TRUE(m_parser.parse(utf8(withExtra(nested(L"<a><b/>", L"</a>", 250)))));
}

// Markup that is cheap to write and costly to read: up to the loader's limits it is read, one
// piece or attribute past them the document is refused as a malformed one.
TEST_F(PatchDefinitionV2, ShapesPastTheNodeAndAttributeLimitsAreRefused)
{
    struct Case
    {
        std::string name;
        std::string extra;
        const char* refusal; // null: read
        const char* error;
    };
    const auto wrapped = [](const std::string& extra) {
        return utf8(withExtra(std::wstring(extra.begin(), extra.end())));
    };
    // The frame, with the element that holds the shape and what the parser keeps of it.
    const std::string frame = wrapped("<x></x>");
    // The scan fills frameWeight with the frame's weight under the parser's kept weights;
    // mostWithinTheFloor takes it into account when working out how many copies of a shape fit.
    std::size_t frameWeight = 0;
    Tirovander::XmlNestingScan::scan(frame.c_str(), {256, 64, SIZE_MAX, PatchDefinitionV2Parser::keptWeights()},
                                     &frameWeight);
    // The attribute cases sit at FilesystemUtility's limit for one element and one past it.
    const std::size_t most = FilesystemUtility::MAXIMUM_XML_ATTRIBUTES;
    std::vector<Case> cases = {
        {"most attributes", "<x" + hostile_xml::attributes(most) + "/>", nullptr, nullptr},
        {"one attribute too many", "<x" + hostile_xml::attributes(most + 1) + "/>",
         "Too many attributes on one element", "Error reading Attributes."},
    };
    for (const hostile_xml::NodeShape& shape : hostile_xml::nodeShapes()) {
        // Only shapes the support code reports as refused below the floor get cases; the rest are
        // skipped.
        if (!hostile_xml::refusedBelowTheFloor(shape))
            continue;
        // Inside "update" and "x".
        const std::size_t most = hostile_xml::mostWithinTheFloor(shape, 2, frameWeight, frame.size());
        cases.push_back({std::string(shape.name) + ", the most",
                         "<x>" + hostile_xml::repeated(shape, most) + "</x>", nullptr, nullptr});
        cases.push_back({std::string(shape.name) + ", one too many",
                         "<x>" + hostile_xml::repeated(shape, most + 1) + "</x>", "Too many nodes",
                         "Error parsing Element."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markLog();
        const boost::shared_ptr<PatchDefinition> d = m_parser.parse(wrapped(c.extra));
        const std::vector<std::string> lines = newLines();
        // A read case must give a definition and no line containing " refused: ".
        if (c.refusal == nullptr) {
            EXPECT_TRUE(d) << newLogText();
            EXPECT_TRUE(newLinesContaining(" refused: ").empty()) << newLogText();
            continue;
        }
        EXPECT_FALSE(d);
        // A refused case gives exactly three lines: the refusal naming the limit, the parse
        // failure, and the loader's error given in the case.
        ASSERT_EQ(3u, lines.size()) << newLogText();
        EXPECT_NE(std::string::npos, lines[0].find(std::string("XML text refused: ") + c.refusal)) << lines[0];
        EXPECT_NE(std::string::npos, lines[1].find("Unable to parse XML data "));
        EXPECT_NE(std::string::npos, lines[2].find(c.error)) << lines[2];
    }
}

// A definition keeps no more of a document, in either form, than its weight counts for it, with
// names, versions, conditions and addresses from one character to many (measured with the heap's
// counters, the document gone).
TEST_F(PatchDefinitionV2, WhatADefinitionKeepsIsWeighedWithTheDocument)
{
    // The heap counters cannot be read under a sanitizer's allocator, so the test is skipped
    // there.
    if (!heap_in_use::counted())
        GTEST_SKIP() << "a sanitizer's allocator";
    // 2049 entries of each kind, with names from 1 to 200 characters long.
    const std::size_t count = 2049;
    for (std::size_t length : {1, 12, 16, 40, 200}) {
        // Each entry given its name of that length and its number.
        const auto each = [&](const std::function<std::string(const std::string&, std::size_t)>& entry) {
            std::string text;
            for (std::size_t i = 0; i < count; ++i)
                text += entry(document_filling::entryName(i, length), i);
            return text;
        };
        const auto archive = [](const std::string& mirrors) {
            return "<file os=\"MacOsX\" crc=\"1A2B3C4D\" size=\"1\" uncompressedSize=\"1\" entries=\"1\">" + mirrors
                   + "</file>";
        };
        std::string condition = "lang!='en'";
        // The condition gains one term per twelve characters of name length: none at 1, one at 12
        // and 16, three at 40, sixteen at 200.
        for (std::size_t term = 0; term < length / 12; ++term)
            condition += " || lang=='x" + std::to_string(term) + "'";
        for (bool projectForm : {false, true}) {
            // The project form names the attribute "conditions" and gets its own translation text.
            // The document below also switches "game" to "project" and "components" to "updates".
            const std::string conditions = projectForm ? "conditions" : "condition";
            const std::string translation = projectForm ? "Q29tcG9uZW50IG5hbWU=" : "Component name";
            // Each shape puts all 2049 entries in one place: the mirrors of one archive, the
            // archives of one patch, the patches of one component, the components of the list, or
            // the translated names in meta beside one plain component.
            const struct
            {
                const char* name;
                std::string meta;
                std::string list;
            } shapes[] = {
                {"mirrors", "", "<component name=\"c\" optional=\"false\"><patch v1=\"1.0\" v2=\"1.1\">"
                                    + archive(each([](const std::string& n, std::size_t) {
                                          return "<path>" + n + "</path>";
                                      }))
                                    + "</patch></component>"},
                {"archives", "", "<component name=\"c\" optional=\"false\"><patch v1=\"1.0\" v2=\"1.1\">"
                                     + each([&](const std::string& n, std::size_t) {
                                           return archive("<path>" + n + "</path>");
                                       })
                                     + "</patch></component>"},
                // Versions of their own (a number, then the name), each kept as numbers and a suffix.
                {"patches", "", "<component name=\"c\" optional=\"false\">"
                                    + each([&](const std::string& n, std::size_t i) {
                                          return "<patch v1=\"" + std::to_string(i) + n + "\" v2=\""
                                                 + std::to_string(i + 1) + n + "\">" + archive("<path>u</path>")
                                                 + "</patch>";
                                      })
                                    + "</component>"},
                {"components", "", each([&](const std::string& n, std::size_t) {
                     return "<component optional=\"false\" " + conditions + "=\"" + condition + "\" name=\"" + n
                            + "\"/>";
                 })},
                {"translated names", each([&](const std::string& n, std::size_t) {
                     return "<component name=\"" + n + "\"><tr lang=\"en\" translation=\"" + translation
                            + "\"/><tr lang=\"fr\" translation=\"" + translation + "\"/></component>";
                 }),
                 "<component name=\"c\" optional=\"false\"/>"},
            };
            for (const auto& shape : shapes) {
                SCOPED_TRACE(std::string(shape.name) + (projectForm ? ", project form" : ", game form") + ", of "
                             + std::to_string(length));
                const std::string part = projectForm ? "project" : "game";
                const std::string text =
                    "<update version=\"1.1\"><updater><binaries><binary os=\"MacOsX\" version=\"2.6\" url=\"u\"/>"
                    "</binaries></updater><" + part + "><version>1.3</version><meta><components>" + shape.meta
                    + "</components></meta>" + (projectForm ? "<updates>" : "<components>") + shape.list
                    + (projectForm ? "</updates>" : "</components>") + "</" + part + "></update>";
                const auto parse = [&](const std::string& document) {
                    return projectForm ? PatchDefinitionV3Parser().parse(document) : m_parser.parse(document);
                };
                ASSERT_TRUE(parse(text)) << newLogText(); // what a first parse allocates once for the process
                const std::size_t before = heap_in_use::bytes();
                const boost::shared_ptr<PatchDefinition> definition = parse(text);
                // With the text gone, the bytes still allocated after the second parse are what
                // the definition keeps.
                const std::size_t kept = heap_in_use::bytes() - before;
                ASSERT_TRUE(definition);
                // What is kept may exceed keptWeight, computed from the text with the parser's
                // weights, by at most 1024 bytes.
                EXPECT_LE(kept, hostile_xml::keptWeight(text, PatchDefinitionV2Parser::keptWeights()) + 1024);
            }
        }
    }
}

// A document of the realistic shape as large as a download may be stays well within the limits.
TEST_F(PatchDefinitionV2, RealisticDocumentOfTheDownloadBoundIsRead)
{
    // componentsAtBound gives how many components of the realistic shape fit in the largest
    // download; every one of them must be read.
    const int components = definitions_document::componentsAtBound();
    markLog();
    const boost::shared_ptr<PatchDefinition> d = m_parser.parse(definitions_document::realistic(components, false));
    ASSERT_TRUE(d) << newLogText();
    EXPECT_EQ(static_cast<std::size_t>(components), d->getComponentsList().size());
}

// A named work that reads a file with a fresh parser each time; the memory-rule test below finds
// it by this name.
const MeasuredWork GAME_FORM_READ("definition of the game form", [](const std::string& file) {
    PatchDefinitionV2Parser parser;
    return defs_test::mirrorsRead(parser, file);
});

TEST_F(PatchDefinitionV2, CostliestDocumentsAreRefusedOrReadWithinTheMemoryRule)
{
    expectCostliestDefinitionsRefusedOrReadWithinTheRule("definition of the game form", false);
}

TEST_F(PatchDefinitionV2, MostEntriesOfEachKindAreReadWithinTheMemoryRule)
{
    expectMostEntriesReadWithinTheRule(false, defs_test::everyKindOfEntries());
}

TEST_F(PatchDefinitionV2, LongValuesBesideManyEntriesAreReadWithinTheMemoryRule)
{
    expectMostEntriesReadWithinTheRule(false, defs_test::everyLongValue(false));
}

} // namespace

namespace {

// A document of many components, one of them replaced by `odd` (the others valid).
std::string manyComponents(const std::string& lineEnd, int count, int oddOne, const std::string& odd)
{
    // Builds the header, then count components, then the closing tags. lineEnd follows every
    // piece, so each component's row depends on the chosen line end.
    std::string text = "<update version='1.1'>" + lineEnd +
                       "<updater><binaries><binary os='MacOsX' version='2.5' url='u'/></binaries></updater>" + lineEnd +
                       "<game><version>1.0</version>" + lineEnd + "<components>" + lineEnd;
    for (int c = 0; c < count; ++c) {
        // The component at index oddOne is replaced by odd. Every other is named c plus its index,
        // has optional false and no condition, and holds one patch of one archive.
        text += c == oddOne ? odd
                            : "<component name='c" + std::to_string(c) + "' optional='false'>" + lineEnd +
                                  "<patch v1='1.0' v2='1.1'><file crc='1' size='1' uncompressedSize='1' entries='1'>"
                                  "<path>http://x</path></file></patch>" +
                                  lineEnd + "</component>";
        text += lineEnd;
    }
    return text + "</components></game>" + lineEnd + "</update>" + lineEnd;
}

TEST_F(PatchDefinitionV2, LargeDocumentReadInPartsReportsAsAWhole)
{
    // The figures expected are the whole document's, as the XML loader reads it at once.
    struct Case
    {
        const char* lineEnd;
        std::string odd;
        const char* error; // the parser's error when the text does not parse, null when it does
    };
    const Case cases[] = {
        // A missing attribute's line: "\r\n" and "\n\r" are one line end for the parser.
        {"\n", "<component name='late'>\n</component>", nullptr},
        {"\r\n", "<component name='late'>\r\n</component>", nullptr},
        {"\n\r", "<component name='late'>\n\r</component>", nullptr},
        {"\r", "<component name='late'>\r\r</component>", nullptr},
        // What the components before logged is not written: the parse error only.
        {"\n", "<component name='late' optional='false'></componen>", "Error reading end tag."},
        {"\n", "<component name='late' optional='false' optional='true'/>", "Error parsing Element."},
        {"\n", "<component name='late' optional='false'>&#x12</component>", "Error reading Element value."},
        {"\n", "<component name='late' optional='false'/>&#12", "Error reading Element value."},
        // Text, comments and character data between the components are read as they were.
        {"\n", "text &amp; <!-- a comment --> <![CDATA[<component>]]>", nullptr},
    };
    const std::string noCondition = "no 'condition' attribute in element 'component'";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.odd);
        // 1000 components with the odd one at index 400.
        const std::string text = manyComponents(c.lineEnd, 1000, 400, c.odd);
        TiXmlDocument whole;
        // The same loader reads the whole text at once and gives the row and error description the
        // parse must report.
        ASSERT_EQ(c.error == nullptr, FilesystemUtility::loadXmlText(whole, text)) << whole.ErrorDesc();
        markLog();
        boost::shared_ptr<PatchDefinition> d = m_parser.parse(text);
        const std::vector<std::string> lines = newLines();
        if (c.error != nullptr) {
            EXPECT_FALSE(d);
            EXPECT_STREQ(c.error, whole.ErrorDesc());
            // A text that does not parse gives only the two failure lines, none of the
            // missing-condition lines of the 400 components before it.
            ASSERT_EQ(2u, lines.size()) << newLogText();
            EXPECT_NE(std::string::npos, lines[0].find("Unable to parse XML data "));
            EXPECT_NE(std::string::npos, lines[1].find(c.error)) << lines[1];
        } else if (c.odd.compare(0, 10, "<component") == 0) {
            EXPECT_FALSE(d);
            // Each of the 400 valid components before late logs its missing condition. The parse
            // then stops at late, and its missing optional is the last line.
            EXPECT_EQ(400u, newLinesContaining(noCondition).size());
            TiXmlElement* late = whole.RootElement()->FirstChildElement("game")->FirstChildElement("components");
            late = late->FirstChildElement("component");
            // Walks 400 siblings from the first component to reach late and read its row.
            for (int i = 0; i < 400; ++i)
                late = late->NextSiblingElement("component");
            ASSERT_STREQ("late", late->Attribute("name"));
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(std::string::npos, lines.back().find("no 'optional' attribute in element 'component'"));
            EXPECT_NE(std::string::npos, lines.back().find("Line in xml : " + std::to_string(late->Row()) + ")"))
                << lines.back();
        } else {
            ASSERT_TRUE(d) << newLogText();
            // The text standing in for a component leaves 999 components, each logging its missing
            // condition.
            EXPECT_EQ(999u, d->getComponentsList().size());
            EXPECT_EQ(999u, newLinesContaining(noCondition).size());
        }
    }
}

} // namespace
