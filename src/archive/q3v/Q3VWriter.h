#pragma once

#include <cstdint>
#include <string>

#include "archive/q3v/ArchiveEntry.h"
#include "io/ByteBuffer.h"

namespace Tirovander {

// Writes one Q3V archive in layout 2.1: version bytes 2, 1; entry contents streamed to the file
// as they arrive; then the index, the properties and a closing block of six big-endian integers
// (data offset, data size, index offset, index count, properties offset, properties count). Only
// the index, the properties and the closing block are kept in memory. A state machine refuses
// calls out of order. Every stored offset is a signed 32-bit integer, so an archive that would
// pass 2147483647 bytes is refused, never written with wrapped offsets. One thread at a time.
class Q3VWriter
{
public:
    enum State
    {
        WRITER_NEW = 0,
        WRITER_OPENED = 1,
        WRITER_VERSION_WRITTEN = 2,
        WRITER_ENTRY_OPEN = 3,
        WRITER_ENTRY_CLOSED = 4,
        WRITER_INDEX_WRITTEN = 5,
        WRITER_PROPERTIES_WRITTEN = 6,
        WRITER_HEADER_WRITTEN = 7,
        WRITER_CLOSED = 8
    };

    Q3VWriter();
    virtual ~Q3VWriter();
    Q3VWriter(const Q3VWriter&) = delete;
    Q3VWriter& operator=(const Q3VWriter&) = delete;

    bool open(const std::wstring& path, bool overwrite);
    bool isOpened() const { return m_file >= 0; }

    // Starts an entry under the given entry's name; its size and validity are not used.
    bool addEntry(const ArchiveEntry& entry);
    bool appendEntryData(const char* data, uint32_t length);
    bool closeEntry();
    // Properties may come before, between or after entries; always true.
    bool addProperty(const std::wstring& key, const std::wstring& value);

    bool flushVersion();
    bool flushIndex();
    bool flushProperties();
    bool flushHeader();
    bool close();

    int getState() const { return m_state; }
    // CRC-32 of every byte written so far. The file is written once from its start, every write
    // checked, so after a successful close this is the CRC-32 of the whole file.
    uint32_t getCRC32() const { return m_crc; }

private:
    // Writes all bytes at the current position; false after logging the failure line.
    bool writeBlock(const char* data, uint32_t length, const wchar_t* failure);
    // Bytes still to be written after the current position for what is known so far.
    int64_t pendingTail() const;
    // Whether extra bytes more, with the pending tail, keep the archive within the signed limit.
    bool fitsInArchive(int64_t extra) const;
    bool refused() const;

    int m_file;
    io::ByteBuffer m_indexBuffer;
    io::ByteBuffer m_propertiesBuffer;
    io::ByteBuffer m_headerBuffer;
    int32_t m_entrySize;
    int32_t m_position;
    int32_t m_dataSize;
    int m_state;
    int32_t m_entryCount;
    int32_t m_propertyCount;
    uint32_t m_crc;
};

} // namespace Tirovander
