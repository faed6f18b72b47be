/*
 * Reads and writes binary values in a byte array tracked by a position, a limit and a capacity,
 * with position <= limit <= capacity. Writes advance the position and, on a growing buffer that
 * owns its memory, enlarge the array when there is no room. Reads advance the position and throw
 * BufferUnderflowException past the limit. flip turns written data into readable data, and compact
 * or clear return the buffer to writing. Multi-byte values are byte-reversed whenever the buffer's
 * order differs from the machine's, which is found once at start.
 */
#include "io/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <boost/format.hpp>

namespace io {

namespace {

// Fills %1% with the requested byte count and %2% with the available one.
std::string formatMessage(const char* format, uint32_t requested, uint32_t available)
{
    return (boost::format(format) % requested % available).str();
}

template <typename T>
T swapBytes(T value)
{
    // Goes through a byte array with memcpy; the result is the value with its byte order reversed,
    // whatever the machine's order.
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace

BufferException::BufferException(uint32_t requested, uint32_t available, const std::string& message)
    : m_requested(requested), m_available(available), m_message(message)
{
}

BufferException::~BufferException() throw()
{
}

const char* BufferException::what() const throw()
{
    return m_message.c_str();
}

BufferOverflowException::BufferOverflowException(uint32_t requested, uint32_t available)
    : BufferException(requested, available,
                      formatMessage("BufferOverflowException :  Not enough space to write bytes. "
                                    "%1% bytes to write, %2% available",
                                    requested, available))
{
}

BufferUnderflowException::BufferUnderflowException(uint32_t requested, uint32_t available)
    : BufferException(requested, available,
                      formatMessage("BufferUnderflowException :  Not enough bytes available for read "
                                    "operation. %1% needed, %2% available",
                                    requested, available))
{
}

BufferStringFormatException::BufferStringFormatException(uint32_t requested, uint32_t available)
    : BufferException(requested, available,
                      formatMessage("BufferStringFormatException :  String (length=%1%) too long to be "
                                    "written, 65535 bytes at most. %2% available",
                                    requested, available))
{
}

ByteBuffer::ByteOrder ByteBuffer::m_systemEndianness = ByteBuffer::getSystemEndianness();

ByteBuffer::ByteOrder ByteBuffer::getSystemEndianness()
{
    // On a little-endian machine, the first byte in memory of the value 1 is 1; on a big-endian
    // one, it is 0.
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1 ? BYTE_ORDER_LITTLE_ENDIAN : BYTE_ORDER_BIG_ENDIAN;
}

ByteBuffer::ByteBuffer(ByteOrder order, char* bytes, uint32_t size, bool wrap)
    : m_data(nullptr), m_wrapped(wrap), m_order(order), m_limit(size), m_position(0), m_capacity(size),
      m_growing(false)
{
    // Wrapped bytes are used in place and are never deleted or grown. Otherwise the bytes are
    // copied, and a size of 0 leaves the buffer with no array. Position 0 and limit size make the
    // whole content readable at once.
    if (wrap) {
        m_data = bytes;
    } else if (size > 0) {
        m_data = new char[size];
        std::memcpy(m_data, bytes, size);
    }
}

ByteBuffer::ByteBuffer(ByteOrder order, uint32_t size, bool growing)
    : m_data(size > 0 ? new char[size] : nullptr), m_wrapped(false), m_order(order), m_limit(size),
      m_position(0), m_capacity(size), m_growing(growing)
{
}

// Starts out holding nothing so that takeOver can overwrite every field. The source ends with no
// array and zero sizes, but it keeps its order and its growing flag.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(nullptr), m_wrapped(false), m_order(other.m_order), m_limit(0), m_position(0), m_capacity(0),
      m_growing(false)
{
    takeOver(other);
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    // Without this test, release would free the very array that takeOver is about to copy back.
    if (this != &other) {
        release();
        takeOver(other);
    }
    return *this;
}

void ByteBuffer::takeOver(ByteBuffer& other) noexcept
{
    m_data = other.m_data;
    m_wrapped = other.m_wrapped;
    m_order = other.m_order;
    m_limit = other.m_limit;
    m_position = other.m_position;
    m_capacity = other.m_capacity;
    m_growing = other.m_growing;
    other.m_data = nullptr;
    other.m_wrapped = false;
    other.m_limit = other.m_position = other.m_capacity = 0;
}

ByteBuffer::~ByteBuffer()
{
    release();
}

void ByteBuffer::release()
{
    if (!m_wrapped) {
        delete[] m_data;
    }
    m_data = nullptr;
}

ByteBuffer ByteBuffer::getDefaultGrowingByteBuffer(uint32_t size)
{
    return ByteBuffer(BYTE_ORDER_LITTLE_ENDIAN, size, true);
}

void ByteBuffer::resize(uint32_t newCapacity)
{
    // Only owned arrays grow, and a smaller or equal capacity is ignored. The limit moves up by
    // the added bytes: capacity 10 with limit 6, resized to 20, gives limit 16. The new bytes are
    // not initialized.
    if (m_wrapped || newCapacity == 0 || newCapacity <= m_capacity) {
        return;
    }
    char* data = new char[newCapacity];
    if (m_capacity > 0) {
        std::memcpy(data, m_data, m_capacity);
    }
    delete[] m_data;
    m_data = data;
    m_limit += newCapacity - m_capacity;
    m_capacity = newCapacity;
}

void ByteBuffer::clear()
{
    // Only the markers move; the bytes themselves stay.
    m_position = 0;
    m_limit = m_capacity;
}

void ByteBuffer::flip()
{
    // Example: after 5 bytes have been written, position 5 becomes limit 5 and position 0, ready
    // to read those 5 bytes.
    m_limit = m_position;
    m_position = 0;
}

void ByteBuffer::unflip()
{
    // Undoes flip: writing resumes after the last written byte, and any bytes already read stay
    // before the position.
    m_position = m_limit;
    m_limit = m_capacity;
}

void ByteBuffer::compact()
{
    const uint32_t count = remaining();
    if (count > 0 && m_position > 0) {
        // The source and destination may overlap, hence memmove. Example: position 3, limit 10 and
        // capacity 16 move 7 bytes to the front and leave position 7 with limit 16.
        std::memmove(m_data, m_data + m_position, count);
    }
    m_position = count;
    m_limit = m_capacity;
}

void ByteBuffer::position(uint32_t position)
{
    if (position > m_limit) {
        throw std::out_of_range("ByteBuffer: position beyond the limit");
    }
    m_position = position;
}

void ByteBuffer::limit(uint32_t limit)
{
    if (limit > m_capacity || limit < m_position) {
        throw std::out_of_range("ByteBuffer: limit outside position..capacity");
    }
    m_limit = limit;
}

template <typename T>
T ByteBuffer::readValue()
{
    ensureReadCapacity(sizeof(T));
    char bytes[sizeof(T)];
    // Copying through a byte array allows reads at any alignment.
    std::memcpy(bytes, m_data + m_position, sizeof(T));
    if (swapped()) {
        std::reverse(bytes, bytes + sizeof(T));
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    m_position += sizeof(T);
    return value;
}

template <typename T>
void ByteBuffer::writeValue(T value)
{
    ensureWriteCapacity(sizeof(T));
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (swapped()) {
        std::reverse(bytes, bytes + sizeof(T));
    }
    std::memcpy(m_data + m_position, bytes, sizeof(T));
    m_position += sizeof(T);
}

uint32_t ByteBuffer::ensureReadCapacity(uint32_t size) const
{
    if (remaining() < size) {
        throw BufferUnderflowException(size, remaining());
    }
    // Returns what remains, which is at least size whenever the call returns.
    return remaining();
}

void ByteBuffer::ensureWriteCapacity(uint32_t size)
{
    if (remaining() >= size) {
        return;
    }
    const uint64_t maximum = std::numeric_limits<uint32_t>::max();
    const uint64_t needed = static_cast<uint64_t>(m_capacity) + size;
    // A non-growing or wrapped buffer, or a total beyond 4294967295 bytes, cannot make room.
    if (!m_growing || m_wrapped || needed > maximum) {
        throw BufferOverflowException(size, remaining());
    }
    // The new capacity is the larger of 1.2 times the old one and the old one plus size. Example:
    // capacity 100 with 5 bytes left and 8 to write needs 108 and grows to 120, while capacity 0
    // grows to exactly size. The float test caps the scaled value at the 32-bit maximum.
    const float scaled = static_cast<float>(m_capacity) * 1.2f;
    const uint64_t grown = scaled >= 4294967296.0f ? maximum : static_cast<uint64_t>(scaled);
    resize(static_cast<uint32_t>(std::max(grown, needed)));
}

char ByteBuffer::get()
{
    ensureReadCapacity(1);
    return m_data[m_position++];
}

bool ByteBuffer::getBool()
{
    return get() != 0;
}

int16_t ByteBuffer::getShort()
{
    return readValue<int16_t>();
}

int32_t ByteBuffer::getIntOn3Bytes()
{
    ensureReadCapacity(3);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_data + m_position);
    m_position += 3;
    // The bytes are read as unsigned and never sign-extended, so the result lies between 0 and
    // 16777215. Big-endian bytes 01 02 03 give 66051.
    if (m_order == BYTE_ORDER_BIG_ENDIAN) {
        return static_cast<int32_t>((bytes[0] << 16) | (bytes[1] << 8) | bytes[2]);
    }
    return static_cast<int32_t>((bytes[2] << 16) | (bytes[1] << 8) | bytes[0]);
}

int32_t ByteBuffer::getInt()
{
    return readValue<int32_t>();
}

float ByteBuffer::getFloat()
{
    return readValue<float>();
}

double ByteBuffer::getDouble()
{
    return readValue<double>();
}

void ByteBuffer::get(char* destination, uint32_t size)
{
    ensureReadCapacity(size);
    if (size > 0) {
        std::memcpy(destination, m_data + m_position, size);
    }
    m_position += size;
}

std::string ByteBuffer::getUTF8String()
{
    // The 16-bit prefix is read as unsigned, so lengths 0 to 65535 are accepted.
    const uint16_t length = static_cast<uint16_t>(getShort());
    return getUTF8String(length);
}

std::string ByteBuffer::getUTF8String(uint32_t length)
{
    ensureReadCapacity(length);
    std::string text(m_data + m_position, m_data + m_position + length);
    m_position += length;
    return text;
}

void ByteBuffer::put(char value)
{
    ensureWriteCapacity(1);
    m_data[m_position++] = value;
}

void ByteBuffer::putBool(bool value)
{
    put(static_cast<char>(value ? 1 : 0));
}

void ByteBuffer::putShort(int16_t value)
{
    writeValue(value);
}

void ByteBuffer::putIntOn3Bytes(int32_t value)
{
    ensureWriteCapacity(3);
    // Only the low 24 bits are kept: -1 is written as three 0xff bytes and reads back as 16777215.
    const uint32_t bits = static_cast<uint32_t>(value);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(m_data + m_position);
    const unsigned char high = (bits >> 16) & 0xff, middle = (bits >> 8) & 0xff, low = bits & 0xff;
    if (m_order == BYTE_ORDER_BIG_ENDIAN) {
        bytes[0] = high;
        bytes[1] = middle;
        bytes[2] = low;
    } else {
        bytes[0] = low;
        bytes[1] = middle;
        bytes[2] = high;
    }
    m_position += 3;
}

void ByteBuffer::putInt(int32_t value)
{
    writeValue(value);
}

void ByteBuffer::putFloat(float value)
{
    writeValue(value);
}

void ByteBuffer::putDouble(double value)
{
    writeValue(value);
}

void ByteBuffer::put(const char* source, uint32_t offset, uint32_t size)
{
    ensureWriteCapacity(size);
    if (size > 0) {
        // memmove lets the source lie inside this buffer's own array.
        std::memmove(m_data + m_position, source + offset, size);
    }
    m_position += size;
}

void ByteBuffer::put(char* source, uint32_t offset, uint32_t size)
{
    put(const_cast<const char*>(source), offset, size);
}

void ByteBuffer::put(ByteBuffer& other)
{
    const uint32_t size = other.remaining();
    ensureWriteCapacity(size);
    // After a possible growth: other may be this buffer.
    if (size > 0) {
        std::memmove(m_data + m_position, other.m_data + other.m_position, size);
    }
    m_position += size;
    other.m_position = other.m_limit;
}

void ByteBuffer::putUTF8Bytes(const std::string& bytes)
{
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        throw BufferOverflowException(std::numeric_limits<uint32_t>::max(), remaining());
    }
    // Unlike putUTF8String, this writes no length prefix.
    put(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
}

void ByteBuffer::putUTF8String(const std::string& bytes)
{
    if (bytes.size() > 65535) {
        const uint32_t length = bytes.size() > std::numeric_limits<uint32_t>::max()
                                    ? std::numeric_limits<uint32_t>::max()
                                    : static_cast<uint32_t>(bytes.size());
        throw BufferStringFormatException(length, remaining());
    }
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    // Room for the prefix and the bytes together is checked first, so a buffer that cannot grow
    // throws before anything is written. Example: "abc" is written as length 3 in two bytes,
    // followed by the three bytes.
    ensureWriteCapacity(length + 2);
    putShort(static_cast<int16_t>(static_cast<uint16_t>(length)));
    put(bytes.data(), 0, length);
}

int16_t ByteBuffer::endianShortSwap(int16_t value)
{
    // The swap is unconditional, whatever the buffer's order.
    return swapBytes(value);
}

int32_t ByteBuffer::endianIntSwap(int32_t value)
{
    return swapBytes(value);
}

float ByteBuffer::endianFloatSwap(float value)
{
    return swapBytes(value);
}

double ByteBuffer::endianDoubleSwap(double value)
{
    return swapBytes(value);
}

} // namespace io
