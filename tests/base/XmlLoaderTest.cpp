#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <tinyxml.h>

#include "support/HostileXml.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "system/FilesystemUtility.h"
#include "system/XmlNestingScan.h"

using Tirovander::FilesystemUtility;

namespace {

const std::string DEEP = "Elements nested too deeply";
const std::string OPEN = "A construct left open at its end";
const std::string ATTRIBUTES = "Too many attributes on one element";
const std::string NODES = "Too many nodes";

std::string repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

struct Case
{
    std::string name;
    std::string xml;
    std::string refusal; // empty: accepted
};

std::vector<Case> cases()
{
    const std::string deep = hostile_xml::deepNesting(100000);
    // Markup the parser reads as part of a value or reference: the closing tags in it close nothing.
    const std::string hiddenCloses = repeat("<a>", 200) + "&#x" + repeat("</a>", 200) + "x;" + repeat("<a>", 200);
    const std::string quotedCloses =
        repeat("<a>", 200) + "<?xml version='" + repeat("</a>", 200) + "'?>" + repeat("<a>", 200);
    const std::size_t most = FilesystemUtility::MAXIMUM_XML_ATTRIBUTES;
    std::vector<Case> table = {
        {"plain", deep, DEEP},
        {"after an unended declaration", "<?xml version=\"1.0\">" + deep, DEEP},
        {"after an unended instruction", "<?pi x>" + deep, DEEP},
        {"after a document type", "<!DOCTYPE r SYSTEM 'r.dtd'>" + deep, DEEP},
        {"after a comment and character data", "<r><!-- c --><![CDATA[d]]>" + deep, DEEP},
        {"closing tags inside a character reference", "<r>" + hiddenCloses, DEEP},
        {"closing tags inside a quoted declaration value", "<r>" + quotedCloses, DEEP},
        {"one level too many", repeat("<a>", 257) + repeat("</a>", 257), DEEP},
        {"deepest allowed", repeat("<a>", 256) + repeat("</a>", 256), ""},
        {"open comment", "<r/><!-- c", OPEN},
        {"open instruction", "<r/><?pi x", OPEN},
        {"open document type", "<r/><!DOCTYPE r", OPEN},
        {"open declaration", "<?xml version='1.0'", OPEN},
        {"open character data", "<r><![CDATA[x", OPEN},
        {"most attributes on one element", "<r" + hostile_xml::attributes(most) + "/>", ""},
        {"one attribute too many", "<r" + hostile_xml::attributes(most + 1) + "/>", ATTRIBUTES},
        {"one attribute too many, nested", "<r><a/><a" + hostile_xml::attributes(most + 1) + "></a></r>", ATTRIBUTES},
        {"attributes on many elements", "<r>" + repeat("<a" + hostile_xml::attributes(most) + "/>", 100) + "</r>", ""},
    };
    // The root counts two nodes.
    for (const hostile_xml::NodeShape& shape : hostile_xml::nodeShapes()) {
        const std::size_t inside = FilesystemUtility::MAXIMUM_XML_NODES - 2;
        table.push_back({std::string(shape.name) + ", most nodes",
                         "<r>" + hostile_xml::repeatedNodes(shape, inside) + "</r>", ""});
        table.push_back({std::string(shape.name) + ", one node too many",
                         "<r>" + hostile_xml::repeatedNodes(shape, inside + 1) + "</r>", NODES});
    }
    return table;
}

TEST(XmlLoader, HostileDocumentsAreRefusedWithTheirReasonFromFileAndMemory)
{
    LogCapture capture("tv-xml-é");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const boost::filesystem::path file = capture.directory() / "doc.xml";
        ScratchDir::writeFile(file, c.xml);
        for (bool fromFile : {true, false}) {
            const std::size_t before = capture.linesContaining(" refused: ").size();
            TiXmlDocument document;
            const bool loaded = fromFile ? FilesystemUtility::loadXmlFile(document, file)
                                         : FilesystemUtility::loadXmlText(document, c.xml);
            const std::vector<std::string> refusals = capture.linesContaining(" refused: ");
            if (c.refusal.empty()) {
                EXPECT_TRUE(loaded) << document.ErrorDesc();
                EXPECT_EQ(before, refusals.size());
                EXPECT_LE(hostile_xml::elementDepth(&document), FilesystemUtility::MAXIMUM_XML_NESTING);
                EXPECT_LE(hostile_xml::treeNodes(&document), FilesystemUtility::MAXIMUM_XML_NODES);
                continue;
            }
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(document.Error());
            EXPECT_EQ(nullptr, document.FirstChild());
            ASSERT_EQ(before + 1, refusals.size());
            EXPECT_NE(std::string::npos, refusals.back().find(fromFile ? "XML file " + file.string() : "XML text"));
            EXPECT_NE(std::string::npos, refusals.back().find(c.refusal)) << refusals.back();
        }
    }
}

