/*
 * Tests POST uploads against nginx, whose access log entries carry each request's method, user
 * agent and body. They check that bodies arrive byte for byte, including empty bodies, NUL bytes
 * and UTF-8 from wide strings. They also check that a 404 maps to an HTTP status error, that
 * nothing is printed to stderr and no progress is reported, that only one upload runs at a time
 * while a download may run alongside, and that interruption ends a stalled upload.
 */
#include <fcntl.h>
#include <unistd.h>

#include <boost/thread/thread.hpp>

#include "net/NetDownloader.h"
#include "NetTestFixture.h"

namespace fs = boost::filesystem;

class UploadTest : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // /nopost answers 404, giving the failure case its status.
        m_nginx.reset(new NginxServer(www(), "location = /nopost { return 404; }"));
    }
    void TearDown() override
    {
        m_nginx.reset();
        NetTest::TearDown();
    }
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(UploadTest, PostSendsTheWholeBody)
{
    std::string withNul = randomBytes(1500, 9);
    // A NUL in the middle shows the body length does not come from a C-string length.
    withNul[10] = '\0';
    struct Case
    {
        const char* name;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"form", "a=1&b=caf%C3%A9"},
        {"empty", ""},
        {"1500 bytes with a NUL", withNul},
    };
    NetDownloader uploader;
    std::size_t posted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NetDownloaderResult r = uploader.upload(m_nginx->wurl("/upload"), c.body);
        EXPECT_EQ(r.state, NETDL_OK);
        EXPECT_EQ(r.curlCode, 0);
        EXPECT_EQ(r.httpStatus, 200);
        // posted counts every upload so far, so this waits for the newest entry.
        const NginxServer::AccessLogEntry entry = m_nginx->waitForRequests(++posted).back();
        EXPECT_EQ(entry.method, "POST");
        EXPECT_EQ(entry.userAgent, "ZorvanUpdater");
        EXPECT_TRUE(entry.body == c.body) << entry.body.size() << " bytes arrived";
    }
    // The wide-string overload must send its text as UTF-8.
    const NetDownloaderResult r = uploader.upload(m_nginx->wurl("/upload"), std::wstring(L"name=caf\u00e9"));
    EXPECT_EQ(r.state, NETDL_OK);
    EXPECT_EQ(m_nginx->waitForRequests(posted + 1).back().body, "name=caf\xc3\xa9");
    // Four uploads: three from the loop plus the wide one.
    EXPECT_EQ(log().linesContaining("Uploading http://127.0.0.1").size(), 4u);
}

TEST_F(UploadTest, PostFailuresAndNoProgressMeter)
{
    // Everything libcurl might print to the standard error stream goes to a file.
    const fs::path errFile = dir() / "stderr.txt";
    // Buffered output is flushed before fd 2 is redirected, so it goes to the real stream. The
    // saved descriptor restores stderr afterwards.
    fflush(stderr);
    const int saved = ::dup(2);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(err, 2);
    ::close(err);

    class CountingListener : public NetDownloaderListener
    {
    public:
        void onNetDownloadProgress(uint64_t, uint64_t, uint64_t, boost::posix_time::time_duration,
                                   boost::posix_time::time_duration) override
        {
            ++calls;
        }
        int calls = 0;
    } listener;
    NetDownloader uploader(&listener);
    const NetDownloaderResult notFound = uploader.upload(m_nginx->wurl("/nopost"), std::string("x=1"));
    // A 200,000-byte body: a progress meter would have something to print during this upload, and
    // the listener would be called.
    const NetDownloaderResult ok = uploader.upload(m_nginx->wurl("/upload"), randomBytes(200000, 5));

    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);

    EXPECT_EQ(notFound.state, NETDL_HTTP_STATUS_ERROR);
    EXPECT_EQ(notFound.curlCode, 22);
    EXPECT_EQ(notFound.httpStatus, 404);
    EXPECT_EQ(ok.state, NETDL_OK);
    EXPECT_EQ(readWholeFile(errFile), "");
    EXPECT_EQ(listener.calls, 0); // a POST reports no progress
}

TEST_F(UploadTest, OneUploadAtATimeAndStoppable)
{
    // Accepts connections but never answers.
    const unsigned short port = freeLoopbackPort();
    PeerProcess silent;
    ASSERT_TRUE(silent.start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
                              "EXEC:sleep 60"},
                             dir() / "socat.log"));
    ASSERT_TRUE(waitForLoopbackPort(port, 5000));

    NetDownloader uploader;
    NetDownloaderResult first{};
    boost::thread running(
        [&] { first = uploader.upload(L"http://127.0.0.1:" + std::to_wstring(port) + L"/", std::string("a=1")); });
    // Wait up to 500 × 5 ms = 2.5 s for the background upload to take the upload flag.
    for (int i = 0; i < 500 && !uploader.isUploading(); ++i) {
        boost::this_thread::sleep(boost::posix_time::milliseconds(5));
    }
    const NetDownloaderResult second = uploader.upload(m_nginx->wurl("/upload"), std::string("b=2"));
    EXPECT_EQ(second.state, NETDL_ALREADY_UPLOADING);
    EXPECT_EQ(second.curlCode, 0);
    EXPECT_EQ(second.httpStatus, 0);
    EXPECT_EQ(log().linesContaining("uploader already running").size(), 2u);

    // A GET on the same object may run meanwhile.
    writeFile(www() / "f.txt", "data");
    std::string data;
    // The download and upload flags are separate, so a GET still succeeds while the upload is
    // stuck.
    EXPECT_EQ(uploader.download(m_nginx->wurl("/f.txt"), data, 0).state, NETDL_OK);

    running.interrupt();
    ASSERT_TRUE(running.timed_join(boost::posix_time::seconds(3)));
    EXPECT_EQ(first.state, NETDL_TRANSFER_ERROR);
    // The upload flag must be released after the interrupted call returns.
    EXPECT_FALSE(uploader.isUploading());
}
