// The game's config.xml: the language entry brought in line with the launcher's language,
// everything else of the game's kept, the file rewritten only when needed.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "support/DocumentFilling.h"
#include "support/LogCapture.h"
#include "support/MeasuredChild.h"
#include "support/Sanitizers.h"
#include "support/ScratchDir.h"
#include "support/Shell.h"
#include "support/WeighedLoad.h"
#include "system/FilesystemUtility.h"
#include "varnu/VarnuConfig.h"

using namespace Tirovander;
namespace fs = boost::filesystem;

namespace {

// Returns false every time and leaves its argument untouched. It is installed as the system locale
// source before i18n::init, so the language each case expects is the one set by setLocale and not
// the host's.
bool noSystemLocale(std::wstring&)
{
    return false;
}

class VarnuConfigFile : public ::testing::Test
{
protected:
    // The source is installed before init runs. Setting DE afterwards makes "de" the value that
    // every update below is checked against.
    void SetUp() override
    {
        i18n::setSystemLocaleSource(&noSystemLocale);
        i18n::init();
        i18n::setLocale(i18n::DE);
    }
    void TearDown() override { i18n::setLocale(i18n::EN); }

    // Wraps inner in a UTF-8 declaration, a comment and a LangFile root. For example,
    // entries("<x/>\n") ends with "<LangFile>\n<x/>\n</LangFile>\n". The comment outside the root
    // lets a case check that text outside the entries survives a rewrite.
    static std::string entries(const std::string& inner)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- the game's -->\n<LangFile>\n" + inner + "</LangFile>\n";
    }

    // Counts of lines holding a given text are what the cases assert on.
    LogCapture m_log{"tv-varnu-config"};
};

TEST_F(VarnuConfigFile, TheLanguageEntryIsRewrittenAndTheRestKept)
{
    // Each case is a file's bytes before update and the pieces expected after it.
    struct Case
    {
        const char* what;
        std::string before;
        std::string after; // "" when the file must stay as it was
    };
    // Six of these cases are rewritten: French, case only, trailing blank, two entries, no entry
    // and empty entry. That is the six "language saved" lines counted at the end. Of the four left
    // unchanged, only "another root" and "not XML at all" fail to load, which gives the two "can't
    // load it before" lines.
    const Case cases[] = {
        {"already German", entries("<entry key=\"lang.current\">de</entry>\n"), ""},
        {"French",
         entries("<entry key=\"video.width\">1024</entry>\n<entry key=\"lang.current\">fr</entry>\n<other>x</other>\n"),
         "<entry key=\"video.width\">1024</entry>|<entry key=\"lang.current\">de</entry>|<other>x</other>|<!-- the game's -->"},
        {"differs in case only", entries("<entry key=\"lang.current\">DE</entry>\n"), "<entry key=\"lang.current\">de</entry>"},
        {"a trailing blank", entries("<entry key=\"lang.current\">de </entry>\n"), "<entry key=\"lang.current\">de</entry>"},
        {"two entries: the first only",
         entries("<entry key=\"lang.current\">fr</entry>\n<entry key=\"lang.current\">it</entry>\n"),
         "<entry key=\"lang.current\">de</entry>|<entry key=\"lang.current\">it</entry>"},
        {"nested entries are not the game's language",
         entries("<group><entry key=\"lang.current\">fr</entry></group>\n<entry key=\"lang.current\">de</entry>\n"), ""},
        {"no entry yet: one is added", entries("<entry key=\"other\">1</entry>\n"),
         "<entry key=\"other\">1</entry>|<entry key=\"lang.current\">de</entry>"},
        {"an empty entry", entries("<entry key=\"lang.current\" />\n"), "<entry key=\"lang.current\">de</entry>"},
        {"another root", "<Settings><entry key=\"lang.current\">fr</entry></Settings>\n", ""},
        {"not XML at all", "<LangFile><entry", ""},
    };
    for (const Case& c : cases) {
        ScratchDir::writeFile("config.xml", c.before);
        ::chmod("config.xml", 0640);
        // A default-constructed config has no path given, so update works on the config.xml just
        // written in the current directory.
        VarnuConfig config;
        // update reports true even for the two files it cannot load: the launcher goes on and the
        // file is left alone.
        EXPECT_TRUE(config.update()) << c.what;
        const std::string after = ScratchDir::readFile("config.xml");
        // An empty after means the whole file must be byte-identical, not just contain some
        // pieces.
        if (std::string(c.after).empty()) {
            EXPECT_EQ(c.before, after) << c.what;
            continue;
        }
        std::string expected = c.after;
        // Splits after on '|' and checks that each piece appears somewhere in the new file, in any
        // order. Trace "x|y": start 0 gives bar 1 and piece "x"; start 2 finds no bar, so bar
        // becomes 3 and the piece is "y"; start 4 is past the size, so the loop stops.
        for (std::size_t start = 0, bar; start <= expected.size(); start = bar + 1) {
            bar = expected.find('|', start);
            if (bar == std::string::npos)
                bar = expected.size();
            const std::string piece = expected.substr(start, bar - start);
            EXPECT_NE(std::string::npos, after.find(piece)) << c.what << ": " << piece << " in " << after;
        }
        // A rewritten file keeps the 0640 mode set before update, not one chosen when the file is
        // written anew.
        struct stat status;
        ASSERT_EQ(0, ::stat("config.xml", &status));
        EXPECT_EQ(0640u, status.st_mode & 0777) << c.what;
    }
    // Both counts are totals over all ten cases, since the log is shared by the whole loop.
    EXPECT_EQ(2u, m_log.linesContaining("Varnu Config not updated : can't load it before. Try later...").size());
    EXPECT_EQ(6u, m_log.linesContaining("VarnuConfig : language saved").size());
}

