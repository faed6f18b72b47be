/*
 * Produces a Q3V archive in a single forward pass over a POSIX file descriptor. open writes the
 * version bytes; each entry's bytes then go straight to the file, while its name, start and size
 * are queued in the index buffer. Closing appends the index, the properties and the closing block
 * in that order. Every step checks m_state, and every write first asks fitsInArchive whether the
 * new bytes plus everything still owed keep the file addressable. writeBlock is the only path to
 * the file and keeps the running CRC.
 */
#include "archive/q3v/Q3VWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <libdeflate.h>
#include <limits>
#include <unistd.h>

#include "core/Log.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

// Equals the largest int32_t, because every offset in the archive is stored as a signed 32-bit
// integer.
const int64_t LARGEST_ARCHIVE = std::numeric_limits<int32_t>::max();
// The first value of the closing block. It equals the size of the version bytes, so entry offsets
// count from the end of them.
const int32_t DATA_OFFSET = 2;
const char VERSION[2] = {2, 1};
// Six 4-byte integers.
const int64_t HEADER_SIZE = 24;
const wchar_t* const FAILED_WRITE = L"Failed to write in file";

} // namespace

Q3VWriter::Q3VWriter()
    : m_file(-1), m_indexBuffer(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, 2048, true),
      m_propertiesBuffer(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, 1024, true),
      m_headerBuffer(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, 2048, true), m_entrySize(0), m_position(0), m_dataSize(0),
      m_state(WRITER_NEW), m_entryCount(0), m_propertyCount(0), m_crc(0)
{
}

Q3VWriter::~Q3VWriter()
{
    if (isOpened()) {
        close();
    }
}

bool Q3VWriter::refused() const
{
    TV_LOG(LOG_ERROR, L"Bad content sequence");
    return false;
}

// Sums the parts not yet flushed. For example, with an entry open, 100 index bytes and 30 property
// bytes queued, the tail is 100 + 30 + 24 = 154.
int64_t Q3VWriter::pendingTail() const
{
    int64_t tail = 0;
    if (m_state < WRITER_INDEX_WRITTEN) {
        tail += m_indexBuffer.position();
    }
    if (m_state < WRITER_PROPERTIES_WRITTEN) {
        tail += m_propertiesBuffer.position();
    }
    if (m_state < WRITER_HEADER_WRITTEN) {
        tail += HEADER_SIZE;
    }
    return tail;
}

bool Q3VWriter::fitsInArchive(int64_t extra) const
{
    // The sum is computed in 64 bits, so it cannot wrap before the comparison.
    const int64_t size = static_cast<int64_t>(m_position) + extra + pendingTail();
    if (size <= LARGEST_ARCHIVE) {
        return true;
    }
    TV_LOG(LOG_ERROR, L"Q3V archive too large : %lli bytes, at most %lli", static_cast<long long>(size),
           static_cast<long long>(LARGEST_ARCHIVE));
    return false;
}

bool Q3VWriter::writeBlock(const char* data, uint32_t length, const wchar_t* failure)
{
    uint32_t done = 0;
    while (done < length) {
        const ssize_t count = ::write(m_file, data + done, length - done);
        // An interrupted write is retried. A count of 0 is treated as a failure, so the loop
        // cannot spin.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            TV_LOG(LOG_ERROR, L"%s", failure);
            return false;
        }
        done += static_cast<uint32_t>(count);
    }
    // The CRC is updated only once every byte of the block is written; a failed block leaves it
    // unchanged.
    m_crc = ::libdeflate_crc32(m_crc, data, length);
    return true;
}

bool Q3VWriter::open(const std::wstring& path, bool overwrite)
{
    const FilesystemUtility::Path file = FilesystemUtility::toPath(path);
    if (FilesystemUtility::fileExists(file)) {
        if (!overwrite) {
            TV_LOG(LOG_ERROR, L"File exists, cant overwrite");
            return false;
        }
        // A gentle removal is tried first; the forced one only when that fails.
        if (!FilesystemUtility::safeRemove(file) && !FilesystemUtility::forcedRemove(file)) {
            TV_LOG(LOG_ERROR, L"Previous file cant be removed");
            return false;
        }
    }
    m_file = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_file < 0) {
        TV_LOG(LOG_ERROR, L"Fail to open file");
        return false;
    }
    // Queued now but written only at the end, as the first integer of the closing block.
    m_headerBuffer.putInt(DATA_OFFSET);
    m_state = WRITER_OPENED;
    return flushVersion();
}

bool Q3VWriter::flushVersion()
{
    if (m_state != WRITER_OPENED || !isOpened()) {
        TV_LOG(LOG_ERROR, L"File not open, cant write content");
        return false;
    }
    if (!fitsInArchive(sizeof(VERSION)) || !writeBlock(VERSION, sizeof(VERSION), L"Fail to write in file")) {
        return false;
    }
    m_position += sizeof(VERSION);
    m_state = WRITER_VERSION_WRITTEN;
    return true;
}

