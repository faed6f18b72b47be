/*
 * Tests the Options store, which loads an XML file rooted at Config into values addressed by dot-
 * or slash-separated keys, read and written through typed get and set with defaults, and saves the
 * whole tree back through FilesystemUtility's replace step. The order of calls matters: setFile,
 * then load, before set or get take effect; saving happens on save() or when the store is
 * destroyed. Written files are checked with xmllint through the xpath helper, so they are judged
 * by a parser other than the store's own. The tests also cover hostile, malformed and oversized
 * files, a save interrupted midway, strict text conversions, scrambled values, and the memory cost
 * of loading and saving the largest accepted files, measured in a child process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/thread/thread.hpp>

#include "BuildSettings.h"
#include "support/DocumentCost.h"
#include "support/DocumentFilling.h"
#include "support/HostileXml.h"
#include "support/LogCapture.h"
#include "support/MeasuredChild.h"
#include "support/OptionsDocument.h"
#include "support/Sanitizers.h"
#include "support/ScratchDir.h"
#include "support/WeighedLoad.h"
#include "core/Options.h"
#include "system/FilesystemUtility.h"

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using Tirovander::FilesystemUtility;
using Tirovander::Options;

namespace {

// The text xmllint finds at an XPath, or "<failed>".
std::string xpath(const fs::path& file, const std::string& expression)
{
    // The expression and the path go inside single quotes for the shell, which matters because the
    // scratch directory name holds a space and non-ASCII letters. xmllint's error output is
    // discarded.
    const std::string command = "xmllint --xpath '" + expression + "' '" + file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "<failed>";
    }
    std::string output;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        output.append(chunk, n);
    }
    const int status = ::pclose(pipe);
    // Only one trailing newline is dropped, so blanks that are part of a stored value survive the
    // comparison.
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    // Any nonzero exit status from the pipe gives "<failed>", which no expected value equals.
    return status == 0 ? output : "<failed>";
}

class OptionsFile : public testing::Test
{
protected:
    // Every path the store builds must cope with the space and the accented letters in this
    // directory name.
    OptionsFile() : m_scratch("tv-options-é ü"), m_file(m_scratch / "tirovander.xml") {}

    std::unique_ptr<Options> open()
    {
        std::unique_ptr<Options> options(new Options);
        options->setFile(m_file);
        options->load();
        return options;
    }

    // Each pair: a path below the root of the written file and the text xmllint finds there.
    void expectStored(const std::vector<std::pair<std::string, std::string>>& expected) const
    {
        for (const auto& entry : expected) {
            EXPECT_EQ(entry.second, xpath(m_file, "string(/Config/" + entry.first + ")")) << entry.first;
        }
    }

    // A file the store cannot use is replaced by what is set next.
    void expectStartsEmpty(const std::string& content)
    {
        ScratchDir::writeFile(m_file, content);
        std::unique_ptr<Options> options = open();
        EXPECT_EQ(-1, options->get("a", static_cast<short>(-1)));
        options->set("b", static_cast<short>(4));
        EXPECT_TRUE(options->save());
        EXPECT_EQ("4", xpath(m_file, "string(/Config/b)"));
    }

    ScratchDir m_scratch;
    fs::path m_file;
};

TEST_F(OptionsFile, WrittenFileIsReadByXmllint)
{
    {
        std::unique_ptr<Options> options = open();
        // The default (-1) comes back before anything is set.
        EXPECT_EQ(-1, options->get("Setup.language", static_cast<short>(-1)));
        options->set("Setup.language", static_cast<short>(3));
        EXPECT_TRUE(options->save());
    }
    EXPECT_EQ("3", xpath(m_file, "string(/Config/Setup/language)"));
    EXPECT_EQ("1", xpath(m_file, "count(/Config)"));
    const std::string text = ScratchDir::readFile(m_file);
    // The declaration is at offset 0, with nothing before it.
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" ?>")) << text;

    struct stat info;
    ASSERT_EQ(0, ::stat(m_file.c_str(), &info));
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    // Nothing left beside it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(m_scratch.path()), fs::directory_iterator()));
}

TEST_F(OptionsFile, UnknownContentSurvivesARewrite)
{
    // Holds a comment before the root, a root attribute, an unknown element with an attribute and
    // a child, and an unknown sibling of a known key. Each of these must still be in the file
    // after the rewrite.
    ScratchDir::writeFile(m_file, "<?xml version=\"1.0\" ?>\n"
                                  "<!-- kept -->\n"
                                  "<Config version=\"7\">\n"
                                  "  <Future flag=\"yes\"><Deep>abc</Deep></Future>\n"
                                  "  <Setup><language>1</language><other>x</other></Setup>\n"
                                  "</Config>\n");
    {
        std::unique_ptr<Options> options = open();
        EXPECT_EQ(1, options->get("Setup.language", static_cast<short>(-1)));
        options->set("Setup.language", static_cast<short>(5));
        // A key in a section the file lacks creates that section.
        options->set("Proxy.proxy-url", std::string("proxy.example"));
        EXPECT_TRUE(options->save());
    }
    expectStored({{"Setup/language", "5"},
                  {"Setup/other", "x"},
                  {"Future/Deep", "abc"},
                  {"Future/@flag", "yes"},
                  {"@version", "7"},
                  {"Proxy/proxy-url", "proxy.example"}});
    EXPECT_NE(std::string::npos, ScratchDir::readFile(m_file).find("<!-- kept -->"));
}

TEST_F(OptionsFile, ReplacesTheFileItPointsAtAndKeepsModeOnRewrite)
{
    // The existing file has mode 0644; after the rewrite it has 0600.
    ScratchDir::writeFile(m_file, "<Config><a>1</a></Config>");
    ::chmod(m_file.c_str(), 0644);
    std::unique_ptr<Options> options = open();
    options->set("a", static_cast<short>(2));
    ASSERT_TRUE(options->save());
    struct stat info;
    ASSERT_EQ(0, ::stat(m_file.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ("2", xpath(m_file, "string(/Config/a)"));
}

TEST_F(OptionsFile, ACrashWhileSavingLeavesAWholeFile)
{
    {
        // The first save holds 3000 entries of 20 characters each, so the file is big enough for
        // halving it to cut through the text, plus a generation value of 1.
        std::unique_ptr<Options> options = open();
        for (int i = 0; i < 3000; ++i) {
            options->set("Bulk.k" + std::to_string(i), std::string(20, 'a'));
        }
        options->set("Gen.value", static_cast<unsigned long>(1));
        ASSERT_TRUE(options->save());
    }
    // Saves stopped where a crash would stop them: the new text half written, or whole and not
    // yet in place. The file keeps the previous save whole.
    struct Stopped {};
    // Static, so the lambda reads the current round's mode without capturing anything.
    static bool halfWritten;
    unsigned long generation = 1;
    for (const bool half : {true, false}) {
        SCOPED_TRACE(half ? "half written" : "written, not renamed");
        halfWritten = half;
        // The hook runs with the temporary file's path after the new text is written. Either it
        // cuts that file in half and throws, or it throws with the file whole and not yet moved
        // into place.
        FilesystemUtility::m_replacementWritten = [](const fs::path& temporary) {
            if (halfWritten) {
                fs::resize_file(temporary, fs::file_size(temporary) / 2);
            }
            throw Stopped();
        };
        std::unique_ptr<Options> options = open();
        options->set("Gen.value", generation + 1);
        // The thrown value passes out of save(). The file still holds the previous generation and
        // all 3000 entries.
        EXPECT_THROW(options->save(), Stopped);
        // Cleared before the store is destroyed, since the destructor's save would otherwise run
        // the hook again.
        FilesystemUtility::m_replacementWritten = nullptr;
        EXPECT_EQ("3000", xpath(m_file, "count(/Config/Bulk/*)"));
        EXPECT_EQ(std::to_string(generation), xpath(m_file, "string(/Config/Gen/value)"));
        // Saved whole on the way out.
        options.reset();
        // Trace: round one sets 2 while the file keeps 1, then the destructor writes 2; round two
        // sets 3 while the file keeps 2, then the destructor writes 3.
        EXPECT_EQ(std::to_string(++generation), xpath(m_file, "string(/Config/Gen/value)"));
    }
    // Temporary files of stopped writers do not disturb the store.
    std::unique_ptr<Options> options = open();
    options->set("Setup.language", static_cast<short>(2));
    EXPECT_TRUE(options->save());
    EXPECT_EQ("2", xpath(m_file, "string(/Config/Setup/language)"));
    // After a successful save, no file with the temporary marker in its name is left in the
    // directory.
    for (fs::directory_iterator entry(m_scratch.path()), end; entry != end; ++entry) {
        EXPECT_EQ(std::string::npos, entry->path().filename().string().find(".tv-replacing.")) << entry->path();
    }
}

TEST_F(OptionsFile, MissingOrMalformedFileStartsEmpty)
{
    // Empty text, an unclosed root, text that is not XML, and a mismatched end tag all start
    // empty, and the later save writes no a element.
    for (const char* content : {"", "<Config><a>1</a>", "not xml at all", "<Config><a>1</b></Config>"}) {
        SCOPED_TRACE(content);
        expectStartsEmpty(content);
        EXPECT_EQ("", xpath(m_file, "string(/Config/a)"));
    }
}

TEST_F(OptionsFile, HostileFileIsRefusedAndStartsEmpty)
{
    LogCapture capture("tv-options-hostile");
    // Config followed by 100000 nested elements.
    const std::string deep = "<Config>" + hostile_xml::deepNesting(100000);
    // The first two contents are refused for their depth, with or without a processing instruction
    // in front. The third cuts a UTF-8 sequence inside an attribute value, and is not counted by
    // the log check below.
    for (const std::string& content : {deep, "<?pi x>" + deep, hostile_xml::cutInsideUtf8("<Config a=\"")}) {
        expectStartsEmpty(content);
    }
    EXPECT_EQ(2u, capture.linesContaining(" refused: Elements nested too deeply").size()) << capture.contents();
}

// As the store has always written them: the value is the element's whole text.
TEST_F(OptionsFile, BlanksOfAStoredValueAreKept)
{
    ScratchDir::writeFile(m_file, "<?xml version=\"1.0\" ?>\n<Config>\n    <Proxy>\n"
                                  "        <proxy-login>  two  spaces  </proxy-login>\n    </Proxy>\n</Config>\n");
    // The stored text is returned exactly, including leading, trailing and doubled blanks.
    EXPECT_EQ("  two  spaces  ", open()->get("Proxy.proxy-login", std::string()));
}

// The file as the launcher writes it, byte for byte as it always has; read and saved again, it
// does not change.
TEST_F(OptionsFile, OrdinaryFileIsSavedAsItWasWritten)
{
    // The expected file: four-space indents, and &, <, >, quotes, the apostrophe and the tab
    // written as entities. Only the scrambled password varies between writes.
    const auto file = [](const std::string& password) {
        return "<?xml version=\"1.0\" ?>\n"
               "<Config>\n"
               "    <Setup>\n"
               "        <language>3</language>\n"
               "        <systray_already_notified>1</systray_already_notified>\n"
               "    </Setup>\n"
               "    <Proxy>\n"
               "        <proxy-enabled>1</proxy-enabled>\n"
               "        <proxy-url>proxy.example &amp; co</proxy-url>\n"
               "        <proxy-port>3128</proxy-port>\n"
               "        <proxy-login>  bob &lt;b&gt; &quot;x&apos;&#x09;</proxy-login>\n"
               "        <proxy-password>" + password + "</proxy-password>\n"
               "    </Proxy>\n"
               "    <Report>\n"
               "        <reportLastDate>20120305T140709</reportLastDate>\n"
               "        <reportDelay>720:00:00</reportDelay>\n"
               "    </Report>\n"
               "</Config>\n";
    };
    {
        std::unique_ptr<Options> options = open();
        options->set("Setup.language", static_cast<short>(3));
        options->set("Setup.systray_already_notified", true);
        options->set("Proxy.proxy-enabled", true);
        options->set("Proxy.proxy-url", std::string("proxy.example & co"));
        options->set("Proxy.proxy-port", static_cast<unsigned short>(3128));
        options->set("Proxy.proxy-login", std::string("  bob <b> \"x'\t"));
        options->setCrypted("Proxy.proxy-password", "s3cret");
        options->set("Report.reportLastDate",
                     pt::ptime(boost::gregorian::date(2012, 3, 5), pt::time_duration(14, 7, 9)));
        options->set("Report.reportDelay", pt::time_duration(pt::hours(720)));
        ASSERT_TRUE(options->save());
    }
    // Scrambled anew at each write.
    const std::string password = xpath(m_file, "string(/Config/Proxy/proxy-password)");
    EXPECT_EQ(file(password), ScratchDir::readFile(m_file));

    // A file whose password was scrambled beforehand is loaded and saved without calling
    // setCrypted, and it must come back byte for byte, password included.
    const std::string written = file(Options::encrypt("s3cret"));
    ScratchDir::writeFile(m_file, written);
    {
        std::unique_ptr<Options> options = open();
        EXPECT_EQ("  bob <b> \"x'\t", options->get("Proxy.proxy-login", std::string()));
        ASSERT_TRUE(options->save());
    }
    EXPECT_EQ(written, ScratchDir::readFile(m_file));
}

// A key deeper than the loader reads would make the whole file unreadable at the next start: the
// file is not saved, the old one stays and the log tells why.
TEST_F(OptionsFile, AFileTheLoaderWouldRefuseIsNotSaved)
{
    LogCapture log("tv-options-refused");
    ScratchDir::writeFile(m_file, "<Config><a>1</a></Config>");
    std::string deep = "d";
    // Builds a key of 301 names, nested deeper than the loader reads.
    for (int level = 0; level < 300; ++level) {
        deep += ".d";
    }
    std::unique_ptr<Options> options = open();
    options->set("a", static_cast<short>(2));
    options->set(deep, static_cast<short>(1));
    // save() returns false, the old file keeps its exact bytes, and exactly one log line gives the
    // reason.
    EXPECT_FALSE(options->save());
    EXPECT_EQ("<Config><a>1</a></Config>", ScratchDir::readFile(m_file));
    EXPECT_EQ(1u, log.linesContaining("Unable to save options : printed file refused (Elements nested too deeply)")
                      .size())
        << log.contents();
    options->unload();
}

TEST_F(OptionsFile, ForeignRootGivesDefaultsAndConfigIsAppended)
{
    ScratchDir::writeFile(m_file, "<Other><Setup><language>2</language></Setup></Other>");
    std::unique_ptr<Options> options = open();
    // Values under a root other than Config are not read.
    EXPECT_EQ(-1, options->get("Setup.language", static_cast<short>(-1)));
    options->set("Setup.language", static_cast<short>(6));
    EXPECT_EQ(6, options->get("Setup.language", static_cast<short>(-1)));
    ASSERT_TRUE(options->save());
    const std::string text = ScratchDir::readFile(m_file);
    // The new Config element is written after the foreign root, which stays where it was.
    EXPECT_LT(text.find("<Other>"), text.find("<Config>")) << text;
}

TEST_F(OptionsFile, LoadReadsOnce)
{
    ScratchDir::writeFile(m_file, "<Config><a>1</a></Config>");
    std::unique_ptr<Options> options = open();
    options->set("a", static_cast<short>(9));
    ScratchDir::writeFile(m_file, "<Config><a>2</a></Config>");
    // A second load() does not read the file again, so the value set in memory (9) wins over the 2
    // now on disk.
    options->load();
    EXPECT_EQ(9, options->get("a", static_cast<short>(0)));
}

TEST_F(OptionsFile, DestructorSaves)
{
    {
        std::unique_ptr<Options> options = open();
        // Not saved explicitly: destroying the store writes the file.
        options->set("Setup.systray_already_notified", true);
    }
    EXPECT_EQ("1", xpath(m_file, "string(/Config/Setup/systray_already_notified)"));
}

TEST_F(OptionsFile, EmptyTextReadsAsTheDefault)
{
    {
        std::unique_ptr<Options> options = open();
        options->set("Proxy.proxy-url", std::string());
        ASSERT_TRUE(options->save());
    }
    std::unique_ptr<Options> options = open();
    EXPECT_EQ("", options->get("Proxy.proxy-url", std::string()));
    // An element saved with empty text reads as whatever default is passed: "" in one case,
    // "fallback" in the other.
    EXPECT_EQ("fallback", options->get("Proxy.proxy-url", "fallback"));
}

TEST_F(OptionsFile, ValuesRoundTripThroughTheFile)
{
    const pt::ptime when(boost::gregorian::date(2012, 3, 5), pt::hours(14) + pt::minutes(7) + pt::seconds(9));
    const pt::ptime precise = when + pt::microseconds(250);
    {
        std::unique_ptr<Options> options = open();
        options->set("Report.reportLastDate", when);
        options->set("Report.precise", precise);
        options->set("Report.unset", pt::ptime());
        options->set("Report.reportDelay", pt::time_duration(pt::hours(720)));
        // A negative duration with a microsecond part, stored as "-01:00:00.000005".
        options->set("Report.negative", -pt::time_duration(pt::hours(1)) - pt::microseconds(5));
        // The extremes of each type: the largest value that fits in 32 bits as unsigned long, the
        // top of unsigned short, and the bottom of short.
        options->set("Report.reportLastDataCRC", 4294967295ul);
        options->set("Proxy.proxy-port", static_cast<unsigned short>(65535));
        options->set("Proxy.proxy-type", static_cast<short>(-32768));
        options->set("Proxy.proxy-enabled", true);
        options->set("Proxy.proxy-login", std::string("us\xC3\xA9r <&>"));
        options->set("Wide.name", std::wstring(L"caf\u00e9 \u65e5\u672c"));
        options->set("Proxy.proxy-password", std::string("  two  spaces\t "));
        ASSERT_TRUE(options->save());
    }
    // Times are stored in the compact ISO form, with six fraction digits only when needed; an
    // unset time as "not-a-date-time"; and durations as hours:minutes:seconds, with hours past 24.
    expectStored({{"Report/reportLastDate", "20120305T140709"},
                  {"Report/precise", "20120305T140709.000250"},
                  {"Report/unset", "not-a-date-time"},
                  {"Report/reportDelay", "720:00:00"},
                  {"Report/negative", "-01:00:00.000005"},
                  {"Proxy/proxy-login", "us\xC3\xA9r <&>"}});

    std::unique_ptr<Options> options = open();
    EXPECT_EQ(when, options->get("Report.reportLastDate", pt::from_time_t(0)));
    EXPECT_EQ(precise, options->get("Report.precise", pt::from_time_t(0)));
    EXPECT_TRUE(options->get("Report.unset", pt::from_time_t(0)).is_not_a_date_time());
    EXPECT_EQ(pt::hours(720), options->get("Report.reportDelay", pt::time_duration(pt::hours(1))));
    EXPECT_EQ(-pt::time_duration(pt::hours(1)) - pt::microseconds(5),
              options->get("Report.negative", pt::time_duration()));
    EXPECT_EQ(4294967295ul, options->get("Report.reportLastDataCRC", 0ul));
    EXPECT_EQ(65535, options->get("Proxy.proxy-port", static_cast<unsigned short>(0)));
    EXPECT_EQ(-32768, options->get("Proxy.proxy-type", static_cast<short>(0)));
    EXPECT_TRUE(options->get("Proxy.proxy-enabled", false));
    EXPECT_EQ("us\xC3\xA9r <&>", options->get("Proxy.proxy-login", std::string()));
    // A wide string with characters outside Latin-1 round-trips through the file.
    EXPECT_EQ(std::wstring(L"caf\u00e9 \u65e5\u672c"), options->get("Wide.name", std::wstring()));
    EXPECT_EQ("  two  spaces\t ", options->get("Proxy.proxy-password", std::string()));
}

TEST_F(OptionsFile, SlashAndDotAddressTheSameElement)
{
    std::unique_ptr<Options> options = open();
    // Slash and dot address the same element, so the save below writes exactly one proxy-port.
    options->set("Proxy/proxy-port", static_cast<unsigned short>(3128));
    EXPECT_EQ(3128, options->get("Proxy.proxy-port", static_cast<unsigned short>(0)));
    options->set("Proxy.proxy-port", static_cast<unsigned short>(8080));
    EXPECT_EQ(8080, options->get("Proxy/proxy-port", static_cast<unsigned short>(0)));
    ASSERT_TRUE(options->save());
    EXPECT_EQ("1", xpath(m_file, "count(/Config/Proxy/proxy-port)"));
}

TEST_F(OptionsFile, StoredTextThatDoesNotConvertGivesTheDefault)
{
    struct Case
    {
        std::string text;
        int asShort;          // default 111
        int asUnsignedShort;  // default 222
        long long asUnsignedLong; // default 333
        int asBool;           // default 2 (true), read as int: 1/0, or -1 for the default
    };
    // Each row gives the text stored and the value read as each type; a default in a row means the
    // text was refused. Only "1" and "0" read as booleans, "+7" is accepted by every numeric type,
    // a minus sign is refused by the unsigned types, values past a type's range are refused, and
    // hex, fractions and trailing text are refused.
    const std::vector<Case> cases = {
        {"1", 1, 1, 1, 1},
        {"0", 0, 0, 0, 0},
        {"true", 111, 222, 333, -1},
        {"-5", -5, 222, 333, -1},
        {"+7", 7, 7, 7, -1},
        {"5 6", 111, 222, 333, -1},
        {"5x", 111, 222, 333, -1},
        {"32767", 32767, 32767, 32767, -1},
        {"32768", 111, 32768, 32768, -1},
        {"-32768", -32768, 222, 333, -1},
        {"-32769", 111, 222, 333, -1},
        {"65536", 111, 222, 65536, -1},
        {"-1", -1, 222, 333, -1},
        {"4294967295", 111, 222, 4294967295ll, -1},
        {"0x10", 111, 222, 333, -1},
        {"1.5", 111, 222, 333, -1},
        {"-", 111, 222, 333, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        std::string content = "<Config><v>" + c.text + "</v></Config>";
        ScratchDir::writeFile(m_file, content);
        std::unique_ptr<Options> options = open();
        EXPECT_EQ(c.asShort, options->get("v", static_cast<short>(111)));
        EXPECT_EQ(c.asUnsignedShort, options->get("v", static_cast<unsigned short>(222)));
        EXPECT_EQ(c.asUnsignedLong, static_cast<long long>(options->get("v", 333ul)));
        // For -1, both defaults must come back unchanged. Otherwise the default passed is the
        // opposite of the expected value, so a returned default would fail the check.
        if (c.asBool < 0) {
            EXPECT_TRUE(options->get("v", true));
            EXPECT_FALSE(options->get("v", false));
        } else {
            EXPECT_EQ(c.asBool == 1, options->get("v", c.asBool != 1));
        }
    }
    // An element whose first child is an element rather than text, a missing path, a date not in
    // the stored form, a duration of "1:2", and one with a trailing letter all give the default.
    ScratchDir::writeFile(m_file, "<Config><e><child/></e><t>2012-03-05</t><d>1:2</d><d2>01:02:03x</d2></Config>");
    std::unique_ptr<Options> options = open();
    EXPECT_EQ("dflt", options->get("e", std::string("dflt"))); // first child is not text
    EXPECT_EQ("dflt", options->get("missing.path", std::string("dflt")));
    EXPECT_EQ(pt::from_time_t(0), options->get("t", pt::from_time_t(0)));
    EXPECT_EQ(pt::hours(720), options->get("d", pt::time_duration(pt::hours(720))));
    EXPECT_EQ(pt::hours(720), options->get("d2", pt::time_duration(pt::hours(720))));
}

TEST_F(OptionsFile, KeysWithAnEmptyNameAreNotWritten)
{
    {
        std::unique_ptr<Options> options = open();
        options->set("Setup.language", static_cast<short>(2));
        // Each key has an empty name between, before or after its separators. set ignores it and
        // get gives the default, so the file holds only the Setup element.
        for (const char* key : {"a..b", ".a", "a/", ""}) {
            options->set(key, static_cast<short>(1));
            EXPECT_EQ(-1, options->get(key, static_cast<short>(-1))) << key;
        }
        ASSERT_TRUE(options->save());
    }
    EXPECT_EQ("2", xpath(m_file, "string(/Config/Setup/language)"));
    EXPECT_EQ("1", xpath(m_file, "count(/Config/*)"));
}

TEST_F(OptionsFile, NothingIsWrittenBeforeLoad)
{
    Options options;
    options.setFile(m_file);
    // Before load(), set is ignored, get gives the default, save returns false, and no file is
    // created.
    options.set("a", static_cast<short>(1));
    EXPECT_EQ(0, options.get("a", static_cast<short>(0)));
    EXPECT_FALSE(options.save());
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(OptionsFile, ScrambledValuesAreStoredScrambled)
{
    {
        std::unique_ptr<Options> options = open();
        options->setCrypted("Proxy.proxy-password", "s3cret p\xC3\xA4ss");
        options->setCrypted("Report.reportLastUUID", "");
        ASSERT_TRUE(options->save());
    }
    const std::string stored = xpath(m_file, "string(/Config/Proxy/proxy-password)");
    // The text is 12 bytes, so it is stored as 2 offset digits plus 24 hex digits, and the plain
    // text appears nowhere in the file.
    EXPECT_EQ(2u + 2u * 12u, stored.size());
    EXPECT_EQ(std::string::npos, ScratchDir::readFile(m_file).find("s3cret"));
    std::unique_ptr<Options> options = open();
    EXPECT_EQ("s3cret p\xC3\xA4ss", options->getCrypted("Proxy.proxy-password", "dflt"));
    // Two characters (offset only) stored: the element holds text, which unscrambles to "".
    EXPECT_EQ("", options->getCrypted("Report.reportLastUUID", "dflt"));
    // A key that is absent gives the default, unlike the empty scrambled value above.
    EXPECT_EQ("dflt", options->getCrypted("Report.missing", "dflt"));
}

TEST_F(OptionsFile, ConcurrentReadersAndWriters)
{
    std::unique_ptr<Options> options = open();
    std::vector<boost::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each write and read their own key 2000 times while reading a shared key.
        // Each read must return that thread's last write.
        threads.emplace_back([&options, t] {
            const std::string key = "Threads.t" + std::to_string(t);
            for (unsigned long i = 0; i < 2000; ++i) {
                options->set(key, i);
                EXPECT_EQ(i, options->get(key, 99999ul));
                options->get("Proxy.proxy-url", std::string());
            }
        });
    }
    for (boost::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(options->save());
    // The last value written by thread 3 is in the saved file.
    EXPECT_EQ("1999", xpath(m_file, "string(/Config/Threads/t3)"));
}

// Loaded and saved as at the launcher's start and shut-down: 1 when the file was read whole, 0
// when the store started empty.
const MeasuredWork OPTIONS_SAVED("options loaded and saved", [](const std::string& file) -> std::size_t {
    Options options;
    options.setFile(file);
    options.load();
    // The load counts as whole only when the file's last key reads back with its expected value.
    const bool whole = options.get(options_document::LAST_KEY, static_cast<short>(-1)) == options_document::LAST_VALUE;
    options.save();
    options.unload();
    return whole ? 1 : 0;
});

// The shapes that cost the store the most, each with as many pieces as the store reads, in files
// of 1, 4 and 16 MiB (the floor's bound, beyond it, the file bound), are loaded and saved within the
// memory rule: the file saved is one the store reads back with the same values, or it is the old
// file, untouched.
TEST_F(OptionsFile, CostliestFilesAreSavedWithinTheMemoryRuleOrKept)
{
    using namespace options_document;
    LogCapture log("tv-options-costliest");
    for (const std::size_t size : {document_cost::MIB, 4 * document_cost::MIB, 16 * document_cost::MIB}) {
        // Under a sanitizer a file of 16 MiB takes tens of seconds: the smaller ones test the same code.
        if (size > 4 * document_cost::MIB && underSanitizer())
            continue;
        for (const Shape shape : {NESTINGS, SHORT_ELEMENTS, LONG_VALUE}) {
            SCOPED_TRACE(std::string(nameOf(shape)) + " in " + std::to_string(size) + " bytes");
            // Searched through the loader's walk, which parses nothing; the store itself refuses the
            // next count up and, measured, reads the count found.
            const std::size_t most = mostThatFit(shape, size);
            // Finds the largest piece count whose file FilesystemUtility does not refuse, up to
            // the count that fits in the size.
            const std::size_t count = document_filling::mostAccepted(most, [&](std::size_t n) {
                return FilesystemUtility::xmlFileRefusal(ofSize(shape, size, n)) == nullptr;
            });
            if (count < most) {
                // A few pieces more than accepted: count / 1024 of them and at least one, capped
                // at most. For example, a count of 10240 with room to spare gives 10250, and that
                // file must not be read whole.
                const std::size_t more = std::min(most, count + std::max<std::size_t>(1, count / 1024));
                ScratchDir::writeFile(m_file, ofSize(shape, size, more));
                EXPECT_FALSE(readWhole(m_file));
            }
            ScratchDir::writeFile(m_file, ofSize(shape, size, count));
            const std::size_t refusals = log.linesContaining("Unable to save options : ").size();
            // Loads and saves the accepted file under the memory rule. Afterwards the file is
            // either untouched or rewritten.
            expectRefusedOrWithinTheRule("options loaded and saved", m_file, log.logFile(), true);
            // An untouched file means the save was refused, so exactly one more refusal line must
            // be in the log. A rewritten file must read back its first and last values, and the
            // long value at full length.
            if (fs::file_size(m_file) == size && ScratchDir::readFile(m_file) == ofSize(shape, size, count)) {
                EXPECT_EQ(refusals + 1, log.linesContaining("Unable to save options : ").size());
            } else {
                std::unique_ptr<Options> options = open();
                EXPECT_EQ(FIRST_VALUE, options->get(FIRST_KEY, static_cast<short>(-1)));
                EXPECT_EQ(LAST_VALUE, options->get(LAST_KEY, static_cast<short>(-1)));
                if (shape == LONG_VALUE) {
                    EXPECT_EQ(longValueLength(size), options->get(LONG_KEY, std::string()).size());
                }
                options->unload();
            }
            // Each row takes seconds, a broken save many more: the first that fails ends the test.
            if (HasFailure())
                return;
        }
    }
}

TEST(OptionsConversions, TextMustConvertWholly)
{
    Options options;
    // A leading blank, a trailing blank or empty text makes a number fall back to its default.
    EXPECT_EQ(111, options.fromString<short>(" 5", 111));
    EXPECT_EQ(111, options.fromString<short>("5 ", 111));
    EXPECT_EQ(111, options.fromString<short>("", 111));
    EXPECT_EQ(5, options.fromString<short>("5", 111));
    // For booleans, "1 " with default false still gives false, so the trailing blank is refused.
    EXPECT_TRUE(options.fromString<bool>(" 1", true));
    EXPECT_FALSE(options.fromString<bool>("1 ", false));
    EXPECT_EQ(pt::time_duration(pt::hours(720)), options.fromString<pt::time_duration>("", pt::hours(720)));
    // Durations parse hours past 24, and print back in the same form.
    EXPECT_EQ(pt::hours(1000), options.fromString<pt::time_duration>("1000:00:00", pt::hours(1)));
    EXPECT_EQ("720:00:00", options.toString<pt::time_duration>(pt::hours(720)));
    EXPECT_EQ("20120305T140709", options.toString<pt::ptime>(pt::ptime(boost::gregorian::date(2012, 3, 5),
                                                                       pt::time_duration(14, 7, 9))));
    EXPECT_EQ("-32768", options.toString<short>(-32768));
}

TEST(OptionsKeys, SplitAtDotsAndSlashes)
{
    typedef std::list<std::string> L;
    EXPECT_EQ((L{"Proxy", "proxy-port"}), Tirovander::splitNodPath("Proxy.proxy-port"));
    EXPECT_EQ((L{"a", "b", "c"}), Tirovander::splitNodPath("a/b.c"));
    EXPECT_EQ((L{"a", "", "b"}), Tirovander::splitNodPath("a..b"));
    EXPECT_EQ((L{"single"}), Tirovander::splitNodPath("single"));
}

// The scrambler, checked against an independent computation with the build's key.
std::string referenceScramble(const std::string& text, unsigned offset)
{
    const std::string key = TIROVANDER_SCRAMBLER_KEY;
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02x", offset);
    std::string out = hex;
    for (size_t i = 0; i < text.size(); ++i) {
        std::snprintf(hex, sizeof(hex), "%02x",
                      static_cast<unsigned char>(text[i]) ^ static_cast<unsigned char>(key[(i + offset) % 50]));
        out += hex;
    }
    return out;
}

TEST(OptionsScrambler, KeyIsFiftyCharacters)
{
    EXPECT_EQ(50u, std::string(TIROVANDER_SCRAMBLER_KEY).size());
}

TEST(OptionsScrambler, EveryOffsetRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    // 512 bytes covering every byte value, longer than the key, so the index wraps around it.
    const std::string text = bytes + bytes; // longer than the key: wraps around it
    std::set<unsigned> offsets;
    std::srand(1);
    // Scrambles again until all 50 offsets have been seen, giving up after 5000 tries. Each result
    // must match the reference and unscramble to the original text.
    for (int attempt = 0; attempt < 5000 && offsets.size() < 50; ++attempt) {
        const std::string scrambled = Options::encrypt(text);
        ASSERT_EQ(2 + 2 * text.size(), scrambled.size());
        const unsigned offset = std::stoul(scrambled.substr(0, 2), nullptr, 16);
        ASSERT_LT(offset, 50u);
        ASSERT_EQ(referenceScramble(text, offset), scrambled);
        ASSERT_EQ(text, Options::decrypt(scrambled));
        offsets.insert(offset);
    }
    EXPECT_EQ(50u, offsets.size());
    // Upper-case digits read back too.
    std::string upper = Options::encrypt("Abc");
    // Upper-case hex digits unscramble to the same text.
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ("Abc", Options::decrypt(upper));
}

TEST(OptionsScrambler, ShortAndOddTexts)
{
    // An empty text scrambles to the two offset digits alone.
    EXPECT_EQ(2u, Options::encrypt("").size());
    // Texts too short or of odd length, including the two-digit ones listed, unscramble to "".
    for (const char* text : {"", "0", "00", "ab", "abc", "00112", "0a1"}) {
        EXPECT_EQ("", Options::decrypt(text)) << text;
    }
}

TEST(OptionsScrambler, BadPairIsLoggedByPositionOnly)
{
    LogCapture log("tv-options-log-é");
    const std::string secret = Options::encrypt("hunter22");
    std::string damaged = secret;
    // Damages the hex pair at position 6. Changing the first offset digit below damages the offset
    // instead.
    damaged[6] = 'z';
    EXPECT_EQ("", Options::decrypt(damaged));
    std::string badOffset = secret;
    badOffset[0] = 'g';
    EXPECT_EQ("", Options::decrypt(badOffset));

    // Each damage is logged once, and no log line contains the scrambled or damaged text.
    const std::vector<std::string> position = log.linesContaining("non a valid hexa data at position 6");
    EXPECT_EQ(1u, position.size()) << log.contents();
    EXPECT_EQ(1u, log.linesContaining("magic number non a valid hexa data").size()) << log.contents();
    for (const std::string& text : {secret, damaged, badOffset}) {
        EXPECT_EQ(std::string::npos, log.contents().find(text)) << log.contents();
    }
}

} // namespace