// Without a config.xml, update still returns true, logs once and creates nothing.
TEST_F(VarnuConfigFile, NoFileCreatesNoFile)
{
    VarnuConfig config;
    EXPECT_TRUE(config.update());
    EXPECT_FALSE(fs::exists("config.xml"));
    EXPECT_EQ(1u, m_log.linesContaining("Varnu Config not updated").size());
}

TEST_F(VarnuConfigFile, AFailedWriteIsReported)
{
    fs::create_directories("game");
    const std::string before = entries("<entry key=\"lang.current\">fr</entry>\n");
    ScratchDir::writeFile(fs::path("game") / "config.xml", before);
    VarnuConfig config;
    // The folder form reads game/config.xml. The language read from it shows that the entry was
    // found before the write is attempted.
    ASSERT_TRUE(config.load(fs::path("game"), false));
    EXPECT_EQ(L"fr", config.language());
    config.setLanguage(L"de");
    // The folder becomes a file: nothing can be written there, not even by root.
    fs::rename("game", "moved");
    // The config still points at game, so save now targets game/config.xml below a regular file.
    // That path cannot be created, whatever the permissions.
    ScratchDir::writeFile("game", "");
    EXPECT_FALSE(config.save());
    EXPECT_EQ(1u, m_log.linesContaining("VarnuConfig : unable to write").size());
    // The file moved away with its folder is untouched, so a failed save leaves no partial write
    // behind.
    EXPECT_EQ(before, ScratchDir::readFile(fs::path("moved") / "config.xml"));
}

// Loading from a wide string runs the same checks as a file, and error() keeps the reason for the
// last failure.
TEST_F(VarnuConfigFile, TextInMemoryIsReadLikeAFile)
{
    VarnuConfig config;
    EXPECT_TRUE(config.load(std::wstring(L"<LangFile><entry key=\"lang.current\">ja</entry></LangFile>")));
    EXPECT_EQ(L"ja", config.language());
    EXPECT_FALSE(config.load(std::wstring(L"<LangFile>")));
    // A find result of 0 means the message starts with that prefix. The parser's own detail
    // follows it.
    EXPECT_EQ(0u, config.error().find(L"Unable to parse XML data: "));
    EXPECT_FALSE(config.load(std::wstring(L"<Other/>")));
    EXPECT_EQ(L"Malformed XML : root is not LangFile element", config.error());
}

} // namespace

