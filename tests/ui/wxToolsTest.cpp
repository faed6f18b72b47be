// String conversions and the size and rate formatter.
#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "i18n/Translator.h"
#include "ui/wx/wxTools.h"

namespace {

class WxToolsTest : public ::testing::Test
{
protected:
    // Done per test so trans_wx resolves the I18N_* unit keys instead of returning bare keys.
    void SetUp() override { Tirovander::Translator::initialize(); }

    static wxString unit(const char* key) { return trans_wx(key); }
};

} // namespace

TEST_F(WxToolsTest, Conversions)
{
    // Each narrow byte becomes one character: byte 0xE9 gives U+00E9.
    EXPECT_EQ(wxString(L"caf\u00e9"), str_narrow2wx(std::string("caf\xe9")));
    EXPECT_EQ(wxString(L"ab"), str_narrow2wx(std::string("ab\0cd", 5))) << "ends at the first zero byte";
    EXPECT_EQ(wxString(L"\u65e5\u672c"), str2wx(L"\u65e5\u672c"));
    EXPECT_EQ(std::wstring(L"\u00e9t\u00e9"), wx2str(wxString(L"\u00e9t\u00e9")));
    // The narrow result is UTF-8: the one character U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(std::string("caf\xc3\xa9"), wx2str_narrow(wxString(L"caf\u00e9")));
    // 0x110000 lies past the last Unicode code point (0x10FFFF), so it cannot be encoded and the
    // conversion throws.
    EXPECT_THROW(wx2str_narrow(wxString(std::wstring(1, static_cast<wchar_t>(0x110000)))), std::logic_error);
}

TEST_F(WxToolsTest, FormatTakesWideStringsForPercentS)
{
    const wxString date(L"14 d\u00e9cembre");
    // %s takes a wide pointer here (wc_str), the same as %ls on the next line.
    EXPECT_EQ(wxString(L"le 14 d\u00e9cembre (3)"), wxGenericFormat("le %s (%d)", date.wc_str(), 3));
    EXPECT_EQ(wxString(L"x 100%"), wxGenericFormat("%ls %i%%", L"x", 100));
    EXPECT_EQ(wxString(), wxGenericFormat(""));
}

TEST_F(WxToolsTest, LongResultsAreNeverCut)
{
    const std::wstring longText(10000, L'a');
    EXPECT_EQ(wxString(longText + L"!"), wxGenericFormat("%s!", longText.c_str()));
}

TEST_F(WxToolsTest, UnitScaling)
{
    struct Case
    {
        double bytes;
        const char* number;
        const char* rateKey;
        const char* byteKey;
    };
    // Each value is divided by 1024 while it can move up one unit: 1023 stays in bytes, 1024 gives
    // 1.00 of the next unit, 1536 / 1024 = 1.50. A negative value never moves up. Every number is
    // printed with two decimals.
    const Case cases[] = {
        {0, "0.00", "I18N_BYTE_SEC", "I18N_BYTE"},
        {500, "500.00", "I18N_BYTE_SEC", "I18N_BYTE"},
        {1023, "1023.00", "I18N_BYTE_SEC", "I18N_BYTE"},
        {1024, "1.00", "I18N_KILOBYTE_SEC", "I18N_KILOBYTE"},
        {1536, "1.50", "I18N_KILOBYTE_SEC", "I18N_KILOBYTE"},
        {-5, "-5.00", "I18N_BYTE_SEC", "I18N_BYTE"},
        {1024.0 * 1024 * 1024, "1.00", "I18N_GIGABYTE_SEC", "I18N_GIGABYTE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wxString(c.number) + " " + unit(c.rateKey), formatBitrate(static_cast<float>(c.bytes))) << c.bytes;
        EXPECT_EQ(wxString(c.number) + " " + unit(c.byteKey), formatBytes(static_cast<float>(c.bytes))) << c.bytes;
    }
}

TEST_F(WxToolsTest, LargestUnitsAndTheWarning)
{
    LogCapture log("tv-wxtools");
    // 1024^4, the first value shown in the largest unit.
    const float tera = std::pow(1024.0f, 4.0f);
    EXPECT_EQ(wxString("1.00 To/s"), formatBitrate(tera));
    EXPECT_EQ(wxString("1.00 To"), formatBytes(tera));
    // One more factor of 1024 runs past the largest unit and gives the "nounit" label. Only
    // formatBytes logs the warning, which the next checks separate.
    EXPECT_EQ(wxString("1.00 nounit"), formatBitrate(tera * 1024.0f));
    EXPECT_TRUE(log.linesContaining("Valeur trop elevee").empty()) << "the rate logs nothing";
    EXPECT_EQ(wxString("1.00 nounit"), formatBytes(tera * 1024.0f));
    EXPECT_EQ(1u, log.linesContaining("Valeur trop elevee pour la convertion en unites").size());
}

TEST_F(WxToolsTest, InfinityAndNaNEndSafely)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // +inf moves past every unit to "nounit". NaN and -inf keep the plain byte labels. formatBytes
    // pads its number to four characters, so "inf" and "nan" gain a leading space, and
    // formatBitrate does not pad.
    EXPECT_EQ(wxString("inf nounit"), formatBitrate(inf));
    EXPECT_EQ(wxString(" inf nounit"), formatBytes(inf)) << "a field of four";
    EXPECT_EQ(wxString(" nan ") + unit("I18N_BYTE"), formatBytes(nan));
    EXPECT_EQ(wxString("-inf ") + unit("I18N_BYTE_SEC"), formatBitrate(-inf));
}
