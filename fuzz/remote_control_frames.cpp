// The remote-control frame codec over arbitrary bytes from the game, cut into reads of varying
// sizes as a socket would deliver them: no crash, no unbounded buffer, only known requests out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <boost/shared_array.hpp>

#include "varnu/remoteControl/RemoteControlProtocolHandler.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/InputMessages.h"

namespace {

// Decodes without answering: the messages only have to be well formed.
class CheckingHandler : public RemoteControlProtocolHandler
{
public:
    CheckingHandler() : RemoteControlProtocolHandler(TcpConnection::Ptr(), nullptr) {}

    void onMessage(boost::shared_ptr<ProtocolMessage> message) override
    {
        switch (message->getMessageId()) {
        case VarnuRemoteControl::GetPartsList_ID:
        case VarnuRemoteControl::DownloadPart_ID:
        case VarnuRemoteControl::GetPartInfo_ID:
        case VarnuRemoteControl::DownloadGetCurrentSpeedRequest_ID:
        case VarnuRemoteControl::DownloadSetSpeedRequest_ID:
            return;
        default:
            std::abort();
        }
    }

    // One frame's body at most, and the header and length field of the next.
    void checkBound() const
    {
        if (m_buffer.position() > MAX_BODY_SIZE + 2 * 5)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the size of each read.
    const size_t step = 1 + data[0] % 64;
    CheckingHandler handler;
    try {
        for (size_t offset = 1; offset < size; offset += step) {
            const size_t count = std::min(step, size - offset);
            boost::shared_array<char> chunk(new char[count]);
            std::copy(data + offset, data + offset + count, chunk.get());
            handler.onDataAvailable(chunk, count);
            handler.checkBound();
        }
    } catch (const std::exception&) {
        // The connection closes: a refused length or a body shorter than its fields.
    }
    return 0;
}
