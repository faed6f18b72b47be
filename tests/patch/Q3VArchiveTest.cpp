/*
 * Exercises Q3VOldReader, which reads the older archive layout, and Q3VWriter, which writes the
 * "2.1" layout, against archives made by `build` or assembled by hand. The old layout seen here is
 * a 4-byte big-endian index offset, the entry data, then index records of 2-byte name length,
 * name, 4-byte offset and 4-byte size running to the end of the file. Reader tests open an
 * archive, then select entries with getNextEntry, getEntryByName or findEntries before read
 * returns that entry's bytes. Failures are checked through the exact lines LogCapture records.
 * Writer tests follow open, addEntry, appendEntryData, closeEntry, addProperty and close, and
 * compare the result byte for byte and by CRC-32 with a reference.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Q3VTestSupport.h"
#include "archive/q3v/Q3VWriter.h"
#include "archive/q3vold/Q3VOldReader.h"
#include "support/LogCapture.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace q3vtest;
using patchtest::randomBytes;
using patchtest::readFile;
using patchtest::writeFile;

namespace {

// Two overloads, so that both paths and the UTF-8 names in Entry reach the reader and writer
// through the same conversion.
std::wstring w(const fs::path& path)
{
    return StringHelper::fromUtf8Str(path.string());
}

std::wstring w(const std::string& utf8)
{
    return StringHelper::fromUtf8Str(utf8);
}

// The whole selected entry, read in blocks of the given size.
std::string readEntry(Q3VOldReader& reader, int block)
{
    std::string out;
    // Three spare bytes, so a read at offset 3 of up to `block` bytes stays inside the buffer;
    // since bytes are taken from data() + 3, a read that ignored its offset would spoil the
    // content.
    std::vector<char> buffer(static_cast<size_t>(block) + 3);
    // Stops at the first count of 0 or less, which is how the reader reports the end of the
    // selected entry.
    for (int count; (count = reader.read(buffer.data(), 3, block)) > 0;) {
        out.append(buffer.data() + 3, static_cast<size_t>(count));
    }
    return out;
}

std::string bigEndian(int32_t value)
{
    // Going through uint32_t makes the shifts well defined for negative values: 5 gives 00 00 00
    // 05 and -3 gives FF FF FF FD, the byte order the old index uses.
    const uint32_t v = static_cast<uint32_t>(value);
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// Covers a nested path, an empty entry, a non-ASCII name, an upper-case name and sizes on either
// side of 4096-byte blocks (4096 and 8193 = 2 × 4096 + 1).
const std::vector<Entry> SAMPLE = {
    {"textures/wall.png", randomBytes(10000, 1)},
    {"a.txt", "hello"},
    {"empty", ""},
    {"m\xc3\xa9lodie/\xe6\x97\xa5\xe6\x9c\xac.ogg", randomBytes(4096, 2)},
    {"Z", randomBytes(8193, 3)},
};

} // namespace

TEST(Q3VOldReader, ReadsTheReferenceArchiveInNameOrder)
{
    LogCapture log("tv-q3v-reader");
    const fs::path archive = log.directory() / "old.q3v";
    build(archive, "old", SAMPLE);

    Q3VOldReader reader;
    ASSERT_TRUE(reader.open(w(archive)));
    EXPECT_TRUE(reader.isOpened());
    // Opening logs the entry count exactly once.
    EXPECT_EQ(1u, log.linesContaining("Entries found : 5").size());

    std::vector<Entry> sorted = SAMPLE;
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry& a, const Entry& b) { return w(a.name) < w(b.name); });
    // i % 3 rotates the block size, so entries are read in whole pages, in odd 7-byte pieces and
    // one byte at a time.
    const int blocks[] = {4096, 7, 1};
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_FALSE(reader.isEof());
        const ArchiveEntry entry = reader.getNextEntry();
        ASSERT_TRUE(entry.isValid());
        EXPECT_EQ(w(sorted[i].name), entry.getName());
        EXPECT_EQ(static_cast<int32_t>(sorted[i].content.size()), entry.getSize());
        EXPECT_EQ(sorted[i].content, readEntry(reader, blocks[i % 3])) << sorted[i].name;
    }
    // Past the last entry, the reader gives an invalid entry with an empty name and size 0, and
    // read returns 0.
    EXPECT_TRUE(reader.isEof());
    const ArchiveEntry end = reader.getNextEntry();
    EXPECT_FALSE(end.isValid());
    EXPECT_TRUE(end.getName().empty());
    EXPECT_EQ(0, end.getSize());
    char byte;
    EXPECT_EQ(0, reader.read(&byte, 0, 1));
    EXPECT_TRUE(reader.close());
}

TEST(Q3VOldReader, ReadsInCallerSizedBlocksAndLooksUpByName)
{
    LogCapture log("tv-q3v-reader");
    const fs::path archive = log.directory() / "old.q3v";
    // Written out of order, so iteration starting at "a" shows that entries come back sorted.
    build(archive, "old", {{"b", "0123456789"}, {"a", "xy"}, {"c", ""}, {"d", "last"}});
    Q3VOldReader reader;
    ASSERT_TRUE(reader.open(w(archive)));

    // Unknown names leave the iteration where it was.
    EXPECT_FALSE(reader.getEntryByName(L"B").isValid());
    EXPECT_EQ(L"a", reader.getNextEntry().getName());

    // Each row holds a block length and the counts read returns until 0; on the 10-byte "b",
    // length 4 gives 4, 4, 2, then 0.
    const struct { int length; std::vector<int> counts; } cases[] = {
        {4096, {10, 0}}, {4, {4, 4, 2, 0}}, {10, {10, 0}}};
    for (const auto& c : cases) {
        // Selecting "b" again on each round starts its reading over from the first byte.
        ASSERT_EQ(10, reader.getEntryByName(L"b").getSize());
        std::vector<int> counts;
        char buffer[4096];
        int count;
        do {
            count = reader.read(buffer, 0, c.length);
            counts.push_back(count);
        } while (count > 0);
        EXPECT_EQ(c.counts, counts) << c.length;
    }
    // The lookup moved the iteration to the name that follows.
    EXPECT_EQ(L"c", reader.getNextEntry().getName());
    // "c" is empty, so the first read after selecting it already returns 0.
    char byte;
    EXPECT_EQ(0, reader.read(&byte, 0, 1));
    EXPECT_EQ(L"d", reader.getNextEntry().getName());
    // Read in 3-byte blocks: "las", then "t".
    EXPECT_EQ("last", readEntry(reader, 3));
}

TEST(Q3VOldReader, LaterRecordOfANameWinsAndShortEntriesEndEarly)
{
    LogCapture log("tv-q3v-reader");
    const fs::path archive = log.directory() / "old.q3v";
    // Contents "AAAABBBB" at 4; the second "x" record replaces the first; "far" runs past the end.
    build(archive, "old", {{"data", "AAAABBBB"}}, Properties(),
          ", \"records\": [[\"x\", 4, 4], [\"far\", 10, 100], [\"x\", 8, 4]]");
    Q3VOldReader reader;
    ASSERT_TRUE(reader.open(w(archive)));
    // The count is of records: the index is read as it streams by, never kept.
    EXPECT_EQ(1u, log.linesContaining("Entries found : 3").size());
    // The later "x" record (offset 8) is the one returned, so its bytes are "BBBB" rather than
    // "AAAA".
    EXPECT_EQ(4, reader.getEntryByName(L"x").getSize());
    EXPECT_EQ("BBBB", readEntry(reader, 4096));
    // Found in one pass, the same records win.
    reader.findEntries({L"x", L"nothing"});
    EXPECT_FALSE(reader.getEntryByName(L"nothing").isValid());
    EXPECT_EQ(4, reader.getEntryByName(L"x").getSize());
    EXPECT_EQ("BBBB", readEntry(reader, 4096));
    // In name order, each name once, with its later record.
    Q3VOldReader iterated;
    ASSERT_TRUE(iterated.open(w(archive)));
    // Only the three given records form the index, so "data" is never an entry and "far" sorts
    // first.
    EXPECT_EQ(L"far", iterated.getNextEntry().getName());
    EXPECT_EQ(L"x", iterated.getNextEntry().getName());
    EXPECT_EQ("BBBB", readEntry(iterated, 4096));
    EXPECT_TRUE(iterated.isEof());
    EXPECT_TRUE(iterated.close());
    // The end state stays true after close.
    EXPECT_TRUE(iterated.isEof());

    // "far" starts inside the index (at 10), which ends at the end of the file.
    const std::string whole = readFile(archive);
    ASSERT_EQ(100, reader.getEntryByName(L"far").getSize());
    // The size stays the recorded 100, but reading stops at the end of the file, so only the bytes
    // from offset 10 onward come back.
    EXPECT_EQ(whole.substr(10), readEntry(reader, 4096));
}

TEST(Q3VOldReader, ALargeIndexIsReadAcrossItsBlocks)
{
    LogCapture log("tv-q3v-reader");
    const fs::path archive = log.directory() / "large.q3v";
    // Names of every length up to the longest a record holds, so that records straddle the
    // blocks the index is read in; entry i holds its own 4-byte number.
    const int count = 3000;
    auto nameOf = [](int i) {
        const std::string base = "entry-" + std::to_string(i) + "-";
        // Entry 1234 is padded to 65535 bytes, the largest a 2-byte length holds; the others get i
        // % 301 'n's, so name lengths run 0 to 300 past the prefix.
        return i == 1234 ? base + std::string(65535 - base.size(), 'L') : base + std::string(i % 301, 'n');
    };
    // The index offset is 4 + 3000 × 4 = 12004; the data area holds each entry's number as 4
    // big-endian bytes.
    std::string data = bigEndian(4 + count * 4);
    std::string index;
    for (int i = 0; i < count; ++i) {
        data += bigEndian(i);
        const std::string name = nameOf(i);
        // A record is a 2-byte big-endian name length, the name, the offset 4 + i × 4 and the size
        // 4.
        index += std::string{static_cast<char>(name.size() >> 8), static_cast<char>(name.size())} + name +
                 bigEndian(4 + i * 4) + bigEndian(4);
    }
    // Guards the premise that the index is large: more than 393216 bytes.
    ASSERT_GT(index.size(), 3u * 131072u);
    writeFile(archive, data + index);

    Q3VOldReader reader;
    ASSERT_TRUE(reader.open(w(archive)));
    std::vector<std::wstring> names;
    // Every seventh name plus the longest one, all found in a single findEntries pass.
    for (int i = 0; i < count; i += 7)
        names.push_back(w(nameOf(i)));
    names.push_back(w(nameOf(1234)));
    reader.findEntries(names);
    for (const std::wstring& name : names) {
        ASSERT_TRUE(reader.getEntryByName(name).isValid());
        const std::string bytes = readEntry(reader, 4096);
        // substr(6) skips "entry-" and stoi stops at the next '-': "entry-42-nn" gives 42.
        const int i = std::stoi(StringHelper::toUtf8Str(name).substr(6));
        EXPECT_EQ(bigEndian(i), bytes);
    }
    // Names not asked for beforehand are looked up on their own.
    EXPECT_EQ(4, reader.getEntryByName(w(nameOf(2999))).getSize());
    EXPECT_EQ(bigEndian(2999), readEntry(reader, 4096));
    // No entry is numbered 3000, since i stays below count.
    EXPECT_FALSE(reader.getEntryByName(L"entry-3000-").isValid());
}

TEST(Q3VOldReader, RefusesCorruptOrTruncatedArchives)
{
    // An 11-byte record: name length 1, "n", offset 4, size 1.
    const std::string record = std::string("\x00\x01", 2) + "n" + bigEndian(4) + bigEndian(1);
    // The logged index size is the file size minus the index offset: offset 100 in a 5-byte file
    // gives -95, offset 0 in 4 + 11 = 15 bytes gives 15, and offset -3 in 16 bytes gives 19.
    const struct { const char* label; std::string bytes; const char* line; } cases[] = {
        {"three bytes", std::string("\x00\x00\x00", 3), "Unable to read 4 bytes for Q3V header offset"},
        {"empty file", "", "Unable to read 4 bytes for Q3V header offset"},
        {"empty index", bigEndian(5) + "X",
         "Inconsistent Q3V index data : index size = 0, index offset = 5"},
        {"index offset 0", bigEndian(0) + record, "Inconsistent Q3V index data : index size = 15, index offset = 0"},
        {"negative index offset", bigEndian(-3) + "X" + record,
         "Inconsistent Q3V index data : index size = 19, index offset = -3"},
        {"index offset past the end", bigEndian(100) + "X", "Inconsistent Q3V index data : index size = -95, index "
                                                            "offset = 100"},
        {"last record without its size", bigEndian(5) + "X" + record.substr(0, record.size() - 4),
         "Error while reading Q3V Index : not enough data. Index may be corrupted."},
        {"name longer than the index", bigEndian(5) + "X" + std::string("\x00\x09", 2) + "abc",
         "Error while reading Q3V Index : not enough data. Index may be corrupted."},
        {"one stray byte after a record", bigEndian(5) + "X" + record + "\x01",
         "Error while reading Q3V Index : not enough data. Index may be corrupted."},
        {"negative entry size", bigEndian(5) + "X" + std::string("\x00\x01", 2) + "n" + bigEndian(4) + bigEndian(-1),
         "Inconsistent Q3V index record n : offset = 4, size = -1"},
        {"negative entry offset", bigEndian(5) + "X" + std::string("\x00\x01", 2) + "n" + bigEndian(-4) + bigEndian(1),
         "Inconsistent Q3V index record n : offset = -4, size = 1"},
    };
    for (const auto& c : cases) {
        LogCapture log("tv-q3v-reader");
        const fs::path archive = log.directory() / "bad.q3v";
        writeFile(archive, c.bytes);
        Q3VOldReader reader;
        // After any failed open, the reader reports closed and at the end, finds no entry, reads 0
        // bytes and refuses close.
        EXPECT_FALSE(reader.open(w(archive))) << c.label;
        EXPECT_FALSE(reader.isOpened()) << c.label;
        EXPECT_TRUE(reader.isEof()) << c.label;
        EXPECT_EQ(1u, log.linesContaining(c.line).size()) << c.label << "\n" << log.contents();
        EXPECT_FALSE(reader.getEntryByName(L"n").isValid()) << c.label;
        char byte;
        EXPECT_EQ(0, reader.read(&byte, 0, 1)) << c.label;
        EXPECT_FALSE(reader.close()) << c.label;
    }
}

TEST(Q3VOldReader, MissingArchiveAndClosedReader)
{
    LogCapture log("tv-q3v-reader");
    Q3VOldReader reader;
    EXPECT_FALSE(reader.open(w(log.directory() / "none.q3v")));
    EXPECT_EQ(1u, log.linesContaining("Error while opening archive none.q3v : Q3V archive doesn't exist").size());
    const size_t lines = log.lines().size();
    EXPECT_FALSE(reader.close());
    // Closing a reader that never opened returns false and logs nothing.
    EXPECT_EQ(lines, log.lines().size());
}

TEST(Q3VOldReader, RefusesArchivesPastTheSignedLimit)
{
    LogCapture log("tv-q3v-reader");
    const fs::path archive = log.directory() / "huge.q3v";
    writeFile(archive, bigEndian(5) + "X" + std::string("\x00\x01", 2) + "n" + bigEndian(4) + bigEndian(1));
    // Sparse: 2 GiB of holes cost nothing on disk.
    ASSERT_EQ(0, ::truncate(archive.c_str(), 2147483648LL));
    Q3VOldReader reader;
    EXPECT_FALSE(reader.open(w(archive)));
    // 2147483648 is one byte past the largest int32_t, which the log line gives as the limit.
    EXPECT_EQ(1u, log.linesContaining("Q3V archive too large : 2147483648 bytes, at most 2147483647").size());
}

TEST(Q3VWriter, WritesTheReferenceLayoutByteForByte)
{
    LogCapture log("tv-q3v-writer");
    const struct { const char* label; std::vector<Entry> entries; Properties properties; } cases[] = {
        {"nothing", {}, {}},
        {"one entry, one property", {{"a", "abc"}}, {{"k", "v"}}},
        {"sample", SAMPLE, {{"link", "other.q3v"}, {"\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5"}, {"k", "v"}}},
        {"empty entries in a row", {{"x", ""}, {"y", ""}, {"z", "1"}}, {}},
    };
    for (const auto& c : cases) {
        const fs::path ours = log.directory() / "ours.q3v";
        const fs::path reference = log.directory() / "reference.q3v";
        // The reference is the "2.1" layout built from the same entries and properties.
        build(reference, "2.1", c.entries, c.properties);

        Q3VWriter writer;
        ASSERT_TRUE(writer.open(w(ours), true)) << c.label;
        // Properties before, between and after entries keep the order they were added in.
        size_t property = 0;
        // With three properties and five entries: the first goes before any entry, the second
        // after the first entry, and the last after all entries, since property + 1 < size keeps
        // one back for the closing loop.
        if (property < c.properties.size()) {
            writer.addProperty(w(c.properties[property].first), w(c.properties[property].second));
            ++property;
        }
        for (const Entry& entry : c.entries) {
            ASSERT_TRUE(writer.addEntry(ArchiveEntry(w(entry.name), 12345, false))) << c.label;
            // Appended in uneven pieces.
            for (size_t at = 0; at < entry.content.size(); at += 1000) {
                const std::string piece = entry.content.substr(at, 1000);
                ASSERT_TRUE(writer.appendEntryData(piece.data(), static_cast<uint32_t>(piece.size())));
            }
            ASSERT_TRUE(writer.closeEntry());
            if (property + 1 < c.properties.size()) {
                writer.addProperty(w(c.properties[property].first), w(c.properties[property].second));
                ++property;
            }
        }
        for (; property < c.properties.size(); ++property) {
            writer.addProperty(w(c.properties[property].first), w(c.properties[property].second));
        }
        EXPECT_TRUE(writer.close()) << c.label;
        EXPECT_EQ(Q3VWriter::WRITER_CLOSED, writer.getState());
        // Compared as hex, so any mismatch is shown byte by byte.
        EXPECT_EQ(hex(readFile(reference)), hex(readFile(ours))) << c.label;
        // The writer's CRC-32 must equal that of the whole reference file, so it covers every byte
        // written.
        EXPECT_EQ(patchtest::pythonCrc32(reference), writer.getCRC32()) << c.label;
    }
    // No case may log an error, not even one that ended in the same bytes.
    EXPECT_TRUE(log.linesContaining("ERROR ").empty()) << log.contents();
}

TEST(Q3VWriter, SmallestArchivesHaveTheDocumentedBytes)
{
    LogCapture log("tv-q3v-writer");
    const fs::path file = log.directory() / "a.q3v";
    {
        Q3VWriter writer;
        ASSERT_TRUE(writer.open(w(file), false));
        ASSERT_TRUE(writer.close());
    }
    // Two version bytes followed by six 4-byte words.
    EXPECT_EQ("0201" "00000002" "00000000" "00000002" "00000000" "00000002" "00000000", hex(readFile(file)));
    {
        Q3VWriter writer;
        ASSERT_TRUE(writer.open(w(file), true));
        writer.addEntry(ArchiveEntry(L"a", 0, true));
        writer.appendEntryData("abc", 3);
        writer.closeEntry();
        writer.addProperty(L"k", L"v");
        ASSERT_TRUE(writer.close());
    }
    // The entry bytes "abc" follow the version bytes directly; names and property strings carry
    // 2-byte length prefixes.
    EXPECT_EQ("0201" "616263" "000161" "00000000" "00000003" "00016b" "000176"
              "00000002" "00000003" "00000005" "00000001" "00000010" "00000001",
              hex(readFile(file)));
    EXPECT_EQ(std::string("{\"entries\": [[\"a\", 3, 891568578]], \"properties\": [[\"k\", \"v\"]]}\n"),
              dump21(file));
}

TEST(Q3VWriter, RefusesCallsOutOfOrder)
{
    LogCapture log("tv-q3v-writer");
    const fs::path file = log.directory() / "a.q3v";
    Q3VWriter writer;
    EXPECT_FALSE(writer.appendEntryData("x", 1));
    EXPECT_FALSE(writer.addEntry(ArchiveEntry(L"a", 0, true)));
    // Before open, both calls are refused as out of sequence, and close reports that the writer is
    // already closed.
    EXPECT_EQ(2u, log.linesContaining("Bad content sequence").size());
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(1u, log.linesContaining("Already closed").size());

    ASSERT_TRUE(writer.open(w(file), true));
    // Refused with a different message, which adds nothing to the "Bad content sequence" count.
    EXPECT_FALSE(writer.flushVersion());
    EXPECT_EQ(1u, log.linesContaining("File not open, cant write content").size());
    EXPECT_FALSE(writer.closeEntry());
    EXPECT_FALSE(writer.appendEntryData("x", 1));
    ASSERT_TRUE(writer.addEntry(ArchiveEntry(L"a", 0, true)));
    EXPECT_FALSE(writer.addEntry(ArchiveEntry(L"b", 0, true)));
    EXPECT_FALSE(writer.flushIndex());
    ASSERT_TRUE(writer.appendEntryData("xyz", 3));
    // Four more refusals after open: closeEntry and appendEntryData with no entry, a second
    // addEntry and flushIndex while "a" is open, for 2 + 4 = 6.
    EXPECT_EQ(6u, log.linesContaining("Bad content sequence").size());

    // Closing with the entry open keeps the version bytes and the contents only.
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(7u, log.linesContaining("Bad content sequence").size());
    EXPECT_EQ("0201" + hex("xyz"), hex(readFile(file)));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(2u, log.linesContaining("Already closed").size());
}

TEST(Q3VWriter, OverwritesOnlyWhenAsked)
{
    LogCapture log("tv-q3v-writer");
    const fs::path file = log.directory() / "a.q3v";
    writeFile(file, "previous");
    {
        Q3VWriter writer;
        EXPECT_FALSE(writer.open(w(file), false));
        EXPECT_FALSE(writer.isOpened());
    }
    EXPECT_EQ(1u, log.linesContaining("File exists, cant overwrite").size());
    EXPECT_EQ("previous", readFile(file));
    {
        Q3VWriter writer;
        EXPECT_TRUE(writer.open(w(file), true));
        // The destructor closes what was left open.
    }
    // 26 bytes is the empty archive: 2 version bytes plus six 4-byte words.
    EXPECT_EQ(26u, readFile(file).size());

    Q3VWriter writer;
    EXPECT_FALSE(writer.open(w(log.directory() / "no/such/folder/a.q3v"), true));
    EXPECT_EQ(1u, log.linesContaining("Fail to open file").size());
    // After a failed open, adding an entry is refused as well.
    EXPECT_FALSE(writer.addEntry(ArchiveEntry(L"a", 0, true)));
}

TEST(Q3VWriter, RefusesAnArchivePastTheSignedLimit)
{
    LogCapture log("tv-q3v-writer");
    const fs::path file = log.directory() / "a.q3v";
    // Untouched anonymous pages: enough address space to pass the limit, no memory used.
    const size_t span = 2147483648UL;
    void* zeros = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(MAP_FAILED, zeros);
    const char* data = static_cast<const char*>(zeros);

    Q3VWriter writer;
    ASSERT_TRUE(writer.open(w(file), true));
    ASSERT_TRUE(writer.addEntry(ArchiveEntry(L"a", 0, true)));
    // 2 + data + index record (2 + 1 + 8) + 24 bytes at most 2147483647: data at most 2147483610.
    EXPECT_FALSE(writer.appendEntryData(data, 2147483611U));
    EXPECT_EQ(1u, log.linesContaining("Q3V archive too large : 2147483648 bytes, at most 2147483647").size());
    // The largest uint32_t length is refused too.
    EXPECT_FALSE(writer.appendEntryData(data, 4294967295U));
    // Only the 2 version bytes are on disk, so nothing from the refused appends was written.
    EXPECT_EQ(2u, readFile(file).size());
    // Nothing was counted: the archive goes on normally.
    ASSERT_TRUE(writer.appendEntryData("abc", 3));
    ASSERT_TRUE(writer.closeEntry());
    ASSERT_TRUE(writer.close());
    ::munmap(zeros, span);
    // What was refused is not in the CRC-32 either.
    EXPECT_EQ(patchtest::pythonCrc32(file), writer.getCRC32());
    // The archive holds only the accepted "abc".
    EXPECT_EQ(std::string("{\"entries\": [[\"a\", 3, 891568578]], \"properties\": []}\n"), dump21(file));
}
