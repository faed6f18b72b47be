// The remote-control frame codec and the message bodies, against frames worked out by hand.

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/LoopbackClient.h"
#include "varnu/remoteControl/RemoteControlProtocolHandler.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/InputMessages.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/OutputMessages.h"

using namespace VarnuRemoteControl;

namespace {

std::string hex(const std::string& text)
{
    return LoopbackClient::fromHex(text);
}

// A handler without connection or server, fed bytes by hand.
class FedHandler : public RemoteControlProtocolHandler
{
public:
    // The handler gets no connection and no server, so these tests drive it only through feed and
    // serialize.
    FedHandler() : RemoteControlProtocolHandler(TcpConnection::Ptr(), nullptr) {}

    // The messages that complete with these bytes, as "id" or "id:partId" texts.
    std::vector<std::string> feed(const std::string& bytes)
    {
        // The bytes are appended to the handler's receive buffer. findNextMessage then takes whole
        // frames from it until it returns null. As the partial-frame case shows, bytes short of a
        // full frame stay buffered for the next feed call.
        m_buffer.put(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
        std::vector<std::string> found;
        for (boost::shared_ptr<ProtocolMessage> m = findNextMessage(); m; m = findNextMessage()) {
            std::string text = std::to_string(m->getMessageId());
            // Adding the part id or the speed lets the cases check the decoded field, not just the
            // message id.
            if (auto part = boost::dynamic_pointer_cast<DownloadPart>(m))
                text += ":" + part->getId();
            if (auto speed = boost::dynamic_pointer_cast<DownloadSetSpeedRequest>(m))
                text += ":" + std::to_string(speed->getDownloadSpeed());
            found.push_back(text);
        }
        return found;
    }
};

// The field layout a message lists, as "name:kind" words.
class LayoutVisitor
{
public:
    std::string text;

