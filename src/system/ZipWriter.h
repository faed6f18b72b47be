#pragma once

#include <memory>
#include <string>
#include <boost/filesystem/path.hpp>

class wxMemoryOutputStream;
class wxZipOutputStream;

namespace Tirovander {

// A zip archive built in memory, entry by entry (deflated at the default level, dated now, no
// directory part), then written whole with FilesystemUtility::replaceFileContent, so the file
// on disk is always either the previous archive or the complete new one.
class ZipWriter
{
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // False when the archive can no longer be written.
    bool addEntry(const std::string& name, const std::string& bytes);
    // Closes the archive and replaces the file with it; no entry may be added afterwards.
    bool writeTo(const boost::filesystem::path& file, unsigned int mode);

private:
    std::unique_ptr<wxMemoryOutputStream> m_memory;
    std::unique_ptr<wxZipOutputStream> m_zip;
};

} // namespace Tirovander
