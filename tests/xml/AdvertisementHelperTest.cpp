/*
 * Tests AdvertisementHelper end to end against nginx on loopback: banner descriptors and images
 * are written to www(), the descriptor's address goes into the BANNER_ADVERT_HTTP property, and a
 * helper owned by a shared_ptr runs getAdvertisement. runDownload waits through the static
 * waitAll, then reads what the RecordingCore received as image records. TearDown checks that
 * stopAll succeeds, then drops the core and clears the property, so no test leaves a running
 * download or an address behind. The cases cover which banners become records and in what order,
 * links that are dropped, images and descriptors that fail, the need for a shared owner, and a
 * download that outlives its core.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <boost/make_shared.hpp>

#include "NewsTestSupport.h"
#include "core/TirovanderConfiguration.h"
#include "support/NginxServer.h"
#include "xml/AdvertisementHelper.h"

using Tirovander::AdvertisementHelper;

namespace {

// Banner descriptors and images served by nginx; the descriptor's address is the property.
class AdvertisementHelperTest : public NetTest
{
protected:
    // Each test gets its own core, so events from one test are never read in another.
    void SetUp() override
    {
        NetTest::SetUp();
        m_core.reset(new RecordingCore());
    }

    void TearDown() override
    {
        // Stopping every download before the core is dropped means no thread is still running when
        // it goes.
        EXPECT_TRUE(AdvertisementHelper::stopAll());
        m_core.reset();
        setDescriptorAddress(L"");
        NetTest::TearDown();
    }

    // A property of the configuration singleton, shared by every test of the process, hence its
    // reset in TearDown.
    static void setDescriptorAddress(const std::wstring& address)
    {
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"BANNER_ADVERT_HTTP",
                                                                                             address);
    }

    // Uses m_nginx, so the server must be started before any banner is built. The target is put in
    // as given: an & must already be written &amp;.
    std::string banner(const std::string& id, const std::string& image, const std::string& target)
    {
        return "<banner id=\"" + id + "\" img=\"" + m_nginx->url(image) + "\" target=\"" + target + "\"/>";
    }

    // Runs one advert download to its end (the helper is then released).
    std::vector<boost::shared_ptr<Tirovander::Event> > runDownload()
    {
        // getAdvertisement needs a shared owner (it throws bad_weak_ptr otherwise), so it is
        // called on a make_shared temporary; the test keeps no pointer and relies on waitAll to
        // know the download is over.
        boost::make_shared<AdvertisementHelper>()->getAdvertisement();
        EXPECT_TRUE(AdvertisementHelper::waitAll(boost::posix_time::seconds(10)));
        return m_core->waitForEvents(0, std::chrono::milliseconds(0));
    }

    // dynamic_cast on a reference throws std::bad_cast for another event type. The returned
    // reference lives only as long as the event.
    static const Tirovander::AdvertImageData& record(const boost::shared_ptr<Tirovander::Event>& event)
    {
        EXPECT_EQ(Tirovander::EVENT_ADVERTISEMENT_RECEIVED, event->getType());
        return dynamic_cast<Tirovander::EventAdvertisementReceived&>(*event).getValue();
    }

    std::unique_ptr<RecordingCore> m_core;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(AdvertisementHelperTest, TheFirstBigAndTheFirstTwoSmallBannersArePostedAsImageRecords)
{
    // Different sizes and seeds, so any records swapped between banners fail the byte comparison.
    const std::string big = randomBytes(300000, 1);
    const std::string small1 = randomBytes(1000, 2);
    const std::string small2 = randomBytes(2000, 3);
    writeFile(www() / "big.png", big);
    writeFile(www() / "small1.png", small1);
    writeFile(www() / "small2.png", small2);
    m_nginx.reset(new NginxServer(www()));
    writeFile(www() / "banners.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><banners>"
                  + banner("small_1", "/small1.png", "https://shop.varnu.example/offre?id=1&amp;src=launcher")
                  + banner("neither", "/big.png", "https://x/") + banner("big_1", "/big.png", "file:///etc/passwd")
                  + banner("big_2", "/big.png", "https://b2/") + banner("small_2", "/small2.png", "??")
                  + banner("small_3", "/small1.png", "https://s3/") + "</banners>");
    setDescriptorAddress(m_nginx->wurl("/banners.xml"));

    const auto events = runDownload();
    // In the descriptor small_1 comes first, yet the big banner is posted first: big_1 (kind 0,
    // index 0), then small_1 and small_2 (kind 1, indexes 0 and 1); big_2 and small_3 give no
    // record.
    ASSERT_EQ(3u, events.size());
    const Tirovander::AdvertImageData& first = record(events[0]);
    EXPECT_EQ(0, first.kind);
    EXPECT_EQ(0, first.index);
    ASSERT_EQ(big.size(), first.size);
    EXPECT_EQ(big, std::string(first.bytes.get(), first.size));
    EXPECT_EQ(L"", first.link);

    const Tirovander::AdvertImageData& second = record(events[1]);
    EXPECT_EQ(1, second.kind);
    EXPECT_EQ(0, second.index);
    EXPECT_EQ(small1, std::string(second.bytes.get(), second.size));
    // The &amp; written in the descriptor arrives as a single &.
    EXPECT_EQ(L"https://shop.varnu.example/offre?id=1&src=launcher", second.link);

    const Tirovander::AdvertImageData& third = record(events[2]);
    EXPECT_EQ(1, third.kind);
    EXPECT_EQ(1, third.index);
    EXPECT_EQ(small2, std::string(third.bytes.get(), third.size));
    EXPECT_EQ(L"", third.link);

    // One line, for the banner "neither", whose id the helper does not accept.
    EXPECT_EQ(1u, log().linesContaining("attribute in banner xml doesn't match requierements").size());
    EXPECT_EQ(1u, log().linesContaining("Banner link dropped, not an http or https address: file:///etc/passwd").size());
    EXPECT_EQ(1u, log().linesContaining("Banner link dropped, not an http or https address: ??").size());

    // A copy shares the bytes and keeps them once the event is gone.
    Tirovander::AdvertImageData copy = first;
    // Kept before the core goes, to compare the buffer the copy points to afterwards.
    const char* bytes = first.bytes.get();
    m_core.reset();
    // Same pointer once the core and its events are gone: the copy shares ownership of the bytes.
    EXPECT_EQ(bytes, copy.bytes.get());
    EXPECT_EQ(big, std::string(copy.bytes.get(), copy.size));
    // TearDown and later steps need a live core again.
    m_core.reset(new RecordingCore());
}

TEST_F(AdvertisementHelperTest, MissingBannersFailedImagesAndBadDescriptorsAreSkipped)
{
    writeFile(www() / "small.png", "png");
    // One byte over the limit.
    writeFile(www() / "huge.png", std::string(AdvertisementHelper::MAXIMUM_IMAGE_BYTES + 1, 'x'));
    m_nginx.reset(new NginxServer(www()));
    writeFile(www() / "only-small.xml", "<banners>" + banner("big_1", "/missing.png", "https://a/")
                                            + banner("small_1", "/huge.png", "https://b/")
                                            + banner("small_2", "/small.png", "https://c/") + "</banners>");
    writeFile(www() / "broken.xml", "<banners><banner id=\"big\"/></banners>");
    // The spaces alone reach the limit, so the tags put the descriptor over it.
    writeFile(www() / "huge.xml", "<banners>" + std::string(AdvertisementHelper::MAXIMUM_DESCRIPTOR_BYTES, ' ')
                                      + "</banners>");

    setDescriptorAddress(m_nginx->wurl("/only-small.xml"));
    const auto events = runDownload();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(1, record(events[0]).kind);
    EXPECT_EQ(1, record(events[0]).index);
    // small_2 keeps index 1 even though small_1, the image over the limit, gave no record; the big
    // banner's missing image gives none either.
    EXPECT_EQ(L"https://c/", record(events[0]).link);

    setDescriptorAddress(m_nginx->wurl("/broken.xml"));
    EXPECT_EQ(1u, runDownload().size());
    EXPECT_EQ(1u, log().linesContaining("Xml descriptif de publicit\xC3\xA9s incorrect: Error while parsing XML content ").size());

    setDescriptorAddress(m_nginx->wurl("/huge.xml"));
    EXPECT_EQ(1u, runDownload().size());
    // Still one matching line: the oversized descriptor adds no parse-error message of its own.
    EXPECT_EQ(1u, log().linesContaining("Xml descriptif").size());

    // Marks the log, so only lines written by the run with an empty address are checked.
    const std::size_t lines = log().lines().size();
    setDescriptorAddress(L"");
    EXPECT_EQ(1u, runDownload().size());
    const std::vector<std::string> after = log().lines();
    for (std::size_t i = lines; i < after.size(); ++i) {
        EXPECT_EQ(std::string::npos, after[i].find("AdvertisementHelper")) << after[i];
    }
}

TEST_F(AdvertisementHelperTest, AHelperNoPointerOwnsStartsNothing)
{
    AdvertisementHelper unowned;
    // The helper on the stack has no shared owner, so the call throws and no download starts;
    // stopAll then has nothing to stop.
    EXPECT_THROW(unowned.getAdvertisement(), boost::bad_weak_ptr);
    EXPECT_TRUE(AdvertisementHelper::stopAll());

    const AdvertisementHelper::wxImageData empty;
    EXPECT_EQ(nullptr, empty.bytes.get());
    EXPECT_EQ(L"", empty.link);
}

TEST_F(AdvertisementHelperTest, TheThreadOutlivesItsCoreWithoutTouchingItAndStopsWithinItsBound)
{
    writeFile(www() / "slow.png", randomBytes(400000));
    writeFile(www() / "fast.png", "png");
    // nginx serves slow.png at 20 KiB/s: 400000 bytes take about 400000 / 20480 ≈ 19.5 s, so the
    // transfer is still going when the core is dropped.
    m_nginx.reset(new NginxServer(www(), "location /slow.png { limit_rate 20k; }"));
    writeFile(www() / "banners.xml", "<banners>" + banner("big", "/slow.png", "https://a/")
                                         + banner("small", "/fast.png", "https://b/") + "</banners>");
    setDescriptorAddress(m_nginx->wurl("/banners.xml"));

    // The core goes while the big image still arrives: nothing is posted to it afterwards.
    boost::make_shared<AdvertisementHelper>()->getAdvertisement();
    // The log line shows the big image's transfer has started before the core goes.
    ASSERT_TRUE(waitForLogLine(log(), "Downloading " + m_nginx->url("/slow.png")));
    m_core.reset();
    // A new core made after the old one is gone; nothing from the running download may reach it.
    std::unique_ptr<RecordingCore> gone(new RecordingCore(false));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(AdvertisementHelper::stopAll());
    // stopAll must end within 2.5 s, far less than the ≈19.5 s the transfer would take to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(2500));
    EXPECT_TRUE(gone->waitForEvents(1, std::chrono::milliseconds(0)).empty());
    EXPECT_EQ(1u, log().linesContaining("Advertisement download interrupted").size());
    gone.reset();
    m_core.reset(new RecordingCore());
}

} // namespace
