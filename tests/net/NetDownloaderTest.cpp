/*
 * Exercises the downloader against a local nginx server whose config gains extra locations for
 * fixed statuses, redirects, throttling and disabled byte ranges. SetUp writes a 1 MiB random file
 * into the served folder before the server starts. TearDown resets the static per-block delay so a
 * pause set by one test never slows the next. The tests cover each download target, resuming with
 * Range requests, how statuses and libcurl errors map onto result states, the busy flag, ending
 * stalled transfers by boost thread interruption, per-block delay timing, progress reports and the
 * network test URL check.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <boost/thread/thread.hpp>

#include "core/TirovanderConfiguration.h"
#include "io/ByteBuffer.h"
#include "net/NetDownloader.h"
#include "system/StringHelper.h"
#include "NetTestFixture.h"
#include "support/BlackHole.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"

namespace fs = boost::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// One captured progress callback, with the fields in the callback's argument order.
struct Report
{
    uint64_t downloaded, delta, total;
    boost::posix_time::time_duration sinceLast, sinceStart;
};

// Keeps every progress call in arrival order, so a test can check the running sums and intervals
// after the download returns.
class RecordingListener : public NetDownloaderListener
{
public:
    void onNetDownloadProgress(uint64_t downloaded, uint64_t delta, uint64_t total,
                               boost::posix_time::time_duration sinceLast,
                               boost::posix_time::time_duration sinceStart) override
    {
        reports.push_back(Report{downloaded, delta, total, sinceLast, sinceStart});
    }
    std::vector<Report> reports;
};

// Location blocks added to the nginx server config. /s204 and /s205 answer with those statuses and
// /loop redirects to itself. /moved redirects to the small file, while /toftp and /tofile redirect
// to non-http schemes. /slow/ is throttled to 200k per second, and /norange/ has byte ranges
// turned off, so a Range request gets the whole file back.
const char* const SERVER_EXTRA = R"(
    location = /s204 { return 204; }
    location = /s205 { return 205; }
    location = /loop { return 302 /loop; }
    location = /moved { return 302 /small.txt; }
    location = /toftp { return 302 ftp://127.0.0.1/small.txt; }
    location = /tofile { return 302 file:///etc/hostname; }
    location /slow/ { limit_rate 200k; }
    location /norange/ { max_ranges 0; }
)";

} // namespace

class NetDownloaderTest : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // Seed 1 keeps the content the same on every run; 1 << 20 is 1,048,576 bytes.
        m_small = randomBytes(1 << 20, 1);
        writeFile(www() / "small.txt", m_small);
        // The throttled and no-range folders must exist before tests write files into them.
        fs::create_directories(www() / "slow");
        fs::create_directories(www() / "norange");
        m_nginx.reset(new NginxServer(www(), SERVER_EXTRA));
    }
    void TearDown() override
    {
        // The delay is static and shared by all NetDownloader instances, so it is reset even when
        // a test fails partway.
        NetDownloader::setDelayOnData(0);
        // The server stops before the base fixture releases the log capture whose directory it
        // serves from.
        m_nginx.reset();
        NetTest::TearDown();
    }

    std::string m_small;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(NetDownloaderTest, FullDownloadIntoEveryTarget)
{
    NetDownloader downloader;
    const std::wstring url = m_nginx->wurl("/small.txt");

    // The "out" folder does not exist beforehand, so this also checks that missing parent folders
    // get created.
    const fs::path file = dir() / "out" / "small.bin"; // "out" is created
    NetDownloaderResult r = downloader.download(url, file, 0);
    EXPECT_EQ(r.url, url);
    EXPECT_EQ(r.state, NETDL_OK);
    EXPECT_EQ(r.curlCode, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_TRUE(readWholeFile(file) == m_small);

    // The old contents must be replaced, not appended to.
    std::string bytes = "old contents";
    r = downloader.download(url, bytes, 0);
    EXPECT_EQ(r.state, NETDL_OK);
    EXPECT_TRUE(bytes == m_small);

    boost::shared_array<unsigned char> array;
    unsigned long size = 0;
    r = downloader.download(url, array, size, 0);
    EXPECT_EQ(r.state, NETDL_OK);
    ASSERT_EQ(size, m_small.size());
    EXPECT_EQ(std::memcmp(array.get(), m_small.data(), size), 0);

    // The buffer starts at 16 bytes and has to grow. Data lands after the 4 bytes already put, so
    // after flip() it holds 4 + 1,048,576 bytes.
    io::ByteBuffer growing = io::ByteBuffer::getDefaultGrowingByteBuffer(16);
    growing.put("head", 0, 4);
    r = downloader.download(url, growing, 0);
    EXPECT_EQ(r.state, NETDL_OK);
    growing.flip();
    ASSERT_EQ(growing.remaining(), m_small.size() + 4);
    EXPECT_TRUE(std::string(growing.array() + 4, m_small.size()) == m_small);

    // Valid UTF-8 followed by one byte that is not valid UTF-8. The wide result must keep the
    // first six characters and carry a U+FFFD replacement for the bad byte.
    writeFile(www() / "text.txt", "caf\xc3\xa9 \xe6\x97\xa5 ab\xff");
    std::wstring text;
    r = downloader.download(m_nginx->wurl("/text.txt"), text, 0);
    EXPECT_EQ(r.state, NETDL_OK);
    EXPECT_EQ(text.substr(0, 6), L"caf\u00e9 \u65e5");
    EXPECT_NE(text.find(L'\uFFFD'), std::wstring::npos);

    // All five downloads started at offset 0, so no request may carry a Range header, and each
    // must send the fixed user agent.
    for (const NginxServer::AccessLogEntry& entry : m_nginx->accessLog()) {
        EXPECT_EQ(entry.userAgent, "ZorvanUpdater");
        EXPECT_EQ(entry.range, "");
    }
    // One log line for each download above: file, string, array, buffer and wide string.
    EXPECT_EQ(log().linesContaining("Downloading http://127.0.0.1").size(), 5u);
}

TEST_F(NetDownloaderTest, ResumeFromTheMiddleOfALargeFile)
{
    // 50 << 20 is 52,428,800 bytes, and the half offset is 26,214,400. Only the second half may
    // travel, which is checked against bytesSent below.
    const std::string big = randomBytes(50u << 20, 2);
    writeFile(www() / "big.bin", big);
    const fs::path file = dir() / "big.part";
    const uint64_t half = 25u << 20;
    writeFile(file, big.substr(0, half));

    NetDownloader downloader;
    const NetDownloaderResult r = downloader.download(m_nginx->wurl("/big.bin"), file, half);
    EXPECT_EQ(r.state, NETDL_OK);
    EXPECT_EQ(r.httpStatus, 206);
    EXPECT_EQ(fs::file_size(file), big.size());
    EXPECT_TRUE(readWholeFile(file) == big);

    const std::vector<NginxServer::AccessLogEntry> entries = m_nginx->waitForRequests(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].range, "bytes=" + std::to_string(half) + "-");
    EXPECT_EQ(entries[0].userAgent, "ZorvanUpdater");
    EXPECT_EQ(entries[0].status, 206);
    EXPECT_EQ(static_cast<uint64_t>(entries[0].bytesSent), big.size() - half);
}

// Each case seeds a different partial file and offset. The resumed file must always end up equal
// to the source, and the request must carry the expected Range value.
TEST_F(NetDownloaderTest, ResumeCutsTheFileAtTheOffsetOrStartsOver)
{
    const std::string source = randomBytes(3000, 3);
    writeFile(www() / "three.bin", source);
    const fs::path file = dir() / "three.part";
    NetDownloader downloader;

    struct Case
    {
        const char* name;
        std::string existing;
        uint64_t resumeFrom;
        const char* range;
        bool resumeRefused;
    };
    // "below size": a 6000-byte file (1000 good bytes plus 5000 junk) resumed at 1000 must be cut
    // to 1000 bytes before the remaining 2000 are appended. "at size": resume at exactly the file
    // length. "beyond size": a 100-byte file with offset 2000 falls back to a full download
    // without Range. "no file" does the same.
    const std::vector<Case> cases = {
        // Stale bytes beyond the offset must not survive behind the new data.
        {"below size", source.substr(0, 1000) + std::string(5000, 'x'), 1000, "bytes=1000-", false},
        {"at size", source.substr(0, 1200), 1200, "bytes=1200-", false},
        {"beyond size", source.substr(0, 100), 2000, "", true},
        {"no file", "", 500, "", true},
    };
    // The access log keeps growing across cases, so this counts the requests seen so far.
    std::size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (!c.existing.empty()) {
            writeFile(file, c.existing);
        }
        // Counted before the call, so each case can tell whether exactly one new fallback message
        // appeared.
        const std::size_t refusedBefore = log().linesContaining("Defaulting to full download").size();
        const NetDownloaderResult r = downloader.download(m_nginx->wurl("/three.bin"), file, c.resumeFrom);
        EXPECT_EQ(r.state, NETDL_OK);
        EXPECT_TRUE(readWholeFile(file) == source);
        const std::vector<NginxServer::AccessLogEntry> entries = m_nginx->waitForRequests(before + 1);
        ASSERT_EQ(entries.size(), before + 1);
        ++before;
        EXPECT_EQ(entries.back().range, c.range);
        EXPECT_EQ(log().linesContaining("Defaulting to full download").size(), refusedBefore + (c.resumeRefused ? 1 : 0));
    }
}

TEST_F(NetDownloaderTest, StatusesAndTransferFailuresGiveTheirStates)
{
    writeFile(www() / "five.bin", "12345");
    struct Case
    {
        const char* path;
        uint64_t resumeFrom;
        int state;
        int curlCode;
        int httpStatus;
    };
    // 404 gives libcurl code 22 for an HTTP error. 204 is an error with curl code 0, but 205
    // counts as success. Resuming a 5-byte file at 5 draws 416. /moved is followed to a 200. The
    // self-redirect ends as too many redirects, with 302 as the last status. Redirects to ftp or
    // file are refused as unsupported protocols.
    const std::vector<Case> cases = {
        {"/missing.txt", 0, NETDL_HTTP_STATUS_ERROR, 22, 404},
        {"/s204", 0, NETDL_HTTP_STATUS_ERROR, 0, 204},
        {"/s205", 0, NETDL_OK, 0, 205},
        {"/five.bin", 5, NETDL_HTTP_STATUS_ERROR, 22, 416}, // resume at the file's end
        {"/moved", 0, NETDL_OK, 0, 200},
        {"/loop", 0, NETDL_TRANSFER_ERROR, CURLE_TOO_MANY_REDIRECTS, 302},
        {"/toftp", 0, NETDL_TRANSFER_ERROR, CURLE_UNSUPPORTED_PROTOCOL, 302},
        {"/tofile", 0, NETDL_TRANSFER_ERROR, CURLE_UNSUPPORTED_PROTOCOL, 302},
    };
    NetDownloader downloader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path file = dir() / "status.out";
        // Only the 416 case needs an existing file; every other case starts without one.
        if (c.resumeFrom != 0) {
            writeFile(file, "12345");
        } else {
            fs::remove(file);
        }
        const NetDownloaderResult r = downloader.download(m_nginx->wurl(c.path), file, c.resumeFrom);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.curlCode, c.curlCode);
        EXPECT_EQ(r.httpStatus, c.httpStatus);
        // file_size needs the file to exist. So after a 404 the output file must exist and be
        // empty, and after the 416 it must keep its five bytes.
        if (c.httpStatus >= 400) {
            EXPECT_EQ(fs::file_size(file), c.resumeFrom); // nothing written
        }
    }
    // The loop is cut after 10 redirects.
    std::size_t loops = 0;
    // Eleven requests reach nginx: the first one and ten followed redirects.
    for (const NginxServer::AccessLogEntry& entry : m_nginx->waitForRequests(11, "/loop")) {
        loops += entry.uri == "/loop" ? 1 : 0;
    }
    EXPECT_EQ(loops, 11u);

    // Only http and https are spoken.
    std::string ignored;
    // A file URL given directly is refused just like one reached by redirect.
    NetDownloaderResult r = downloader.download(L"file:///etc/hostname", ignored, 0);
    EXPECT_EQ(r.state, NETDL_TRANSFER_ERROR);
    EXPECT_EQ(r.curlCode, CURLE_UNSUPPORTED_PROTOCOL);

    // Nothing listens on a port that was just free.
    r = downloader.download(L"http://127.0.0.1:" + std::to_wstring(freeLoopbackPort()) + L"/x", ignored, 0);
    EXPECT_EQ(r.state, NETDL_TRANSFER_ERROR);
    EXPECT_EQ(r.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(r.httpStatus, 0);

    // A server that ignores the range request.
    writeFile(www() / "norange" / "five.bin", "12345");
    writeFile(dir() / "part", "12");
    r = downloader.download(m_nginx->wurl("/norange/five.bin"), dir() / "part", 2);
    EXPECT_EQ(r.state, NETDL_TRANSFER_ERROR);
    EXPECT_EQ(r.curlCode, CURLE_RANGE_ERROR);
}

TEST_F(NetDownloaderTest, OutputProblemsAndTheBusyFlag)
{
    NetDownloader downloader;
    writeFile(dir() / "plainfile", "x");
    // The parent path is a regular file, so the call fails before any transfer and both codes stay
    // 0.
    NetDownloaderResult r = downloader.download(m_nginx->wurl("/small.txt"), dir() / "plainfile" / "out.bin", 0);
    EXPECT_EQ(r.state, NETDL_BAD_OUTPUT_DIRECTORY);
    EXPECT_EQ(r.curlCode, 0);
    EXPECT_EQ(r.httpStatus, 0);
    EXPECT_EQ(log().linesContaining("is not a valid directory").size(), 1u);

    // A directory where nothing can be created (even by root).
    r = downloader.download(m_nginx->wurl("/small.txt"), "/proc/self/tv-cannot-create", 0);
    EXPECT_EQ(r.state, NETDL_OUTPUT_FILE_NOT_OPENED);

    // The flag was released each time; a fixed buffer that fills up fails the transfer.
    char storage[100];
    // A fixed 100-byte buffer over stack storage. After clear() the whole 100 bytes can be
    // written, far less than the 1 MiB body, so writing fails.
    io::ByteBuffer fixed(io::ByteBuffer::BYTE_ORDER_LITTLE_ENDIAN, storage, sizeof(storage), true);
    fixed.clear();
    r = downloader.download(m_nginx->wurl("/small.txt"), fixed, 0);
    EXPECT_EQ(r.state, NETDL_TRANSFER_ERROR);
    EXPECT_EQ(r.curlCode, CURLE_WRITE_ERROR);
    // The busy flag must be released after each failed call above.
    EXPECT_FALSE(downloader.isDownloading());

    // A second GET while one runs: state 4; the first is not disturbed.
    BlackHole silent;
    NetDownloaderResult first{};
    boost::thread running([&] {
        std::string target;
        first = downloader.download(StringHelper::fromUtf8Str(silent.url("/stalled")), target, 0);
    });
    const Clock::time_point start = Clock::now();
    // Poll for up to 5 s until the background call holds the flag; otherwise the second call might
    // run first.
    while (!downloader.isDownloading() && secondsSince(start) < 5) {
        boost::this_thread::sleep(boost::posix_time::milliseconds(5));
    }
    std::string untouched = "keep";
    // A refused call must leave its target untouched and report no curl code or status.
    r = downloader.download(m_nginx->wurl("/small.txt"), untouched, 0);
    EXPECT_EQ(r.state, NETDL_ALREADY_DOWNLOADING);
    EXPECT_EQ(r.curlCode, 0);
    EXPECT_EQ(r.httpStatus, 0);
    EXPECT_EQ(untouched, "keep");
    EXPECT_EQ(log().linesContaining("downloader already running").size(), 2u);
    EXPECT_TRUE(downloader.isDownloading());
    // The interrupt is the only thing that ends the stalled call. The join is bounded so a hang
    // fails the test instead of blocking it.
    running.interrupt();
    ASSERT_TRUE(running.timed_join(boost::posix_time::seconds(5)));
    EXPECT_EQ(first.state, NETDL_TRANSFER_ERROR);
}

TEST_F(NetDownloaderTest, AStopRequestEndsAStalledTransferWithinASecond)
{
    BlackHole silent;
    struct Case
    {
        const char* name;
        std::wstring url;
        uint32_t delayOnData;
    };
    // In the first case the server sends nothing. In the second, nginx serves normally but a 30000
    // ms per-block delay makes the client pause 30 s after the first block.
    const std::vector<Case> cases = {
        {"server sends nothing", StringHelper::fromUtf8Str(silent.url("/stalled")), 0},
        {"long pause after a block", m_nginx->wurl("/small.txt"), 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetDownloader::setDelayOnData(c.delayOnData);
        NetDownloader downloader;
        NetDownloaderResult result{};
        std::atomic<pid_t> thread{0};
        boost::thread transfer([&] {
            // The kernel thread id is stored so threadSleeping can inspect that thread's state
            // from outside.
            thread = static_cast<pid_t>(::syscall(SYS_gettid));
            result = downloader.download(c.url, dir() / "stalled.bin", 0);
        });
        // Stalled: waiting for the server, or in the pause after the first block.
        ASSERT_TRUE(waitUntil(
            [&] { return c.delayOnData == 0 ? downloader.isDownloading() : threadSleeping(::getpid(), thread); },
            std::chrono::seconds(30)));
        // The time is taken just before the interrupt, so the measured interval is how long
        // stopping takes.
        const Clock::time_point stop = Clock::now();
        transfer.interrupt();
        ASSERT_TRUE(transfer.timed_join(boost::posix_time::seconds(10)));
        // A generous bound, far below the stall.
        EXPECT_LT(secondsSince(stop), 5.0);
        EXPECT_EQ(result.state, NETDL_TRANSFER_ERROR);
        // TearDown resets the delay too, because a failed ASSERT leaves the loop before this line.
        NetDownloader::setDelayOnData(0);
    }
}

// The delay is in milliseconds. The 4-byte file arrives in one block, so each download pauses
// exactly once: 75 gives at least 0.075 s, and the upper bounds under 1 s show the pause is not
// rounded up to whole seconds.
TEST_F(NetDownloaderTest, PausePerBlockIsExact)
{
    writeFile(www() / "tiny.txt", "tiny");
    NetDownloader downloader;
    std::string target;
    struct Case
    {
        uint32_t delay;
        double atLeast, below;
    };
    // One block each; whole-second rounding would make every case take 1 s or more.
    for (const Case& c : std::vector<Case>{{0, 0.0, 0.9}, {75, 0.075, 0.9}, {300, 0.3, 0.95}}) {
        SCOPED_TRACE(c.delay);
        NetDownloader::setDelayOnData(c.delay);
        EXPECT_EQ(NetDownloader::getDelayOnData(), c.delay);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(downloader.download(m_nginx->wurl("/tiny.txt"), target, 0).state, NETDL_OK);
        const double elapsed = secondsSince(start);
        EXPECT_GE(elapsed, c.atLeast);
        EXPECT_LT(elapsed, c.below);
    }
}

TEST_F(NetDownloaderTest, ThrottledServerAndProgressReports)
{
    // 600 * 1024 = 614,400 bytes at 200k per second takes about 3 s, long enough to collect
    // several progress reports.
    const std::string payload = randomBytes(600 * 1024, 4);
    writeFile(www() / "slow" / "payload.bin", payload);
    RecordingListener listener;
    NetDownloader downloader(&listener);
    std::string target;
    const Clock::time_point start = Clock::now();
    const NetDownloaderResult r = downloader.download(m_nginx->wurl("/slow/payload.bin"), target, 0);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(r.state, NETDL_OK);
    EXPECT_TRUE(target == payload);
    // nginx sends 200 KB/s: about 3 s. The client adds no slowness of its own (a pause of a
    // second per block would take more than 30 s).
    EXPECT_GT(elapsed, 1.5);
    EXPECT_LT(elapsed, 20.0);

    // The reports must come at least 100 ms apart. Their deltas must add up to each report's
    // downloaded count, and downloaded must never decrease. The total is checked only from the
    // second report on.
    ASSERT_GE(listener.reports.size(), 5u);
    const Report& first = listener.reports.front();
    EXPECT_GE(first.sinceStart.total_milliseconds(), 100);
    EXPECT_EQ(first.delta, first.downloaded);
    uint64_t sum = 0;
    for (std::size_t i = 0; i < listener.reports.size(); ++i) {
        const Report& report = listener.reports[i];
        sum += report.delta;
        EXPECT_EQ(sum, report.downloaded);
        EXPECT_GE(report.sinceLast.total_milliseconds(), 100);
        if (i > 0) {
            EXPECT_GE(report.downloaded, listener.reports[i - 1].downloaded);
            EXPECT_EQ(report.total, payload.size());
        }
    }
}

TEST_F(NetDownloaderTest, TestUrlTellsWhetherTheNetworkWorks)
{
    writeFile(www() / "check.txt", "ok");
    // The test URL comes from a configuration property. A 404 there must make the check fail, and
    // each attempt is logged.
    Tirovander::TirovanderConfiguration* configuration =
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance();
    configuration->setProperty(L"TEST_NETWORK_URL", m_nginx->wurl("/check.txt"));
    EXPECT_TRUE(NetDownloader::checkTestUrl());
    configuration->setProperty(L"TEST_NETWORK_URL", m_nginx->wurl("/nothing-here.txt"));
    EXPECT_FALSE(NetDownloader::checkTestUrl());
    EXPECT_EQ(log().linesContaining("Trying test URL : http://127.0.0.1").size(), 2u);
    // Destroying the singleton stops the property from reaching later tests.
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::destroyInstance();
}
