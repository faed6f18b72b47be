#pragma once

#include <cstdint>
#include <map>
#include <boost/asio/io_service.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "varnu/remoteControl/MessageFrame.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/InputMessages.h"

class OutputMessage;
class RemoteControlProtocolHandler;

namespace VarnuRemoteControl {

// Sorts the game's five requests by id and hands each to its handler. Lives on the network
// thread; executeInNetworkThread() is the one way in from other threads, and the work it posts
// holds the frame weakly and is dropped once the frame is closed or gone. The frame must be
// held by shared pointer.
class AbstractComponentManagementFrame : public MessageFrame,
                                         public boost::enable_shared_from_this<AbstractComponentManagementFrame>
{
public:
    explicit AbstractComponentManagementFrame(RemoteControlProtocolHandler* protocolHandler);
    virtual ~AbstractComponentManagementFrame();

    void close() override;
    bool onMessage(boost::shared_ptr<InputMessage> message) override;

    virtual bool onGetPartsList(boost::shared_ptr<GetPartsList> message) = 0;
    virtual bool onDownloadPart(boost::shared_ptr<DownloadPart> message) = 0;
    virtual bool onGetPartInfo(boost::shared_ptr<GetPartInfo> message) = 0;
    virtual bool onDownloadGetCurrentSpeedRequest(boost::shared_ptr<DownloadGetCurrentSpeedRequest> message) = 0;
    virtual bool onDownloadSetSpeedRequest(boost::shared_ptr<DownloadSetSpeedRequest> message) = 0;

    // Network thread. True when the message was handed to the connection.
    bool sendMessage(boost::shared_ptr<OutputMessage> message);
    // Any thread.
    void executeInNetworkThread(const boost::function<void ()>& function);

    static void registerUnserializers(std::map<uint16_t, Unserializer>& map);

private:
    static void runIfOpen(boost::weak_ptr<AbstractComponentManagementFrame> frame, boost::function<void ()> function);

    RemoteControlProtocolHandler* m_protocolHandler;
    // Set once at construction, so other threads may read it.
    const boost::weak_ptr<boost::asio::io_service> m_networkService;
};

} // namespace VarnuRemoteControl