    // Each callback records only the field's name and kind and ignores its value, so the text
    // lists fields in the order fields() visits them.
    template <class T>
    void string(const char* name, const T&) { add(name, "string"); }
    template <class T>
    void byte(const char* name, const T&) { add(name, "byte"); }
    template <class T>
    void signedByte(const char* name, const T&) { add(name, "signedByte"); }
    template <class T>
    void float32(const char* name, const T&) { add(name, "float"); }
    template <class T>
    void list(const char* name, const std::list<T>&)
    {
        // A list's element type is visited with a fresh visitor on a default element, and its
        // layout is nested in parentheses, as in "parts:list(id:string state:byte)".
        LayoutVisitor element;
        const T sample{};
        T::fields(element, sample);
        add(name, "list(" + element.text + ")");
    }

private:
    // Words are joined by single spaces, with none before the first.
    void add(const char* name, const std::string& kind) { text += (text.empty() ? "" : " ") + std::string(name) + ":" + kind; }
};

template <class M>
std::string layout()
{
    LayoutVisitor visitor;
    // fields() takes the visitor and an instance; the visitor ignores values, so a default-built
    // message is enough.
    const M sample;
    M::fields(visitor, sample);
    return visitor.text;
}

// An empty text means the message has no body fields.
TEST(RemoteControlMessages, EachMessageListsItsFieldsInWireOrder)
{
    EXPECT_EQ("", layout<GetPartsList>());
    EXPECT_EQ("id:string", layout<DownloadPart>());
    EXPECT_EQ("id:string", layout<GetPartInfo>());
    EXPECT_EQ("", layout<DownloadGetCurrentSpeedRequest>());
    EXPECT_EQ("downloadSpeed:signedByte", layout<DownloadSetSpeedRequest>());
    EXPECT_EQ("parts:list(id:string state:byte)", layout<PartsList>());
    EXPECT_EQ("id:string state:byte installationPercent:float", layout<PartInfoMessage>());
    EXPECT_EQ("downloadSpeed:signedByte", layout<DownloadCurrentSpeed>());
    EXPECT_EQ("error:byte", layout<ErrorMessage>());
}

std::string frameOf(boost::shared_ptr<OutputMessage> message)
{
    FedHandler handler;
    // serialize returns the frame's bytes and their count as a pair; the test compares their hex.
    const auto bytes = handler.serialize(message);
    return LoopbackClient::toHex(std::string(bytes.first.get(), bytes.second));
}

TEST(RemoteControlMessages, SentMessagesMatchFramesWorkedByHand)
{
    boost::shared_ptr<PartsList> noParts(new PartsList());
    // Even an empty list has a two-byte body: the part count, 0000.
    EXPECT_EQ("1779020000", frameOf(noParts));

    boost::shared_ptr<PartsList> twoParts(new PartsList());
    ContentPart core;
    core.id = "core";
    core.state = PART_UP_TO_DATE;
    ContentPart music;
    music.id = "music";
    music.state = 0x100 | PART_NOT_UP_TO_DATE; // only the low byte travels
    twoParts->setParts({core, music});
    // The body length 0x11 = 17 adds up as 2 (count) + 6 ("core": 0004 and four bytes) + 1 (state)
    // + 7 ("music") + 1 (state). The 0x100 bit of music's state is dropped.
    EXPECT_EQ("177911" "0002" "0004636f7265" "02" "00056d75736963" "00", frameOf(twoParts));

    boost::shared_ptr<PartInfoMessage> info(new PartInfoMessage());
    ContentPart abc;
    abc.id = "abc";
    abc.state = PART_UPDATING;
    info->setPart(abc);
    info->setInstallationPercent(50.0f);
    // The body length 0x0a = 10 adds up as 5 ("abc") + 1 (state) + 4 (float). The float is
    // big-endian IEEE-754: 50.0f is 42480000 and 100.0f is 42c80000.
    EXPECT_EQ("17910a" "0003616263" "01" "42480000", frameOf(info));
    abc.state = PART_UP_TO_DATE;
    info->setPart(abc);
    info->setInstallationPercent(100.0f);
    EXPECT_EQ("17910a" "0003616263" "02" "42c80000", frameOf(info));

    boost::shared_ptr<DownloadCurrentSpeed> speed(new DownloadCurrentSpeed());
    speed->setDownloadSpeed(-1);
    // A speed of -1 travels as the single byte ff.
    EXPECT_EQ("179d01ff", frameOf(speed));

    boost::shared_ptr<ErrorMessage> error(new ErrorMessage());
    // A default-built ErrorMessage carries error 0.
    EXPECT_EQ("17a50100", frameOf(error));
    error->setError(ERROR_UNKNOWN_COMPONENT);
    EXPECT_EQ("17a50101", frameOf(error));
}

// A body of any size, to check the length field's width.
class RawOutput : public OutputMessage
{
public:
    // The body is m_size bytes of 'z', so only the length field varies between cases.
    explicit RawOutput(std::size_t size) : OutputMessage(1511), m_size(size) {}
    bool serialize(io::ByteBuffer& buffer) override
    {
        const std::string bytes(m_size, 'z');
        buffer.put(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
        return true;
    }
    std::wstring toString() const override { return L"raw"; }

private:
    std::size_t m_size;
};

TEST(RemoteControlFraming, TheLengthFieldIsAsShortAsTheBodyAllows)
{
    struct Case
    {
        std::size_t body;
        std::string start;
    };
    // The sizes sit on each side of every width change. A body of 0 has no length field, 1 and 255
    // take one byte, 256 and 65535 take two, and 65536 takes three. The second byte of the frame
    // changes with the width, from 9c to 9f.
    for (const Case& c : {Case{0, "179c"}, Case{1, "179d01"}, Case{255, "179dff"}, Case{256, "179e0100"},
                          Case{65535, "179effff"}, Case{65536, "179f010000"}}) {
        const std::string frame = frameOf(boost::shared_ptr<OutputMessage>(new RawOutput(c.body)));
        EXPECT_EQ(c.start, frame.substr(0, c.start.size())) << c.body;
        // Each body byte is two hex digits. For a body of 256 the frame text has 8 + 512 = 520
        // characters.
        EXPECT_EQ(c.start.size() + 2 * c.body, frame.size()) << c.body;
    }
}

TEST(RemoteControlFraming, ReceivedBytesAreCutIntoMessages)
{
    LogCapture log("tv-framing");
    struct Case
    {
        const char* what;
        std::vector<std::string> pieces; // hex, fed one after the other
        std::vector<std::vector<std::string> > expected; // messages after each piece
    };
    // In body200, the string length 00c6 = 198 plus its two length bytes gives 200 = c8, the
    // one-byte length field used below. In body40000, 9c3e = 39998 plus 2 gives 40000 = 9c40.
    const std::string body200 = "00c6" + LoopbackClient::toHex(std::string(198, 'p'));
    const std::string body40000 = "9c3e" + LoopbackClient::toHex(std::string(40000 - 2, 'q'));
    const std::vector<Case> cases = {
        {"a request split in two reads", {"17", "74"}, {{}, {"1501"}}},
        {"two frames in one read", {"1774" "1798"}, {{"1501", "1510"}}},
        {"a string request", {"177d05" "0003616263"}, {{"1503:abc"}}},
        {"a 2-byte length field holding 5", {"177e0005" "0003616263"}, {{"1503:abc"}}},
        {"a 1-byte length field with 0", {"177500"}, {{"1501"}}},
        {"a signed speed level", {"17a101ff"}, {{"1512:-1"}}},
        {"extra bytes behind the fields", {"177d06" "000361626378"}, {{"1503:abc"}}},
        {"an unknown id, then a request", {"1778" "1774"}, {{"1501"}}},
        {"an unknown id with a body, then a request", {"17a502abcd" "1798"}, {{"1510"}}},
        {"a body of 200 in a 1-byte field", {"177dc8" + body200}, {{"1503:" + std::string(198, 'p')}}},
        {"a body of 40000 in a 2-byte field", {"177e9c40" + body40000}, {{"1503:" + std::string(40000 - 2, 'q')}}},
        {"a partial frame waits", {"177d05" "0003", "6162", "63"}, {{}, {}, {"1503:abc"}}},
    };
    // Each case gets a fresh handler, so no leftovers cross from one case to the next.
    for (const Case& c : cases) {
        FedHandler handler;
        // expected[i] lists only the messages completed by piece i. Earlier pieces' unfinished
        // bytes stay in the same handler.
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(c.expected[i], handler.feed(hex(c.pieces[i]))) << c.what << ", piece " << i;
    }
    // The two unknown-id cases log one line each. The sum counts them without tying either text to
    // a particular frame.
    EXPECT_EQ(2u, log.linesContaining("RemoteControl : Message received with Unknown ID : 1502").size()
                      + log.linesContaining("RemoteControl : Message received with Unknown ID : 1513").size());
    // 1774 with n=1, length 0 carries no content: nothing to report.
    EXPECT_TRUE(log.linesContaining("Dta present").empty());
}

TEST(RemoteControlFraming, MalformedFramesThrowSoTheConnectionCloses)
{
    LogCapture log("tv-framing");
    FedHandler shortBody;
    // The length field says 4 bytes, but the string inside claims 5, so reading the fields runs
    // past the body and throws. Likewise "177c" has no body for the id string that message needs.
    EXPECT_THROW(shortBody.feed(hex("177d04" "00056162")), io::BufferUnderflowException);
    FedHandler emptyBody;
    EXPECT_THROW(emptyBody.feed(hex("177c")), io::BufferUnderflowException);
    // Refused as soon as the length is read, before any of the body has arrived.
    FedHandler huge;
    // A three-byte length of 0x100001 is one byte over 0x100000 (1 MiB) and is refused at once.
    // Exactly 0x100000 is accepted and simply waits for its body.
    EXPECT_THROW(huge.feed(hex("177f100001")), std::length_error);
    FedHandler limit;
    EXPECT_TRUE(limit.feed(hex("177f100000")).empty());
    FedHandler content;
    // A GetPartsList with 3 stray body bytes is still decoded, but it logs a conception error with
    // the size.
    EXPECT_EQ(std::vector<std::string>{"1501"}, content.feed(hex("177503616263")));
    EXPECT_EQ(1u, log.linesContaining("CONCEPTION ERROR GetPartsList !!! Dta present for a message without content (size=3)").size());
}

TEST(RemoteControlMessages, TextsNameTheMessage)
{
    EXPECT_EQ(L"InputProtocol::{DownloadSetSpeedRequest Message. Id : 1512}", DownloadSetSpeedRequest().toString());
    EXPECT_EQ(L"OutputProtocol::{ErrorMessage Message. Id : 1513}", ErrorMessage().toString());
    LogCapture log("tv-framing");
    // Unserializing with another class's id returns null and logs both ids.
    EXPECT_FALSE(GetPartInfo::unserialize(1503, boost::shared_array<char>(), 0));
    EXPECT_EQ(1u, log.linesContaining("CONCEPTION ERROR GetPartInfo !!! ID of received message : 1503. ID of unserializing class : 1506").size());
}

} // namespace
