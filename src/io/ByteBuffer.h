#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace io {

class BufferException : public std::exception
{
public:
    BufferException(uint32_t requested, uint32_t available, const std::string& message);
    virtual ~BufferException() throw();
    virtual const char* what() const throw();

    uint32_t m_requested;
    uint32_t m_available;
    std::string m_message;
};

class BufferOverflowException : public BufferException
{
public:
    BufferOverflowException(uint32_t requested, uint32_t available);
};

class BufferUnderflowException : public BufferException
{
public:
    BufferUnderflowException(uint32_t requested, uint32_t available);
};

class BufferStringFormatException : public BufferException
{
public:
    BufferStringFormatException(uint32_t requested, uint32_t available);
};

// Bytes with a position, a limit and a capacity; multi-byte values in the buffer's order.
// Owned memory may grow on writes; wrapped memory belongs to the caller and never grows.
class ByteBuffer
{
public:
    enum ByteOrder
    {
        BYTE_ORDER_LITTLE_ENDIAN = 0,
        BYTE_ORDER_BIG_ENDIAN = 1
    };

    // wrap: use the caller's bytes in place; otherwise they are copied.
    ByteBuffer(ByteOrder order, char* bytes, uint32_t size, bool wrap);
    ByteBuffer(ByteOrder order, uint32_t size, bool growing);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    virtual ~ByteBuffer();

    static ByteBuffer getDefaultGrowingByteBuffer(uint32_t size);
    static ByteOrder getSystemEndianness();

    char* array() { return m_data; }
    const char* array() const { return m_data; }
    void resize(uint32_t newCapacity);

    void clear();
    void flip();
    void unflip();
    void compact();
    bool hasRemaining() const { return m_position < m_limit; }
    uint32_t remaining() const { return m_limit - m_position; }

    uint32_t position() const { return m_position; }
    uint32_t limit() const { return m_limit; }
    uint32_t capacity() const { return m_capacity; }
    ByteOrder order() const { return m_order; }
    // std::out_of_range when position <= limit <= capacity would break.
    void position(uint32_t position);
    void limit(uint32_t limit);
    void order(ByteOrder order) { m_order = order; }

    char get();
    bool getBool();
    int16_t getShort();
    int32_t getIntOn3Bytes();
    int32_t getInt();
    float getFloat();
    double getDouble();
    void get(char* destination, uint32_t size);
    // Unsigned 16-bit length, then that many bytes.
    std::string getUTF8String();
    std::string getUTF8String(uint32_t length);

    void put(char value);
    void putBool(bool value);
    void putShort(int16_t value);
    void putIntOn3Bytes(int32_t value);
    void putInt(int32_t value);
    void putFloat(float value);
    void putDouble(double value);
    void put(const char* source, uint32_t offset, uint32_t size);
    void put(char* source, uint32_t offset, uint32_t size);
    // The other buffer's remaining bytes; its position moves to its limit.
    void put(ByteBuffer& other);
    void putUTF8Bytes(const std::string& bytes);
    // Unsigned 16-bit length, then the bytes; BufferStringFormatException beyond 65535 bytes.
    void putUTF8String(const std::string& bytes);

    static int16_t endianShortSwap(int16_t value);
    static int32_t endianIntSwap(int32_t value);
    static float endianFloatSwap(float value);
    static double endianDoubleSwap(double value);

private:
    uint32_t ensureReadCapacity(uint32_t size) const;
    void ensureWriteCapacity(uint32_t size);
    bool swapped() const { return m_order != m_systemEndianness; }
    void release();
    // Takes the other buffer's memory and state, leaving it empty; this one holds no memory.
    void takeOver(ByteBuffer& other) noexcept;
    template <typename T>
    T readValue();
    template <typename T>
    void writeValue(T value);

    char* m_data;
    bool m_wrapped;
    ByteOrder m_order;
    uint32_t m_limit;
    uint32_t m_position;
    uint32_t m_capacity;
    bool m_growing;

    static ByteOrder m_systemEndianness;
};

} // namespace io