// Past a download's size (4 MiB) a document may hold as many nodes per MiB as a download does:
// at 4 MiB and at the size bound the most nodes are read and one more is refused. The bound
// follows the document as given, not the copy that replaced its broken bytes (three for one).
TEST(XmlLoader, TheNodeBoundGrowsWithTheDocumentPastADownloadsSize)
{
    LogCapture capture("tv-xml-bound");
    const std::size_t mib = 1024 * 1024;
    const struct
    {
        std::size_t size;
        std::size_t nodes;
        bool loaded;
    } rows[] = {
        {4 * mib, 360000, true},
        {4 * mib, 360001, false},
        {4 * mib + mib / 2, 405000, true},
        {4 * mib + mib / 2, 405001, false},
        {FilesystemUtility::MAXIMUM_XML_SIZE, 1440000, true},
        {FilesystemUtility::MAXIMUM_XML_SIZE, 1440001, false},
    };
    const hostile_xml::NodeShape empty = hostile_xml::nodeShapes().front();
    for (const auto& row : rows) {
        // The root counts two nodes; blanks between elements none.
        std::string xml = "<r>" + hostile_xml::repeatedNodes(empty, row.nodes - 2);
        xml.append(row.size - xml.size() - 4, ' ');
        xml += "</r>";
        SCOPED_TRACE(std::to_string(row.size) + " bytes, " + std::to_string(row.nodes) + " nodes");
        const boost::filesystem::path file = capture.directory() / "doc.xml";
        ScratchDir::writeFile(file, xml);
        for (bool fromFile : {true, false}) {
            const std::size_t before = capture.linesContaining(" refused: " + NODES).size();
            TiXmlDocument document;
            EXPECT_EQ(row.loaded, fromFile ? FilesystemUtility::loadXmlFile(document, file)
                                           : FilesystemUtility::loadXmlText(document, xml));
            EXPECT_EQ(before + (row.loaded ? 0 : 1), capture.linesContaining(" refused: " + NODES).size());
            if (row.loaded) {
                EXPECT_EQ(row.nodes, hostile_xml::treeNodes(&document));
            }
        }
    }
    // 4 MiB with a MiB of broken bytes, repaired to 6 MiB: refused from file and from memory.
    std::string broken = "<r>" + std::string(mib, '\xFF') + hostile_xml::repeatedNodes(empty, 400000);
    broken.append(4 * mib - broken.size() - 4, ' ');
    broken += "</r>";
    const boost::filesystem::path file = capture.directory() / "broken.xml";
    ScratchDir::writeFile(file, broken);
    const std::size_t before = capture.linesContaining(" refused: " + NODES).size();
    TiXmlDocument document;
    EXPECT_FALSE(FilesystemUtility::loadXmlFile(document, file));
    EXPECT_FALSE(FilesystemUtility::loadXmlText(document, broken));
    EXPECT_EQ(before + 2, capture.linesContaining(" refused: " + NODES).size());
}

TEST(XmlLoader, WellFormedDocumentsReadAsTheParserReadsThem)
{
    TiXmlDocument document;
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8'?><!DOCTYPE r><!-- <a> -->"
                            "<r a='>&amp;' b=\"&#x41;&#66;\"><![CDATA[<a><a>]]><e/>caf\xC3\xA9</r>";
    ASSERT_TRUE(FilesystemUtility::loadXmlText(document, xml)) << document.ErrorDesc();
    const TiXmlElement* root = document.RootElement();
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ(">&", root->Attribute("a"));
    EXPECT_STREQ("AB", root->Attribute("b"));
    EXPECT_STREQ("<a><a>", root->FirstChild()->Value());
    EXPECT_STREQ("caf\xC3\xA9", root->LastChild()->Value());
}

