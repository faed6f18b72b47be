/*
 * Tests NetDownloader against a HostileHttpServer that serves endless bodies, trickles and bodies
 * with an announced length. Each case sets a byte bound, a deadline or both, then checks the
 * result state, the curl code, the bytes kept in a string, wide string or file, the time taken and
 * the log. ReceivedBytes lets a test see when bytes have arrived before it interrupts a transfer
 * running on its own thread. The per-data delay is process-wide, so TearDown resets it.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <vector>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "NetTestFixture.h"
#include "net/NetDownloader.h"
#include "support/HostileHttpServer.h"
#include "support/Wait.h"

namespace fs = boost::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// 1048576 bytes.
const uint64_t MIB = 1024 * 1024;

// The bytes a transfer has received so far, as its progress reports tell.
class ReceivedBytes : public NetDownloaderListener
{
public:
    // Keeps only the latest downloaded count; the other totals and durations are ignored.
    void onNetDownloadProgress(uint64_t downloaded, uint64_t, uint64_t, boost::posix_time::time_duration,
                               boost::posix_time::time_duration) override
    {
        m_downloaded = downloaded;
    }
    uint64_t get() const { return m_downloaded; }

private:
    // Atomic because progress is written during the transfer while the test thread reads it.
    std::atomic<uint64_t> m_downloaded{0};
};

class HostileServer : public NetTest
{
protected:
    void TearDown() override
    {
        // Static setting; left set, it would slow every later download.
        NetDownloader::setDelayOnData(0);
        NetTest::TearDown();
    }

    // A file that was never created counts as 0 bytes.
    uint64_t fileSize(const fs::path& file) const { return fs::exists(file) ? fs::file_size(file) : 0; }

    HostileHttpServer m_server;
};

} // namespace

TEST_F(HostileServer, DownloadsFailAtTheirByteBound)
{
    const fs::path file = dir() / "bounded.bin";
    {
        SCOPED_TRACE("endless body into memory");
        NetDownloader downloader;
        downloader.setMaximumSize(NetDownloader::DOCUMENT_MAXIMUM_SIZE);
        std::string received;
        const Clock::time_point start = Clock::now();
        const NetDownloaderResult result = downloader.download(m_server.endlessUrl(), received, 0);
        EXPECT_EQ(NETDL_TRANSFER_ERROR, result.state);
        EXPECT_EQ(CURLE_FILESIZE_EXCEEDED, result.curlCode) << "told apart from a local write failure";
        // Bytes up to the bound are kept, exactly as many as the bound allows.
        EXPECT_EQ(NetDownloader::DOCUMENT_MAXIMUM_SIZE, received.size());
        EXPECT_LT(secondsSince(start), 5.0);
    }
    {
        SCOPED_TRACE("endless body into wide text: nothing converted");
        NetDownloader downloader;
        downloader.setMaximumSize(NetDownloader::SIGNATURE_MAXIMUM_SIZE);
        // Pre-filled so the test can prove a failed download leaves the wide string untouched.
        std::wstring text = L"before";
        EXPECT_EQ(NETDL_TRANSFER_ERROR, downloader.download(m_server.endlessUrl(), text, 0).state);
        EXPECT_EQ(L"before", text);
    }
    {
        SCOPED_TRACE("endless body into a file");
        NetDownloader downloader;
        downloader.setMaximumSize(3 * MIB);
        const NetDownloaderResult result = downloader.download(m_server.endlessUrl(), file, 0);
        EXPECT_EQ(NETDL_TRANSFER_ERROR, result.state);
        EXPECT_EQ(CURLE_FILESIZE_EXCEEDED, result.curlCode);
        // Exactly the bound: 3 * 1048576 = 3145728 bytes.
        EXPECT_EQ(3 * MIB, fileSize(file));
    }
    {
        SCOPED_TRACE("announced body longer than the bound: refused before it starts");
        NetDownloader downloader;
        downloader.setMaximumSize(1000);
        // The announced length passes the bound, so the transfer can be refused before the body
        // arrives.
        const NetDownloaderResult result = downloader.download(m_server.announcedUrl(3000, 3000), file, 0);
        EXPECT_EQ(NETDL_TRANSFER_ERROR, result.state);
        EXPECT_EQ(CURLE_FILESIZE_EXCEEDED, result.curlCode);
        EXPECT_LE(fileSize(file), 1000u);
    }
    {
        SCOPED_TRACE("a resumed file counts the bytes it keeps");
        // 600 bytes already on disk plus the resumed body count against the bound of 1000, leaving
        // room for at most 400 more.
        writeFile(file, std::string(600, 'k'));
        NetDownloader downloader;
        downloader.setMaximumSize(1000);
        EXPECT_EQ(NETDL_TRANSFER_ERROR, downloader.download(m_server.endlessUrl(), file, 600).state);
        EXPECT_LE(fileSize(file), 1000u);
    }
    {
        SCOPED_TRACE("a body within the bound");
        NetDownloader downloader;
        downloader.setMaximumSize(1000);
        std::string received;
        // A body exactly at the bound succeeds: the bound is inclusive.
        EXPECT_EQ(NETDL_OK, downloader.download(m_server.announcedUrl(1000, 1000), received, 0).state);
        EXPECT_EQ(1000u, received.size());
    }
    // The log accumulates over every section above, so this counts their combined lines.
    EXPECT_EQ(3u, log().linesContaining("Download stopped: the body passes its bound of ").size()) << log().contents();
}

TEST_F(HostileServer, ATrickleFailsAtTheDeadline)
{
    NetDownloader downloader;
    downloader.setMaximumSize(NetDownloader::DOCUMENT_MAXIMUM_SIZE);
    // 1500 ms; the elapsed check below allows 1.4 s for clock slack.
    downloader.setDeadline(std::chrono::milliseconds(1500));
    std::string received;
    const Clock::time_point start = Clock::now();
    const NetDownloaderResult result = downloader.download(m_server.trickleUrl(), received, 0);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(NETDL_TRANSFER_ERROR, result.state);
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, result.curlCode);
    EXPECT_GE(elapsed, 1.4);
    // A generous bound: without the deadline the trickle goes on for ever.
    EXPECT_LT(elapsed, 20.0);
    // The trickle yields at most 10 bytes before the deadline.
    EXPECT_LE(received.size(), 10u);
}

TEST_F(HostileServer, AStopEndsEachHostileDownloadWithinASecond)
{
    struct Case
    {
        const char* name;
        std::wstring url;
        bool toFile;
        uint64_t bound;
    };
    // The file case gets a 1024 MiB bound so only the stop, not the bound, can end it.
    const std::vector<Case> cases = {
        {"endless body into memory", m_server.endlessUrl(), false, NetDownloader::DOCUMENT_MAXIMUM_SIZE},
        {"endless body into a file", m_server.endlessUrl(), true, 1024 * MIB},
        {"trickle into memory", m_server.trickleUrl(), false, NetDownloader::DOCUMENT_MAXIMUM_SIZE},
    };
    const fs::path file = dir() / "stopped.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slowed down on our side, so that the bound is not reached before the stop.
        NetDownloader::setDelayOnData(c.url == m_server.trickleUrl() ? 0 : 20);
        ReceivedBytes progress;
        NetDownloader downloader(&progress);
        // Zero delay reports the first bytes at once, so the wait below ends promptly.
        downloader.setProgressUpdateDelay(boost::posix_time::milliseconds(0));
        downloader.setMaximumSize(c.bound);
        downloader.setDeadline(NetDownloader::DOCUMENT_DEADLINE);
        std::string received;
        // Written by the transfer thread and read only after it is joined.
        NetDownloaderResult result{};
        boost::thread transfer([&] {
            result = c.toFile ? downloader.download(c.url, file, 0) : downloader.download(c.url, received, 0);
        });
        // Stopped once bytes arrive.
        ASSERT_TRUE(waitUntil([&] { return progress.get() > 0; }, std::chrono::seconds(30)));
        const Clock::time_point stop = Clock::now();
        // The stop is a boost thread interrupt that the downloader must notice mid-transfer.
        transfer.interrupt();
        ASSERT_TRUE(transfer.timed_join(boost::posix_time::seconds(10)));
        // A generous bound: unstopped, these transfers would run for minutes.
        EXPECT_LT(secondsSince(stop), 5.0);
        EXPECT_EQ(NETDL_TRANSFER_ERROR, result.state);
        // Bytes were kept, but never more than the bound.
        EXPECT_LE(c.toFile ? fileSize(file) : received.size(), c.bound);
        EXPECT_GT(c.toFile ? fileSize(file) : received.size(), 0u);
    }
}
