/*
 * Tests PatchDefinitionV3Parser by parsing fixture or inline XML and checking the resulting
 * PatchDefinition's versions, components, translations, language lists and archive sizes. Log
 * checks depend on markLog being called before the parse, so that newLines, newLinesContaining and
 * newLogText see only what that parse wrote. Each refusal is one parameter set: its fixture must
 * give a null definition and exactly one matching log line. Further tests cover the static
 * getAttribute readers, interruption, and the bounds on nesting depth, attribute count, node count
 * and memory.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "DefinitionsTestSupport.h"
#include "support/DefinitionsDocument.h"
#include "support/HostileXml.h"
#include "support/MeasuredChild.h"
#include "system/FilesystemUtility.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

using namespace Tirovander;
using defs_test::langs;
using defs_test::readFixture;
using defs_test::utf8;
using defs_test::Refusal;

namespace {

// Google Test builds the fixture anew for each test, so every test gets its own parser and nothing
// carries over from an earlier parse.
class PatchDefinitionV3 : public defs_test::DefinitionsTest
{
protected:
    PatchDefinitionV3Parser m_parser;
};

TEST_F(PatchDefinitionV3, FullDocument)
{
    // The mark comes before the parse so the no-ERROR check below sees only lines from this
    // document.
    markLog();
    boost::shared_ptr<PatchDefinition> d = m_parser.parse(readFixture("v3_full.xml"));
    ASSERT_TRUE(d) << newLogText();
    // A missing "conditions" is not logged.
    EXPECT_TRUE(newLinesContaining("ERROR").empty()) << newLogText();

    EXPECT_EQ(L"2.7", d->getTirovanderExpectedVersion().string());
    EXPECT_EQ(L"http://updates.example.invalid/mac/Tirovander-2.7", d->getTirovanderDownloadUrl());
    EXPECT_EQ(L"2.0", d->getGameVersionAfterPatch().string());
    // The component names come back as a list and are compared with their order, so a change in
    // the order they are returned fails here.
    EXPECT_EQ((std::list<std::wstring>{L"core", L"extras", L"music", L"voices-fr"}), d->getComponentsList());

    boost::shared_ptr<NameTranslationMap> core = d->getComponentTranslations(L"core");
    ASSERT_TRUE(core);
    EXPECT_EQ(L"Base game", core->getTranslation(i18n::EN, L"?"));
    EXPECT_EQ(L"Jeu de base", core->getTranslation(i18n::FR, L"?"));
    EXPECT_EQ(L"基本ゲーム", core->getTranslation(i18n::JA, L"?"));
    EXPECT_EQ(L"Voix françaises", d->getComponentTranslations(L"voices-fr")->getTranslation(i18n::FR, L"?"));
    // A component without translations gives a null pointer, not an empty map, so callers must
    // test the pointer before using it.
    EXPECT_FALSE(d->getComponentTranslations(L"music"));

    auto list = [&](const wchar_t* name) { return d->getComponentPatchesList(name); };
    // A component that names no languages gives an empty set, not every language.
    EXPECT_TRUE(list(L"core")->languages().empty());
    EXPECT_EQ(langs({i18n::FR}), list(L"voices-fr")->languages());
    // "condition" (singular) is not read by this form.
    EXPECT_TRUE(list(L"music")->languages().empty());
    EXPECT_EQ(langs({i18n::IT, i18n::PT, i18n::JA, i18n::NL}), list(L"extras")->languages());

    std::vector<ComponentPatchDefinitionList::ConstPatchPtr> patches = list(L"core")->getAllPatches();
    ASSERT_EQ(2u, patches.size());
    ASSERT_EQ(1u, patches[0]->getArchivesCount());
    const PatchArchive& a = patches[0]->getArchives()[0];
    EXPECT_EQ(0xCAFEBABEul, a.getCrc());
    EXPECT_EQ(2000, a.getCompressedSize());
    EXPECT_EQ(4000, a.getUnCompressedSize());
    EXPECT_EQ(5, a.getEntriesCount());
    EXPECT_EQ(2u, a.getUrls().size());
    EXPECT_EQ(400, patches[0]->getWeight());
    // The core sizes from 1.3 to 2.0 add both core patches: 2000 compressed bytes from the first
    // archive plus 11 from the second patch; likewise 4000 + 19 uncompressed.
    EXPECT_EQ(2000 + 11, list(L"core")->getCompressedSize(Version(L"1.3"), Version(L"2.0")));
    EXPECT_EQ(4000 + 19, list(L"core")->getUncompressedSize(Version(L"1.3"), Version(L"2.0")));

    // The second "voices-fr" entry adds its archive to the same patch.
    std::vector<ComponentPatchDefinitionList::ConstPatchPtr> voices = list(L"voices-fr")->getAllPatches();
    // The two "voices-fr" entries end in one patch with one archive, so the entries are merged
    // rather than refused as a conflict.
    ASSERT_EQ(1u, voices.size());
    ASSERT_EQ(1u, voices[0]->getArchivesCount());
    EXPECT_EQ(0xFFul, voices[0]->getArchives()[0].getCrc());
    EXPECT_EQ(3, voices[0]->getWeight());
}

TEST_F(PatchDefinitionV3, MinimalDocument)
{
    markLog();
    // The minimal fixture must produce no log line of any level, not only no ERROR.
    boost::shared_ptr<PatchDefinition> d = m_parser.parse(readFixture("v3_minimal.xml"));
    ASSERT_TRUE(d) << newLogText();
    EXPECT_TRUE(d->getComponentsList().empty());
    EXPECT_FALSE(d->getComponentTranslations(L"core"));
    EXPECT_TRUE(newLines().empty()) << newLogText();
}

TEST_F(PatchDefinitionV3, PlainTextTranslationDecodesWithoutError)
{
    markLog();
    // The translation attribute is decoded before it is read as text, so plain text still yields a
    // value; the replacement character stands for the broken sequence.
    boost::shared_ptr<PatchDefinition> d = m_parser.parse(utf8(
        L"<update version='1.1'><updater><binaries><binary os='MacOsX' version='2.5' url='u'/></binaries></updater>"
        L"<project><version>1.0</version><meta><components><component name='c'><tr lang='en' translation='Jeu'/>"
        L"</component></components></meta><updates/></project></update>"));
    ASSERT_TRUE(d) << newLogText();
    // "Jeu" decodes to the bytes 25 EB, which read as one character and one broken sequence.
    EXPECT_EQ(std::wstring(L"%\xFFFD"), d->getComponentTranslations(L"c")->getTranslation(i18n::EN, L"?"));
    EXPECT_TRUE(newLines().empty()) << newLogText();
}

// The parameter pairs a fixture name with the log line its refusal must write.
class PatchDefinitionV3Refusal : public PatchDefinitionV3, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(PatchDefinitionV3Refusal, GivesNullAndItsLogLine)
{
    markLog();
    EXPECT_FALSE(m_parser.parse(readFixture(GetParam().fixture)));
    // Exactly one line is required, so a refusal that logs its message twice also fails.
    EXPECT_EQ(1u, newLinesContaining(GetParam().logLine).size()) << newLogText();
}

// Each case is named by defs_test::refusalName, so a failing fixture can be identified in the
// output.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, PatchDefinitionV3Refusal,
    ::testing::Values(
        Refusal{"v3_bad_syntax.xml", "Unable to parse XML data "},
        Refusal{"v3_bad_root_version.xml",
                "Malformed Xml : Wrong ROOT_ELEMENT_VERSION_ATTRIBUTE value. 1.1 expected, 1.2 found"},
        Refusal{"v3_bad_no_updater.xml", "Malformed XML : no UPDATER_ELEMENT"},
        Refusal{"v3_bad_no_project.xml", "Malformed XML : no PROJECT_ELEMENT"},
        Refusal{"v3_bad_no_project_version.xml", "Malformed Xml : no 'version' child for element 'project'"},
        Refusal{"v3_bad_no_meta.xml", "Malformed Xml : no PROJECT_META_ELEMENT"},
        Refusal{"v3_bad_meta_without_components.xml", "Malformed Xml : no PROJECT_META_COMPONENTS_ELEMENT"},
        Refusal{"v3_bad_no_updates.xml", "Malformed Xml : no PROJECT_UPDATES_ELEMENT"},
        Refusal{"v3_bad_meta_component_without_name.xml",
                "Malformed Xml : component doesn't have a name in META_COMPONENTS"},
        Refusal{"v3_bad_tr_without_lang.xml",
                "Malformed XML : unable to read language name for translation in component core"},
        Refusal{"v3_bad_tr_without_translation.xml",
                "Malformed XML : unable to read translation in fr for component core"},
        Refusal{"v3_bad_tr_unknown_lang.xml",
                "Error while registering translation 'Jeu' in component core for language xx"},
        Refusal{"v3_bad_optional_capital.xml",
                "Malformed XMl : 'optional' attribute in 'component' is neither 'true' nor 'false' but 'True'"},
        Refusal{"v3_bad_size_negative.xml",
                "Malformed Xml : attribute 'size' cannot be casted to unsigned int. Value is '-1'"},
        Refusal{"v3_bad_patch_conflict.xml", "Unable to register componentPatchDefinition"}),
    defs_test::refusalName);

TEST_F(PatchDefinitionV3, OptionalReadersFailSilently)
{
    TiXmlDocument document;
    // Each attribute is chosen so that one reader fails: 'True' is not accepted as a bool because
    // of its capital, -1 cannot be an unsigned int, and "missing" is absent.
    document.Parse("<e flag='True' n='-1' s='x'/>", nullptr, TIXML_ENCODING_UTF8);
    TiXmlElement* e = document.RootElement();
    ASSERT_NE(nullptr, e);
    markLog();
    // Start values act as sentinels: after a failed read they must be unchanged, showing the
    // readers write their output only on success.
    bool flag = true;
    unsigned int n = 7;
    std::wstring s = L"unchanged";
    Version v(L"3.0");
    // With the last argument true, each failure returns false and logs nothing.
    EXPECT_FALSE(PatchDefinitionV3Parser::getAttribute(flag, e, "flag", __LINE__, true));
    EXPECT_FALSE(PatchDefinitionV3Parser::getAttribute(n, e, "n", __LINE__, true));
    EXPECT_FALSE(PatchDefinitionV3Parser::getAttribute(s, e, "missing", __LINE__, true));
    EXPECT_FALSE(PatchDefinitionV3Parser::getAttribute(v, e, "missing", __LINE__, true));
    EXPECT_TRUE(newLines().empty()) << newLogText();
    EXPECT_TRUE(flag);
    EXPECT_EQ(7u, n);
    EXPECT_EQ(L"unchanged", s);
    EXPECT_EQ(L"3.0", v.string());

    // The same reads with the last argument false each log one ERROR, three lines in all; the
    // Version reader is not repeated here.
    EXPECT_FALSE(PatchDefinitionV3Parser::getAttribute(flag, e, "flag", __LINE__, false));
    EXPECT_FALSE(PatchDefinitionV3Parser::getAttribute(n, e, "n", __LINE__, false));
    EXPECT_FALSE(PatchDefinitionV3Parser::getAttribute(s, e, "missing", __LINE__, false));
    EXPECT_EQ(3u, newLinesContaining("ERROR").size()) << newLogText();
    // A present attribute is read even when the read is optional.
    EXPECT_TRUE(PatchDefinitionV3Parser::getAttribute(s, e, "s", __LINE__, true));
    EXPECT_EQ(L"x", s);
}

TEST_F(PatchDefinitionV3, InterruptionLeavesTheParse)
{
    // The shared helper takes the full fixture so the interruption can land while real content is
    // being read.
    defs_test::expectInterruptionLeavesTheParse<PatchDefinitionV3Parser>(readFixture("v3_full.xml"));
}

} // namespace

namespace {

TEST_F(PatchDefinitionV3, DeeplyNestedDocumentIsRefusedBeforeReading)
{
    // 100000 opened and never closed elements; the refusal must come from the depth check alone,
    // as one "nested too deeply" line.
    std::wstring text = L"<update version='1.1'>";
    for (int i = 0; i < 100000; ++i)
        text += L"<p>";
    markLog();
    EXPECT_FALSE(m_parser.parse(utf8(text)));
    EXPECT_EQ(1u, newLinesContaining("Elements nested too deeply").size()) << newLogText();
}

// A realistic document as large as a download may be is read; with one element of too many
// attributes, or many empty elements added, it is refused.
TEST_F(PatchDefinitionV3, RealisticDocumentOfTheDownloadBoundIsReadAndOverloadedOnesRefused)
{
    // The count of components is taken from the support code so the document matches the size
    // bound of a download.
    const int components = definitions_document::componentsAtBound();
    const std::string text = definitions_document::realistic(components, true);
    markLog();
    const boost::shared_ptr<PatchDefinition> d = m_parser.parse(text);
    ASSERT_TRUE(d) << newLogText();
    EXPECT_EQ(static_cast<std::size_t>(components), d->getComponentsList().size());

    // Additions go just before "</project>" so they lie inside the project element rather than
    // after the document.
    const std::size_t end = text.find("</project>");
    // One attribute past FilesystemUtility::MAXIMUM_XML_ATTRIBUTES, the smallest count that must
    // be refused.
    const std::string tooManyAttributes =
        "<x" + hostile_xml::attributes(FilesystemUtility::MAXIMUM_XML_ATTRIBUTES + 1) + "/>";
    // Empty elements, one for two bytes of the document: alone they weigh past 32 times its size.
    const hostile_xml::NodeShape empty = hostile_xml::nodeShapes().front();
    // For a 1000-byte document this makes 500 empty elements.
    const std::string tooManyNodes = hostile_xml::repeated(empty, text.size() / 2);
    for (const std::string& added : {tooManyAttributes, tooManyNodes}) {
        markLog();
        // Each addition is made to a fresh copy, so text keeps its size and the second case does
        // not contain the first.
        EXPECT_FALSE(m_parser.parse(std::string(text).insert(end, added)));
        // Each refusal must write its own reason once and the general parse failure once.
        EXPECT_EQ(1u, newLinesContaining(added == tooManyNodes ? "XML text refused: Too many nodes"
                                                               : "XML text refused: Too many attributes on one element")
                          .size())
            << newLogText();
        EXPECT_EQ(1u, newLinesContaining("Unable to parse XML data ").size()) << newLogText();
    }
}

// The label must match the one passed to expectCostliestDefinitionsRefusedOrReadWithinTheRule
// below; the lambda builds a parser per file and reads it through defs_test::mirrorsRead.
const MeasuredWork PROJECT_FORM_READ("definition of the project form", [](const std::string& file) {
    PatchDefinitionV3Parser parser;
    return defs_test::mirrorsRead(parser, file);
});

TEST_F(PatchDefinitionV3, CostliestDocumentsAreRefusedOrReadWithinTheMemoryRule)
{
    expectCostliestDefinitionsRefusedOrReadWithinTheRule("definition of the project form", true);
}

TEST_F(PatchDefinitionV3, MostEntriesOfEachKindAreReadWithinTheMemoryRule)
{
    expectMostEntriesReadWithinTheRule(true, defs_test::everyKindOfEntries());
}

TEST_F(PatchDefinitionV3, LongValuesBesideManyEntriesAreReadWithinTheMemoryRule)
{
    expectMostEntriesReadWithinTheRule(true, defs_test::everyLongValue(true));
}

} // namespace
