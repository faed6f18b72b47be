#include "patch/XdeltaApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// The only unit that sees xdelta3's declarations and one-letter macros.
extern "C" {
#include "xdelta3.h"
}

namespace Tirovander {

namespace {

// Source blocks: a power of two, small enough that a jump to a block not cached costs little
// (a reordered 256 MiB file decodes twice as fast with 16 KiB blocks as with 64 KiB ones). The
// cache bound keeps a decoding, with the stream's own window buffers, under 48 MiB.
const usize_t SOURCE_BLOCK_SIZE = 1U << 14;
const size_t SOURCE_CACHE_BYTES = 16U << 20;
// Misses in file order read ahead, twice as far each time up to this many blocks (512 KiB).
const size_t SOURCE_READ_AHEAD_BLOCKS = 32;

// The source as the stream asks for it: blocks read with pread and kept, the least recently
// used given up first, so that a delta that reorders the old file does not read a block again
// each time it comes back to it.
class SourceBlockCache
{
public:
    SourceBlockCache(int fd, xoff_t fileSize, usize_t blockSize, size_t capacityBytes)
        : m_fd(fd), m_blockSize(blockSize), m_blockCount((fileSize + blockSize - 1) / blockSize),
          m_capacity(std::max<size_t>(2 * SOURCE_READ_AHEAD_BLOCKS, capacityBytes / blockSize)), m_run(1),
          m_nextInOrder(0)
    {
    }

    // Points the source at the block the stream asks for; false on a read error.
    bool load(xd3_source& source, xoff_t number)
    {
        Block* block = find(number);
        if (block == nullptr) {
            m_run = number == m_nextInOrder ? std::min(2 * m_run, SOURCE_READ_AHEAD_BLOCKS) : 1;
            if (!readRun(number))
                return false;
            block = find(number);
        }
        source.curblkno = number;
        source.curblk = block->bytes.get();
        source.onblk = block->size;
        return true;
    }

private:
    struct Block
    {
        xoff_t number;
        usize_t size;
        std::unique_ptr<uint8_t[]> bytes;
    };
    typedef std::list<Block> Blocks;

    Block* find(xoff_t number)
    {
        const auto found = m_index.find(number);
        if (found == m_index.end())
            return nullptr;
        m_blocks.splice(m_blocks.begin(), m_blocks, found->second);
        return &m_blocks.front();
    }

    Block* reuseOrAdd(xoff_t number)
    {
        if (m_blocks.size() < m_capacity) {
            m_blocks.push_front(Block{number, 0, std::unique_ptr<uint8_t[]>(new uint8_t[m_blockSize])});
        } else {
            m_blocks.splice(m_blocks.begin(), m_blocks, std::prev(m_blocks.end()));
            m_index.erase(m_blocks.front().number);
            m_blocks.front().number = number;
        }
        m_index[number] = m_blocks.begin();
        return &m_blocks.front();
    }

    void forget(xoff_t number)
    {
        const auto found = m_index.find(number);
        if (found == m_index.end())
            return;
        m_blocks.erase(found->second);
        m_index.erase(found);
    }

    // The block asked for and the next ones of the run that are not cached, in one read.
    bool readRun(xoff_t first)
    {
        std::vector<Block*> run;
        std::vector<struct iovec> parts;
        for (xoff_t number = first; number < first + m_run && (number < m_blockCount || number == first); ++number) {
            if (number != first && m_index.count(number) != 0)
                break;
            Block* block = reuseOrAdd(number);
            block->size = 0;
            run.push_back(block);
            parts.push_back(iovec{block->bytes.get(), m_blockSize});
        }
        m_nextInOrder = first + run.size();
        ssize_t count;
        do {
            count = ::preadv(m_fd, parts.data(), static_cast<int>(parts.size()),
                             static_cast<off_t>(first * m_blockSize));
        } while (count < 0 && errno == EINTR);
        bool ok = count >= 0;
        for (size_t i = 0; ok && i < run.size(); ++i) {
            const size_t before = i * m_blockSize;
            const size_t got = static_cast<size_t>(count) > before ? static_cast<size_t>(count) - before : 0;
            run[i]->size = static_cast<usize_t>(std::min<size_t>(got, m_blockSize));
            // A short read: the rest of the block, or the end of the file.
            if (run[i]->size < m_blockSize)
                ok = read(*run[i]);
        }
        if (!ok) {
            for (Block* block : run)
                forget(block->number);
        }
        return ok;
    }

