/*
 * Runs downloads through local proxy servers: tinyproxy for HTTP, microsocks for SOCKS5 and a
 * SOCKS4a helper. Each case stores proxy settings in the options singleton through NetProxy::save,
 * then a new downloader fetches a page from nginx. The checks cover the result state and status,
 * whether the request reached nginx through the proxy, and that passwords never appear in the log
 * or verbatim in the options file.
 */
#include "core/Options.h"
#include "net/NetDownloader.h"
#include "net/NetProxy.h"
#include "support/ProxyServers.h"
#include "system/StringHelper.h"
#include "NetTestFixture.h"

using Tirovander::system::NetProxy;
namespace fs = boost::filesystem;

class ProxyTest : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        writeFile(www() / "page.txt", "through the proxy");
        m_nginx.reset(new NginxServer(www()));
    }
    void TearDown() override
    {
        m_nginx.reset();
        NetTest::TearDown();
    }

    // Writes every proxy field, so each call fully replaces the previous case's settings.
    static void useProxy(bool enabled, const std::string& host, unsigned port, int type,
                         const std::string& login = std::string(), const std::string& password = std::string())
    {
        NetProxy proxy;
        proxy.enabled = enabled;
        proxy.host = host;
        proxy.port = port;
        proxy.type = type;
        proxy.login = login;
        proxy.password = password;
        proxy.save();
    }

    // The host part is a parameter, so SOCKS cases can make the target a name that only the proxy
    // must resolve.
    NetDownloaderResult fetch(const std::string& host = "127.0.0.1")
    {
        m_body.clear();
        NetDownloader downloader;
        const std::string url = "http://" + host + ":" + std::to_string(m_nginx->port()) + "/page.txt";
        return downloader.download(StringHelper::fromUtf8Str(url), m_body, 0);
    }

    std::string m_body;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(ProxyTest, SettingsRoundTripWithTheirDefaults)
{
    // Defaults with nothing stored: disabled, empty host, port 0, type 0.
    NetProxy none = NetProxy::get();
    EXPECT_FALSE(none.enabled);
    EXPECT_EQ(none.host, "");
    EXPECT_EQ(none.port, 0u);
    EXPECT_EQ(none.type, 0);

    useProxy(true, "proxy.example", 3128, NetProxy::PROXY_TYPE_SOCKS5, "user", "pa:ss w0rd");
    Tirovander::Options* options = Tirovander::Singleton<Tirovander::Options>::getInstance();
    ASSERT_TRUE(options->save());
    NetProxy back = NetProxy::get();
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.host, "proxy.example");
    EXPECT_EQ(back.port, 3128u);
    // SOCKS5 is stored and read back as type 3.
    EXPECT_EQ(back.type, 3);
    EXPECT_EQ(back.login, "user");
    EXPECT_EQ(back.password, "pa:ss w0rd");
    const std::string file = readWholeFile(dir() / "tirovander.xml");
    EXPECT_NE(file.find("proxy.example"), std::string::npos);
    // The host is saved in plain form, but the password must not appear verbatim in the file.
    EXPECT_EQ(file.find("pa:ss w0rd"), std::string::npos);

    // A port that does not parse as a number reads back as 0, while a negative type is kept as it
    // is.
    options->set<std::string>("Proxy.proxy-port", "31x");
    options->set<std::string>("Proxy.proxy-type", "-1");
    back = NetProxy::get();
    EXPECT_EQ(back.port, 0u);
    EXPECT_EQ(back.type, -1);
}

