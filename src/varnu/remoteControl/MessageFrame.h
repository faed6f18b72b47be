#pragma once

#include <boost/shared_ptr.hpp>

class InputMessage;

// Receives the decoded messages of one remote-control connection, on its network thread.
class MessageFrame
{
public:
    virtual ~MessageFrame() {}

    // The connection is closing: send and post nothing from now on.
    virtual void close() = 0;
    // True when the frame has handled the message.
    virtual bool onMessage(boost::shared_ptr<InputMessage> message) = 0;
};
