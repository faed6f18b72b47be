/*
 * Tests the hardware report against a local nginx server whose /upload location accepts posts and
 * whose /nopost location answers 404, with the report page set to one of them through the
 * REPORT_HTTP_PAGE property. The fixture collects the same machine facts the report sends, so
 * posted values and the stored CRC can be checked against them. Each test runs a
 * HardwareInformationHelper through report(), then checks the server's access log, the Report.*
 * options, the options file in dir() and the log. parseForm turns a posted body back into ordered
 * names and decoded values.
 */
#include <unistd.h>

#include <boost/algorithm/string.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include "NetTestFixture.h"
#include "core/TirovanderConfiguration.h"
#include "net/HardwareInformationHelper.h"
#include "net/URLEncode.h"
#include "support/BlackHole.h"
#include "support/Wait.h"
#include "system/StringHelper.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

using namespace Tirovander;
namespace pt = boost::posix_time;

namespace {

// The exact order of the posted fields; the first test compares the parsed names with this vector,
// so adding, removing or moving a posted field means changing it here too.
const std::vector<std::string> FIELDS = {
    "uuid",        "cpufreq",     "cpuarchi",     "cpufamily",    "cpucorenb",     "cpudetected",   "cpumodel",
    "cpustepping", "cpul2cache",  "cpufreestring", "mainmemory",  "maindisksize",  "osname",        "osversion",
    "ossubversion", "currentlanguage", "timezoneutc", "gpuconstr", "gpumodel",     "gpurevision",   "gpumemorysize",
    "gpufullstring", "monitoramount", "screensizex", "screensizey", "gamename"};

// name -> decoded value, with the names in the order they came.
struct Form
{
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
};

Form parseForm(const std::string& body)
{
    Form form;
    std::vector<std::string> pairs;
    boost::algorithm::split(pairs, body, boost::algorithm::is_any_of("&"));
    for (const std::string& pair : pairs) {
        const std::string::size_type equal = pair.find('=');
        const std::string name = pair.substr(0, equal);
        form.names.push_back(name);
        form.values[name] = equal == std::string::npos ? "<none>" : URLEncode::deescapeURL(pair.substr(equal + 1));
    }
    return form;
}

} // namespace

class HardwareReportTest : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The extra location makes /nopost answer 404, so a test can make a post fail.
        m_nginx.reset(new NginxServer(www(), "location = /nopost { return 404; }"));
        setPage(m_nginx->wurl("/upload"));
        // Gathers the facts the helper will send, giving the expected values, UUID and CRC.
        m_record.collectInfos();
    }
    void TearDown() override
    {
        TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
        // The page is a process-wide singleton property, so it goes back to its default before the
        // server it points at is dropped on the next line.
        configuration->setProperty(L"REPORT_HTTP_PAGE", configuration->defaultProperty(L"REPORT_HTTP_PAGE"));
        m_nginx.reset();
        NetTest::TearDown();
    }
    static void setPage(const std::wstring& url)
    {
        Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"REPORT_HTTP_PAGE", url);
    }
    static Options* options() { return Singleton<Options>::getInstance(); }

    // One report run to its end.
    void report()
    {
        // Built by make_shared: the last test shows that sendHardwareData throws
        // boost::bad_weak_ptr on a helper no shared_ptr owns.
        const boost::shared_ptr<HardwareInformationHelper> helper = boost::make_shared<HardwareInformationHelper>();
        helper->sendHardwareData();
        // The run must end within the bound, otherwise the test fails here.
        ASSERT_TRUE(helper->join(20000));
    }
    // Counts the /upload requests the server has seen, asking it to wait for none.
    std::size_t posts() const { return m_nginx->waitForRequests(0, "/upload").size(); }

    std::unique_ptr<NginxServer> m_nginx;
    HardwareInformationProxy m_record;
};

TEST_F(HardwareReportTest, WithConsentPostsTheFactsOnceAndRemembersThem)
{
    // Consent must be given before the run; the second test shows nothing goes out without it.
    options()->set<bool>("Report.reportAllowed", true);
    // Taken at whole seconds, so it can bound the stored date, which is compared below at the same
    // resolution.
    const pt::ptime before = pt::second_clock::local_time();
    report();

    const std::vector<NginxServer::AccessLogEntry> requests = m_nginx->waitForRequests(1, "/upload");
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    const Form form = parseForm(requests[0].body);
    EXPECT_EQ(FIELDS, form.names);
    // Only machine-independent or locally collected fields are checked; the rest depend on the
    // host.
    std::map<std::string, std::string> expected = {
        {"uuid", m_record.getUuid()},
        {"cpucorenb", std::to_string(m_record.getCPUcoreNb())},
        {"cpufreestring", m_record.getCPUfreestring()},
        {"mainmemory", std::to_string(m_record.getMainMemory())},
        {"maindisksize", std::to_string(m_record.getMainDiskSize())},
        {"osname", "MACOS"},
        {"osversion", ""},
        {"ossubversion", m_record.getOsSubVersion()},
        {"cpufamily", "0"},
        {"timezoneutc", "1000"},
        {"gpurevision", std::to_string(m_record.getGPUrevision())},
        {"monitoramount", "-1"},
        {"screensizey", "-1"},
        {"gamename", "varnu2"},
    };
    for (const auto& field : expected) {
        EXPECT_EQ(field.second, form.values.at(field.first)) << field.first;
    }
    // Values go out URL-encoded: a processor name with blanks holds no raw blank.
    EXPECT_EQ(std::string::npos, requests[0].body.find(' '));

    // Remembered in memory and in the options file.
    Options stored;
    // A separate Options object reads the file from disk, proving the values were written out and
    // not only held in the singleton.
    stored.setFile(dir() / "tirovander.xml");
    stored.load();
    EXPECT_EQ(m_record.getCrc(), stored.get<unsigned long>("Report.reportLastDataCRC", 0));
    // The UUID is stored through the crypted accessors, so it is read back the same way.
    EXPECT_EQ(m_record.getUuid(), stored.getCrypted("Report.reportLastUUID", ""));
    const pt::ptime sent = stored.get<pt::ptime>("Report.reportLastDate", pt::ptime());
    EXPECT_LE(before, sent);
    EXPECT_GE(pt::second_clock::local_time(), sent);

    // The same facts again within the delay: nothing.
    report();
    // Same CRC and a date just set, so the second run posts nothing and logs no second upload.
    EXPECT_EQ(1u, posts());
    EXPECT_EQ(1u, log().linesContaining("Uploading").size());
}

