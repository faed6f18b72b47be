#include "archive/q3vold/Q3VOldReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Log.h"
#include "io/ByteBuffer.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const int64_t LARGEST_ARCHIVE = std::numeric_limits<int32_t>::max();

// Reads up to size bytes at an absolute offset; the count read, or -1 on an error.
int64_t readAt(int file, char* buffer, size_t size, int64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(file, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<size_t>(count);
    }
    return static_cast<int64_t>(done);
}

std::wstring errorText()
{
    return StringHelper::fromUtf8Str(std::strerror(errno));
}

} // namespace

Q3VOldReader::Q3VOldReader()
    : m_file(-1), m_entryCount(0), m_current(m_entries.end()), m_entryStart(-1), m_entrySize(-1), m_readOffset(-1)
{
}

Q3VOldReader::~Q3VOldReader()
{
    if (isOpened()) {
        close();
    }
}

bool Q3VOldReader::open(const std::wstring& path)
{
    const FilesystemUtility::Path file = FilesystemUtility::toPath(path);
    const std::wstring fileName = FilesystemUtility::toWide(file.filename());
    if (!FilesystemUtility::fileExists(file)) {
        TV_LOG(LOG_ERROR, L"Error while opening archive %s : Q3V archive doesn't exist", fileName.c_str());
        return false;
    }
    m_file = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_file < 0) {
        TV_LOG(LOG_ERROR, L"Error while opening Q3V file %s", fileName.c_str());
        return false;
    }
    m_entries.clear();
    if (readIndex()) {
        m_current = m_entries.begin();
        return true;
    }
    // Nothing of a faulty index stays findable.
    m_entries.clear();
    m_entryCount = 0;
    m_current = m_entries.end();
    close();
    return false;
}

bool Q3VOldReader::readIndex()
{
    char header[4];
    if (readAt(m_file, header, sizeof(header), 0) != static_cast<int64_t>(sizeof(header))) {
        TV_LOG(LOG_ERROR, L"Unable to read 4 bytes for Q3V header offset");
        return false;
    }
    io::ByteBuffer headerBuffer(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, header, sizeof(header), true);
    const int32_t indexOffset = headerBuffer.getInt();

    struct stat info;
    if (::fstat(m_file, &info) != 0) {
        TV_LOG(LOG_ERROR, L"Unable to get the size of the Q3V archive : %s", errorText().c_str());
        return false;
    }
    const int64_t fileSize = static_cast<int64_t>(info.st_size);
    // Offsets and sizes are signed 32-bit: nothing past that limit can be addressed.
    if (fileSize > LARGEST_ARCHIVE) {
        TV_LOG(LOG_ERROR, L"Q3V archive too large : %lli bytes, at most %lli", static_cast<long long>(fileSize),
               static_cast<long long>(LARGEST_ARCHIVE));
        return false;
    }
    const int64_t indexSize = fileSize - indexOffset;
    if (indexSize < 1 || indexOffset < 1) {
        TV_LOG(LOG_ERROR, L"Inconsistent Q3V index data : index size = %lli, index offset = %i",
               static_cast<long long>(indexSize), indexOffset);
        return false;
    }

    std::vector<char> index;
    try {
        index.resize(static_cast<size_t>(indexSize));
    } catch (const std::bad_alloc&) {
        TV_LOG(LOG_ERROR, L"Unable to read the whole Q3V index : %i bytes read, %lli expected", 0,
               static_cast<long long>(indexSize));
        return false;
    }
    const int64_t read = readAt(m_file, index.data(), index.size(), indexOffset);
    if (read != indexSize) {
        TV_LOG(LOG_ERROR, L"Unable to read the whole Q3V index : %lli bytes read, %lli expected",
               static_cast<long long>(read < 0 ? 0 : read), static_cast<long long>(indexSize));
        return false;
    }

    io::ByteBuffer records(io::ByteBuffer::BYTE_ORDER_BIG_ENDIAN, index.data(), static_cast<uint32_t>(index.size()),
                           true);
    try {
        while (records.hasRemaining()) {
            EntryInformation entry;
            entry.name = StringHelper::fromUtf8Str(records.getUTF8String());
            entry.offset = records.getInt();
            entry.size = records.getInt();
            if (entry.offset < 0 || entry.size < 0) {
                TV_LOG(LOG_ERROR, L"Inconsistent Q3V index record %s : offset = %i, size = %i", entry.name.c_str(),
                       entry.offset, entry.size);
                return false;
            }
            m_entries[entry.name] = entry;
        }
    } catch (const io::BufferUnderflowException&) {
        TV_LOG(LOG_ERROR, L"Error while reading Q3V Index : not enough data. Index may be corrupted.");
        return false;
    }
    m_entryCount = static_cast<int32_t>(m_entries.size());
    TV_LOG(LOG_DEBUG, L"Entries found : %i", m_entryCount);
    return true;
}

bool Q3VOldReader::close()
{
    if (!isOpened()) {
        return false;
    }
    const int result = ::close(m_file);
    m_file = -1;
    if (result != 0) {
        TV_LOG(LOG_ERROR, L"Error while closing archive file : %i", result);
        return false;
    }
    return true;
}

ArchiveEntry Q3VOldReader::select(EntryMap::const_iterator position)
{
    if (position == m_entries.end()) {
        m_entryStart = -1;
        m_entrySize = -1;
        m_readOffset = -1;
        return ArchiveEntry::UNDEFINED;
    }
    const EntryInformation& entry = position->second;
    m_entryStart = entry.offset;
    m_readOffset = entry.offset;
    m_entrySize = entry.size;
    m_current = ++position;
    return ArchiveEntry(entry.name, entry.size, true);
}

ArchiveEntry Q3VOldReader::getNextEntry()
{
    return select(m_current);
}

ArchiveEntry Q3VOldReader::getEntryByName(const std::wstring& name)
{
    return select(m_entries.find(name));
}

int Q3VOldReader::read(char* buffer, int offset, int length)
{
    if (!isOpened() || m_entryStart < 0 || buffer == nullptr || offset < 0) {
        return 0;
    }
    const int32_t left = m_entrySize - (m_readOffset - m_entryStart);
    int32_t wanted = length < left ? length : left;
    // An offset past the signed limit cannot be stored, whatever the file has become since.
    if (wanted > std::numeric_limits<int32_t>::max() - m_readOffset) {
        wanted = std::numeric_limits<int32_t>::max() - m_readOffset;
    }
    if (wanted <= 0) {
        return 0;
    }
    const int64_t count = readAt(m_file, buffer + offset, static_cast<size_t>(wanted), m_readOffset);
    if (count < 0) {
        TV_LOG(LOG_ERROR, L"Error while reading Q3V entry data : %s", errorText().c_str());
        return 0;
    }
    m_readOffset += static_cast<int32_t>(count);
    return static_cast<int>(count);
}

} // namespace Tirovander
