/*
 * Exercises io::ByteBuffer, a buffer with a position, a limit and a capacity, in both byte orders.
 * Fixed-width values and strings with a 2-byte length prefix are written, compared byte by byte
 * with the expected layout, flipped and read back. Failed reads and writes must throw typed
 * exceptions carrying the requested and available counts and leave the position unchanged, except
 * the truncated string read. Growing buffers enlarge on demand while fixed and wrapped ones throw.
 * Further tests cover flip, unflip, compact, clear, the position and limit setters, and moves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/ByteBuffer.h"

using io::ByteBuffer;

namespace {

const ByteBuffer::ByteOrder BE = ByteBuffer::BYTE_ORDER_BIG_ENDIAN;
const ByteBuffer::ByteOrder LE = ByteBuffer::BYTE_ORDER_LITTLE_ENDIAN;

// Bytes from the start up to the position, which is what has been written before any flip.
std::vector<unsigned char> written(const ByteBuffer& buffer)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer.array());
    return std::vector<unsigned char>(data, data + buffer.position());
}

typedef std::vector<unsigned char> Bytes;

// The order tests below assume a little-endian host.
TEST(ByteBuffer, SystemEndiannessIsLittleHere)
{
    EXPECT_EQ(ByteBuffer::BYTE_ORDER_LITTLE_ENDIAN, ByteBuffer::getSystemEndianness());
}

// One write, its expected bytes for each order, and a read-back that must consume exactly what was
// written.
struct OrderCase
{
    const char* name;
    void (*write)(ByteBuffer&);
    Bytes bigEndian;
    Bytes littleEndian;
    void (*readBack)(ByteBuffer&);
};

TEST(ByteBuffer, ValuesAreWrittenAndReadInTheBuffersOrder)
{
    // Worked cases: 3-byte -1 reads back as 16777215 because there is no sign extension.
    // 0x7A010203 keeps only 01 02 03. A string is its byte count in the buffer's order, then the
    // raw bytes, so the 3-byte "h\xC3\xA9" starts 0,3 big-endian. Raw bytes have no prefix and are
    // read back with an explicit length.
    const std::vector<OrderCase> cases = {
        {"short -2", [](ByteBuffer& b) { b.putShort(-2); }, {0xFF, 0xFE}, {0xFE, 0xFF},
         [](ByteBuffer& b) { EXPECT_EQ(-2, b.getShort()); }},
        {"short 0x1234", [](ByteBuffer& b) { b.putShort(0x1234); }, {0x12, 0x34}, {0x34, 0x12},
         [](ByteBuffer& b) { EXPECT_EQ(0x1234, b.getShort()); }},
        {"int3 0x123456", [](ByteBuffer& b) { b.putIntOn3Bytes(0x123456); }, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12},
         [](ByteBuffer& b) { EXPECT_EQ(0x123456, b.getIntOn3Bytes()); }},
        {"int3 -1", [](ByteBuffer& b) { b.putIntOn3Bytes(-1); }, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
         [](ByteBuffer& b) { EXPECT_EQ(16777215, b.getIntOn3Bytes()); }},
        {"int3 keeps low 24 bits", [](ByteBuffer& b) { b.putIntOn3Bytes(0x7A010203); }, {0x01, 0x02, 0x03},
         {0x03, 0x02, 0x01}, [](ByteBuffer& b) { EXPECT_EQ(0x010203, b.getIntOn3Bytes()); }},
        {"int 0x01020304", [](ByteBuffer& b) { b.putInt(0x01020304); }, {1, 2, 3, 4}, {4, 3, 2, 1},
         [](ByteBuffer& b) { EXPECT_EQ(0x01020304, b.getInt()); }},
        {"int min", [](ByteBuffer& b) { b.putInt(INT32_MIN); }, {0x80, 0, 0, 0}, {0, 0, 0, 0x80},
         [](ByteBuffer& b) { EXPECT_EQ(INT32_MIN, b.getInt()); }},
        {"float 1.0", [](ByteBuffer& b) { b.putFloat(1.0f); }, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F},
         [](ByteBuffer& b) { EXPECT_EQ(1.0f, b.getFloat()); }},
        {"double -2.5", [](ByteBuffer& b) { b.putDouble(-2.5); }, {0xC0, 0x04, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, [](ByteBuffer& b) { EXPECT_EQ(-2.5, b.getDouble()); }},
        {"bool", [](ByteBuffer& b) { b.putBool(true); b.putBool(false); }, {1, 0}, {1, 0},
         [](ByteBuffer& b) { EXPECT_TRUE(b.getBool()); EXPECT_FALSE(b.getBool()); }},
        {"char", [](ByteBuffer& b) { b.put('\xF0'); }, {0xF0}, {0xF0},
         [](ByteBuffer& b) { EXPECT_EQ('\xF0', b.get()); }},
        {"string", [](ByteBuffer& b) { b.putUTF8String("h\xC3\xA9"); }, {0, 3, 'h', 0xC3, 0xA9},
         {3, 0, 'h', 0xC3, 0xA9}, [](ByteBuffer& b) { EXPECT_EQ("h\xC3\xA9", b.getUTF8String()); }},
        {"empty string", [](ByteBuffer& b) { b.putUTF8String(""); }, {0, 0}, {0, 0},
         [](ByteBuffer& b) { EXPECT_EQ("", b.getUTF8String()); }},
        {"raw bytes", [](ByteBuffer& b) { b.putUTF8Bytes("ab"); }, {'a', 'b'}, {'a', 'b'},
         [](ByteBuffer& b) { EXPECT_EQ("ab", b.getUTF8String(2)); }},
    };
    for (const OrderCase& c : cases) {
        for (ByteBuffer::ByteOrder order : {BE, LE}) {
            SCOPED_TRACE(std::string(c.name) + (order == BE ? " big-endian" : " little-endian"));
            // Capacity 16 and not growing, enough for the largest case of 8 bytes.
            ByteBuffer buffer(order, 16, false);
            c.write(buffer);
            EXPECT_EQ(order == BE ? c.bigEndian : c.littleEndian, written(buffer));
            buffer.flip();
            c.readBack(buffer);
            // Every byte written must be consumed, with nothing left over.
            EXPECT_FALSE(buffer.hasRemaining());
        }
    }
}

TEST(ByteBuffer, FloatBytesAreMovedRawEvenForSignallingNaN)
{
    // A signalling NaN must come back bit for bit: no conversion on the way.
    const unsigned char pattern[4] = {0x7F, 0xA0, 0x00, 0x01};
    // false makes the buffer take a copy of the pattern; the cast only satisfies the non-const
    // parameter.
    ByteBuffer buffer(BE, reinterpret_cast<char*>(const_cast<unsigned char*>(pattern)), 4, false);
    const float value = buffer.getFloat();
    ByteBuffer out(BE, 4, false);
    out.putFloat(value);
    // Raw compare, so a value changed by a float conversion on the way would fail.
    EXPECT_EQ(0, std::memcmp(pattern, out.array(), 4));
}

TEST(ByteBuffer, StringLengthIsUnsigned)
{
    // Big-endian 0xFFFE read as unsigned is 65534, not -2. Both bytes go to the length, so none
    // are available.
    unsigned char bytes[] = {0xFF, 0xFE};
    ByteBuffer buffer(BE, reinterpret_cast<char*>(bytes), 2, true);
    try {
        buffer.getUTF8String();
        FAIL() << "no exception";
    } catch (const io::BufferUnderflowException& e) {
        EXPECT_EQ(65534u, e.m_requested);
        EXPECT_EQ(0u, e.m_available);
    }
}

TEST(ByteBuffer, OverflowLeavesTheBufferAsItWas)
{
    // Fixed at 4 bytes, so it is full after the int.
    ByteBuffer buffer(BE, 4, false);
    buffer.putInt(7);
    try {
        buffer.put('x');
        FAIL() << "no exception";
    } catch (const io::BufferOverflowException& e) {
        EXPECT_EQ(1u, e.m_requested);
        EXPECT_EQ(0u, e.m_available);
        EXPECT_STREQ("BufferOverflowException :  Not enough space to write bytes. 1 bytes to write, 0 available",
                     e.what());
    }
    // The failed write moved nothing.
    EXPECT_EQ(4u, buffer.position());
    EXPECT_EQ(4u, buffer.capacity());
}

TEST(ByteBuffer, ExceptionTexts)
{
    // After 'a', 2 of the 3 bytes are free, so a 4-byte int fails. After flip, one byte is
    // readable against the 8 a double needs, and the position stays 0.
    ByteBuffer small(LE, 3, false);
    small.put('a');
    try {
        small.putInt(1);
        FAIL();
    } catch (const io::BufferException& e) {
        EXPECT_STREQ("BufferOverflowException :  Not enough space to write bytes. 4 bytes to write, 2 available",
                     e.what());
    }
    small.flip();
    try {
        small.getDouble();
        FAIL();
    } catch (const io::BufferUnderflowException& e) {
        EXPECT_STREQ("BufferUnderflowException :  Not enough bytes available for read operation. 8 needed, 1 available",
                     e.what());
        EXPECT_EQ(8u, e.m_requested);
        EXPECT_EQ(1u, e.m_available);
    }
    EXPECT_EQ(0u, small.position());
    ByteBuffer big(LE, 10, false);
    try {
        // 70000 exceeds the 65535 a 2-byte length can hold. This is reported as a format error,
        // with the count and the 10 available bytes, before any space check writes anything.
        big.putUTF8String(std::string(70000, 'x'));
        FAIL();
    } catch (const io::BufferStringFormatException& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("BufferStringFormatException :  String (length=70000"));
        EXPECT_NE(std::string::npos, std::string(e.what()).find("10 available"));
        EXPECT_EQ(70000u, e.m_requested);
        EXPECT_EQ(10u, e.m_available);
    }
    EXPECT_EQ(0u, big.position());
}

TEST(ByteBuffer, StringLengthLimit)
{
    ByteBuffer buffer = ByteBuffer::getDefaultGrowingByteBuffer(0);
    buffer.putUTF8String(std::string(65535, 'a'));
    // 65535 bytes plus the 2-byte prefix.
    EXPECT_EQ(65537u, buffer.position());
    // One byte more than the prefix can count is refused, even by a growing buffer, and the
    // position stays put.
    EXPECT_THROW(buffer.putUTF8String(std::string(65536, 'b')), io::BufferStringFormatException);
    EXPECT_EQ(65537u, buffer.position());
    buffer.flip();
    EXPECT_EQ(std::string(65535, 'a'), buffer.getUTF8String());
}

TEST(ByteBuffer, LengthPrefixedStringIsAllOrNothing)
{
    ByteBuffer buffer(BE, 4, false);
    // "abc" needs 2 + 3 = 5 bytes against 4: nothing is written, not even the length. "ab" fits
    // exactly.
    EXPECT_THROW(buffer.putUTF8String("abc"), io::BufferOverflowException);
    EXPECT_EQ(0u, buffer.position());
    buffer.putUTF8String("ab");
    EXPECT_EQ(4u, buffer.position());
}

TEST(ByteBuffer, TruncatedStringMovesPastTheLength)
{
    unsigned char bytes[] = {0x00, 0x05, 'a', 'b', 'c'};
    // true wraps the array without copying; the length says 5 while only 3 bytes follow.
    ByteBuffer buffer(BE, reinterpret_cast<char*>(bytes), 5, true);
    try {
        buffer.getUTF8String();
        FAIL();
    } catch (const io::BufferUnderflowException& e) {
        EXPECT_EQ(5u, e.m_requested);
        EXPECT_EQ(3u, e.m_available);
    }
    // Unlike the other failed reads, the position stays past the 2-byte length instead of going
    // back to 0.
    EXPECT_EQ(2u, buffer.position());
}

struct GrowthCase
{
    uint32_t initialCapacity;
    bool fill;
    uint32_t writeSize;
    uint32_t expectedCapacity;
};

// The new capacity is the larger of capacity × 1.2 (truncated) and capacity + n, not position + n.
// For example, 100 empty plus 101 gives max(120, 201) = 201; 16 full plus 1 gives max(19, 17) =
// 19.
TEST(ByteBuffer, Growth)
{
    const std::vector<GrowthCase> cases = {
        {16, true, 4096, 4112}, // capacity + n beats 16 * 1.2
        {16, true, 1, 19},      // 16 * 1.2f = 19.2, truncated
        {0, false, 1, 1},       // from nothing
        {100, true, 1, 120},
        {100, false, 100, 100}, // fits: no growth
        {100, false, 101, 201},
        {1000, true, 10, 1200},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initialCapacity << " + " << c.writeSize);
        ByteBuffer buffer(LE, c.initialCapacity, true);
        if (c.fill) {
            buffer.put(std::string(c.initialCapacity, 'f').data(), 0, c.initialCapacity);
        }
        const uint32_t before = buffer.position();
        const std::string block(c.writeSize, 'w');
        buffer.put(block.data(), 0, c.writeSize);
        EXPECT_EQ(c.expectedCapacity, buffer.capacity());
        // While writing, the limit follows the capacity.
        EXPECT_EQ(c.expectedCapacity, buffer.limit());
        EXPECT_EQ(before + c.writeSize, buffer.position());
        EXPECT_EQ(0, std::memcmp(buffer.array() + before, block.data(), c.writeSize));
        if (c.fill) {
            EXPECT_EQ(std::string(c.initialCapacity, 'f'), std::string(buffer.array(), c.initialCapacity));
        }
    }
}

TEST(ByteBuffer, GrowthWhileReadingKeepsTheUnreadData)
{
    // Limit below capacity (after flip): resize raises the limit by the capacity's growth.
    ByteBuffer buffer(LE, 10, true);
    buffer.putInt(42);
    buffer.flip();
    EXPECT_EQ(4u, buffer.limit());
    buffer.resize(20);
    // The limit rises by the 10 the capacity grew: 4 + 10 = 14.
    EXPECT_EQ(14u, buffer.limit());
    EXPECT_EQ(20u, buffer.capacity());
    EXPECT_EQ(42, buffer.getInt());
    buffer.resize(5); // smaller: ignored
    EXPECT_EQ(20u, buffer.capacity());
}

TEST(ByteBuffer, SteadyWritesGrowGeometrically)
{
    // The default growing buffer is little-endian and starts here at capacity 0.
    ByteBuffer buffer = ByteBuffer::getDefaultGrowingByteBuffer(0);
    EXPECT_EQ(ByteBuffer::BYTE_ORDER_LITTLE_ENDIAN, buffer.order());
    int growths = 0;
    uint32_t capacity = buffer.capacity();
    for (int i = 0; i < 100000; ++i) {
        buffer.putInt(i);
        if (buffer.capacity() != capacity) {
            ++growths;
            capacity = buffer.capacity();
        }
    }
    // 100000 ints are 400000 bytes. Growth by a factor of 1.2 gets there in well under 100 steps,
    // where growing only by what each write needs would take one step per write.
    EXPECT_LT(growths, 100);
    buffer.flip();
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(i, buffer.getInt());
    }
}

TEST(ByteBuffer, WrappedMemoryIsTheCallersAndNeverGrows)
{
    char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        // true wraps: writes land in the caller's array, resize is ignored, and the capacity stays
        // 8, so a ninth byte throws.
        ByteBuffer buffer(BE, bytes, 8, true);
        EXPECT_EQ(bytes, buffer.array());
        buffer.putInt(0x0A0B0C0D);
        buffer.resize(100);
        EXPECT_EQ(8u, buffer.capacity());
        buffer.putInt(0);
        EXPECT_THROW(buffer.put('x'), io::BufferOverflowException);
    }
    EXPECT_EQ(0x0A, bytes[0]);
    EXPECT_EQ(0x0D, bytes[3]);

    char source[3] = {9, 8, 7};
    // false copies: the buffer has its own array, so later changes to source do not show.
    ByteBuffer copy(BE, source, 3, false);
    EXPECT_NE(source, copy.array());
    source[0] = 0;
    EXPECT_EQ(9, copy.get());
}

TEST(ByteBuffer, PositionsFlipUnflipCompact)
{
    ByteBuffer buffer(LE, 32, false);
    for (char c = 0; c < 10; ++c) {
        buffer.put(c);
    }
    // flip sets the limit to the 10 written bytes and the position to 0; unflip turns that back.
    buffer.flip();
    EXPECT_EQ(0u, buffer.position());
    EXPECT_EQ(10u, buffer.limit());
    buffer.unflip();
    EXPECT_EQ(10u, buffer.position());
    EXPECT_EQ(32u, buffer.limit());

    buffer.flip();
    char three[3];
    buffer.get(three, 3);
    EXPECT_EQ(7u, buffer.remaining());
    // compact moves the 7 unread bytes (values 3 to 9) to the front, sets the position after them
    // and the limit to the capacity.
    buffer.compact();
    EXPECT_EQ(7u, buffer.position());
    EXPECT_EQ(32u, buffer.limit());
    for (char c = 0; c < 7; ++c) {
        EXPECT_EQ(c + 3, buffer.array()[static_cast<int>(c)]);
    }
    buffer.clear();
    EXPECT_EQ(0u, buffer.position());
    EXPECT_EQ(32u, buffer.limit());
}

TEST(ByteBuffer, PutOtherBufferTakesItsRemainingBytes)
{
    ByteBuffer source(BE, 8, false);
    source.putInt(0x01020304);
    source.putShort(0x0506);
    source.flip();
    // One byte read leaves 5 remaining, 02 to 06, and only these are copied.
    source.get();
    ByteBuffer target = ByteBuffer::getDefaultGrowingByteBuffer(2);
    // The target grows from 2; the source is advanced to its limit.
    target.put(source);
    EXPECT_EQ(source.limit(), source.position());
    EXPECT_EQ((Bytes{2, 3, 4, 5, 6}), written(target));
}

TEST(ByteBuffer, PutWithOffset)
{
    const char text[] = "0123456789";
    ByteBuffer buffer(BE, 4, false);
    // Copies 4 characters starting at offset 3 of the source.
    buffer.put(text, 3, 4);
    EXPECT_EQ("3456", std::string(buffer.array(), 4));
}

TEST(ByteBuffer, SettersKeepTheInvariant)
{
    // The rule is position ≤ limit ≤ capacity: position 5 over limit 4, limit 9 over capacity 8,
    // and limit 3 under position 4 all throw and change nothing.
    ByteBuffer buffer(BE, 8, false);
    buffer.limit(4);
    buffer.position(4);
    EXPECT_THROW(buffer.position(5), std::out_of_range);
    EXPECT_THROW(buffer.limit(9), std::out_of_range);
    EXPECT_THROW(buffer.limit(3), std::out_of_range);
    EXPECT_EQ(4u, buffer.position());
    EXPECT_EQ(4u, buffer.limit());
}

TEST(ByteBuffer, MovedBufferOwnsTheMemory)
{
    ByteBuffer first(LE, 4, true);
    first.putInt(5);
    ByteBuffer second(std::move(first));
    // The moved-from buffer no longer points at the memory.
    EXPECT_EQ(nullptr, first.array());
    second.flip();
    EXPECT_EQ(5, second.getInt());
}

} // namespace