namespace {

// After update, the file's bytes must equal the expected bytes exactly. Only the language's text
// may differ.
TEST_F(VarnuConfigFile, OnlyTheLanguageTextChangesInTheBytesAsWritten)
{
    // The string is split after \xE9 so that the following e is not read as one more hex digit of
    // the escape.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<LangFile>\n"
                               "<entry key=\"player\">Ren\xE9" "e</entry>\n";
    struct Case
    {
        const char* what;
        std::string before;
        std::string after;
    };
    // The NUL case passes an explicit length of 7, so the NUL and the bytes after it are kept in
    // the string.
    const Case cases[] = {
        {"declared ISO-8859-1", latin1 + "<entry key=\"lang.current\">fr</entry>\n</LangFile>\n",
         latin1 + "<entry key=\"lang.current\">de</entry>\n</LangFile>\n"},
        {"bytes after a NUL", entries("<entry key='lang.current'>fr</entry>\n") + std::string("\0tail\xFF\n", 7),
         entries("<entry key='lang.current'>de</entry>\n") + std::string("\0tail\xFF\n", 7)},
        {"broken UTF-8 elsewhere", entries("<entry key=\"x\">\xFF\xC3</entry><entry key=\"lang.current\">fr</entry>"),
         entries("<entry key=\"x\">\xFF\xC3</entry><entry key=\"lang.current\">de</entry>")},
        {"comments and nodes inside the entry",
         entries("<entry  key = \"lang.current\" >fr<!-- the player's --><flag a='>'>blue</flag></entry>\n"),
         entries("<entry  key = \"lang.current\" >de<!-- the player's --><flag a='>'>blue</flag></entry>\n")},
        {"no text before a comment", entries("<entry key=\"lang.current\"><!-- c -->fr</entry>"),
         entries("<entry key=\"lang.current\"><!-- c -->de</entry>")},
        {"entry after a nested one and CDATA",
         entries("<g><entry key=\"lang.current\">it</entry></g><![CDATA[<entry key=\"lang.current\">]]>"
                 "<entry key=\"lang.current\">fr</entry>\r\n"),
         entries("<g><entry key=\"lang.current\">it</entry></g><![CDATA[<entry key=\"lang.current\">]]>"
                 "<entry key=\"lang.current\">de</entry>\r\n")},
        {"an empty root", "<LangFile/>", "<LangFile><entry key=\"lang.current\">de</entry></LangFile>"},
    };
    for (const Case& c : cases) {
        ScratchDir::writeFile("config.xml", c.before);
        VarnuConfig config;
        EXPECT_TRUE(config.update()) << c.what;
        EXPECT_EQ(c.after, ScratchDir::readFile("config.xml")) << c.what;
        // Read again, the file holds the launcher's language: nothing more to write.
        VarnuConfig again;
        ASSERT_TRUE(again.load()) << c.what;
        EXPECT_EQ(L"de", again.language()) << c.what;
    }
}

// Converted to UTF-8 a file in a legacy encoding grows (an accented letter takes two bytes), not
// what it may cost: it keeps the weight bound of its own size (600,000 empty elements beside the
// 2 MiB of accents pass it, though they would fit in that of the converted copy).
TEST_F(VarnuConfigFile, AFileInALegacyEncodingKeepsTheWeightBoundOfItsOwnSize)
{
    // 600,000 copies of "<a/>" make 2,400,000 bytes of elements. Half of them are used below for
    // the file that must load.
    std::string nodes;
    for (int i = 0; i < 600000; ++i)
        nodes += "<a/>";
    // The 2 MiB of \xE9 bytes are one byte each in ISO-8859-1 but two each once converted to
    // UTF-8.
    const auto file = [](const std::string& inside) {
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<LangFile>\n<player>" +
               std::string(2 * 1024 * 1024, '\xE9') + "</player>\n<entry key=\"lang.current\">fr</entry>\n" + inside +
               "</LangFile>\n";
    };
    ScratchDir::writeFile("config.xml", file(nodes));
    VarnuConfig config;
    // The full node count is refused, and the log gives the node count as the reason.
    EXPECT_FALSE(config.load());
    EXPECT_EQ(1u, m_log.linesContaining("XML text refused: Too many nodes").size());
    // The same file with 300,000 elements loads and yields its French entry, so the refusal came
    // from the node count.
    ScratchDir::writeFile("config.xml", file(nodes.substr(0, nodes.size() / 2)));
    ASSERT_TRUE(config.load());
    EXPECT_EQ(L"fr", config.language());
}

// Each file loads, but it cannot hold the new language in its declared encoding, so save must
// refuse and leave the bytes unchanged.
TEST_F(VarnuConfigFile, AFileThatCannotTakeTheLanguageStaysAsItWas)
{
    const struct
    {
        const char* what;
        std::string encoding;
        std::wstring language;
    } cases[] = {
        {"a character ISO-8859-1 lacks", "ISO-8859-1", L"\u65e5\u672c"},
        {"an encoding where ASCII changes", "UTF-16", L"de"},
        {"an unknown encoding", "x-no-such-encoding", L"de"},
    };
    // Only the declared encoding and the language differ from one case to the next. The entry is
    // always fr.
    for (const auto& c : cases) {
        const std::string before = "<?xml version=\"1.0\" encoding=\"" + c.encoding +
                                   "\"?>\n<LangFile><entry key=\"lang.current\">fr</entry></LangFile>\n";
        ScratchDir::writeFile("config.xml", before);
        VarnuConfig config;
        ASSERT_TRUE(config.load()) << c.what;
        config.setLanguage(c.language);
        EXPECT_FALSE(config.save()) << c.what;
        EXPECT_EQ(before, ScratchDir::readFile("config.xml")) << c.what;
    }
    // The Japanese case logs the ISO-8859-1 message; the UTF-16 and unknown encodings each log
    // "not handled".
    EXPECT_EQ(1u, m_log.linesContaining("cannot be written in ISO-8859-1, file left unchanged").size());
    EXPECT_EQ(2u, m_log.linesContaining("not handled, file left unchanged").size());
}

} // namespace