    // Completes a block from what it holds.
    bool read(Block& block)
    {
        const off_t offset = static_cast<off_t>(block.number * m_blockSize);
        usize_t filled = block.size;
        while (filled < m_blockSize) {
            const ssize_t count = ::pread(m_fd, block.bytes.get() + filled, m_blockSize - filled,
                                          offset + static_cast<off_t>(filled));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return false;
            if (count == 0)
                break;
            filled += static_cast<usize_t>(count);
        }
        block.size = filled;
        return true;
    }

    const int m_fd;
    const usize_t m_blockSize;
    const xoff_t m_blockCount;
    const size_t m_capacity;
    size_t m_run;
    xoff_t m_nextInOrder;
    Blocks m_blocks;
    std::unordered_map<xoff_t, Blocks::iterator> m_index;
};

// Frees the stream on every way out.
class StreamGuard
{
public:
    explicit StreamGuard(xd3_stream& stream) : m_stream(stream), m_configured(false) {}
    ~StreamGuard()
    {
        if (m_configured) {
            xd3_close_stream(&m_stream);
            xd3_free_stream(&m_stream);
        }
    }
    void setConfigured() { m_configured = true; }

private:
    xd3_stream& m_stream;
    bool m_configured;
};


int runFiles(bool encode, const std::string& inputPath, const std::string& sourcePath, const std::string& outputPath,
             XdeltaCallback callback, void* user)
{
    FILE* input = std::fopen(inputPath.c_str(), "rbe");
    FILE* source = std::fopen(sourcePath.c_str(), "rbe");
    FILE* output = std::fopen(outputPath.c_str(), "wbe");
    if (input == nullptr || source == nullptr || output == nullptr) {
        if (output != nullptr) {
            std::fclose(output);
        }
        if (source != nullptr) {
            std::fclose(source);
        }
        if (input != nullptr) {
            std::fclose(input);
        }
        return -4;
    }
    const int result = code(encode, input, source, output, 4096, callback, user);
    if (std::fclose(output) != 0) {
        std::fclose(source);
        std::fclose(input);
        return -1;
    }
    if (std::fclose(source) != 0) {
        std::fclose(input);
        return -2;
    }
    if (std::fclose(input) != 0) {
        return -3;
    }
    if (result != 0) {
        std::fprintf(stderr, encode ? "Encode error: %d\n" : "Decode error: %d\n", result);
    }
    return result;
}

// What a delta may make the decoder reserve at once: a window is at most 16 MiB, and a delta
// that declares a section of gigabytes is damaged (or hostile) and fails as such.
const size_t LARGEST_DECODER_ALLOCATION = 256U << 20;

void* boundedAllocation(void*, size_t items, usize_t size)
{
    if (size != 0 && items > LARGEST_DECODER_ALLOCATION / size) {
        return nullptr;
    }
    return std::malloc(items * size);
}

void releaseAllocation(void*, void* address)
{
    std::free(address);
}

} // namespace

int code(bool encode, FILE* input, FILE* source, FILE* output, int bufferSize, XdeltaCallback callback, void* user)
{
    if (bufferSize < static_cast<int>(XD3_ALLOCSIZE)) {
        bufferSize = XD3_ALLOCSIZE;
    }
    const usize_t size = static_cast<usize_t>(bufferSize);

    xd3_stream stream;
    xd3_config config;
    xd3_source sourceState;
    std::memset(&stream, 0, sizeof(stream));
    std::memset(&sourceState, 0, sizeof(sourceState));
    xd3_init_config(&config, XD3_ADLER32);
    config.winsize = size;
    if (!encode) {
        config.alloc = &boundedAllocation;
        config.freef = &releaseAllocation;
    }
    int result = xd3_config_stream(&stream, &config);
    StreamGuard guard(stream);
    if (result != 0) {
        return result;
    }
    guard.setConfigured();

    std::unique_ptr<SourceBlockCache> sourceBlocks;
    if (source != nullptr) {
        struct stat info;
        if (::fstat(fileno(source), &info) != 0) {
            return -1;
        }
        sourceBlocks.reset(new SourceBlockCache(fileno(source), static_cast<xoff_t>(info.st_size), SOURCE_BLOCK_SIZE,
                                                SOURCE_CACHE_BYTES));
        sourceState.blksize = SOURCE_BLOCK_SIZE;
        if (!sourceBlocks->load(sourceState, 0)) {
            return -1;
        }
        result = xd3_set_source_and_size(&stream, &sourceState, static_cast<xoff_t>(info.st_size));
        if (result != 0) {
            return result;
        }
    }

    std::vector<uint8_t> inputBuffer(size);
    if (std::fseek(input, 0, SEEK_SET) != 0) {
        return -1;
    }
    std::uint64_t written = 0;
    usize_t read = 0;
    do {
        read = static_cast<usize_t>(std::fread(inputBuffer.data(), 1, size, input));
        if (read < size) {
            if (std::ferror(input)) {
                return -1;
            }
            xd3_set_flags(&stream, XD3_FLUSH | stream.flags);
        }
        xd3_avail_input(&stream, inputBuffer.data(), read);

        bool needInput = false;
        while (!needInput) {
            result = encode ? xd3_encode_input(&stream) : xd3_decode_input(&stream);
            switch (result) {
            case XD3_INPUT:
                needInput = true;
                break;
            case XD3_OUTPUT: {
                written += stream.avail_out;
                if (callback != nullptr) {
                    const int stop = callback(written, user);
                    if (stop != 0) {
                        return stop;
                    }
                }
                // An empty window comes with no buffer at all.
                if (stream.avail_out != 0
                    && std::fwrite(stream.next_out, 1, stream.avail_out, output) != stream.avail_out) {
                    return -1;
                }
                xd3_consume_output(&stream);
                break;
            }
            case XD3_GETSRCBLK:
                if (sourceBlocks && !sourceBlocks->load(sourceState, sourceState.getblkno)) {
                    return -1;
                }
                break;
            case XD3_GOTHEADER:
            case XD3_WINSTART:
            case XD3_WINFINISH:
                break;
            default:
                std::fprintf(stderr, "!!! INVALID %s %d !!!\n", stream.msg != nullptr ? stream.msg : "", result);
                return result;
            }
        }
    } while (read == size);

    // Input that ends inside a window is a damaged delta, not a shorter file.
    if (!encode && stream.dec_state != DEC_WININD) {
        std::fprintf(stderr, "!!! INVALID %s %d !!!\n", "delta ends inside a window", XD3_INVALID_INPUT);
        return XD3_INVALID_INPUT;
    }
    return 0;
}

int xd3_api_decode_with_callback(const std::string& source, const std::string& delta, const std::string& output,
                                 XdeltaCallback callback, void* user)
{
    return runFiles(false, delta, source, output, callback, user);
}

int xd3_api_decode(const std::string& source, const std::string& delta, const std::string& output)
{
    return runFiles(false, delta, source, output, nullptr, nullptr);
}

int xd3_api_encode(const std::string& source, const std::string& input, const std::string& output)
{
    return runFiles(true, input, source, output, nullptr, nullptr);
}

} // namespace Tirovander