TEST_F(HardwareReportTest, WithoutConsentNothingHappens)
{
    // The first run leaves consent unset, the second sets it to false; neither may post, store a
    // CRC or write the options file.
    report();
    options()->set<bool>("Report.reportAllowed", false);
    report();
    EXPECT_EQ(0u, posts());
    EXPECT_TRUE(log().linesContaining("Taille de la chaine").empty());
    EXPECT_EQ("", options()->get("Report.reportLastDataCRC", ""));
    EXPECT_FALSE(boost::filesystem::exists(dir() / "tirovander.xml"));
}

TEST_F(HardwareReportTest, DelayAndChangedFacts)
{
    options()->set<bool>("Report.reportAllowed", true);
    const pt::ptime now = pt::second_clock::local_time();
    // sameFacts decides whether the stored CRC matches the current facts, ago how old the stored
    // date is, sent whether a post is expected.
    struct Case
    {
        const char* name;
        bool sameFacts;
        pt::time_duration ago;
        bool sent;
    };
    // Same facts are sent again after 31 days but not after 10, so the resend delay lies between
    // those; changed facts are sent after only an hour.
    const std::vector<Case> cases = {
        {"same facts 10 days ago", true, pt::hours(24 * 10), false},
        {"same facts 31 days ago", true, pt::hours(24 * 31), true},
        {"changed facts an hour ago", false, pt::hours(1), true},
    };
    // Running total, since the server's log keeps the posts of earlier cases.
    std::size_t expectedPosts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // XOR with 1 flips the lowest bit, so the stored CRC always differs from the current one.
        options()->set<unsigned long>("Report.reportLastDataCRC", c.sameFacts ? m_record.getCrc() : m_record.getCrc() ^ 1);
        options()->set<pt::ptime>("Report.reportLastDate", now - c.ago);
        report();
        expectedPosts += c.sent ? 1 : 0;
        EXPECT_EQ(expectedPosts, m_nginx->waitForRequests(expectedPosts, "/upload").size());
        // Whether sent or not, the stored CRC ends equal to the current facts'.
        EXPECT_EQ(m_record.getCrc(), options()->get<unsigned long>("Report.reportLastDataCRC", 0));
    }
}

TEST_F(HardwareReportTest, StoredUuidIsKeptAndAFailedPostChangesNothing)
{
    options()->set<bool>("Report.reportAllowed", true);
    options()->setCrypted("Report.reportLastUUID", "first-machine");
    // The 404 page makes this first post fail.
    setPage(m_nginx->wurl("/nopost"));
    report();
    const std::vector<NginxServer::AccessLogEntry> refused = m_nginx->waitForRequests(1, "/nopost");
    ASSERT_EQ(1u, refused.size());
    EXPECT_EQ(404, refused[0].status);
    // A refused post stores neither CRC nor date, so the next run tries again.
    EXPECT_EQ("", options()->get("Report.reportLastDataCRC", ""));
    EXPECT_EQ("", options()->get("Report.reportLastDate", ""));

    setPage(m_nginx->wurl("/upload"));
    report();
    const std::vector<NginxServer::AccessLogEntry> requests = m_nginx->waitForRequests(1, "/upload");
    ASSERT_EQ(1u, requests.size());
    // The body opens with the stored UUID, its '-' percent-escaped as %2D, instead of the
    // machine's own.
    EXPECT_TRUE(boost::algorithm::starts_with(requests[0].body, "uuid=first%2Dmachine&cpufreq=")) << requests[0].body;
    EXPECT_EQ("first-machine", options()->getCrypted("Report.reportLastUUID", ""));
}

// A page that accepts the connection and never answers: stopping the report ends it at once.
TEST_F(HardwareReportTest, StopEndsAReportThatHangs)
{
    // Accepts the connection and never answers, so the post hangs.
    const BlackHole page;
    setPage(StringHelper::fromUtf8Str(page.url("/misc/updater.php")));

    options()->set<bool>("Report.reportAllowed", true);
    boost::shared_ptr<HardwareInformationHelper> helper = boost::make_shared<HardwareInformationHelper>();
    helper->sendHardwareData();
    HardwareInformationHelper unowned;
    // A helper on the stack has no shared_ptr owner, and starting it throws.
    EXPECT_THROW(unowned.sendHardwareData(), boost::bad_weak_ptr);
    // Waits for the upload to begin so the stop hits a request in flight.
    waitUntil([this] { return !log().linesContaining("Uploading").empty(); }, std::chrono::seconds(5));
    // A short join fails because the request is still hanging.
    EXPECT_FALSE(helper->join(300));
    EXPECT_TRUE(helper->isRunning());
    EXPECT_TRUE(helper->stop(3000));
    EXPECT_FALSE(helper->isRunning());
    // A stopped report stores no CRC.
    EXPECT_EQ("", options()->get("Report.reportLastDataCRC", ""));
}