namespace {

// The entry's value in each file as Python's XML reader gives it: the entry's own text, CDATA
// included, comments left out, its children's text not.
std::vector<std::string> referenceValues(const std::vector<std::string>& files)
{
    // The script picks the first top-level entry keyed lang.current in each file. It prints that
    // entry's value followed by a NUL byte, so values holding newlines stay apart.
    const std::string script = "import sys, xml.etree.ElementTree as ET\n"
                               "for name in sys.argv[1:]:\n"
                               "    root = ET.parse(name).getroot()\n"
                               "    e = [c for c in root if c.tag == 'entry' and c.get('key') == 'lang.current'][0]\n"
                               "    value = (e.text or '') + ''.join(c.tail or '' for c in e)\n"
                               "    sys.stdout.buffer.write(value.encode() + b'\\0')\n";
    // One python3 run reads every file. Each file name is added as its own quoted argument.
    std::string command = "python3 -c " + quote(script);
    for (const std::string& file : files)
        command += " " + quote(file);
    const std::string output = run(command);
    std::vector<std::string> values;
    // Each value is cut at its NUL. For example, "de\0de\0" gives two values. Bytes after the last
    // NUL would be dropped.
    for (std::size_t start = 0, end; (end = output.find('\0', start)) != std::string::npos; start = end + 1)
        values.push_back(output.substr(start, end - start));
    return values;
}

// Python's parser is an independent reader. After each rewrite it must find exactly "de" as the
// entry's value, whatever pieces of text, CDATA or comments the entry held before.
TEST_F(VarnuConfigFile, AnXmlReaderReadsExactlyTheNewLanguage)
{
    const struct
    {
        const char* what;
        std::string entry;   // inner text of the entry before
        std::string written; // and after
    } cases[] = {
        {"CDATA", "<![CDATA[fr]]>", "de"},
        {"CDATA holding markup", "<![CDATA[<fr>]]>", "de"},
        {"text on both sides of a comment", "fr<!-- c -->fr", "de<!-- c -->"},
        {"a comment before", "<!-- c -->fr", "<!-- c -->de"},
        {"a comment alone", "<!-- c -->", "de<!-- c -->"},
        {"pieces of text, CDATA and comments", "\n  f<!--a-->r<![CDATA[x]]>\n<?note x?>\n", "de<!--a--><?note x?>"},
        {"a child keeps its text, the entry loses its own after it", "fr<flag>blue</flag>tail<!-- c -->",
         "de<flag>blue</flag><!-- c -->"},
        {"character references", "&#102;&#x72;", "de"},
    };
    std::vector<std::string> files;
    for (const auto& c : cases) {
        const std::string before = entries("<entry key=\"other\">x<![CDATA[y]]></entry>\n<entry key=\"lang.current\">" +
                                           c.entry + "</entry>\n");
        ScratchDir::writeFile("config.xml", before);
        VarnuConfig config;
        EXPECT_TRUE(config.update()) << c.what;
        EXPECT_EQ(entries("<entry key=\"other\">x<![CDATA[y]]></entry>\n<entry key=\"lang.current\">" + c.written +
                          "</entry>\n"),
                  ScratchDir::readFile("config.xml"))
            << c.what;
        VarnuConfig again;
        ASSERT_TRUE(again.load()) << c.what;
        EXPECT_EQ(L"de", again.language()) << c.what;
        // Each case's result is copied under its own name so that a single python3 run checks them
        // all at the end.
        files.push_back("written-" + std::to_string(files.size()) + ".xml");
        fs::copy_file("config.xml", files.back());
    }
    const std::vector<std::string> read = referenceValues(files);
    // Equal sizes tie read[i] to cases[i]. A parse failure in Python would print fewer values and
    // stop here.
    ASSERT_EQ(files.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ("de", read[i]) << cases[i].what;
}

// Fails the rename of the next replacement: its temporary file is gone.
void removeTemporary(const fs::path& temporary)
{
    // Installed through FilesystemUtility::m_replacementWritten only for the case whose rename
    // must fail, and cleared right after that case's update.
    fs::remove(temporary);
}

// A config.xml that is a symbolic link is updated through it. Its final target is rewritten, and
// every link in the chain is left as it was.
TEST_F(VarnuConfigFile, AFileThatIsALinkIsWrittenThroughIt)
{
    const std::string before = entries("<entry key=\"lang.current\">fr</entry>\n");
    const std::string after = entries("<entry key=\"lang.current\">de</entry>\n");
    const struct
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // link, what it names
        const char* target;                                      // the regular file
        bool rename;                                             // whether the rename can be done
    } cases[] = {
        {"a link into another folder", {{"config.xml", "game/settings/real.xml"}}, "game/settings/real.xml", true},
        {"a link to a link", {{"config.xml", "second.xml"}, {"second.xml", "game/real.xml"}}, "game/real.xml", true},
        {"an absolute link", {{"config.xml", (fs::current_path() / "game/abs.xml").string()}}, "game/abs.xml", true},
        {"a rename that fails", {{"config.xml", "game/real.xml"}}, "game/real.xml", false},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty game folder so that files from the previous case do not
        // count as leftovers.
        fs::remove_all("game");
        fs::create_directories("game/settings");
        ScratchDir::writeFile(c.target, before);
        ::chmod(c.target, 0640);
        for (const auto& link : c.links) {
            // A config.xml from the previous case is removed first, because create_symlink fails
            // when its path already exists.
            fs::remove(link.first);
            fs::create_symlink(link.second, link.first);
        }
        if (!c.rename)
            FilesystemUtility::m_replacementWritten = &removeTemporary;
        VarnuConfig config;
        // update returns false exactly when the rename was made to fail.
        EXPECT_EQ(c.rename, config.update()) << c.what;
        FilesystemUtility::m_replacementWritten = nullptr;
        // The links are still links naming what they named; only the file behind them changed.
        for (const auto& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(link.first)) << c.what;
            EXPECT_EQ(link.second, fs::read_symlink(link.first).string()) << c.what;
        }
        // A failed rename must leave the target with its old bytes.
        EXPECT_EQ(c.rename ? after : before, ScratchDir::readFile(c.target)) << c.what;
        struct stat status;
        ASSERT_EQ(0, ::stat(c.target, &status));
        EXPECT_EQ(0640u, status.st_mode & 0777) << c.what;
        // No temporary file left beside the file or the link.
        for (const fs::path& folder : {fs::path("."), fs::path(c.target).parent_path()}) {
            // Lists the current folder and the target's folder. Any name outside the expected
            // files and folders counts as a leftover.
            for (fs::directory_iterator it(folder), end; it != end; ++it) {
                const std::string name = it->path().filename().string();
                EXPECT_TRUE(name == "config.xml" || name == "second.xml" || name == "game" || name == "settings" ||
                            name == "tirovander.log" ||
                            it->path().filename() == fs::path(c.target).filename())
                    << c.what << ": " << it->path();
            }
        }
    }
    // A link that names nothing is not followed into a new file.
    fs::remove("config.xml");
    // A dangling link: update succeeds, but neither writes the missing target nor replaces the
    // link.
    fs::create_symlink("game/missing.xml", "config.xml");
    VarnuConfig config;
    EXPECT_TRUE(config.update());
    EXPECT_FALSE(fs::exists("game/missing.xml"));
    EXPECT_TRUE(fs::is_symlink("config.xml"));
}

} // namespace

