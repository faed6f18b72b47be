/*
 * Tests how Banners parses a banner descriptor: load from a string or a file path, the sorting of
 * banners into big and small lists by their id, lookups through getBig and getSmall, BannerData
 * equality, and the text getLastError gives for each failure. The first test traces one document
 * through sorting and lookups; the second runs a table of bad inputs and checks each failure's
 * error prefix and that no lookup succeeds afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"
#include "xml/BannerItem.h"

using Tirovander::BannerData;
using Tirovander::Banners;

namespace {

// The default extra adds a target; passing "" leaves the banner without one.
std::string banner(const std::string& id, const std::string& extra = " target=\"https://t/\"")
{
    return "<banner id=\"" + id + "\" img=\"http://i/" + id + ".png\"" + extra + "/>";
}

} // namespace

TEST(Banners, BannersAreSortedByTheirIdentifierInDocumentOrder)
{
    LogCapture log("tv-banners");
    Banners banners;
    ASSERT_TRUE(banners.load("<?xml version=\"1.0\"?><banners>" + banner("big_1") + "<other/>" + banner("small_1")
                             + banner("BIG") + banner("small_big_2") + banner("small_2") + banner("big3")
                             + "</banners>"));
    // Six banner elements count, including "BIG", while <other/> does not; "BIG" goes to neither
    // list and logs the one mismatch line.
    EXPECT_EQ(6, banners.getSize());
    EXPECT_EQ(1u, log.linesContaining("attribute in banner xml doesn't match requierements").size());

    BannerData out;
    ASSERT_TRUE(banners.getBig(0, out));
    EXPECT_EQ(L"big_1", out.id);
    EXPECT_EQ(L"http://i/big_1.png", out.img);
    EXPECT_EQ(L"https://t/", out.target);
    ASSERT_TRUE(banners.getBig(1, out));
    // "small_big_2" goes to the big list, not the small one.
    EXPECT_EQ(L"small_big_2", out.id);
    ASSERT_TRUE(banners.getBig(2, out));
    EXPECT_EQ(L"big3", out.id);
    EXPECT_FALSE(banners.getBig(3, out));
    // A failed lookup leaves out as it was.
    EXPECT_EQ(L"big3", out.id);
    ASSERT_TRUE(banners.getSmall(1, out));
    EXPECT_EQ(L"small_2", out.id);
    EXPECT_FALSE(banners.getSmall(2, out));
    // A negative index fails like one past the end.
    EXPECT_FALSE(banners.getSmall(-1, out));
    EXPECT_EQ(L"small_2", out.id);

    BannerData copy = out;
    EXPECT_TRUE(copy == out);
    copy.target = L"x";
    // Equality compares target as well as id and image.
    EXPECT_FALSE(copy == out);
}

TEST(Banners, LoadFailuresGiveTheirReason)
{
    const struct
    {
        const char* name;
        std::string text;
        bool loaded;
        std::wstring error;
    } cases[] = {
        {"no banner", "<banners></banners>", true, L""},
        {"banner without target", "<banners>" + banner("big", "") + "</banners>", false,
         L"Error while parsing XML content "},
        {"root named banner", banner("big"), false, L"Error while parsing XML content "},
        {"not XML", "this is not XML", false, L"Unable to parse XML data "},
    };
    // After any of these inputs, loaded or not, both lookups at index 0 fail.
    for (const auto& c : cases) {
        Banners banners;
        EXPECT_EQ(c.loaded, banners.load(c.text)) << c.name;
        EXPECT_EQ(c.error, banners.getLastError().substr(0, c.error.size())) << c.name;
        BannerData out;
        EXPECT_FALSE(banners.getBig(0, out)) << c.name;
        EXPECT_FALSE(banners.getSmall(0, out)) << c.name;
    }
    Banners missingTarget;
    missingTarget.load("<banners>" + banner("big", "") + "</banners>");
    // The full message, with nothing appended to it for this content error.
    EXPECT_EQ(L"Error while parsing XML content ", missingTarget.getLastError());

    // 1000 nested banner elements, never closed.
    std::string deep = "<banners>";
    for (int i = 0; i < 1000; ++i) {
        deep += "<banner id=\"big\" img=\"i\" target=\"t\">";
    }
    Banners nested;
    EXPECT_FALSE(nested.load(deep));
    // 25 is the length of "Unable to parse XML data ": this input fails at parsing, not at reading
    // content.
    EXPECT_EQ(L"Unable to parse XML data ", nested.getLastError().substr(0, 25));

    Banners missingFile;
    // The path overload reports a missing file with its own message.
    EXPECT_FALSE(missingFile.load(boost::filesystem::path("/nonexistent/banners.xml")));
    EXPECT_EQ(L"XML file doesn't exist", missingFile.getLastError());
}
