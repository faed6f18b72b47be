#pragma once

#include <string>

#include "archive/q3v/ArchiveEntry.h"

namespace Tirovander {

// Reads the entries of one data archive: one entry is selected at a time (by iteration or by
// name) and its bytes are read in caller-sized blocks.
class ArchiveReader
{
public:
    virtual ~ArchiveReader() {}

    virtual bool open(const std::wstring& path) = 0;
    virtual bool close() = 0;
    // Selects and returns the next entry; ArchiveEntry::UNDEFINED after the last one.
    virtual ArchiveEntry getNextEntry() = 0;
    // Selects and returns the entry of that exact name; ArchiveEntry::UNDEFINED when absent.
    virtual ArchiveEntry getEntryByName(const std::wstring& name) = 0;
    // Copies at most length bytes of the selected entry to buffer + offset, continuing where the
    // previous read stopped; 0 once the entry is exhausted.
    virtual int read(char* buffer, int offset, int length) = 0;
};

} // namespace Tirovander
