#include "xml/BoundedDownload.h"

#include "core/Log.h"
#include "io/ByteBuffer.h"

namespace Tirovander {

NetDownloaderResult downloadBounded(NetDownloader& client, const std::wstring& url, uint32_t maxBytes,
                                    std::string& body)
{
    // A fixed buffer one byte larger than the bound: filling it means the body is too long.
    // Its pages are touched only as bytes arrive.
    io::ByteBuffer buffer(io::ByteBuffer::BYTE_ORDER_LITTLE_ENDIAN, maxBytes + 1, false);
    NetDownloaderResult result = client.download(url, buffer, 0);
    body.assign(buffer.array(), buffer.position());
    if (result.state == NETDL_OK && body.size() > maxBytes) {
        result.state = NETDL_TRANSFER_ERROR;
    }
    if (result.state != NETDL_OK && body.size() >= maxBytes) {
        TV_LOG(LOG_ERROR, L"Download of %s stopped: more than %u bytes", url.c_str(), maxBytes);
    }
    return result;
}

} // namespace Tirovander
