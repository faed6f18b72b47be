#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/q3v/ArchiveReader.h"

namespace Tirovander {

// Reader of the old Q3V layout: a big-endian index offset, the entry contents, then the index
// (name, absolute offset, size) up to the end of the file. Entries come in name order; of two
// records of one name the later counts. The index is never held in memory: every lookup reads
// it through once, so memory stays that of one record however large the index (name-order
// iteration reads it once per entry; the split action looks its entries up by name, all of one
// archive in one pass with findEntries). Failures are logged and reported by the results;
// nothing throws. One thread at a time.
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

    // Looks the names up in one pass over the index; getEntryByName then answers for them
    // without reading it again (until the next call).
    void findEntries(const std::vector<std::wstring>& names);

    bool isOpened() const { return m_file >= 0; }
    bool isEof() const;

private:
    enum ScanResult
    {
        SCAN_DONE,
        SCAN_TRUNCATED,
        SCAN_NEGATIVE,
        SCAN_READ_ERROR
    };
    bool readIndex();
    // Reads every index record in file order; the last record read is left in record.
    ScanResult scanIndex(const std::function<void(const EntryInformation&)>& visit, EntryInformation& record) const;
    void resolveNext() const;
    ArchiveEntry select(const EntryInformation* entry);

    int m_file;
    int64_t m_indexOffset;
    int64_t m_indexEnd;
    int32_t m_entryCount;
    // Iteration continues after this name (from the first name when m_atStart).
    bool m_atStart;
    std::wstring m_after;
    mutable bool m_nextKnown;
    mutable bool m_hasNext;
    mutable EntryInformation m_next;
    // What findEntries found; a size of -1 marks a name that is not in the index.
    std::map<std::wstring, EntryInformation> m_found;
    int32_t m_entryStart;
    int32_t m_entrySize;
    int32_t m_readOffset;
};

} // namespace Tirovander
