/*
 * Reads the old Q3V layout without keeping its index in memory. A big-endian integer at the start
 * gives the index offset, and the index runs from there to the end of the file. Its records are a
 * 2-byte name length, the UTF-8 name, then big-endian offset and size. open validates every record
 * once through scanIndex, and each lookup or iteration step rescans the index through a visitor.
 * Iteration follows name order: m_after holds the last selected name, and resolveNext lazily finds
 * the next greater one, caching it until a selection clears m_nextKnown. read continues from the
 * selected entry's read offset with pread, independent of the file position.
 */
#include "archive/q3vold/Q3VOldReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Log.h"
#include "io/ByteBuffer.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

// Offsets and sizes are signed 32-bit, so this is the largest addressable file.
const int64_t LARGEST_ARCHIVE = std::numeric_limits<int32_t>::max();

// Reads up to size bytes at an absolute offset; the count read, or -1 on an error.
int64_t readAt(int file, char* buffer, size_t size, int64_t offset)
{
    // Loops over short reads and stops at end of file, so a count below size means the file ended.
    // Interrupted calls are retried; any other error gives -1.
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(file, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<size_t>(count);
    }
    return static_cast<int64_t>(done);
}

// Reads errno, so it must be called right after the call that failed.
std::wstring errorText()
{
    return StringHelper::fromUtf8Str(std::strerror(errno));
}

} // namespace

Q3VOldReader::Q3VOldReader()
    : m_file(-1), m_indexOffset(0), m_indexEnd(0), m_entryCount(0), m_atStart(true), m_nextKnown(true),
      m_hasNext(false), m_entryStart(-1), m_entrySize(-1), m_readOffset(-1)
{
}

Q3VOldReader::~Q3VOldReader()
{
    if (isOpened()) {
        close();
    }
}

bool Q3VOldReader::open(const std::wstring& path)
{
    const FilesystemUtility::Path file = FilesystemUtility::toPath(path);
    const std::wstring fileName = FilesystemUtility::toWide(file.filename());
    if (!FilesystemUtility::fileExists(file)) {
        TV_LOG(LOG_ERROR, L"Error while opening archive %s : Q3V archive doesn't exist", fileName.c_str());
        return false;
    }
    m_file = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_file < 0) {
        TV_LOG(LOG_ERROR, L"Error while opening Q3V file %s", fileName.c_str());
        return false;
    }
    // Iteration is reset before the index is read. With m_nextKnown false, the first getNextEntry
    // scans for the smallest name.
    m_found.clear();
    m_atStart = true;
    m_after.clear();
    m_nextKnown = false;
    if (readIndex()) {
        return true;
    }
    // Nothing of a faulty index stays findable.
    m_entryCount = 0;
    m_nextKnown = true;
    m_hasNext = false;
    // m_nextKnown is already true, so close's resolveNext does no scan.
    close();
    return false;
}

bool Q3VOldReader::readIndex()
{
    char header[4];
    // The first four bytes hold the index offset, big-endian.
    if (readAt(m_file, header, sizeof(header), 0) != static_cast<int64_t>(sizeof(header))) {
        TV_LOG(LOG_ERROR, L"Unable to read 4 bytes for Q3V header offset");
        return false;
    }
    io::ByteBuffer headerBuffer(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, header, sizeof(header), true);
    const int32_t indexOffset = headerBuffer.getInt();

    struct stat info;
    if (::fstat(m_file, &info) != 0) {
        TV_LOG(LOG_ERROR, L"Unable to get the size of the Q3V archive : %s", errorText().c_str());
        return false;
    }
    const int64_t fileSize = static_cast<int64_t>(info.st_size);
    // Offsets and sizes are signed 32-bit: nothing past that limit can be addressed.
    if (fileSize > LARGEST_ARCHIVE) {
        TV_LOG(LOG_ERROR, L"Q3V archive too large : %lli bytes, at most %lli", static_cast<long long>(fileSize),
               static_cast<long long>(LARGEST_ARCHIVE));
        return false;
    }
    // For example, a 100-byte file with offset 90 has a 10-byte index. An offset of 0 or below, or
    // one at or past the end of the file, is refused.
    const int64_t indexSize = fileSize - indexOffset;
    if (indexSize < 1 || indexOffset < 1) {
        TV_LOG(LOG_ERROR, L"Inconsistent Q3V index data : index size = %lli, index offset = %i",
               static_cast<long long>(indexSize), indexOffset);
        return false;
    }
    m_indexOffset = indexOffset;
    m_indexEnd = fileSize;

    // One pass checks every record; the count is that of the records (names repeated in the
    // index would need the whole index in memory to be told apart).
    int32_t records = 0;
    EntryInformation record;
    // The record argument receives each record as it is parsed, so it names the offending one when
    // the scan reports SCAN_NEGATIVE.
    switch (scanIndex([&records](const EntryInformation&) { ++records; }, record)) {
    case SCAN_DONE:
        break;
    case SCAN_TRUNCATED:
        TV_LOG(LOG_ERROR, L"Error while reading Q3V Index : not enough data. Index may be corrupted.");
        return false;
    case SCAN_NEGATIVE:
        TV_LOG(LOG_ERROR, L"Inconsistent Q3V index record %s : offset = %i, size = %i", record.name.c_str(),
               record.offset, record.size);
        return false;
    case SCAN_READ_ERROR:
        TV_LOG(LOG_ERROR, L"Unable to read the whole Q3V index : %s", errorText().c_str());
        return false;
    }
    m_entryCount = records;
    TV_LOG(LOG_DEBUG, L"Entries found : %i", m_entryCount);
    return true;
}

