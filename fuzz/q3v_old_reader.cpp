// Old-layout Q3V reading over arbitrary bytes: the index, iteration, lookups and entry reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzSupport.h"
#include "archive/q3vold/Q3VOldReader.h"
#include "system/StringHelper.h"

namespace {

// Temporary archive path, made per process and set once in LLVMFuzzerInitialize.
std::string archivePath;

// Reads the selected entry to its end with the given block; the bytes read.
int64_t readAll(Tirovander::Q3VOldReader& reader, int block, size_t fileSize)
{
    // Every read writes at offset 1, so the buffer needs block bytes after that first byte.
    std::vector<char> buffer(static_cast<size_t>(block) + 1);
    int64_t total = 0;
    for (int count; (count = reader.read(buffer.data(), 1, block)) != 0;) {
        if (count < 0 || count > block) {
            __builtin_trap();
        }
        total += count;
        // fileSize is the whole input's size. No entry can yield more bytes than the archive file
        // holds.
        if (static_cast<size_t>(total) > fileSize) {
            __builtin_trap();
        }
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::logToNowhere();
    archivePath = "/tmp/tv-fuzz-q3v-" + std::to_string(::getpid()) + ".q3v";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz_support::writeInput(archivePath, data, size)) {
        return 0;
    }

    Tirovander::Q3VOldReader reader;
    const bool opened = reader.open(StringHelper::fromUtf8Str(archivePath));
    if (opened != reader.isOpened()) {
        __builtin_trap();
    }
    std::vector<Tirovander::ArchiveEntry> entries;
    for (Tirovander::ArchiveEntry entry = reader.getNextEntry(); entry.isValid(); entry = reader.getNextEntry()) {
        // Entries must come only from an opened reader and have non-negative sizes. Their names
        // must rise strictly, so a name that repeats also traps.
        if (!opened || entry.getSize() < 0 || (!entries.empty() && !(entries.back().getName() < entry.getName()))) {
            __builtin_trap();
        }
        // The block size cycles with the entry index through 1, 1001, 2001, 3001 and 4001. For
        // example, the third entry (index 2) is read in blocks of 2001.
        const int64_t read = readAll(reader, 1 + static_cast<int>(entries.size() % 5) * 1000, size);
        if (read > entry.getSize()) {
            __builtin_trap();
        }
        entries.push_back(entry);
    }
    // Once iteration has returned the undefined entry, isEof must agree that nothing is left.
    if (!reader.isEof()) {
        __builtin_trap();
    }
    // Lookups select the same entries again, and the same bytes come out.
    for (const Tirovander::ArchiveEntry& entry : entries) {
        const Tirovander::ArchiveEntry found = reader.getEntryByName(entry.getName());
        if (!found.isValid() || found.getSize() != entry.getSize()) {
            __builtin_trap();
        }
        // Only the per-block and whole-file bounds inside readAll are checked here, not the entry
        // size.
        readAll(reader, 4096, size);
    }
    // A name beginning with a control character is expected to be absent, so the lookup must fail.
    if (reader.getEntryByName(L"\x01-not-a-name").isValid()) {
        __builtin_trap();
    }
    reader.close();
    ::unlink(archivePath.c_str());
    return 0;
}
