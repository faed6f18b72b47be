#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>

namespace Tirovander {

// One downloadable archive of a patch: its expected CRC-32, sizes and mirror URLs.
class PatchArchive
{
public:
    PatchArchive();

    void setCrc(unsigned long crc) { m_crc = crc; }
    void setEntriesCount(std::int64_t count) { m_entriesCount = count; }
    void setCompressedSize(std::int64_t size) { m_compressedSize = size; }
    void setUncompressedSize(std::int64_t size) { m_uncompressedSize = size; }
    void addUrl(std::wstring url) { m_urls.push_back(std::move(url)); }

    unsigned long getCrc() const { return m_crc; }
    std::int64_t getEntriesCount() const { return m_entriesCount; }
    std::int64_t getCompressedSize() const { return m_compressedSize; }
    std::int64_t getUnCompressedSize() const { return m_uncompressedSize; }
    // Mirrors in the order they are to be tried.
    const std::list<std::wstring>& getUrls() const { return m_urls; }

    // A tenth of the uncompressed size.
    std::int64_t getWeight() const { return m_uncompressedSize / 10; }

private:
    unsigned long m_crc;
    std::int64_t m_entriesCount;
    std::int64_t m_compressedSize;
    std::int64_t m_uncompressedSize;
    std::list<std::wstring> m_urls;
};

} // namespace Tirovander