Q3VOldReader::ScanResult Q3VOldReader::scanIndex(const std::function<void(const EntryInformation&)>& visit,
                                                 EntryInformation& record) const
{
    // Room for the longest record: a 65,535-byte name and two integers.
    const size_t LONGEST_RECORD = 2 + 65535 + 8;
    // Two records' worth of room. The buffer is refilled whenever less than one record remains, so
    // after the move at least one more whole record fits. Here that is 65,545 of 131,090 bytes.
    std::vector<char> buffer(2 * LONGEST_RECORD);
    size_t start = 0;
    size_t end = 0;
    int64_t position = m_indexOffset;
    std::string name;
    for (;;) {
        // Keep a whole record in the buffer, or all that is left of the index.
        if (end - start < LONGEST_RECORD && position < m_indexEnd) {
            std::memmove(buffer.data(), buffer.data() + start, end - start);
            end -= start;
            start = 0;
            // Reads the free room or the rest of the index, whichever is smaller. A short read,
            // such as from a file that shrank, counts as a read error.
            const size_t wanted = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(buffer.size() - end), m_indexEnd - position));
            const int64_t count = readAt(m_file, buffer.data() + end, wanted, position);
            if (count < 0 || static_cast<size_t>(count) != wanted) {
                return SCAN_READ_ERROR;
            }
            end += wanted;
            position += count;
        }
        // Reached only once the whole index is consumed, since any index left unread triggers a
        // refill first.
        if (start == end) {
            return SCAN_DONE;
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data() + start);
        const size_t available = end - start;
        if (available < 2) {
            return SCAN_TRUNCATED;
        }
        // The length is a 2-byte big-endian value, 0..65535.
        const size_t length = static_cast<size_t>(bytes[0]) << 8 | bytes[1];
        // While index remains, the buffer holds at least one longest record. A shortfall here
        // therefore means the index ends mid-record.
        if (available < 2 + length + 8) {
            return SCAN_TRUNCATED;
        }
        name.assign(buffer.data() + start + 2, length);
        io::ByteBuffer numbers(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, buffer.data() + start + 2 + length, 8, true);
        record.name = StringHelper::fromUtf8Str(name);
        record.offset = numbers.getInt();
        record.size = numbers.getInt();
        // The cursor moves on before the sign check. The visitor never sees a record with a
        // negative offset or size.
        start += 2 + length + 8;
        if (record.offset < 0 || record.size < 0) {
            return SCAN_NEGATIVE;
        }
        visit(record);
    }
}

// resolveNext is const but updates the cached fields, which therefore must be mutable. It scans at
// most once per selection, because only open and select clear m_nextKnown.
void Q3VOldReader::resolveNext() const
{
    if (m_nextKnown) {
        return;
    }
    m_nextKnown = true;
    m_hasNext = false;
    if (!isOpened()) {
        return;
    }
    // The smallest name past the position; of its records, the last.
    EntryInformation record;
    scanIndex(
        [this](const EntryInformation& entry) {
            // Names not above the last selected one are skipped, except before the first
            // selection.
            if (!m_atStart && !(m_after < entry.name)) {
                return;
            }
            // The condition also holds on equal names, so a later duplicate replaces an earlier
            // one. For example, with records "b"@10, "a"@20, "a"@30 and nothing selected, the next
            // entry is "a"@30. Once that is selected, the next is "b".
            if (!m_hasNext || !(m_next.name < entry.name)) {
                m_next = entry;
                m_hasNext = true;
            }
        },
        record);
}

