#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>
#include <tinyxml.h>

#include "support/DocumentFilling.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "system/FilesystemUtility.h"
#include "system/XmlFilePrinter.h"
#include "system/XmlNestingScan.h"

using Tirovander::FilesystemUtility;
using Tirovander::XmlFilePrinter;
using Tirovander::XmlKeptWeight;

namespace {

// What the printers of the files we rewrote printed before they were bounded.
std::string tinyXmlPrint(const TiXmlNode& node)
{
    TiXmlPrinter printer;
    node.Accept(&printer);
    return printer.Str();
}

// The loader's reason for refusing the file ("" when it reads it), from its log line.
std::string loaderRefusal(const std::string& bytes, const XmlKeptWeight* kept)
{
    LogCapture log("tv-printed");
    ScratchDir::writeFile("printed.xml", bytes);
    TiXmlDocument document;
    if (FilesystemUtility::loadXmlFile(document, "printed.xml", true, kept))
        return "";
    const std::vector<std::string> lines = log.linesContaining(" refused: ");
    return lines.size() == 1 ? lines[0].substr(lines[0].find(" refused: ") + 10) : "<no reason>";
}

TiXmlElement* add(TiXmlNode& parent, const char* name)
{
    return parent.LinkEndChild(new TiXmlElement(name))->ToElement();
}

TEST(XmlFilePrinter, PrintsAsTinyXmlsPrinter)
{
    const std::vector<std::string> files = {
        "<?xml version=\"1.0\" ?>\n<Config>\n    <Setup>\n        <language>3</language>\n    </Setup>\n"
        "    <Proxy>\n        <proxy-login>  bob &lt;b&gt; &quot;x&apos;&#x09;</proxy-login>\n"
        "        <proxy-password />\n    </Proxy>\n</Config>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!DOCTYPE r SYSTEM 'r.dtd'>\n<!-- top -->\n"
        "<r a=\"1\" b='say \"hi\"' c=\"&amp;&lt;&gt;&apos;&#x09;&#x0A;\">\n  mixed <b/> text\n"
        "  <c><![CDATA[raw <&> \r\n]]></c>\n  <d><![CDATA[x]]>tail</d>\n  <e></e>\n  <f>caf\xC3\xA9 &#x41; \xFF</f>\n"
        "  <?pi x?>\n  <!-- inner -->\n  <g>\n    <h>  </h>\n  </g>\n</r>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--Automatically Generated File-->\n<components>\n"
        "    <!--Installed components-->\n    <component name=\"core\" version=\"1.2\" />\n</components>\n",
    };
    for (const std::string& file : files) {
        for (const bool keepWhiteSpace : {true, false}) {
            SCOPED_TRACE(file + (keepWhiteSpace ? " with its blanks" : " with blanks condensed"));
            TiXmlDocument document;
            ASSERT_TRUE(FilesystemUtility::loadXmlText(document, file, keepWhiteSpace));
            std::string text = "left from before";
            std::wstring refusal;
            ASSERT_TRUE(XmlFilePrinter::print(document, text, refusal));
            EXPECT_EQ(tinyXmlPrint(document), text);
        }
    }
    // Values set in memory: control characters, both quotes, bytes that are not UTF-8.
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = add(document, "Config");
    add(*root, "v")->LinkEndChild(new TiXmlText(std::string("\x01\t\r\n'\"\xFF\0z", 9)));
    add(*root, "w")->SetAttribute("q", "it's \"quoted\"\x02");
    TiXmlText* data = new TiXmlText("<kept>");
    data->SetCDATA(true);
    add(*root, "x")->LinkEndChild(data);
    std::string text;
    std::wstring refusal;
    ASSERT_TRUE(XmlFilePrinter::print(document, text, refusal));
    EXPECT_EQ(tinyXmlPrint(document), text);
}

// The bound is the loader's: a value printed exactly as large as the loader reads is printed, one
// character more is not, however its characters are escaped.
TEST(XmlFilePrinter, PrintsUpToTheLoadersSizeBound)
{
    const std::string characters = "a&<>\"'\t\x01";
    TiXmlDocument document;
    TiXmlText* value = new TiXmlText("");
    add(document, "r")->LinkEndChild(value);
    const auto valueOf = [&](std::size_t length) {
        std::string text(length, ' ');
        for (std::size_t i = 0; i < length; ++i)
            text[i] = characters[i % characters.size()];
        return text;
    };
    // Printed, far past any bound of a file read whole.
    const std::size_t tooLong = std::size_t(1) << 22;
    const std::size_t most = document_filling::mostAccepted(
        tooLong,
        [&](std::size_t length) {
            value->SetValue(valueOf(length));
            return loaderRefusal(tinyXmlPrint(document), nullptr).empty();
        },
        true);
    ASSERT_LT(most, tooLong);
    std::string text;
    std::wstring refusal;
    value->SetValue(valueOf(most));
    ASSERT_TRUE(XmlFilePrinter::print(document, text, refusal));
    EXPECT_TRUE(tinyXmlPrint(document) == text);
    value->SetValue(valueOf(most + 1));
    EXPECT_FALSE(XmlFilePrinter::print(document, text, refusal));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(L"Larger than the size bound", refusal);
}

// Printed as it is, a tree may nest deeper, hold more attributes or weigh more than the loader
// reads: the printer refuses exactly what the loader would refuse, for the loader's reason.
TEST(XmlFilePrinter, RefusesWhatTheLoaderRefusesForItsReason)
{
    const auto nested = [](std::size_t levels) {
        return [levels](TiXmlDocument& document) {
            TiXmlNode* parent = &document;
            for (std::size_t level = 0; level < levels; ++level)
                parent = add(*parent, "a");
        };
    };
    const auto attributes = [](std::size_t count) {
        return [count](TiXmlDocument& document) {
            TiXmlElement* root = add(document, "r");
            for (std::size_t i = 0; i < count; ++i)
                root->SetAttribute("a" + std::to_string(i), "");
        };
    };
    const auto elements = [](TiXmlDocument& document) {
        TiXmlElement* root = add(document, "r");
        for (int i = 0; i < 2000; ++i)
            add(*root, "a");
    };
    // What a reader keeps of each element, heavy enough for a few thousand to reach the weight
    // bound, or not: only the loader says.
    static const XmlKeptWeight light[] = {{"a", "r", 64, 0}, {nullptr, nullptr, 0, 0}};
    static const XmlKeptWeight heavy[] = {{"a", "r", 65536, 0}, {nullptr, nullptr, 0, 0}};
    const auto repaired = [](TiXmlDocument& document) {
        TiXmlElement* root = add(document, "r");
        TiXmlText* data = new TiXmlText("a\r\nb\rc");
        data->SetCDATA(true);
        root->LinkEndChild(data);
        add(*root, "b")->LinkEndChild(new TiXmlText(std::string(1000, '\xFF')));
    };
    struct Case
    {
        const char* name;
        std::function<void(TiXmlDocument&)> build;
        const XmlKeptWeight* kept;
    };
    const std::vector<Case> cases = {
        {"nested 256 deep", nested(256), nullptr},
        {"nested 300 deep", nested(300), nullptr},
        {"64 attributes", attributes(64), nullptr},
        {"65 attributes", attributes(65), nullptr},
        {"elements kept lightly", elements, light},
        {"elements kept heavily", elements, heavy},
        {"character data holding carriage returns, a text of bytes that are not UTF-8", repaired, nullptr},
    };
    std::set<std::string> reasons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument document;
        c.build(document);
        const std::string reason = loaderRefusal(tinyXmlPrint(document), c.kept);
        std::string text;
        std::wstring refusal;
        const bool printed = XmlFilePrinter::print(document, text, refusal, c.kept);
        EXPECT_EQ(reason.empty(), printed) << reason;
        if (printed) {
            EXPECT_EQ(tinyXmlPrint(document), text);
        } else {
            EXPECT_EQ(reason, std::string(refusal.begin(), refusal.end()));
            EXPECT_TRUE(text.empty());
            reasons.insert(reason);
        }
    }
    // The table meets every reason a printed tree can be refused for but its size.
    EXPECT_EQ(3u, reasons.size());
}

} // namespace
