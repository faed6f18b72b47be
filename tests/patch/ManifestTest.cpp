/*
 * Tests Manifest from loading to installation. Loading is all or nothing: a bad file element
 * anywhere, a wrong root or malformed markup leaves no action. Documents nested too deeply, or too
 * costly for their size, are refused before parsing, and the loader's reason is written to the log
 * kept in each InstallFixture's installation folder. Memory tests weigh what the loaded actions
 * keep against Manifest::keptWeights, either in this process with the heap counters or in a
 * process of their own through readWeighed. The Scenario tests install a zip patch with xdelta3
 * deltas and check that progress reports, failures, stop requests and write errors leave every
 * file wholly old or wholly new.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstring>
#include <functional>
#include <typeinfo>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "PatchTestSupport.h"
#include "support/DocumentCost.h"
#include "support/DocumentFilling.h"
#include "support/HeapInUse.h"
#include "support/HostileXml.h"
#include "support/LogCapture.h"
#include "support/ManifestDocument.h"
#include "support/MeasuredChild.h"
#include "support/Sanitizers.h"
#include "support/WeighedLoad.h"
#include "patch/Manifest.h"
#include "patch/ManifestActionBadCRCException.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "patch/ManifestActionRuntimeException.h"
#include "patch/actions/ManifestAction.h"
#include "patch/actions/ManifestAddAction.h"
#include "patch/actions/ManifestPatchAction.h"
#include "system/ArchiveManager.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

struct Progress : public ManifestInstallationListener
{
    // Every (done, total) pair, in the order the install reports them.
    std::vector<std::pair<double, double>> calls;
    void onManifestInstallationProgress(double done, double total) override { calls.emplace_back(done, total); }
};

std::string fileElement(const std::string& action, const std::string& from, const std::string& to,
                        const std::string& crc)
{
    // Values are pasted in unescaped, so rows can pass empty, absolute or climbing paths as they
    // are.
    return "<file action=\"" + action + "\" nameFrom=\"" + from + "\" nameTo=\"" + to + "\" crc=\"" + crc + "\"/>";
}

} // namespace

TEST(Manifest, LoadAcceptsOnlyCompleteManifests)
{
    // Only file elements become actions, so <note/> and an x element with an action are passed
    // over. patch and diff both load, and a target one level up, the game executable, is allowed.
    // Action names are case-sensitive, so Add fails. One bad element after a good one, whether a
    // missing crc or a target climbing two levels, refuses the whole document.
    const struct { const char* name; std::string content; bool loaded; size_t actions; } cases[] = {
        {"empty modifications", manifestOf(""), true, 0},
        {"other elements skipped", manifestOf("<note/>" + fileElement("add", "a", "b", "0") + "<x action=\"Add\"/>"), true, 1},
        {"patch and diff", manifestOf(fileElement("patch", "a", "b", "0") + fileElement("diff", "a", "b", "0")), true, 2},
        {"game executable", manifestOf(fileElement("patch", "d", "../MacOS/Varnu", "0")), true, 1},
        {"UTF-8 names", manifestOf(fileElement("add", "Caf\xc3\xa9", "\xc3\xbc/x", "0")), true, 1},
        {"malformed", "<modifications><file action=\"add\"", false, 0},
        {"wrong root", "<modification>" + fileElement("add", "a", "b", "0") + "</modification>", false, 0},
        {"no action", manifestOf("<file nameFrom=\"a\" nameTo=\"b\" crc=\"0\"/>"), false, 0},
        {"wrong case", manifestOf(fileElement("Add", "a", "b", "0")), false, 0},
        {"unknown", manifestOf(fileElement("frobnicate", "a", "b", "0")), false, 0},
        {"missing crc", manifestOf(fileElement("add", "a", "b", "0") + "<file action=\"add\" nameFrom=\"a\" nameTo=\"b\"/>"), false, 0},
        {"absolute", manifestOf(fileElement("add", "a", "/etc/passwd", "0")), false, 0},
        {"outside", manifestOf(fileElement("add", "a", "b", "0") + fileElement("patch", "d", "../../x", "0")), false, 0},
        {"empty path", manifestOf(fileElement("add", "", "b", "0")), false, 0},
        {"escaping source", manifestOf(fileElement("add", "../../../etc/passwd", "b", "0")), false, 0},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        writeFile(f.patch() / "manifest.xml", c.content);
        Manifest manifest;
        // isLoaded starts false and then follows what load returned.
        EXPECT_FALSE(manifest.isLoaded());
        EXPECT_EQ(c.loaded, manifest.load(f.patchW() + L"/manifest.xml")) << c.name;
        EXPECT_EQ(c.loaded, manifest.isLoaded()) << c.name;
        if (c.loaded) {
            EXPECT_EQ(c.actions, manifest.getActions().size()) << c.name;
        }
    }
    Manifest missing;
    // A file that cannot be read gives false rather than an exception.
    EXPECT_FALSE(missing.load(L"/nonexistent/manifest.xml"));
}

TEST(Manifest, HostileManifestsAreRefusedWithTheirLogLine)
{
    LogCapture capture("tv-manifest-hostile");
    // 100,000 nested elements, placed bare, after an XML declaration and after a processing
    // instruction, so that markup before the root does not get round the depth check. The last row
    // is cut inside a UTF-8 sequence and is refused for another reason.
    const std::string deep = "<modifications>" + hostile_xml::deepNesting(100000);
    const struct { std::string content; bool deep; } cases[] = {
        {deep, true}, {"<?xml version=\"1.0\">" + deep, true}, {"<?pi x>" + deep, true},
        {hostile_xml::cutInsideUtf8("<modifications><file action=\""), false}};
    for (const auto& c : cases) {
        InstallFixture f; // the log follows it: it is the working directory
        writeFile(f.patch() / "manifest.xml", c.content);
        Manifest manifest;
        EXPECT_FALSE(manifest.load(f.patchW() + L"/manifest.xml"));
        EXPECT_FALSE(manifest.isLoaded());
        const std::string log = readFile(f.install() / "tirovander.log");
        EXPECT_NE(std::string::npos, log.find("/manifest.xml not loaded : ")) << log;
        // The depth reason appears for the nested rows only, while every row logs that it was not
        // loaded.
        EXPECT_EQ(c.deep, log.find(" refused: Elements nested too deeply") != std::string::npos) << log;
    }
}

// A game installed from nothing lists every file, and splitting or packing an archive every
// entry in it: such manifests load whole up to the file bound. Markup that costs the parser more
// per byte is refused before it is parsed, with the loader's reason in the log.
TEST(Manifest, LargeManifestsLoadAndCostlierDocumentsAreRefused)
{
    using namespace manifest_document;
    LogCapture capture("tv-manifest-large");
    const std::size_t download = 4 * 1024 * 1024;
    // Blanks up to the size after the shape, inside an element the manifest passes over.
    const auto filled = [](const std::string& piece, std::size_t count, std::size_t size) {
        std::string shape;
        for (std::size_t i = 0; i < count; ++i)
            shape += piece;
        std::string text = manifestOf("<extra>" + shape + "</extra>");
        // Requires the wrapped shape to fit in size; the blanks go just before the closing tag, so
        // the text is exactly size bytes.
        text.insert(text.size() - std::strlen("</modifications>\n"), size - text.size(), ' ');
        return text;
    };
    // Pieces of <a/>x are 5 bytes, with 100 bytes left for the wrapper: if the bound is 16 MiB,
    // (16,777,216 - 100) / 5 gives 3,355,423 pieces. The one-attribute row works the same way with
    // 9-byte pieces in 4 MiB: (4,194,304 - 100) / 9 gives 466,022.
    const std::size_t mostDense = (FilesystemUtility::MAXIMUM_XML_SIZE - 100) / 5;
    // The first three rows are realistic manifests that must load: adds give one action per file,
    // packing gives actionCount's number, and a split gives one action however many entries it
    // holds. The last two must be refused.
    const struct
    {
        const char* name;
        std::string content;
        std::size_t actions; // 0: refused
        std::size_t splitEntries;
    } cases[] = {
        {"110,000 files added", realistic(ADD, 110000), 110000, 0},
        {"100,000 files packed", realistic(PACK, 100000), actionCount(PACK, 100000), 0},
        {"200,000 entries split", realistic(SPLIT, 200000), 1, 200000},
        {"16 MiB of empty elements and text", filled("<a/>x", mostDense, FilesystemUtility::MAXIMUM_XML_SIZE), 0, 0},
        {"4 MiB of elements of one attribute", filled("<a b=''/>", (download - 100) / 9, download), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No row is over the file bound, so a refusal here comes from cost, not from size.
        ASSERT_LT(c.content.size(), FilesystemUtility::MAXIMUM_XML_SIZE + 1);
        InstallFixture f; // the log follows it: it is the working directory
        writeFile(f.patch() / "manifest.xml", c.content);
        Manifest manifest;
        EXPECT_EQ(c.actions != 0, manifest.load(f.patchW() + L"/manifest.xml"));
        EXPECT_EQ(c.actions, manifest.getActions().size());
        const std::string log = readFile(f.install() / "tirovander.log");
        // The weight reason is logged exactly when the row is refused.
        EXPECT_EQ(c.actions == 0, log.find(std::string(document_cost::REFUSED) + document_cost::WEIGHT_REASON) !=
                                      std::string::npos)
            << log.substr(0, 2000);
        if (c.splitEntries != 0) {
            std::size_t archives = 0;
            // The split action logs one line per archive with its entry count; with every archive
            // full, archives times ENTRIES_PER_SPLIT must equal the row's 200,000 entries.
            const std::string each = ">>> Files in this archivbe : " + std::to_string(ENTRIES_PER_SPLIT) + "\n";
            for (std::size_t at = log.find(each); at != std::string::npos; at = log.find(each, at + 1))
                ++archives;
            EXPECT_EQ(c.splitEntries, archives * ENTRIES_PER_SPLIT);
        }
    }
}

// The actions keep no more of a manifest than its weight counts for them, for every kind, with
// names from one character to many (measured with the heap's counters, the document gone).
TEST(Manifest, WhatTheActionsKeepIsWeighedWithTheDocument)
{
    // The heap counters are not kept under a sanitizer's allocator.
    if (!heap_in_use::counted())
        GTEST_SKIP() << "a sanitizer's allocator";
    const auto many = [](std::size_t count, const std::function<std::string(std::size_t)>& entry) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += entry(i);
        return text;
    };
    // Just past a power of two: the lists hold the most spare room.
    const std::size_t count = 2049;
    // Every shape below is run at each name length, from one character to 200.
    for (std::size_t length : {1, 12, 16, 40, 200}) {
        const auto each = [&](const std::string& start, const std::string& end) {
            return many(count, [&](std::size_t i) { return start + document_filling::entryName(i, length) + end; });
        };
        // One shape for each list an action keeps per entry: the action elements themselves, exec
        // arguments, pack entries and properties, and split destinations, entries and properties.
        // Character data sections are included for split entries and exec arguments.
        const struct
        {
            const char* kind;
            std::string body;
        } shapes[] = {
            {"add", each("<file action=\"add\" crc=\"1a2b3c4d\" nameTo=\"t\" nameFrom=\"", "\"/>\n")},
            {"patch", each("<file action=\"patch\" crc=\"1a2b3c4d\" nameTo=\"t\" nameFrom=\"", "\"/>\n")},
            {"remove", each("<file action=\"remove\" name=\"", "\"/>\n")},
            {"move", each("<file action=\"move\" nameTo=\"t\" nameFrom=\"", "\"/>\n")},
            {"symlink", each("<file action=\"symlink\" target=\"t\" name=\"", "\"/>\n")},
            {"exec", each("<file action=\"exec\" name=\"", "\"/>\n")},
            {"exec arguments", "<file action=\"exec\" name=\"x\">" + each("<argument>", "</argument>\n") + "</file>"},
            {"registerComponent", each("<file action=\"registerComponent\" version=\"1.0.3\" name=\"", "\"/>\n")},
            {"restart_system", each("<file action=\"restart_system\" x=\"", "\"/>\n")},
            {"pack", each("<file action=\"pack\" destCrc=\"1\" destFormat=\"2.1\" destArchive=\"", "\"/>\n")},
            {"pack entries", "<file action=\"pack\" destCrc=\"1\" destFormat=\"2.1\" destArchive=\"a.q3v\">"
                                 + each("<f crc=\"1a2b3c4d\" pathInArchive=\"i\" pathOnDisk=\"", "\"/>\n") + "</file>"},
            {"pack properties", "<file action=\"pack\" destCrc=\"1\" destFormat=\"2.1\" destArchive=\"a.q3v\">"
                                    + each("<property value=\"v\" name=\"", "\"/>\n") + "</file>"},
            {"splitArchive", each("<file action=\"splitArchive\" sourceCrc=\"1\" sourceFormat=\"1.0\" "
                                  "destFormat=\"2.1\" source=\"",
                                  "\"/>\n")},
            {"split destinations", "<file action=\"splitArchive\" sourceCrc=\"1\" sourceFormat=\"1.0\" "
                                   "source=\"s.q3v\" destFormat=\"2.1\">"
                                       + each("<dest crc=\"1\" path=\"", "\"/>\n") + "</file>"},
            {"split entries", "<file action=\"splitArchive\" sourceCrc=\"1\" sourceFormat=\"1.0\" "
                              "source=\"s.q3v\" destFormat=\"2.1\"><dest crc=\"1\" path=\"d.q3v\">"
                                  + each("<f>", "</f>\n") + "</dest></file>"},
            {"split entries in character data",
             "<file action=\"splitArchive\" sourceCrc=\"1\" sourceFormat=\"1.0\" source=\"s.q3v\" "
             "destFormat=\"2.1\"><dest crc=\"1\" path=\"d.q3v\">" + each("<f><![CDATA[", "]]></f>\n") + "</dest></file>"},
            {"exec arguments in character data",
             "<file action=\"exec\" name=\"x\">" + each("<argument><![CDATA[", "]]></argument>\n") + "</file>"},
            {"split properties", "<file action=\"splitArchive\" sourceCrc=\"1\" sourceFormat=\"1.0\" "
                                 "source=\"s.q3v\" destFormat=\"2.1\"><dest crc=\"1\" path=\"d.q3v\">"
                                     + each("<property value=\"v\" name=\"", "\"/>\n") + "</dest></file>"},
        };
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(shape.kind) + ", names of " + std::to_string(length));
            InstallFixture f;
            const std::string text = manifestOf(shape.body);
            writeFile(f.patch() / "manifest.xml", text);
            {
                Manifest first; // what a first load allocates once for the process
                ASSERT_TRUE(first.load(f.patchW() + L"/manifest.xml"));
            }
            // Read after the first load's one-time allocations and while manifest still holds its
            // actions, so kept counts only what those actions hold. 1024 bytes of slack are
            // allowed above the weight.
            const std::size_t before = heap_in_use::bytes();
            Manifest manifest;
            ASSERT_TRUE(manifest.load(f.patchW() + L"/manifest.xml"));
            const std::size_t kept = heap_in_use::bytes() - before;
            EXPECT_LE(kept, hostile_xml::keptWeight(text, Manifest::keptWeights()) + 1024);
        }
    }
}

namespace {

// The entries of every split archive, as the split action logs them when it is made.
std::size_t splitEntriesLogged(const std::string& log)
{
    // stoul reads the number after each line and stops at its newline; the counts of all archives
    // are summed.
    const std::string line = ">>> Files in this archivbe : ";
    std::size_t entries = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        entries += std::stoul(log.substr(at + line.size()));
    return entries;
}

// A MeasuredWork named manifest whose function loads a file and gives its action count, or 0 when
// the load is refused.
const MeasuredWork MANIFEST_READ("manifest", [](const std::string& file) -> std::size_t {
    Manifest manifest;
    return manifest.load(StringHelper::fromUtf8Str(file)) ? manifest.getActions().size() : 0;
});

// Writes the manifest as the patch's, frees it and loads it in a process of its own: refused
// with the loader's line or within the memory rule. Gives what the load built (actions) and the
// split entries logged.
struct ManifestRead
{
    WeighedLoad load;
    std::size_t splitEntries;
};

ManifestRead readWeighed(std::string&& content, bool mustAccept)
{
    InstallFixture f; // the log follows it: it is the working directory
    EXPECT_LE(content.size(), FilesystemUtility::MAXIMUM_XML_SIZE);
    writeFile(f.patch() / "manifest.xml", content);
    // Swapping with an empty temporary releases the buffer, which clear() would keep, so the
    // test's copy of up to the file bound is freed before the load.
    std::string().swap(content);
    const fs::path log = f.install() / "tirovander.log";
    const WeighedLoad load = expectRefusedOrWithinTheRule("manifest", f.patch() / "manifest.xml", log, mustAccept);
    // The log is read after the load, so every split line the load wrote is counted.
    return ManifestRead{load, splitEntriesLogged(readFile(log))};
}

const std::size_t MIB = document_cost::MIB;

// Under a sanitizer a 16 MiB document takes tens of seconds: the rows of a download's size test
// the same code there.
bool fileBoundRowsRun()
{
    return !underSanitizer();
}

} // namespace

// Entries one a line with names of 12 characters or more are what patches hold: such a manifest
// loads whole at any number of entries under the file bound, for every kind of action, and
// stays within the memory rule.
TEST(Manifest, DenseManifestsLoadWhole)
{
    using namespace manifest_document;
    LogCapture capture("tv-manifest-dense");
    // denseCases are the rows run everywhere; the rows above the floor join them only without a
    // sanitizer.
    std::vector<DenseCase> rows = denseCases();
    // Under a sanitizer, whose runs take minutes here and measure no peak, the walk's test alone
    // holds the sizes above the floor.
    if (!underSanitizer()) {
        const std::vector<DenseCase> aboveTheFloor = denseCasesAboveTheFloor();
        rows.insert(rows.end(), aboveTheFloor.begin(), aboveTheFloor.end());
    }
    for (const DenseCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows past 4 MiB are skipped under a sanitizer.
        if (row.size > 4 * MIB && !fileBoundRowsRun())
            continue;
        Dense manifest = dense(row);
        // Taken before the text is moved into readWeighed, which empties it.
        const std::size_t entries = manifest.entries;
        const ManifestRead read = readWeighed(std::move(manifest.text), true);
        // Each row must build all its actions, and split entries are logged only for the split
        // kind.
        EXPECT_EQ(actionCount(row.kind, entries), read.load.built);
        EXPECT_EQ(row.kind == SPLIT ? entries : 0, read.splitEntries);
    }
}

// A split's destination format is the action's, however many archives it makes: a long one beside
// many destinations is read (or refused) within the memory rule, never ending in std::bad_alloc.
TEST(Manifest, LongSplitFormatBesideManyDestinationsStaysWithinTheMemoryRule)
{
    LogCapture capture("tv-manifest-split-format");
    // mustAccept is false here: a refusal is allowed, but a document that is read must build
    // exactly one action.
    const ManifestRead read = readWeighed(manifest_document::splitWithLongFormat(1000000, 2000), false);
    if (!read.load.refused) {
        EXPECT_EQ(1u, read.load.built);
    }
}

// Each value an action keeps for all its entries, a MiB long beside as many entries as fit in
// 4 MiB, is read (or refused) within the memory rule: a value copied per entry fails it.
TEST(Manifest, ALongValueBesideManyEntriesStaysWithinTheMemoryRule)
{
    if (underSanitizer())
        GTEST_SKIP() << "no peak is measured under a sanitizer";
    LogCapture capture("tv-manifest-long-value");
    // Each row puts a 1 MiB value in start, repeats a short entry, and closes with end, all in a 4
    // MiB document.
    const std::size_t size = 4 * MIB;
    const std::string value(MIB, 'v');
    const std::string split = "<file action=\"splitArchive\" sourceCrc=\"1\" ";
    const std::string pack = "<file action=\"pack\" destCrc=\"1\" ";
    const struct
    {
        const char* name;
        std::string start;
        std::string entry;
        std::string end;
    } cases[] = {
        {"a split's source format beside its archives",
         split + "sourceFormat=\"" + value + "\" source=\"s.q3v\" destFormat=\"2.1\">\n", "<dest path=\"d\" crc=\"1\"/>\n",
         "</file>\n"},
        {"a split's source beside its archives",
         split + "sourceFormat=\"1.0\" source=\"" + value + "\" destFormat=\"2.1\">\n", "<dest path=\"d\" crc=\"1\"/>\n",
         "</file>\n"},
        {"a split archive's path beside its entries",
         split + "sourceFormat=\"1.0\" source=\"s.q3v\" destFormat=\"2.1\">\n<dest crc=\"1\" path=\"" + value + "\">\n",
         "<f>e</f>\n", "</dest>\n</file>\n"},
        {"a split archive's path beside its properties",
         split + "sourceFormat=\"1.0\" source=\"s.q3v\" destFormat=\"2.1\">\n<dest crc=\"1\" path=\"" + value + "\">\n",
         "<property name=\"n\" value=\"v\"/>\n", "</dest>\n</file>\n"},
        {"a pack's archive beside its entries",
         pack + "destFormat=\"2.1\" destArchive=\"" + value + "\">\n", "<f pathOnDisk=\"p\" pathInArchive=\"i\" crc=\"1\"/>\n",
         "</file>\n"},
        {"a pack's format beside its entries",
         pack + "destFormat=\"" + value + "\" destArchive=\"a.q3v\">\n", "<f pathOnDisk=\"p\" pathInArchive=\"i\" crc=\"1\"/>\n",
         "</file>\n"},
        {"a program beside its arguments", "<file action=\"exec\" name=\"" + value + "\">\n", "<argument>a</argument>\n",
         "</file>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = [&](std::size_t entries) {
            std::string body = c.start;
            for (std::size_t i = 0; i < entries; ++i)
                body += c.entry;
            std::string text = manifestOf(body + c.end);
            // Pads with blanks up to size; std::min gives no padding when the text is already
            // larger.
            text.insert(text.size() - std::strlen("</modifications>\n"), size - std::min(size, text.size()), ' ');
            return text;
        };
        // The entries that fit beside the value. For the arguments row, 23-byte entries in the
        // roughly 3 MiB left beside the value give about 136,000.
        const std::size_t fit = (size - manifestOf(c.start + c.end).size()) / c.entry.size();
        // xmlFileRefusal judges the text without building actions, and a null result means
        // accepted. Only the count it yields is then loaded in a process of its own and held to
        // the rule.
        const std::size_t most = document_filling::mostAccepted(fit, [&](std::size_t entries) {
            return FilesystemUtility::xmlFileRefusal(manifest(entries), Manifest::keptWeights()) == nullptr;
        });
        const ManifestRead read = readWeighed(manifest(most), true);
        EXPECT_EQ(1u, read.load.built);
        // Reports how many of the entries that fit were accepted, and the measured cost.
        std::printf("%s: %zu of %zu entries, %.1f MiB\n", c.name, most, fit, read.load.costMiB);
    }
}

// The fillings that cost a reader the most per byte, from dense to sparse: one-character names
// of split entries and removed files, and a split entry's name of bytes that are not UTF-8 (each
// repaired into three). Each is either refused or read within the memory rule.
TEST(Manifest, CostliestFillingsAreRefusedOrReadWithinTheMemoryRule)
{
    using namespace manifest_document;
    LogCapture capture("tv-manifest-costliest");
    // Both sizes, 4 MiB and the file bound, each with 0 to 64 blanks before every entry, going
    // from the densest filling to sparser ones.
    for (const std::size_t size : {4 * MIB, FilesystemUtility::MAXIMUM_XML_SIZE}) {
        if (size > 4 * MIB && !fileBoundRowsRun())
            continue;
        for (const std::size_t padding : {0, 4, 16, 64}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, entries after " + std::to_string(padding) + " blanks");
            for (const Kind kind : {SPLIT, REMOVE}) {
                SCOPED_TRACE(kind == SPLIT ? "split entries of one character" : "removed files of one character");
                Dense manifest = dense(kind, size, 1, padding);
                const std::size_t entries = manifest.entries;
                // The reader may refuse. When it reads, the actions built and the split entries
                // logged must match what was written.
                const ManifestRead read = readWeighed(std::move(manifest.text), false);
                if (!read.load.refused) {
                    EXPECT_EQ(actionCount(kind, entries), read.load.built);
                    EXPECT_EQ(kind == SPLIT ? entries : 0, read.splitEntries);
                }
            }
            SCOPED_TRACE("a split entry's name of invalid bytes");
            const ManifestRead read = readWeighed(
                splitEntryOfSize(size, [padding](std::size_t n) { return document_filling::invalidBytes(n, padding); }),
                false);
            if (!read.load.refused) {
                EXPECT_EQ(1u, read.load.built);
                EXPECT_EQ(1u, read.splitEntries);
            }
        }
    }
}

// Dense manifests, entries one a line with names or paths of 12 characters or more, are accepted
// at every size up to the file bound, for every kind of action: the bound has no kink between its
// floor and 32 times the size.
TEST(Manifest, DenseManifestsOfEveryActionAreAcceptedAtEverySize)
{
    if (underSanitizer())
        GTEST_SKIP() << "the walk alone, fuzzed under the sanitizers";
    using namespace manifest_document;
    // Sizes from a quarter MiB to 4 MiB in quarter-MiB steps, then 6 to 16 MiB in steps of 2: 22
    // sizes in all.
    std::vector<std::size_t> sizes;
    for (std::size_t quarters = 1; quarters <= 16; ++quarters)
        sizes.push_back(quarters * MIB / 4);
    for (std::size_t mib = 6; mib <= 16; mib += 2)
        sizes.push_back(mib * MIB);
    for (const Kind kind : ALL_KINDS) {
        for (const std::size_t nameLength : {12, 18}) {
            if (nameLength == 18 && kind != SPLIT)
                continue; // entries named as in the game's archives
            denseAtSizes(kind, nameLength, sizes, [&](const Dense& manifest) {
                // Only the in-process check runs here, for every kind, name length and size.
                const wchar_t* const refusal = FilesystemUtility::xmlFileRefusal(manifest.text, Manifest::keptWeights());
                // refusal is null when the check passes, so the message falls back to an empty
                // string rather than converting a null pointer.
                EXPECT_EQ(nullptr, refusal) << kindName(kind) << ", names of " << nameLength << ", "
                                            << manifest.text.size() << " bytes, " << manifest.entries << " entries: "
                                            << StringHelper::toUtf8Str(refusal != nullptr ? refusal : L"");
            });
        }
    }
}

// For every kind of action, the most entries of one character (one a line, the densest shape)
// that the manifest reader accepts at a size, found through the reader in processes of their own,
// are read within the memory rule, as is every count tried below them.
TEST(Manifest, TheMostEntriesTheReaderAcceptsAreReadWithinTheMemoryRule)
{
    if (underSanitizer())
        GTEST_SKIP() << "no peak is measured under a sanitizer";
    using namespace manifest_document;
    LogCapture capture("tv-manifest-most");
    const std::size_t size = 2 * MIB;
    for (const Kind kind : ALL_KINDS) {
        SCOPED_TRACE(kindName(kind));
        // fit is the number of one-character entries that a 2 MiB document holds with no blanks.
        const std::size_t fit = dense(kind, size, 1, 0).entries;
        WeighedLoad mostRead;
        const std::size_t most = document_filling::mostAccepted(fit, [&](std::size_t entries) {
            // Each count tried is loaded in a process of its own; an accepted one must build
            // actionCount's actions, and mostRead keeps the last accepted load the predicate saw.
            const ManifestRead read = readWeighed(denseFilled(kind, size, 1, entries), false);
            if (!read.load.refused) {
                EXPECT_EQ(actionCount(kind, entries), read.load.built);
                mostRead = read.load;
            }
            return !read.load.refused;
        });
        // At least one count must be accepted.
        ASSERT_GT(most, 0u);
        // The ratio is cost over file size: 12 MiB measured for a 2 MiB file prints 6.0x.
        std::printf("%s: %zu of %zu entries accepted, %.1f MiB (%.1fx)\n", kindName(kind), most, fit,
                    mostRead.costMiB, mostRead.costMiB * MIB / size);
    }
}

TEST(Manifest, PatchAndDiffAreTheSameAction)
{
    InstallFixture f;
    writeFile(f.patch() / "manifest.xml",
              manifestOf(fileElement("patch", "a", "b", "0") + fileElement("diff", "a", "b", "0") +
                         fileElement("add", "a", "b", "0")));
    Manifest manifest;
    ASSERT_TRUE(manifest.load(f.patchW() + L"/manifest.xml"));
    std::vector<const std::type_info*> types;
    for (const auto& action : manifest.getActions()) {
        // typeid of the object, not of the pointer, compares the concrete action classes.
        const auto& object = *action;
        types.push_back(&typeid(object));
    }
    EXPECT_EQ(typeid(ManifestPatchAction), *types[0]);
    EXPECT_EQ(typeid(ManifestPatchAction), *types[1]);
    EXPECT_EQ(typeid(ManifestAddAction), *types[2]);
}

TEST(Manifest, EmptyManifestInstallsWithoutProgress)
{
    InstallFixture f;
    writeFile(f.patch() / "manifest.xml", manifestOf(""));
    Manifest manifest;
    ASSERT_TRUE(manifest.load(f.patchW() + L"/manifest.xml"));
    // With no actions the global complexity is 1.0, and the install then makes no progress report.
    EXPECT_EQ(1.0f, manifest.getGlobalComplexity());
    Progress progress;
    EXPECT_EQ(Manifest::INSTALL_DONE, manifest.install(f.patchW(), &progress));
    EXPECT_TRUE(progress.calls.empty());
}

namespace {

// An installation and a patch archive made with the zip and xdelta3 programs.
struct Scenario
{
    InstallFixture f;
    std::string gameBefore = randomBytes(600000, 31);
    std::string gameAfter = editedCopy(gameBefore, 6);
    std::string dataBefore = randomBytes(200000, 32);
    std::string dataAfter = editedCopy(dataBefore, 8);
    std::string added = randomBytes(50000, 33);
    std::string replaced = "a replaced configuration";
    // The complexities expected for the two patch actions, equal to the lengths of the game and
    // level contents; each add counts for 1 in the totals below.
    double gameCost = 600000.0;
    double dataCost = 200000.0;

    Scenario()
    {
        const fs::path game = f.root() / "Varnu.app/Contents/MacOS/Varnu";
        // The game is then made executable, so expectConsistent can check that its mode survives
        // patching.
        writeFile(game, gameBefore);
        ::chmod(game.c_str(), 0755);
        writeFile(f.install() / "data/level.dat", dataBefore);
        writeFile(f.install() / "config.txt", "old configuration");

        const fs::path work = f.root() / "work";
        const fs::path content = work / "content";
        writeFile(work / "game.old", gameBefore);
        writeFile(work / "game.new", gameAfter);
        writeFile(work / "level.old", dataBefore);
        writeFile(work / "level.new", dataAfter);
        makeDelta(work / "game.old", work / "game.new", content / "deltas/Varnu.vcdiff", "");
        // The level delta is made with the extra xdelta3 option -S djw and the game delta with
        // none, so the install decodes deltas made two ways.
        makeDelta(work / "level.old", work / "level.new", content / "deltas/level.vcdiff", "-S djw");
        writeFile(content / "files/new/added.bin", added);
        writeFile(content / "files/config.txt", replaced);
        // The manifest's order is add, game patch, add, level diff, and the failure and progress
        // tests rely on it. Each crc is taken from the content after installation.
        writeFile(content / "manifest.xml",
                  manifestOf(fileElement("add", "files/new/added.bin", "data/new/added.bin", crcText(added)) +
                             fileElement("patch", "deltas/Varnu.vcdiff", "../MacOS/Varnu", crcText(gameAfter)) +
                             fileElement("add", "files/config.txt", "config.txt", crcText(replaced)) +
                             fileElement("diff", "deltas/level.vcdiff", "data/level.dat", crcText(dataAfter))));
        // The content folder is zipped and then extracted by ArchiveManager into the patch folder,
        // so the installs read files that went through the archive code.
        run("cd " + quote(content.string()) + " && zip -q -r " + quote((work / "patch.zip").string()) + " .");
        EXPECT_TRUE(ArchiveManager::uncompress(StringHelper::fromUtf8Str((work / "patch.zip").string()), f.patchW(),
                                               nullptr, 0));
    }

    std::string game() const { return readFile(f.root() / "Varnu.app/Contents/MacOS/Varnu"); }
    std::string data() const { return readFile(f.install() / "data/level.dat"); }
    std::string config() const { return readFile(f.install() / "config.txt"); }

    // Every installed file is either wholly before or wholly after.
    void expectConsistent() const
    {
        EXPECT_TRUE(game() == gameBefore || game() == gameAfter);
        EXPECT_TRUE(data() == dataBefore || data() == dataAfter);
        EXPECT_TRUE(config() == "old configuration" || config() == replaced);
        const fs::path added = f.install() / "data/new/added.bin";
        EXPECT_TRUE(!fs::exists(added) || readFile(added) == this->added);
        // strayFiles must find nothing under the whole bundle, and the game must keep mode 0755.
        EXPECT_TRUE(strayFiles(f.root() / "Varnu.app").empty());
        struct stat info;
        ::stat((f.root() / "Varnu.app/Contents/MacOS/Varnu").c_str(), &info);
        EXPECT_EQ(0755u, info.st_mode & 0777u);
    }
};

} // namespace

TEST(Manifest, InstallsAPatchArchiveEndToEnd)
{
    for (bool listen : {true, false}) {
        Scenario s;
        Manifest manifest;
        ASSERT_TRUE(manifest.load(s.f.patchW() + L"/manifest.xml"));
        // 1 + 600,000 + 1 + 200,000 = 800,002, summed in the manifest's order of actions.
        const double total = 1.0 + s.gameCost + 1.0 + s.dataCost;
        EXPECT_EQ(total, manifest.getGlobalComplexity());
        Progress progress;
        // The same install must also work with no listener.
        EXPECT_EQ(Manifest::INSTALL_DONE, manifest.install(s.f.patchW(), listen ? &progress : nullptr));
        EXPECT_TRUE(s.game() == s.gameAfter);
        EXPECT_TRUE(s.data() == s.dataAfter);
        EXPECT_EQ(s.replaced, s.config());
        EXPECT_TRUE(readFile(s.f.install() / "data/new/added.bin") == s.added);
        // Every file is checked again, together with the bundle's stray files and the game's mode.
        s.expectConsistent();
        if (!listen) {
            continue;
        }
        ASSERT_FALSE(progress.calls.empty());
        // Decoding a grown file may report a little past its share before the final CRC.
        for (const auto& call : progress.calls) {
            EXPECT_EQ(total, call.second);
            EXPECT_GE(call.first, 0.0);
            EXPECT_LE(call.first, total * 1.1);
        }
        // The last report is the whole total.
        EXPECT_EQ(total, progress.calls.back().first);
        // After each action the running sum of finished complexities.
        for (double finished : {1.0, 1.0 + s.gameCost, 2.0 + s.gameCost}) {
            // After the first three actions the running sums are 1, 600,001 and 600,002; each must
            // appear as an exact pair with the total, and these integer sums are exact in a
            // double.
            EXPECT_NE(progress.calls.end(),
                      std::find(progress.calls.begin(), progress.calls.end(), std::make_pair(finished, total)));
        }
    }
}

TEST(Manifest, FailingActionStopsTheInstallAndLeavesItsTargetIntact)
{
    // One failure per step; earlier actions stay applied, the failing one changes nothing.
    const struct { const char* name; std::function<void(Scenario&)> inject; const std::type_info& type; } cases[] = {
        {"missing added file", [](Scenario& s) { fs::remove(s.f.patch() / "files/new/added.bin"); },
         typeid(ManifestActionManifestCorruptedException)},
        {"damaged game delta",
         [](Scenario& s) {
             const fs::path d = s.f.patch() / "deltas/Varnu.vcdiff";
             std::string bytes = readFile(d);
             // Only the first two thirds of the delta are kept.
             writeFile(d, bytes.substr(0, bytes.size() * 2 / 3));
         },
         typeid(ManifestActionRuntimeException)},
        {"wrong configuration", [](Scenario& s) { writeFile(s.f.patch() / "files/config.txt", "tampered"); },
         typeid(ManifestActionManifestCorruptedException)},
        {"data changed since",
         [](Scenario& s) {
             // Flips one bit and changes dataBefore too, so expectConsistent treats the tampered
             // file as the before state.
             s.dataBefore[150000] = static_cast<char>(s.dataBefore[150000] ^ 1);
             writeFile(s.f.install() / "data/level.dat", s.dataBefore);
         },
         typeid(ManifestActionRuntimeException)},
    };
    // Rows break the actions in order: the missing added file fails the first action, the
    // truncated delta the second, the tampered configuration fails against its crc at the third,
    // and a changed byte of the installed level makes the fourth fail.
    for (const auto& c : cases) {
        Scenario s;
        c.inject(s);
        const std::string dataAtStart = s.data();
        Manifest manifest;
        ASSERT_TRUE(manifest.load(s.f.patchW() + L"/manifest.xml"));
        try {
            manifest.install(s.f.patchW(), nullptr);
            ADD_FAILURE() << c.name;
        } catch (const ManifestActionException& e) {
            // typeid of the caught reference is its dynamic type, so the exact class must match,
            // not just any subclass of ManifestActionException.
            EXPECT_EQ(c.type, typeid(e)) << c.name;
        }
        s.expectConsistent();
        if (std::string(c.name) == "damaged game delta") {
            // The failed game patch leaves the game as it was, and the install stops before the
            // configuration is replaced.
            EXPECT_TRUE(s.game() == s.gameBefore);
            EXPECT_EQ("old configuration", s.config());
        }
        if (std::string(c.name) == "data changed since") {
            // The level is left as found, and the earlier game patch stays applied.
            EXPECT_TRUE(s.data() == dataAtStart);
            EXPECT_TRUE(s.game() == s.gameAfter);
        }
    }
}

namespace {

// Asks the installing thread to stop at its n-th progress report.
struct StoppingListener : public ManifestInstallationListener
{
    // Must point at the installing thread before the stopAt-th report arrives.
    boost::thread* thread = nullptr;
    int stopAt = 0;
    int calls = 0;
    void onManifestInstallationProgress(double, double) override
    {
        // calls counts from 1, so a stopAt of 0 never interrupts. boost::thread::interrupt only
        // requests the stop, which takes effect at the thread's next interruption point.
        if (++calls == stopAt) {
            thread->interrupt();
        }
    }
};

} // namespace

TEST(Manifest, StopRequestsAtEveryStepLeaveWholeFiles)
{
    // A first, full install counts the progress reports, so the stop points can be spread over
    // them.
    int total = 0;
    {
        Scenario s;
        Manifest manifest;
        ASSERT_TRUE(manifest.load(s.f.patchW() + L"/manifest.xml"));
        Progress counter;
        manifest.install(s.f.patchW(), &counter);
        total = static_cast<int>(counter.calls.size());
    }
    ASSERT_GT(total, 8);
    // About twelve stop points: with 30 reports the stride is 2 and stops fall at 1, 3, ..., 29.
    // With 9 to 11 reports, std::max keeps the stride at 1.
    const int stride = std::max(1, total / 12);
    for (int stopAt = 1; stopAt <= total; stopAt += stride) {
        Scenario s;
        Manifest manifest;
        ASSERT_TRUE(manifest.load(s.f.patchW() + L"/manifest.xml"));
        StoppingListener listener;
        listener.stopAt = stopAt;
        // Stays done unless the install throws an action exception or ends by interruption, and an
        // interruption overrides both.
        std::string outcome = "done";
        const bool interrupted = endsByInterruption(listener.thread, [&] {
            try {
                manifest.install(s.f.patchW(), &listener);
            } catch (const ManifestActionException&) {
                outcome = "failed";
            }
        });
        if (interrupted) {
            outcome = "interrupted";
        }
        // A stop, in a decoding too, is never reported as a failed action.
        EXPECT_EQ(stopAt < total ? "interrupted" : "done", outcome) << stopAt;
        s.expectConsistent();
    }
}

TEST(Manifest, WriteFailuresLeaveTheOriginalsIntact)
{
    // A file-size limit makes every write past 100 kB fail, as a full disk would.
    Scenario s;
    Manifest manifest;
    ASSERT_TRUE(manifest.load(s.f.patchW() + L"/manifest.xml"));
    // Forked after loading, so the child installs with the loaded manifest, and the limit set
    // below stays in the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // process.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 100,000 bytes: the 50,000-byte added file fits, while the 600,000-byte game and the
        // 200,000-byte level are past it.
        struct rlimit limit = {100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 0;
        try {
            // Codes from 10 up carry a returned result, 1 a ManifestActionRuntimeException and 2
            // anything else; _exit skips exit handlers and the test framework's teardown in the
            // child.
            code = 10 + manifest.install(s.f.patchW(), nullptr);
        } catch (const ManifestActionRuntimeException&) {
            code = 1;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // The write failure must come out as a ManifestActionRuntimeException.
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_TRUE(s.game() == s.gameBefore);
    EXPECT_TRUE(s.data() == s.dataBefore);
    s.expectConsistent();
}

TEST(Manifest, OtherExceptionsBecomeActionExceptions)
{
    InstallFixture f;
    // A file named plain stands where the add needs the folder plain/sub, so creating it fails
    // outside the action's own checks.
    writeFile(f.install() / "plain", "a file where a folder is needed");
    writeFile(f.patch() / "x.txt", "x");
    // The crc matches the content x, so only the file in the way can fail the add.
    writeFile(f.patch() / "manifest.xml", manifestOf(fileElement("add", "x.txt", "plain/sub/x.txt", crcText("x"))));
    Manifest manifest;
    ASSERT_TRUE(manifest.load(f.patchW() + L"/manifest.xml"));
    try {
        manifest.install(f.patchW(), nullptr);
        ADD_FAILURE();
    } catch (const ManifestActionException& e) {
        // Exactly the base class, not a subclass, and carrying a message.
        EXPECT_EQ(typeid(ManifestActionException), typeid(e));
        EXPECT_FALSE(e.getMessage().empty());
    }
    // The file in the way is left untouched.
    EXPECT_EQ("a file where a folder is needed", readFile(f.install() / "plain"));
}
