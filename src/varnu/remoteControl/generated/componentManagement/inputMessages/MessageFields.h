#pragma once

#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>

#include "io/ByteBuffer.h"

namespace VarnuRemoteControl {

// Every message lists its fields once, in wire order, in a static fields(visitor, message).
// The codec below walks that list to write and read bodies; the tests walk it to check the
// layout. Wire forms (big-endian): string = unsigned 16-bit byte count then UTF-8 bytes; byte =
// the low byte of a number; signed byte; float = IEEE-754 single; list = unsigned 16-bit count
// then each element's fields.
class FieldWriter
{
public:
    explicit FieldWriter(io::ByteBuffer& buffer) : m_buffer(buffer) {}

    void string(const char*, const std::string& value) { m_buffer.putUTF8String(value); }
    template <class T>
    void byte(const char*, const T& value)
    {
        m_buffer.put(static_cast<char>(static_cast<int>(value) & 0xff));
    }
    void signedByte(const char*, const int8_t& value) { m_buffer.put(static_cast<char>(value)); }
    void float32(const char*, const float& value) { m_buffer.putFloat(value); }
    template <class T>
    void list(const char*, const std::list<T>& items)
    {
        if (items.size() > 0xffff)
            throw std::length_error("more than 65535 list entries");
        m_buffer.putShort(static_cast<int16_t>(static_cast<uint16_t>(items.size())));
        for (const T& item : items)
            T::fields(*this, item);
    }

private:
    io::ByteBuffer& m_buffer;
};

// Reads a body; a body shorter than its fields throws io::BufferUnderflowException.
class FieldReader
{
public:
    explicit FieldReader(io::ByteBuffer& buffer) : m_buffer(buffer) {}

    void string(const char*, std::string& value) { value = m_buffer.getUTF8String(); }
    template <class T>
    void byte(const char*, T& value)
    {
        value = static_cast<T>(static_cast<unsigned char>(m_buffer.get()));
    }
    void signedByte(const char*, int8_t& value) { value = static_cast<int8_t>(m_buffer.get()); }
    void float32(const char*, float& value) { value = m_buffer.getFloat(); }
    template <class T>
    void list(const char*, std::list<T>& items)
    {
        const uint16_t count = static_cast<uint16_t>(m_buffer.getShort());
        items.clear();
        for (uint16_t i = 0; i < count; ++i) {
            items.push_back(T());
            T::fields(*this, items.back());
        }
    }

private:
    io::ByteBuffer& m_buffer;
};

// Counts a message's fields (a message without any has no content).
class FieldCounter
{
public:
    int count = 0;

    template <class T>
    void string(const char*, const T&) { ++count; }
    template <class T>
    void byte(const char*, const T&) { ++count; }
    template <class T>
    void signedByte(const char*, const T&) { ++count; }
    template <class T>
    void float32(const char*, const T&) { ++count; }
    template <class T>
    void list(const char*, const T&) { ++count; }
};

} // namespace VarnuRemoteControl
