/*
 * Extracts each file entry of a zip archive into an existing directory and stops with false at the
 * first entry that cannot be placed or written; files already extracted stay where they are. An
 * entry is refused when its name is empty, absolute, holds a ".." component or a null byte. The
 * check covers both the name the toolkit stream reports and the raw name in the entry's local
 * header. Folders are created by makeParents without passing through links, and data is streamed
 * into a TemporaryFile in the entry's own folder. That file is renamed over the target only after
 * a complete write and a clean close. Progress goes to the optional listener, spaced from the
 * expected total size, and with a listener every copied block is also a thread interruption point.
 */
#include "system/ArchiveManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "core/Log.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;

namespace Tirovander {

namespace {

// Bytes asked of the zip stream per read; one buffer of this size is reused for every entry of the
// archive.
const size_t COPY_BLOCK = 8192;

// Splits an entry name at both separators; false when it is empty, absolute or holds "..".
bool splitEntryName(const std::string& name, std::vector<std::string>& parts)
{
    // Cleared because the caller reuses one vector across entries, so only this name's components
    // are kept.
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') {
        return false;
    }
    std::string part;
    // Runs one step past the end so the last component is flushed like one closed by a separator.
    // For example "a/./b//c" gives {a, b, c}, while "a/../b" is refused even though it would land
    // inside.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..") {
                return false;
            }
            if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else if (name[i] == '\0') {
            // A null byte would cut the name short once it is handed to the operating system as a
            // C string, so it is refused outright.
            return false;
        } else {
            part += name[i];
        }
    }
    // A name made only of "." components, such as "./", yields no component and is refused like an
    // empty one.
    return !parts.empty();
}

// The name as stored in the entry's local header: the stream hands out a cleaned-up form.
bool readLocalName(int fd, long long offset, std::string& name)
{
    // The fixed part of a zip local file header is 30 bytes, and its bytes 26 and 27 hold the
    // little-endian length of the file name that follows it.
    unsigned char header[30];
    if (offset < 0 || ::pread(fd, header, sizeof(header), offset) != static_cast<ssize_t>(sizeof(header))) {
        return false;
    }
    // The signature check makes a wrong offset fail here instead of reading arbitrary bytes as a
    // name.
    if (header[0] != 'P' || header[1] != 'K' || header[2] != 3 || header[3] != 4) {
        return false;
    }
    // For example header[26] = 0x0A and header[27] = 0x01 give 10 + 256 = 266 bytes of name, read
    // from offset + 30.
    const size_t length = static_cast<size_t>(header[26]) | (static_cast<size_t>(header[27]) << 8);
    name.assign(length, '\0');
    // A zero length leaves name empty, which splitEntryName then refuses.
    if (length == 0) {
        return true;
    }
    return ::pread(fd, &name[0], length, offset + 30) == static_cast<ssize_t>(length);
}

// Loops because write may accept fewer bytes than asked. An interrupted call is retried; any other
// error returns false with part of the data possibly written.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Creates the entry's folders below the destination, refusing to pass through a link.
bool makeParents(const fs::path& destination, const std::vector<std::string>& parts, fs::path& parent)
{
    // Only the components before the last are folders, since the last is the file name. A
    // one-component name creates nothing and leaves parent as the destination.
    parent = destination;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent /= parts[i];
        boost::system::error_code ec;
        // symlink_status reports a link as a link rather than as its destination, so a link to a
        // folder elsewhere falls into the refusing branch below instead of being followed.
        fs::file_status status = fs::symlink_status(parent, ec);
        if (status.type() == fs::file_not_found) {
            // create_directory returns false without an error code when the folder already exists,
            // for example when it appeared meanwhile; only a real error fails.
            if (!fs::create_directory(parent, ec) && ec) {
                return false;
            }
        } else if (status.type() != fs::directory_file) {
            return false;
        }
    }
    return true;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile
{
public:
    TemporaryFile() : m_fd(-1) {}
    ~TemporaryFile()
    {
        closeFile();
        if (!m_path.empty()) {
            boost::system::error_code ec;
            fs::remove(m_path, ec);
        }
    }
    bool create(const fs::path& folder)
    {
        // Up to 100 random names are tried. O_EXCL makes a taken name fail with EEXIST, which
        // moves on to the next name, while any other error stops at once. O_NOFOLLOW keeps a link
        // planted at the name from being opened.
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            fs::path candidate = folder / fs::unique_path(".tvunzip-%%%%%%%%%%%%");
            m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (m_fd >= 0) {
                m_path = candidate;
            } else if (errno != EEXIST) {
                return false;
            }
        }
        return m_fd >= 0;
    }
    // The descriptor is reset to -1 even when close fails, so a second call, or the destructor
    // after an explicit call, never closes it twice.
    bool closeFile()
    {
        if (m_fd < 0) {
            return true;
        }
        int result = ::close(m_fd);
        m_fd = -1;
        return result == 0;
    }
    // Clearing m_path on success is what keeps the destructor from deleting the file now at
    // target; after a failed rename the temporary is still removed.
    bool moveTo(const fs::path& target)
    {
        boost::system::error_code ec;
        fs::rename(m_path, target, ec);
        if (ec) {
            return false;
        }
        m_path.clear();
        return true;
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
    fs::path m_path;
};

} // namespace