bool Q3VOldReader::isEof() const
{
    // This may rescan the whole index when the next name is not yet known.
    resolveNext();
    return !m_hasNext;
}

bool Q3VOldReader::close()
{
    if (!isOpened()) {
        return false;
    }
    // Where the iteration stands survives the close.
    resolveNext();
    const int result = ::close(m_file);
    // Cleared even when closing fails.
    m_file = -1;
    if (result != 0) {
        TV_LOG(LOG_ERROR, L"Error while closing archive file : %i", result);
        return false;
    }
    return true;
}

// A null entry clears the selection, so read returns 0 until the next selection. A real entry also
// moves the iteration to its name, so getNextEntry after a lookup continues from the name looked
// up.
ArchiveEntry Q3VOldReader::select(const EntryInformation* entry)
{
    if (entry == nullptr) {
        m_entryStart = -1;
        m_entrySize = -1;
        m_readOffset = -1;
        return ArchiveEntry::UNDEFINED;
    }
    m_entryStart = entry->offset;
    m_readOffset = entry->offset;
    m_entrySize = entry->size;
    m_atStart = false;
    m_after = entry->name;
    m_nextKnown = false;
    return ArchiveEntry(entry->name, entry->size, true);
}

ArchiveEntry Q3VOldReader::getNextEntry()
{
    resolveNext();
    if (!m_hasNext) {
        return select(nullptr);
    }
    const EntryInformation next = m_next;
    return select(&next);
}

void Q3VOldReader::findEntries(const std::vector<std::wstring>& names)
{
    m_found.clear();
    for (const std::wstring& name : names) {
        // Names start with size -1. Names absent from the index are then answered as not found
        // without another scan, and of repeated names the last record is kept.
        m_found[name] = EntryInformation{name, -1, -1};
    }
    if (!isOpened()) {
        return;
    }
    EntryInformation record;
    scanIndex(
        [this](const EntryInformation& entry) {
            const auto found = m_found.find(entry.name);
            if (found != m_found.end()) {
                found->second = entry;
            }
        },
        record);
}

ArchiveEntry Q3VOldReader::getEntryByName(const std::wstring& name)
{
    EntryInformation entry{name, -1, -1};
    // Names prepared by findEntries are answered from the map. Any other name needs a full scan,
    // where the last matching record wins.
    const auto found = m_found.find(name);
    if (found != m_found.end()) {
        entry = found->second;
    } else if (isOpened()) {
        EntryInformation record;
        scanIndex(
            [&entry](const EntryInformation& candidate) {
                if (candidate.name == entry.name) {
                    entry = candidate;
                }
            },
            record);
    }
    // A size of -1 means not found. The scan stops at negative sizes, so a found entry always has
    // a size of 0 or more.
    if (entry.size < 0) {
        // The iteration stays where it was.
        m_entryStart = -1;
        m_entrySize = -1;
        m_readOffset = -1;
        return ArchiveEntry::UNDEFINED;
    }
    return select(&entry);
}

int Q3VOldReader::read(char* buffer, int offset, int length)
{
    if (!isOpened() || m_entryStart < 0 || buffer == nullptr || offset < 0) {
        return 0;
    }
    // Bytes left in the entry. For example, size 100, start 50 and read offset 80 leave 100 - 30 =
    // 70.
    const int32_t left = m_entrySize - (m_readOffset - m_entryStart);
    int32_t wanted = length < left ? length : left;
    // An offset past the signed limit cannot be stored, whatever the file has become since.
    if (wanted > std::numeric_limits<int32_t>::max() - m_readOffset) {
        wanted = std::numeric_limits<int32_t>::max() - m_readOffset;
    }
    // Covers a zero or negative length and an exhausted entry alike.
    if (wanted <= 0) {
        return 0;
    }
    const int64_t count = readAt(m_file, buffer + offset, static_cast<size_t>(wanted), m_readOffset);
    if (count < 0) {
        TV_LOG(LOG_ERROR, L"Error while reading Q3V entry data : %s", errorText().c_str());
        return 0;
    }
    // A short count at end of file advances only by what was read. The next read then returns 0,
    // which callers take as the end of the entry.
    m_readOffset += static_cast<int32_t>(count);
    return static_cast<int>(count);
}

} // namespace Tirovander
