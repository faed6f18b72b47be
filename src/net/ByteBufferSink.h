#pragma once

#include <ios>
#include <boost/iostreams/categories.hpp>

namespace io {
class ByteBuffer;
}

// Boost.Iostreams sink that puts every written byte into an io::ByteBuffer at its position.
// A full fixed buffer raises io::BufferOverflowException, which fails the stream.
class ByteBufferSink
{
public:
    typedef char char_type;
    typedef boost::iostreams::sink_tag category;

    explicit ByteBufferSink(io::ByteBuffer* buffer) : m_buffer(buffer) {}

    std::streamsize write(const char* bytes, std::streamsize count);

private:
    io::ByteBuffer* m_buffer;
};
