#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <boost/asio/io_service.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "io/ProtocolHandler.h"
#include "io/RepeatedLogLines.h"
#include "io/TcpConnection.h"
#include "varnu/remoteControl/MessageFrame.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/InputMessages.h"

namespace RemoteControl {
class Server;
}

// The framing of the remote-control link, one handler per connection, on the server's
// network thread. A frame is a 16-bit big-endian header (message id << 2 | n), a body length
// of n bytes (0 to 3, big-endian) and the body. Frames with an unknown id are skipped; a body
// length above MAX_BODY_SIZE closes the connection as soon as it is read. Once closed it hands on
// no more messages.
class RemoteControlProtocolHandler : public ProtocolHandler
{
public:
    static constexpr unsigned long MAX_BODY_SIZE = 1024 * 1024;

    static boost::shared_ptr<ProtocolHandler> createNew(TcpConnection::Ptr connection, RemoteControl::Server* server);
    RemoteControlProtocolHandler(TcpConnection::Ptr connection, RemoteControl::Server* server);
    virtual ~RemoteControlProtocolHandler();

    std::pair<boost::shared_array<char>, unsigned long> serialize(boost::shared_ptr<ProtocolMessage> message) override;
    void close() override;
    boost::shared_ptr<ProtocolMessage> findNextMessage() override;
    void onMessage(boost::shared_ptr<ProtocolMessage> message) override;

    TcpConnection::Ptr getConnection() const { return m_connection; }
    const std::list<boost::shared_ptr<MessageFrame> >& getFrames() const { return m_frames; }
    // Where the frames post their work: the server's network thread (none without a server).
    boost::weak_ptr<boost::asio::io_service> networkService() const { return m_networkService; }
    void executeInNetworkThread(const boost::function<void ()>& function);

    static std::map<uint16_t, VarnuRemoteControl::Unserializer> initUnserializerMap();

private:
    // One frame's id and body when it is buffered whole; throws past MAX_BODY_SIZE.
    bool takeFrame(uint16_t& id, boost::shared_array<char>& body, unsigned long& size);

    std::list<boost::shared_ptr<MessageFrame> > m_frames;
    TcpConnection::Ptr m_connection;
    RemoteControl::Server* m_server;
    boost::weak_ptr<boost::asio::io_service> m_networkService;
    bool m_closed;
    // Lines a flooding peer would repeat per frame.
    RepeatedLogLines m_repeatedLines;

    static const std::map<uint16_t, VarnuRemoteControl::Unserializer> m_messageUnserializerMap;
};
