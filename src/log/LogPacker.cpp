/*
 * Reads the named log file whole into memory and stores it as the single entry of a zip archive.
 * The setters only replace the stored path or limit, and each returns true. pack keeps just the
 * last component of m_inputFile and opens it relative to the working directory, so any directory
 * in the stored path is ignored.
 */
#include "log/LogPacker.h"

#include <cstdio>
#include <boost/filesystem/path.hpp>

#include "core/Log.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/ZipWriter.h"

namespace Tirovander {

LogPacker::LogPacker(const std::wstring& inputFile, uint32_t maximumSize, PackerListener* listener)
    : m_inputFile(inputFile), m_maximumSize(maximumSize), m_listener(listener)
{
}

bool LogPacker::setMaxSize(uint32_t maximumSize)
{
    m_maximumSize = maximumSize;
    return true;
}

bool LogPacker::setInputFile(const std::wstring& inputFile)
{
    m_inputFile = inputFile;
    return true;
}

bool LogPacker::pack()
{
    const std::string name = FilesystemUtility::toPath(m_inputFile).filename().string();
    const std::wstring wideName = StringHelper::fromUtf8Str(name);
    std::FILE* input = std::fopen(name.c_str(), "rbe");
    if (input == nullptr) {
        TV_LOG(LOG_ERROR, L"Fail to open file %s", wideName.c_str());
        return false;
    }
    std::string bytes;
    char block[4096];
    bool readable = true;
    // A short read ends the loop, and ferror tells a read error from end of file. A 10000-byte
    // file reads 4096, 4096 and then 1808 bytes, and the short count stops it.
    for (;;) {
        const size_t count = std::fread(block, 1, sizeof block, input);
        bytes.append(block, count);
        if (count < sizeof block) {
            if (std::ferror(input)) {
                TV_LOG(LOG_ERROR, L"Error while reading data in %s", wideName.c_str());
                readable = false;
            }
            break;
        }
    }
    // A failed close is only logged and does not change the result.
    if (std::fclose(input) != 0) {
        TV_LOG(LOG_ERROR, L"Fail to close file");
    }
    if (!readable) {
        return false;
    }
    // An empty file returns true without any archive being created.
    if (bytes.empty()) {
        return true;
    }
    ZipWriter archive;
    // The archive is written only when the entry was added, because && stops early.
    return archive.addEntry(name, bytes) && archive.writeTo("test", 0644);
}

} // namespace Tirovander
