/*
 * Hands each Boost.Iostreams write whole to the buffer and reports every byte as written.
 */
#include "net/ByteBufferSink.h"

#include "io/ByteBuffer.h"

std::streamsize ByteBufferSink::write(const char* bytes, std::streamsize count)
{
    m_buffer->put(bytes, 0, static_cast<uint32_t>(count));
    return count;
}
