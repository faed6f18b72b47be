#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "archive/q3v/ArchiveReader.h"

namespace Tirovander {

// Reader of the old Q3V layout: a big-endian index offset, the entry contents, then the index
// (name, absolute offset, size) up to the end of the file. Entries come in name order. Failures
// are logged and reported by the results; nothing throws. One thread at a time.
class Q3VOldReader : public ArchiveReader
{
public:
    struct EntryInformation
    {
        std::wstring name;
        int32_t offset;
        int32_t size;
    };

    Q3VOldReader();
    ~Q3VOldReader() override;

    bool open(const std::wstring& path) override;
    bool close() override;
    ArchiveEntry getNextEntry() override;
    ArchiveEntry getEntryByName(const std::wstring& name) override;
    int read(char* buffer, int offset, int length) override;

    bool isOpened() const { return m_file >= 0; }
    bool isEof() const { return m_current == m_entries.end(); }

private:
    typedef std::map<std::wstring, EntryInformation> EntryMap;

    bool readIndex();
    ArchiveEntry select(EntryMap::const_iterator position);

    int m_file;
    EntryMap m_entries;
    int32_t m_entryCount;
    EntryMap::const_iterator m_current;
    int32_t m_entryStart;
    int32_t m_entrySize;
    int32_t m_readOffset;
};

} // namespace Tirovander
