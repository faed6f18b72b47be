/*
 * Dispatches the component-management requests by message id to the pure virtual handlers. It
 * sends replies through the protocol handler's connection and posts work from other threads onto
 * the network service. The protocol handler pointer doubles as the open flag: close() nulls it,
 * after which sendMessage fails and posted work is skipped. The network service is held weakly
 * from construction, so posting stops once that service is gone.
 */
#include "varnu/remoteControl/AbstractComponentManagementFrame.h"

#include <boost/bind/bind.hpp>

#include "varnu/remoteControl/RemoteControlProtocolHandler.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/OutputMessages.h"

namespace VarnuRemoteControl {

namespace {

boost::weak_ptr<boost::asio::io_service> networkServiceOf(RemoteControlProtocolHandler* handler)
{
    // Without a handler the weak pointer is empty, and executeInNetworkThread then posts nothing.
    return handler ? handler->networkService() : boost::weak_ptr<boost::asio::io_service>();
}

} // namespace

AbstractComponentManagementFrame::AbstractComponentManagementFrame(RemoteControlProtocolHandler* protocolHandler)
    : m_protocolHandler(protocolHandler), m_networkService(networkServiceOf(protocolHandler))
{
}

AbstractComponentManagementFrame::~AbstractComponentManagementFrame()
{
}

void AbstractComponentManagementFrame::close()
{
    m_protocolHandler = nullptr;
}

bool AbstractComponentManagementFrame::onMessage(boost::shared_ptr<InputMessage> message)
{
    // Ids this frame does not know return false, so the protocol handler can offer the message to
    // its next frame or log it as not handled.
    switch (message->getMessageId()) {
    case GetPartsList_ID:
        return onGetPartsList(boost::static_pointer_cast<GetPartsList>(message));
    case DownloadPart_ID:
        return onDownloadPart(boost::static_pointer_cast<DownloadPart>(message));
    case GetPartInfo_ID:
        return onGetPartInfo(boost::static_pointer_cast<GetPartInfo>(message));
    case DownloadGetCurrentSpeedRequest_ID:
        return onDownloadGetCurrentSpeedRequest(boost::static_pointer_cast<DownloadGetCurrentSpeedRequest>(message));
    case DownloadSetSpeedRequest_ID:
        return onDownloadSetSpeedRequest(boost::static_pointer_cast<DownloadSetSpeedRequest>(message));
    default:
        return false;
    }
}

bool AbstractComponentManagementFrame::sendMessage(boost::shared_ptr<OutputMessage> message)
{
    if (!m_protocolHandler)
        return false;
    // Once the handler has dropped its connection, the message is discarded and false is returned.
    const TcpConnection::Ptr connection = m_protocolHandler->getConnection();
    if (!connection)
        return false;
    connection->send(boost::shared_ptr<ProtocolMessage>(message));
    return true;
}

void AbstractComponentManagementFrame::executeInNetworkThread(const boost::function<void ()>& function)
{
    const boost::shared_ptr<boost::asio::io_service> service = m_networkService.lock();
    // A destroyed service means the work is dropped without notice.
    if (!service)
        return;
    // The frame is bound weakly rather than as this, so work that runs after the frame is
    // destroyed touches nothing. weak_from_this needs the frame to be owned by a shared pointer.
    service->post(boost::bind(&AbstractComponentManagementFrame::runIfOpen,
                              boost::weak_ptr<AbstractComponentManagementFrame>(weak_from_this()), function));
}

void AbstractComponentManagementFrame::runIfOpen(boost::weak_ptr<AbstractComponentManagementFrame> frame,
                                                 boost::function<void ()> function)
{
    const boost::shared_ptr<AbstractComponentManagementFrame> alive = frame.lock();
    // The work runs only if the frame still exists and has not been closed in the meantime.
    if (alive && alive->m_protocolHandler)
        function();
}

void AbstractComponentManagementFrame::registerUnserializers(std::map<uint16_t, Unserializer>& map)
{
    // These ids are the same five that onMessage dispatches. The protocol handler uses the map to
    // decode each incoming body by id.
    map[GetPartsList_ID] = &GetPartsList::unserialize;
    map[DownloadPart_ID] = &DownloadPart::unserialize;
    map[GetPartInfo_ID] = &GetPartInfo::unserialize;
    map[DownloadGetCurrentSpeedRequest_ID] = &DownloadGetCurrentSpeedRequest::unserialize;
    map[DownloadSetSpeedRequest_ID] = &DownloadSetSpeedRequest::unserialize;
}

} // namespace VarnuRemoteControl
