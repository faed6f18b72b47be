#pragma once

#include <cstdint>
#include <string>

namespace Tirovander {

class PackerListener;

// Packs a log file into the zip archive "test" of the working directory, in one deflated entry
// named after the file. The size limit and the listener are kept for the owner; pack uses
// neither.
class LogPacker
{
public:
    LogPacker(const std::wstring& inputFile, uint32_t maximumSize, PackerListener* listener);

    bool setMaxSize(uint32_t maximumSize);
    bool setInputFile(const std::wstring& inputFile);
    uint32_t maxSize() const { return m_maximumSize; }
    PackerListener* listener() const { return m_listener; }

    // Reads the file (its name taken in the working directory) in blocks of 4 KiB. False when it
    // cannot be opened or read, and nothing is written; an empty file gives true and no archive.
    bool pack();

private:
    std::wstring m_inputFile;
    uint32_t m_maximumSize;
    PackerListener* m_listener;
};

} // namespace Tirovander