bool Q3VWriter::addEntry(const ArchiveEntry& entry)
{
    if (m_state != WRITER_VERSION_WRITTEN && m_state != WRITER_ENTRY_CLOSED) {
        return refused();
    }
    const std::string name = StringHelper::toUtf8Str(entry.getName());
    // An index record takes a 2-byte length, the UTF-8 name bytes and two 4-byte integers. The
    // check runs before anything is queued, so a refused entry leaves the index untouched.
    if (!fitsInArchive(static_cast<int64_t>(2 + name.size() + 8))) {
        return false;
    }
    m_indexBuffer.putUTF8String(name);
    // After the version bytes m_position is 2, so the first entry is recorded at offset 0.
    m_indexBuffer.putInt(m_position - DATA_OFFSET);
    ++m_entryCount;
    m_entrySize = 0;
    m_state = WRITER_ENTRY_OPEN;
    return true;
}

bool Q3VWriter::appendEntryData(const char* data, uint32_t length)
{
    if (m_state != WRITER_ENTRY_OPEN) {
        return refused();
    }
    // Room is kept for what must follow, this entry's size included.
    if (!fitsInArchive(static_cast<int64_t>(length) + 4) || !writeBlock(data, length, FAILED_WRITE)) {
        return false;
    }
    // These casts cannot overflow, because fitsInArchive has just bounded the new position.
    m_position += static_cast<int32_t>(length);
    m_entrySize += static_cast<int32_t>(length);
    m_dataSize += static_cast<int32_t>(length);
    return true;
}

bool Q3VWriter::closeEntry()
{
    if (m_state != WRITER_ENTRY_OPEN) {
        return refused();
    }
    // The size follows the offset queued by addEntry, completing the record as name, offset, size.
    m_indexBuffer.putInt(m_entrySize);
    m_state = WRITER_ENTRY_CLOSED;
    return true;
}

bool Q3VWriter::addProperty(const std::wstring& key, const std::wstring& value)
{
    // Only buffered here. These bytes count in pendingTail from the next size check on.
    m_propertiesBuffer.putUTF8String(StringHelper::toUtf8Str(key));
    m_propertiesBuffer.putUTF8String(StringHelper::toUtf8Str(value));
    ++m_propertyCount;
    return true;
}

bool Q3VWriter::flushIndex()
{
    if (m_state != WRITER_VERSION_WRITTEN && m_state != WRITER_ENTRY_CLOSED) {
        return refused();
    }
    if (!fitsInArchive(0) || !writeBlock(m_indexBuffer.array(), m_indexBuffer.position(), FAILED_WRITE)) {
        return false;
    }
    // After the data offset, the closing block gets the data size, then the index offset (the
    // position before the index), then the entry count.
    m_headerBuffer.putInt(m_dataSize);
    m_headerBuffer.putInt(m_position);
    m_headerBuffer.putInt(m_entryCount);
    m_position += static_cast<int32_t>(m_indexBuffer.position());
    m_state = WRITER_INDEX_WRITTEN;
    return true;
}

bool Q3VWriter::flushProperties()
{
    if (m_state != WRITER_INDEX_WRITTEN) {
        return refused();
    }
    if (!fitsInArchive(0) || !writeBlock(m_propertiesBuffer.array(), m_propertiesBuffer.position(), FAILED_WRITE)) {
        return false;
    }
    // The properties offset and count complete the six integers.
    m_headerBuffer.putInt(m_position);
    m_headerBuffer.putInt(m_propertyCount);
    m_position += static_cast<int32_t>(m_propertiesBuffer.position());
    m_state = WRITER_PROPERTIES_WRITTEN;
    return true;
}

bool Q3VWriter::flushHeader()
{
    // An open entry is refused, so its size is never missing from the index.
    if (m_state != WRITER_VERSION_WRITTEN && m_state != WRITER_INDEX_WRITTEN && m_state != WRITER_PROPERTIES_WRITTEN) {
        return refused();
    }
    if (!fitsInArchive(0) || !writeBlock(m_headerBuffer.array(), m_headerBuffer.position(), FAILED_WRITE)) {
        return false;
    }
    m_position += static_cast<int32_t>(m_headerBuffer.position());
    m_state = WRITER_HEADER_WRITTEN;
    return true;
}

bool Q3VWriter::close()
{
    if (!isOpened()) {
        TV_LOG(LOG_ERROR, L"Already closed");
        return false;
    }
    // The chain stops at the first failure, yet the descriptor is still closed. From an open entry
    // nothing is flushed and false is returned.
    const bool flushed = flushIndex() && flushProperties() && flushHeader();
    const int result = ::close(m_file);
    // Cleared even when closing fails, so the destructor never closes the descriptor twice.
    m_file = -1;
    if (result != 0) {
        TV_LOG(LOG_ERROR, L"Fail to close file");
        return false;
    }
    m_state = WRITER_CLOSED;
    return flushed;
}

} // namespace Tirovander