// Returns true only once every file entry is in place and the entry list ended without a read
// error.
bool ArchiveManager::uncompress(const std::wstring& archive, const std::wstring& destination,
                                ArchiveUncompressionListener* listener, std::int64_t totalSize)
{
    const fs::path archivePath(StringHelper::toUtf8Str(archive));
    const fs::path destinationPath(StringHelper::toUtf8Str(destination));
    boost::system::error_code ec;
    if (!fs::exists(archivePath, ec)) {
        TV_LOG(LOG_ERROR, L"Fichier à decompresser %s introuvable", archive.c_str());
        return false;
    }
    if (!fs::exists(destinationPath, ec)) {
        TV_LOG(LOG_ERROR, L"Répertoire de sortie %s introuvable", destination.c_str());
        return false;
    }
    if (!fs::is_directory(destinationPath, ec)) {
        TV_LOG(LOG_ERROR, L"%s n'est pas un nom de répertoire valide", destination.c_str());
        return false;
    }
    // The destination is resolved once, links and all, so every target is built on its real path.
    const fs::path root = fs::canonical(destinationPath, ec);
    if (ec) {
        TV_LOG(LOG_ERROR, L"Répertoire de sortie %s introuvable", destination.c_str());
        return false;
    }

    // One descriptor serves both the toolkit stream and readLocalName. pread takes its own offset
    // and leaves the file position the stream reads from unchanged.
    int archiveFd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (archiveFd < 0) {
        TV_LOG(LOG_ERROR, L"Fichier à decompresser %s introuvable", archive.c_str());
        return false;
    }
    // Damaged data is reported through our result, not through the toolkit's log.
    wxLogNull noToolkitLog;
    wxFileInputStream fileStream(archiveFd);
    wxZipInputStream zipStream(fileStream, wxConvUTF8);
    // This is the count the archive announces, while entryIndex counts only the file entries
    // written, since directory entries are skipped without advancing it.
    const unsigned int entryCount = static_cast<unsigned int>(zipStream.GetTotalEntries());

    // Without a size the first block is reported, and every one after it.
    std::uint64_t interval = 0;
    if (listener != nullptr && totalSize > 0) {
        // For example totalSize 10,000,000 gives an interval of 25,000 bytes, and any total below
        // 409,600 gives the 1024-byte floor.
        interval = std::max<std::uint64_t>(1024, static_cast<std::uint64_t>(totalSize) / 400);
    }
    // Starting at the interval makes the first block written report at once in the sized case too.
    std::uint64_t sinceReport = interval;
    std::uint64_t written = 0;
    unsigned int entryIndex = 0;
    std::vector<char> buffer(COPY_BLOCK);
    std::vector<std::string> parts;

    std::unique_ptr<wxZipEntry> entry;
    // The comma expression hands each new entry to the unique_ptr, which frees the previous one;
    // the loop ends when GetNextEntry returns null.
    while ((entry.reset(zipStream.GetNextEntry()), entry)) {
        if (entry->IsDir()) {
            continue;
        }
        // Unix separators are asked for so the name has one form in logs and paths, although
        // splitEntryName accepts both.
        const std::string name(entry->GetName(wxPATH_UNIX).utf8_str());
        std::string storedName;
        if (!readLocalName(archiveFd, static_cast<long long>(entry->GetOffset()), storedName)) {
            TV_LOG(LOG_ERROR, L"Archive %s : unreadable entry %s", archive.c_str(), StringHelper::fromUtf8Str(name).c_str());
            return false;
        }
        std::vector<std::string> storedParts;
        // Both names must split cleanly. The file is placed by the stream's name (parts), so
        // storedParts only serves the check.
        if (!splitEntryName(name, parts) || !splitEntryName(storedName, storedParts)) {
            TV_LOG(LOG_ERROR, L"Archive %s : entry %s would be written outside %s - archive refused", archive.c_str(),
                   StringHelper::fromUtf8Str(storedName).c_str(), destination.c_str());
            return false;
        }

        fs::path parent;
        if (!makeParents(root, parts, parent)) {
            TV_LOG(LOG_ERROR, L"Archive %s : unable to create the folder of entry %s", archive.c_str(),
                   StringHelper::fromUtf8Str(name).c_str());
            return false;
        }
        const fs::path target = parent / parts.back();
        // A fresh TemporaryFile per entry: on every early return below, its destructor closes and
        // deletes the partial file.
        TemporaryFile output;
        // Created in the entry's own folder so the final rename never crosses file systems.
        if (!output.create(parent)) {
            TV_LOG(LOG_ERROR, L"Archive %s : unable to create %s", archive.c_str(),
                   StringHelper::fromUtf8Str(target.string()).c_str());
            return false;
        }
        // Only archives made on Unix carry meaningful permission bits. The 0777 mask keeps read,
        // write and execute and drops setuid, setgid and sticky.
        if (entry->IsMadeByUnix()) {
            ::fchmod(output.fd(), static_cast<mode_t>(entry->GetMode() & 0777));
        }

        bool writeOk = true;
        for (;;) {
            if (listener != nullptr) {
                // boost throws thread_interrupted here when the thread was asked to stop; the
                // unwinding runs the TemporaryFile destructor, so no partial file is left.
                boost::this_thread::interruption_point();
            }
            zipStream.Read(buffer.data(), buffer.size());
            const size_t count = zipStream.LastRead();
            // A count of 0 ends the entry's data, whether at its normal end or on an error; the
            // check after the loop tells the two apart.
            if (count == 0) {
                break;
            }
            if (!writeAll(output.fd(), buffer.data(), count)) {
                writeOk = false;
                break;
            }
            if (listener != nullptr) {
                // written accumulates over the whole archive, not per entry.
                written += count;
                sinceReport += count;
                if (sinceReport >= interval) {
                    listener->onUncompressionProgress(entryIndex, entryCount, written);
                    sinceReport = 0;
                }
            }
        }
        // A damaged entry fails the archive, and its temporary file is deleted rather than renamed
        // over the target.
        if (zipStream.GetLastError() == wxSTREAM_READ_ERROR) {
            TV_LOG(LOG_ERROR, L"Archive %s : entry %s is damaged", archive.c_str(), StringHelper::fromUtf8Str(name).c_str());
            return false;
        }
        // Closing is checked too, since a write error can surface only at close.
        if (!writeOk || !output.closeFile()) {
            TV_LOG(LOG_ERROR, L"Archive %s : error while writing %s", archive.c_str(),
                   StringHelper::fromUtf8Str(target.string()).c_str());
            return false;
        }
        // rename replaces an existing target in one step, so the target holds either its old
        // content or the complete new one.
        if (!output.moveTo(target)) {
            TV_LOG(LOG_ERROR, L"Archive %s : unable to replace %s", archive.c_str(),
                   StringHelper::fromUtf8Str(target.string()).c_str());
            return false;
        }
        // Counted only once the entry is in place, so the next report names the next entry.
        ++entryIndex;
    }
    // A read error at this point means GetNextEntry stopped on a damaged header rather than at the
    // end of the list.
    if (zipStream.GetLastError() == wxSTREAM_READ_ERROR) {
        TV_LOG(LOG_ERROR, L"Archive %s : damaged entry list", archive.c_str());
        return false;
    }
    return true;
}

} // namespace Tirovander
