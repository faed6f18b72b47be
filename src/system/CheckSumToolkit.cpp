/*
 * Computes a file's CRC-32 with libdeflate. The file is read in one-megabyte spans, and each span
 * is fed to the CRC in steps that double as thread interruption points and progress report points.
 * getCRC32Long and checkCRC32 both go through computeCRC32 and differ in how a failure shows: 0
 * for the first, false for the second. The other methods convert between a CRC value and its
 * hexadecimal text, keeping to 32 bits both ways.
 */
#include "system/CheckSumToolkit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <libdeflate.h>

#include "core/Log.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

// The step used with a listener is rounded down to a multiple of this.
const size_t BLOCK_SIZE = 4096;
// Size of the read buffer and the largest CRC step.
const size_t SPAN_SIZE = 1024 * 1024;

// Closes the descriptor on every way out, interruption included.
class FileCloser
{
public:
    // A negative descriptor is accepted and never closed.
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser()
    {
        if (m_fd >= 0 && ::close(m_fd) != 0) {
            TV_LOG(LOG_ERROR, L"Fail to close file");
        }
    }

private:
    int m_fd;
};

} // namespace

bool CheckSumToolkit::computeCRC32(const std::wstring& path, CheckSumListener* listener, unsigned long& crc)
{
    // Set first so every false return leaves crc at 0.
    crc = 0;
    const std::string utf8Path = StringHelper::toUtf8Str(path);

    // The CRC is computed once per step: at 4096 bytes a call it loses a tenth of its speed. With a
    // listener the step shrinks to the report interval (whole blocks), so small files keep
    // their reports.
    std::uint64_t total = 0;
    std::uint64_t interval = 1024;
    size_t step = SPAN_SIZE;
    if (listener != nullptr) {
        // The size is asked for only with a listener; boost's file_size throws filesystem_error
        // when the file cannot be examined.
        total = static_cast<std::uint64_t>(boost::filesystem::file_size(boost::filesystem::path(utf8Path)));
        interval = std::max<std::uint64_t>(1024, total / 400);
        // For example a total of 104,857,600 gives an interval of 262,144, already whole blocks,
        // so the step is 262,144. A total of 1,000,000 gives an interval of 2,500, which rounds
        // down to 0 and is raised to 4096 below.
        step = static_cast<size_t>(std::min<std::uint64_t>(SPAN_SIZE, interval / BLOCK_SIZE * BLOCK_SIZE));
        step = std::max(step, BLOCK_SIZE);
    }

    int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("error with this file");
        return false;
    }
    FileCloser closer(fd);

    std::vector<unsigned char> buffer(SPAN_SIZE);
    uint32_t value = 0;
    std::uint64_t done = 0;
    std::uint64_t sinceReport = 0;
    bool end = false;
    while (!end) {
        size_t filled = 0;
        // The buffer is filled completely unless the file ends, so short reads from the system
        // never shorten the CRC steps.
        while (filled < buffer.size()) {
            ssize_t count = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                TV_LOG(LOG_ERROR, L"Error while reading data in %s", path.c_str());
                return false;
            }
            if (count == 0) {
                end = true;
                break;
            }
            filled += static_cast<size_t>(count);
        }
        // The last step of a span may be shorter. For example filled 10,000 with step 4096 gives
        // steps of 4096, 4096 and 1808.
        for (size_t offset = 0; offset < filled; offset += step) {
            const size_t count = std::min(step, filled - offset);
            value = ::libdeflate_crc32(value, buffer.data() + offset, count);
            // Checked at every step, with or without a listener; when thread_interrupted
            // propagates, FileCloser still closes the file.
            boost::this_thread::interruption_point();
            if (listener != nullptr) {
                done += count;
                sinceReport += count;
                // Strictly greater: with step and interval both 262,144, a report comes every
                // second step.
                if (sinceReport > interval) {
                    listener->onCheckSumProgress(done, total);
                    sinceReport = 0;
                }
            }
        }
    }
    crc = static_cast<unsigned long>(value);
    return true;
}

unsigned long CheckSumToolkit::getCRC32Long(const std::wstring& path, CheckSumListener* listener)
{
    unsigned long crc = 0;
    computeCRC32(path, listener, crc);
    return crc;
}

bool CheckSumToolkit::checkCRC32(const std::wstring& path, unsigned long expected, CheckSumListener* listener)
{
    unsigned long crc = 0;
    if (!computeCRC32(path, listener, crc)) {
        return false;
    }
    return crc == expected;
}

unsigned long CheckSumToolkit::longValue(char c)
{
    // A negative value from hexDigitValue becomes 0, so any other character adds nothing.
    const int value = StringHelper::hexDigitValue(c);
    return value < 0 ? 0 : static_cast<unsigned long>(value);
}

unsigned long CheckSumToolkit::hexaStringToLong(std::string text)
{
    uint32_t value = 0;
    uint32_t weight = 1;
    // Reads from the last character. After eight digits the weight wraps to 0 in 32 bits, which is
    // what limits the value to the last eight characters. For example "1FF" gives 15 + 15×16 +
    // 1×256 = 511.
    for (std::string::reverse_iterator it = text.rbegin(); it != text.rend(); ++it) {
        value += weight * static_cast<uint32_t>(longValue(*it));
        weight *= 16;
    }
    return value;
}

std::string CheckSumToolkit::longToHexaString(unsigned long value, int width)
{
    char digits[32];
    // Masked to 32 bits so a wider unsigned long never prints more than eight digits.
    std::snprintf(digits, sizeof(digits), "%lX", value & 0xFFFFFFFFUL);
    std::string text(digits);
    const int length = static_cast<int>(text.size());
    if (width == -1 || width == length) {
        return text;
    }
    // A text longer than the width is logged and returned whole, never cut.
    if (length > width) {
        TV_LOG(LOG_ERROR, L"CRC %s de taille %d, %d expecté", StringHelper::fromUtf8Str(text).c_str(), length, width);
        return text;
    }
    // For example 0xABC with width 8 gives "00000ABC".
    return std::string(static_cast<size_t>(width - length), '0') + text;
}

} // namespace Tirovander