// The walk counts the nodes the parser keeps, in both white-space modes: blank text between
// elements is dropped, the declaration's fields are not attributes.
TEST(XmlLoader, NodesAreCountedAsTheParserBuildsThem)
{
    const std::string documents[] = {
        "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE r>\n<!-- c -->\n<r a='1' b=\"&#x41;\">\n  <e/>\n"
        "  <e x='>'>text &amp; more</e>\n  <![CDATA[<a>]]>tail<?pi x?>\n</r>\n<!-- after -->\n",
        "<r><a><b><c d='1' e='2' f='3'>x</c></b></a>  y  <!--z--></r>",
        "<r a='1' b='2'>" + hostile_xml::nodeShapes().back().piece + "</r>",
    };
    for (const std::string& text : documents) {
        for (bool keepWhiteSpace : {false, true}) {
            SCOPED_TRACE(text + (keepWhiteSpace ? " (white space kept)" : ""));
            TiXmlDocument document;
            ASSERT_TRUE(FilesystemUtility::loadXmlText(document, text, keepWhiteSpace)) << document.ErrorDesc();
            const std::size_t nodes = hostile_xml::treeNodes(&document);
            const std::size_t deep = FilesystemUtility::MAXIMUM_XML_NESTING;
            EXPECT_EQ(Tirovander::XmlNestingScan::WITHIN,
                      Tirovander::XmlNestingScan::scan(text.c_str(), {deep, 3, nodes}));
            EXPECT_EQ(Tirovander::XmlNestingScan::TOO_MANY_NODES,
                      Tirovander::XmlNestingScan::scan(text.c_str(), {deep, 3, nodes - 1}));
            EXPECT_EQ(Tirovander::XmlNestingScan::TOO_MANY_ATTRIBUTES,
                      Tirovander::XmlNestingScan::scan(text.c_str(), {deep, 1, nodes}));
        }
    }
}

// A text ending inside a multi-byte sequence made the parser read past its buffer.
TEST(XmlLoader, BrokenUtf8IsReplacedAsInDownloadedDefinitions)
{
    LogCapture capture("tv-xml-utf8");
    for (const std::string& xml : {hostile_xml::cutInsideUtf8("<Config a=\""), std::string("<a>\xE2\x82")}) {
        const boost::filesystem::path file = capture.directory() / "cut.xml";
        ScratchDir::writeFile(file, xml);
        TiXmlDocument fromFile;
        EXPECT_FALSE(FilesystemUtility::loadXmlFile(fromFile, file));
        EXPECT_TRUE(fromFile.Error());
        TiXmlDocument fromText;
        EXPECT_FALSE(FilesystemUtility::loadXmlText(fromText, xml));
        EXPECT_TRUE(fromText.Error());
    }
    TiXmlDocument document;
    ASSERT_TRUE(FilesystemUtility::loadXmlText(document, "<a b='\xFF'>x\xC3y</a>"));
    EXPECT_STREQ("\xEF\xBF\xBD", document.RootElement()->Attribute("b"));
    EXPECT_STREQ("x\xEF\xBF\xBDy", document.RootElement()->GetText());
}

TEST(XmlLoader, LargerTextThanTheBoundIsRefusedUnread)
{
    LogCapture capture("tv-xml-size");
    std::string big = "<a>" + std::string(FilesystemUtility::MAXIMUM_XML_SIZE, ' ') + "</a>";
    const boost::filesystem::path file = capture.directory() / "big.xml";
    ScratchDir::writeFile(file, big);
    TiXmlDocument document;
    EXPECT_FALSE(FilesystemUtility::loadXmlFile(document, file));
    EXPECT_FALSE(FilesystemUtility::loadXmlText(document, big));
    EXPECT_TRUE(document.Error());
    EXPECT_EQ(2u, capture.linesContaining("Larger than the size bound").size());
    big.resize(FilesystemUtility::MAXIMUM_XML_SIZE - 4);
    big += "</a>";
    ScratchDir::writeFile(file, big);
    EXPECT_TRUE(FilesystemUtility::loadXmlFile(document, file)) << document.ErrorDesc();
}

} // namespace