namespace {

// The top-level French entry that every generated file below carries.
const std::string LANGUAGE_ENTRY = "<entry key=\"lang.current\">fr</entry>\n";

// Builds a whole file with the given encoding and root attributes. The rootAttributes text is
// placed right after "<LangFile", so it needs its own leading space.
std::string configFile(const std::string& inside, const std::string& encoding = "UTF-8",
                       const std::string& rootAttributes = std::string())
{
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<LangFile" + rootAttributes + ">\n" + inside +
           "</LangFile>\n";
}

// The game's entries one a line, short keys and values.
std::string gameEntries(std::size_t count)
{
    // One entry per line, each line the same length, so that a count multiplied by
    // gameEntries(1).size() gives the file's size.
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "<entry key=\"" + document_filling::entryName(i, 4) + "\">1</entry>\n";
    return text;
}

// Empty elements of the game's one a line, the shortest a file holds.
std::string emptyElements(std::size_t count)
{
    // Each "<e/>\n" is 5 bytes, so the reserve is exact.
    std::string text;
    text.reserve(5 * count);
    for (std::size_t i = 0; i < count; ++i)
        text += "<e/>\n";
    return text;
}

// Where a file's long value stands.
enum LongValue
{
    // Where longValueBeside puts its long value: in an attribute v of the root, or as the language
    // entry's text.
    ROOT_ATTRIBUTE,
    LANGUAGE
};

// A file of `size` bytes in the encoding: a value of `fill` characters as long as it allows beside
// `count` empty elements.
std::string longValueBeside(LongValue where, std::size_t count, std::size_t size, const std::string& encoding,
                            char fill)
{
    // The long value takes whatever room is left. The frame is the file built with an empty value,
    // and the value's length is size minus that frame, so with a one-byte fill character the file
    // is exactly size bytes. If the frame already reaches size, the value is one character long.
    const std::string elements = emptyElements(count);
    const auto file = [&](const std::string& value) {
        return where == ROOT_ATTRIBUTE
                   ? configFile(LANGUAGE_ENTRY + elements, encoding, " v='" + value + "'")
                   : configFile("<entry key=\"lang.current\">" + value + "</entry>\n" + elements, encoding);
    };
    const std::size_t frame = file(std::string()).size();
    return file(std::string(size > frame ? size - frame : 1, fill));
}

// The work returns 1 only when update succeeds and the language read equals i18n::languageCode().
// The third argument repeats the fixture's locale steps, so wherever the work runs it expects
// German. Its name matches the one given to expectRefusedOrWithinTheRule below.
const MeasuredWork CONFIG_UPDATE(
    "game configuration file",
    [](const std::string&) -> std::size_t {
        VarnuConfig config;
        return config.update() && config.language() == i18n::languageCode() ? 1 : 0;
    },
    [] {
        i18n::setSystemLocaleSource(&noSystemLocale);
        i18n::init();
        i18n::setLocale(i18n::DE);
    });

// The file as the launcher brings it in line before the game starts (read, the language written
// and read back): a value as long as a file of 4 MiB allows beside as many elements as the reader
// takes (the root's attribute, in UTF-8 and in a legacy encoding, and the language's own), and the
// most entries of short keys one a line that it takes, each count found through the reader, cost
// the process no more than the memory rule allows. Written back, a file read at the bound would
// cost more (its old and new bytes beside the tree): it is left as it was.
TEST_F(VarnuConfigFile, TheCostliestFilesAreBroughtInLineWithinTheMemoryRule)
{
#if defined(TV_THREAD_SANITIZER)
    // Skipped under ThreadSanitizer. The plain and AddressSanitizer runs cover these files.
    GTEST_SKIP() << "one thread reads: the plain and AddressSanitizer runs read these";
#endif
    // Under a sanitizer the files searched take tens of seconds: smaller ones test the same code.
    const std::size_t beside = (underSanitizer() ? 1 : 4) * 1024 * 1024;
    // Under a sanitizer the entry files are sized to 1 MiB instead of
    // FilesystemUtility::MAXIMUM_XML_SIZE.
    const std::size_t bound = underSanitizer() ? beside : FilesystemUtility::MAXIMUM_XML_SIZE;
    // The search limit for empty elements is one short of filling beside on their own. For 4 MiB,
    // that is 4194304 / 5 - 1 = 838859.
    const std::size_t elements = beside / emptyElements(1).size() - 1;
    // most is the upper limit of each row's count search, and written tells whether the file at
    // the found count must be rewritten or refused.
    const struct
    {
        const char* what;
        std::function<std::string(std::size_t)> file;
        std::size_t most;
        bool written;
    } rows[] = {
        {"the root's attribute",
         [&](std::size_t count) { return longValueBeside(ROOT_ATTRIBUTE, count, beside, "UTF-8", 'x'); }, elements,
         false},
        {"the root's attribute in ISO-8859-1",
         [&](std::size_t count) { return longValueBeside(ROOT_ATTRIBUTE, count, beside, "ISO-8859-1", '\xE9'); },
         elements, false},
        {"the language", [&](std::size_t count) { return longValueBeside(LANGUAGE, count, beside, "UTF-8", 'x'); },
         elements, false},
        {"entries of short keys", [](std::size_t count) { return configFile(gameEntries(count) + LANGUAGE_ENTRY); },
         (bound - configFile(LANGUAGE_ENTRY).size()) / gameEntries(1).size(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Finds the largest count up to row.most whose file loads, each try through a fresh
        // config.
        const std::size_t count = mostAccepted(row.most, [&](std::size_t n) {
            ScratchDir::writeFile("config.xml", row.file(n));
            VarnuConfig config;
            return config.load();
        });
        // A count of zero would mean even the smallest file was refused, which would leave nothing
        // to weigh.
        ASSERT_GT(count, 0u);
        // The search leaves its last try on disk, so the file at the found count is written again
        // before it is weighed.
        ScratchDir::writeFile("config.xml", row.file(count));
        const WeighedLoad load = expectRefusedOrWithinTheRule("game configuration file", fs::current_path() / "config.xml",
                                                              m_log.logFile(), row.written);
        const std::string after = ScratchDir::readFile("config.xml");
        // Only the short-keys row is expected to be rewritten. Its file must now hold the German
        // entry.
        if (row.written) {
            EXPECT_EQ(1u, load.built);
            EXPECT_NE(std::string::npos, after.find("<entry key=\"lang.current\">de</entry>"));
        } else {
            // The other rows are refused and their bytes left exactly as built.
            EXPECT_TRUE(load.refused);
            EXPECT_TRUE(row.file(count) == after);
        }
    }
}

} // namespace