TEST_F(ProxyTest, HttpProxyWithAndWithoutCredentials)
{
    TinyproxyServer proxy("alice", "s3cret");
    struct Case
    {
        const char* name;
        int type;
        std::string login, password;
        int state, httpStatus;
    };
    // Type 0 behaves like HTTP. Missing or partial credentials draw 407, and a wrong password
    // draws 401. In every failing case nginx must see no request.
    const std::vector<Case> cases = {
        {"credentials", NetProxy::PROXY_TYPE_HTTP, "alice", "s3cret", NETDL_OK, 200},
        {"no type stored", 0, "alice", "s3cret", NETDL_OK, 200},
        {"no credentials", NetProxy::PROXY_TYPE_HTTP, "", "", NETDL_HTTP_STATUS_ERROR, 407},
        {"login without password", NetProxy::PROXY_TYPE_HTTP, "alice", "", NETDL_HTTP_STATUS_ERROR, 407},
        {"wrong password", NetProxy::PROXY_TYPE_HTTP, "alice", "wrong", NETDL_HTTP_STATUS_ERROR, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProxy(true, "127.0.0.1", proxy.port(), c.type, c.login, c.password);
        const std::size_t before = m_nginx->accessLog().size();
        const NetDownloaderResult r = fetch();
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.httpStatus, c.httpStatus);
        if (c.state == NETDL_OK) {
            EXPECT_EQ(m_body, "through the proxy");
            ASSERT_EQ(m_nginx->waitForRequests(before + 1).size(), before + 1);
            // The Via header that nginx logged shows the request went through tinyproxy.
            EXPECT_NE(m_nginx->accessLog().back().via.find("tinyproxy"), std::string::npos);
        } else {
            EXPECT_EQ(m_nginx->accessLog().size(), before);
        }
    }
    // Credentials never reach the log.
    EXPECT_EQ(log().contents().find("s3cret"), std::string::npos);
}

TEST_F(ProxyTest, Socks5ByAddressAndByName)
{
    MicrosocksServer open;
    MicrosocksServer guarded("bob", "pw");
    struct Case
    {
        const char* name;
        MicrosocksServer* proxy;
        std::string host, login, password;
        int state, curlCode;
    };
    // Two SOCKS5 servers, one open and one needing credentials, each reached by address and by
    // host name. A rejected login ends as CURLE_PROXY.
    const std::vector<Case> cases = {
        {"address", &open, "127.0.0.1", "", "", NETDL_OK, 0},
        {"host name", &open, "localhost", "", "", NETDL_OK, 0},
        {"credentials", &guarded, "127.0.0.1", "bob", "pw", NETDL_OK, 0},
        {"wrong password", &guarded, "localhost", "bob", "nope", NETDL_TRANSFER_ERROR, CURLE_PROXY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProxy(true, c.host, c.proxy->port(), NetProxy::PROXY_TYPE_SOCKS5, c.login, c.password);
        const NetDownloaderResult r = fetch("localhost");
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.curlCode, c.curlCode);
        if (c.state == NETDL_OK) {
            EXPECT_EQ(m_body, "through the proxy");
        }
    }
    EXPECT_EQ(log().contents().find("nope"), std::string::npos);
}

TEST_F(ProxyTest, Socks4aPassesTheHostName)
{
    Socks4aServer proxy;
    useProxy(true, "127.0.0.1", proxy.port(), NetProxy::PROXY_TYPE_SOCKS4A);
    const NetDownloaderResult r = fetch("localhost");
    EXPECT_EQ(r.state, NETDL_OK);
    EXPECT_EQ(m_body, "through the proxy");
    // The proxy log must show the CONNECT with the host name, not an address, so the name was
    // resolved by the proxy.
    EXPECT_NE(proxy.log().find("CONNECT localhost " + std::to_string(m_nginx->port())), std::string::npos) << proxy.log();
}

TEST_F(ProxyTest, NoProxyWhenDisabledWithoutHostOrWithPortZero)
{
    const unsigned short dead = freeLoopbackPort();
    struct Case
    {
        const char* name;
        bool enabled;
        std::string host;
        unsigned port;
        int state;
    };
    // Port 0, a disabled proxy or an empty host must each mean a direct connection. Only the last
    // case really uses the dead port, and it fails.
    const std::vector<Case> cases = {
        {"port 0", true, "127.0.0.1", 0, NETDL_OK},
        {"disabled", false, "127.0.0.1", dead, NETDL_OK},
        {"no host", true, "", dead, NETDL_OK},
        {"proxy down", true, "127.0.0.1", dead, NETDL_TRANSFER_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProxy(c.enabled, c.host, c.port, NetProxy::PROXY_TYPE_HTTP);
        EXPECT_EQ(fetch().state, c.state);
    }
}
