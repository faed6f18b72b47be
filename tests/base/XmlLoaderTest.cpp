#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <tinyxml.h>

#include <algorithm>
#include <ctime>

#include "support/DocumentCost.h"
#include "support/DocumentFilling.h"
#include "support/HeapInUse.h"
#include "support/HostileXml.h"
#include "support/LogCapture.h"
#include "support/Sanitizers.h"
#include "support/ScratchDir.h"
#include "support/MeasuredChild.h"
#include "support/WeighedLoad.h"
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
    // Below the floor's size, shapes that cost the most for their size reach the weight bound.
    for (const hostile_xml::NodeShape& shape : hostile_xml::nodeShapes()) {
        if (!hostile_xml::refusedBelowTheFloor(shape))
            continue;
        const std::size_t most = hostile_xml::mostWithinTheFloor(shape, 1, Tirovander::XmlNestingScan::ELEMENT_WEIGHT, 7);
        table.push_back({std::string(shape.name) + ", the most", "<r>" + hostile_xml::repeated(shape, most) + "</r>", ""});
        table.push_back({std::string(shape.name) + ", one too many",
                         "<r>" + hostile_xml::repeated(shape, most + 1) + "</r>", NODES});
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
                EXPECT_LE(hostile_xml::treeWeight(&document) + c.xml.size(), FilesystemUtility::maximumXmlWeight(0));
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

// A document may weigh, with its text, 32 times its size (less what the process holds besides),
// and never less than the floor: at several sizes the most empty elements are read and one more
// is refused. What repairing broken bytes adds weighs too (three bytes for one, and from memory
// the text it was repaired from beside the copy).
TEST(XmlLoader, TheWeightBoundFollowsTheDocumentsSizeAndWhatRepairAdds)
{
    LogCapture capture("tv-xml-bound");
    const std::size_t mib = 1024 * 1024;
    const std::size_t element = Tirovander::XmlNestingScan::ELEMENT_WEIGHT;
    const hostile_xml::NodeShape empty = hostile_xml::nodeShapes().front();
    // The root, and each element inside it.
    const std::size_t root = hostile_xml::weightWithin(empty, 0);
    const std::size_t inside = hostile_xml::weightWithin(empty, 1);
    const auto refusals = [&capture] { return capture.linesContaining(" refused: " + NODES).size(); };
    for (std::size_t size : {std::size_t(1024), 2 * mib, 2 * mib + 1, 4 * mib, 4 * mib + mib / 2,
                             FilesystemUtility::MAXIMUM_XML_SIZE}) {
        // Over two million elements take a sanitizer half a minute; the smaller sizes test the
        // same code there.
        if (underSanitizer() && size == FilesystemUtility::MAXIMUM_XML_SIZE)
            continue;
        // The root weighs one element; blanks between elements nothing.
        const std::size_t most = std::min((FilesystemUtility::maximumXmlWeight(size) - size - root) / inside,
                                          (size - 7) / empty.piece.size());
        for (std::size_t count : {most, most + 1}) {
            if (count * empty.piece.size() + 7 > size)
                continue; // the whole size is read at the most
            std::string xml = "<r>" + hostile_xml::repeated(empty, count);
            xml.append(size - xml.size() - 4, ' ');
            xml += "</r>";
            SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(count) + " elements");
            const bool loaded = count == most;
            const boost::filesystem::path file = capture.directory() / "doc.xml";
            ScratchDir::writeFile(file, xml);
            for (bool fromFile : {true, false}) {
                const std::size_t before = refusals();
                TiXmlDocument document;
                EXPECT_EQ(loaded, fromFile ? FilesystemUtility::loadXmlFile(document, file)
                                           : FilesystemUtility::loadXmlText(document, xml));
                EXPECT_EQ(before + (loaded ? 0 : 1), refusals());
                if (loaded) {
                    EXPECT_EQ((count + 1) * element, hostile_xml::treeWeight(&document));
                }
            }
        }
    }
    // 4 MiB with a MiB of text among the most elements it may hold: read as it is, refused once
    // that MiB is broken bytes, repaired to 3 MiB.
    const std::size_t size = 4 * mib;
    const std::size_t text = Tirovander::XmlNestingScan::TEXT_WEIGHT + Tirovander::XmlNestingScan::stringWeight(mib);
    const std::size_t transient = Tirovander::XmlNestingScan::stringWeight(mib) / 2;
    const std::size_t most = (FilesystemUtility::maximumXmlWeight(size) - size - text - transient - root) / inside;
    for (char byte : {'x', '\xFF'}) {
        std::string xml = "<r>" + std::string(mib, byte) + hostile_xml::repeated(empty, most);
        xml.append(size - xml.size() - 4, ' ');
        xml += "</r>";
        const boost::filesystem::path file = capture.directory() / "text.xml";
        ScratchDir::writeFile(file, xml);
        SCOPED_TRACE(byte == 'x' ? "valid text" : "broken bytes");
        const std::size_t before = refusals();
        TiXmlDocument document;
        EXPECT_EQ(byte == 'x', FilesystemUtility::loadXmlFile(document, file));
        EXPECT_EQ(byte == 'x', FilesystemUtility::loadXmlText(document, xml));
        EXPECT_EQ(before + (byte == 'x' ? 0 : 2), refusals());
    }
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

// The walk weighs at least the nodes and strings the parser keeps, in both white-space modes
// (blank text between elements is dropped, the declaration's fields are not attributes), and
// stops at the first byte past its limit.
TEST(XmlLoader, TheWalkWeighsAtLeastWhatTheParserBuilds)
{
    const std::string documents[] = {
        "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE r>\n<!-- c -->\n<r a='1' b=\"&#x41;\">\n  <e/>\n"
        "  <e x='>'>text &amp; more</e>\n  <![CDATA[<a>]]>tail<?pi x?>\n</r>\n<!-- after -->\n",
        "<r><a><b><c d='1' e='2' f='3'>x</c></b></a>  y  <!--z--></r>",
        "<r a='1' b='2'>" + hostile_xml::nodeShapes().back().piece + "</r>",
        "<?xml version='1.0.0.0.0.0.0.0.0' encoding='UTF-8-and-more-than-16'?><long_element_name_here a_long_attribute_name='"
            + std::string(100, 'v') + "' b='w'>  " + std::string(1000, 't') + "<!--" + std::string(20, 'c') + "--><![CDATA["
            + std::string(5000, 'd') + "]]><!DOCTYPE " + std::string(30, 'u') + "></long_element_name_here>",
        // The parser keeps a declaration whose value runs to the end, and reads nothing after it.
        "<?xml version=\"1.      <proxy-login>\n    </Proxy>\n</Config>\n",
    };
    for (const std::string& text : documents) {
        for (bool keepWhiteSpace : {false, true}) {
            SCOPED_TRACE(text + (keepWhiteSpace ? " (white space kept)" : ""));
            TiXmlDocument document;
            ASSERT_TRUE(FilesystemUtility::loadXmlText(document, text, keepWhiteSpace)) << document.ErrorDesc();
            using Tirovander::XmlNestingScan;
            const std::size_t deep = FilesystemUtility::MAXIMUM_XML_NESTING;
            std::size_t weight = 0;
            EXPECT_EQ(XmlNestingScan::WITHIN, XmlNestingScan::scan(text.c_str(), {deep, 3, SIZE_MAX, nullptr}, &weight));
            EXPECT_GE(weight, hostile_xml::treeWeight(&document));
            EXPECT_EQ(XmlNestingScan::WITHIN, XmlNestingScan::scan(text.c_str(), {deep, 3, weight, nullptr}));
            EXPECT_EQ(XmlNestingScan::TOO_MANY_NODES, XmlNestingScan::scan(text.c_str(), {deep, 3, weight - 1, nullptr}));
            if (text.find("<?xml version=\"1. ") != 0) { // the others hold an element of two attributes or more
                EXPECT_EQ(XmlNestingScan::TOO_MANY_ATTRIBUTES,
                          XmlNestingScan::scan(text.c_str(), {deep, 1, weight, nullptr}));
            }
        }
    }
}

// Each kind of node, with strings of every length around the string's own room, weighs at least
// what the parser's heap holds for it, and not much more than twice as much.
TEST(XmlLoader, EachNodeWeighsAtLeastWhatTheHeapHoldsForIt)
{
    if (!heap_in_use::counted())
        GTEST_SKIP() << "a sanitizer's allocator";
    const std::size_t count = 2000;
    for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 100, 1000, 20000}) {
        const std::string s(length, 'n');
        const std::string pieces[] = {
            "<" + s + "/>",
            "<e " + s + "='" + s + "'/>",
            "<e>" + s + "</e>",
            "<!--" + s + "-->",
            "<![CDATA[" + s + "]]>",
            "<?" + s + "?>",
            "<?xml version='" + s + "' encoding='" + s + "' standalone='" + s + "'?>",
        };
        for (const std::string& piece : pieces) {
            std::string xml = "<r>";
            for (std::size_t i = 0; i < (length > 1000 ? count / 20 : count); ++i)
                xml += piece;
            xml += "</r>";
            SCOPED_TRACE(piece.substr(0, 80));
            std::size_t weight = 0;
            ASSERT_EQ(Tirovander::XmlNestingScan::WITHIN,
                      Tirovander::XmlNestingScan::scan(xml.c_str(), {256, 64, SIZE_MAX, nullptr}, &weight));
            const std::size_t before = heap_in_use::bytes();
            TiXmlDocument document;
            ASSERT_TRUE(FilesystemUtility::loadXmlText(document, xml)) << document.ErrorDesc();
            const std::size_t held = heap_in_use::bytes() - before;
            // Less what the first load allocates once for the process (its lock, the log's line).
            EXPECT_LE(held, weight + 1024);
            EXPECT_LE(weight, 2 * held + 64 * count);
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

namespace {

// A document downloaded into memory and read as it is.
const MeasuredWork XML_TEXT_READ("xml-text", [](const std::string& file) -> std::size_t {
    std::string text;
    FilesystemUtility::readXmlBytes(file, text);
    TiXmlDocument document;
    if (!FilesystemUtility::loadXmlText(document, text))
        return 0;
    std::size_t elements = 0;
    for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        ++elements;
    return elements + 1;
});

// `size` bytes: a declaration whose unknown field is `broken` bytes that are not UTF-8 (the
// parser keeps none of them), then an element holding `elements` empty ones, then blanks.
std::string brokenDeclarationBeside(std::size_t size, std::size_t broken, std::size_t elements)
{
    std::string text = "<?xml version='1.0' x=" + std::string(broken, '\xFF') + "?>\n<r>";
    for (std::size_t i = 0; i < elements; ++i)
        text += "<a/>";
    text.append(size - std::min(size, text.size() + 4), ' ');
    return text + "</r>";
}

// Processor seconds this thread spends loading the text, the least of three loads.
double loadSeconds(const std::string& text)
{
    double least = 1e9;
    for (int i = 0; i < 3; ++i) {
        struct timespec start;
        struct timespec end;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        TiXmlDocument document;
        EXPECT_TRUE(FilesystemUtility::loadXmlText(document, text)) << document.ErrorDesc();
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        least = std::min(least, static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9);
    }
    return least;
}

} // namespace

// Text repaired from broken bytes is a copy beside the downloaded one, which lives until the
// parse ends: with as many elements beside it as the loader accepts (found through the loader) a
// document read from memory still costs the process no more than the memory rule allows.
TEST(XmlLoader, ADownloadedDocumentRepairedWhileItIsHeldStaysWithinTheMemoryRule)
{
    if (underSanitizer())
        GTEST_SKIP() << "no peak is measured under a sanitizer";
    LogCapture capture("tv-xml-held");
    const std::size_t size = 4 * document_cost::MIB;
    for (const std::size_t broken : {size / 4, 3 * size / 8}) {
        SCOPED_TRACE(std::to_string(broken) + " broken bytes");
        const std::size_t fit = (size - broken - 40) / 4;
        const std::size_t most = document_filling::mostAccepted(fit, [&](std::size_t elements) {
            TiXmlDocument document;
            return FilesystemUtility::loadXmlText(document, brokenDeclarationBeside(size, broken, elements));
        });
        ASSERT_GT(most, 0u);
        ASSERT_LT(most, fit) << "the shape does not reach the bound";
        const boost::filesystem::path file = capture.directory() / "held.xml";
        ScratchDir::writeFile(file, brokenDeclarationBeside(size, broken, most));
        const WeighedLoad load = expectRefusedOrWithinTheRule("xml-text", file, capture.logFile(), true);
        EXPECT_EQ(most + 1, load.built);
        std::printf("%zu elements: %.1f MiB (%.1fx)\n", most, load.costMiB, load.costMiB * document_cost::MIB / size);
    }
}

// The parser walks up to the document for every node it reads: markup of any kind standing deep
// is accepted only so far as it takes no longer to read than twice the slowest markup standing
// shallow (each filling the same size as much as the loader accepts, found through the loader).
TEST(XmlLoader, DeepMarkupTakesNoLongerToReadThanShallowMarkupOfTheSameSize)
{
    if (underSanitizer())
        GTEST_SKIP() << "a sanitizer's own time per node";
    const std::size_t size = 2 * document_cost::MIB;
    const std::string open = hostile_xml::deepNesting(255);
    std::string close;
    for (int i = 0; i < 255; ++i)
        close += "</a>";
    const auto filled = [size](const std::string& start, const std::string& piece, std::size_t count,
                               const std::string& end) {
        std::string text = start;
        for (std::size_t i = 0; i < count; ++i)
            text += piece;
        text.append(size - std::min(size, text.size() + end.size()), ' ');
        return text + end;
    };
    // The most of the piece the loader accepts between start and end, and the time to read it.
    const auto mostRead = [&](const std::string& start, const std::string& piece, const std::string& end) {
        const std::size_t fit = (size - start.size() - end.size()) / piece.size();
        const std::size_t most = document_filling::mostAccepted(fit, [&](std::size_t count) {
            return FilesystemUtility::xmlFileRefusal(filled(start, piece, count, end)) == nullptr;
        });
        return std::make_pair(most, loadSeconds(filled(start, piece, most, end)));
    };
    const std::string pieces[] = {"<!>", "<!---->", "<?p?>", "<b/>", "x<c/>", "<![CDATA[]]>"};
    double slowestShallow = 0.0;
    for (const std::string& piece : pieces) {
        const auto shallow = mostRead("<r>", piece, "</r>");
        std::printf("%s: %zu shallow in %.3f s\n", piece.c_str(), shallow.first, shallow.second);
        slowestShallow = std::max(slowestShallow, shallow.second);
    }
    for (const std::string& piece : pieces) {
        const auto deep = mostRead("<r>" + open, piece, close + "</r>");
        std::printf("%s: %zu deep in %.3f s\n", piece.c_str(), deep.first, deep.second);
        EXPECT_LE(deep.second, 2 * slowestShallow) << piece << ": " << deep.first << " deep";
    }
}
