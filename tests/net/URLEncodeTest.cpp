/*
 * Unit tests for URL escaping and unescaping, the hex digit helpers, the web-address check, IP and
 * host-name validation and resolution, and the empty system proxy.
 */
#include <gtest/gtest.h>

#include "net/NetAddress.h"
#include "net/SystemProxy.h"
#include "net/URLEncode.h"
#include "support/PeerProcess.h"
#include "system/StringHelper.h"

TEST(URLEncodeTest, EscapeAndDeescape)
{
    // Letters, digits, '/' and '.' stay as they are. Every other byte, including "-_~", NUL and
    // 0xFF, becomes %XX with upper-case hex, and decoding gives back the input.
    const std::vector<std::pair<std::string, std::string>> escapes = {
        {"", ""},
        {"abcXYZ019/.", "abcXYZ019/."},
        {"a b", "a%20b"},
        {"-_~", "%2D%5F%7E"},
        {"\xe9", "%E9"},
        {std::string("\0\xff", 2), "%00%FF"},
    };
    for (const auto& c : escapes) {
        EXPECT_EQ(URLEncode::escapeURL(c.first), c.second);
        EXPECT_EQ(URLEncode::deescapeURL(c.second), c.first);
    }
    // Lower-case hex decodes, '+' stays literal, and an escape cut short at the end is kept as
    // written. Invalid hex digits are not rejected but still produce a byte.
    const std::vector<std::pair<std::string, std::string>> decodes = {
        {"%41", "A"},
        {"%2f%2F", "//"},
        {"a+b", "a+b"},
        {"%zz", "\xef"},
        {"ab%4", "ab%4"},
        {"ab%", "ab%"},
    };
    for (const auto& c : decodes) {
        EXPECT_EQ(URLEncode::deescapeURL(c.first), c.second) << c.first;
    }
    // Values outside 0..15 give NUL, and a character that is not a hex digit gives -1.
    EXPECT_EQ(URLEncode::dec2hexChar(0), '0');
    EXPECT_EQ(URLEncode::dec2hexChar(11), 'B');
    EXPECT_EQ(URLEncode::dec2hexChar(16), '\0');
    EXPECT_EQ(URLEncode::dec2hexChar(-1), '\0');
    EXPECT_EQ(URLEncode::hexChar2dec('f'), 15);
    EXPECT_EQ(URLEncode::hexChar2dec('A'), 10);
    EXPECT_EQ(URLEncode::hexChar2dec('g'), -1);
}

TEST(NetAddressTest, OnlyHttpAndHttpsAddressesWithAHostAreWebAddresses)
{
    // The scheme match ignores case, and a host is required. Spaces, control characters and any
    // scheme other than http or https make the address invalid.
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {L"http://www.example.com/news/1", true}, {L"HTTPS://example.com", true},
        {L"http://user@example.com:8080/a?b#c", true}, {L"http://[::1]:80/", true},
        {L"http://127.0.0.1", true},
        {L"file:///etc/passwd", false}, {L"smb://host/share", false}, {L"/relative/path", false},
        {L"news/1.html", false}, {L"??", false}, {L"", false}, {L"http://", false},
        {L"http:///path", false}, {L"http://user@/x", false}, {L"http://host:80x/", false},
        {L"http://[]/", false}, {L"javascript:alert(1)", false}, {L"http://a b/", false},
        {L"http://host/a\nb", false}, {L"http://host/\x01", false}, {L"ftp://host/file", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tirovander::net::isWebAddress(c.first), c.second) << StringHelper::toUtf8Str(c.first);
    }
}

TEST(NetAddressTest, AddressFunctions)
{
    using namespace Tirovander::net;
    // An IPv6 address with a zone suffix and an incomplete or overlong dotted quad are both
    // rejected, and so are names.
    const std::vector<std::pair<std::string, bool>> ips = {
        {"127.0.0.1", true}, {"10.0.0.1", true}, {"::1", true}, {"fe80::1", true},
        {"fe80::1%lo", false}, {"localhost", false}, {"", false}, {"1.2.3", false}, {"1.2.3.4.5", false},
    };
    for (const auto& c : ips) {
        EXPECT_EQ(checkIP(c.first), c.second) << c.first;
    }
    EXPECT_TRUE(checkHostname("www.example.com"));
    EXPECT_TRUE(checkHostname("host2"));
    // Per these checks, the empty string passes and a hyphenated name fails.
    EXPECT_TRUE(checkHostname(""));
    EXPECT_FALSE(checkHostname("my-host"));
    EXPECT_FALSE(checkHostname("a b"));
    EXPECT_EQ(ip2HostName("127.0.0.1"), "");

    // A listener to connect to.
    const unsigned short port = freeLoopbackPort();
    PeerProcess listener;
    // socat accepts on the port and runs true for each connection, which then closes.
    ASSERT_TRUE(listener.start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
                                "EXEC:true"},
                               "/dev/null"));
    ASSERT_TRUE(waitForLoopbackPort(port, 5000));
    EXPECT_EQ(hostName2Ip("127.0.0.1", port), "127.0.0.1");
    EXPECT_EQ(hostName2Ip("127.0.0.1", std::to_string(port)), "127.0.0.1");
    listener.stop();
    // After the listener stops the same call throws, so hostName2Ip must connect and not only
    // resolve. An unresolvable .invalid name throws as well.
    EXPECT_THROW(hostName2Ip("127.0.0.1", freeLoopbackPort()), boost::system::system_error);
    EXPECT_THROW(hostName2Ip("no-such-host.invalid", 80), boost::system::system_error);
}

TEST(SystemProxyTest, NoSystemProxyOnThisPlatform)
{
    using namespace Tirovander::system;
    // With no system proxy, every getter returns an empty value.
    EXPECT_FALSE(isProxyEnabled());
    EXPECT_EQ(getHttpProxy(), EMPTY_PROXY);
    EXPECT_EQ(getSocks5Proxy().first, "");
    EXPECT_EQ(getSocks4Proxy().second, 0);
}
