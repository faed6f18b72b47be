#pragma once

#include <cstdint>
#include <string>

namespace Tirovander {

// One named file inside a data archive, as a reader found it.
class ArchiveEntry
{
public:
    // The value that stands for no entry: empty name, size 0, not valid.
    static const ArchiveEntry UNDEFINED;

    ArchiveEntry() : m_size(0), m_valid(false) {}
    ArchiveEntry(const std::wstring& name, int32_t size, bool valid) : m_name(name), m_size(size), m_valid(valid) {}

    const std::wstring& getName() const { return m_name; }
    int32_t getSize() const { return m_size; }
    bool isValid() const { return m_valid; }

private:
    std::wstring m_name;
    int32_t m_size;
    bool m_valid;
};

} // namespace Tirovander
