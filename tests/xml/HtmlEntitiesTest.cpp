/*
 * Checks how RSSHelper decodes HTML entities. convertAllHTMLEntities replaces named and decimal
 * references with their UTF-8 text and keeps any other text exactly as written.
 * unicodeFromHTMLEntity looks up one reference name and gives its code point, or refuses it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/RSSHelper.h"

using Tirovander::RSSHelper;

TEST(HtmlEntities, ReferencesInTitlesAreDecodedAndEverythingElseIsKept)
{
    // Names match case-sensitively and hex references are left as written. Eight digits are also
    // kept as written, while a seven-digit value past Unicode becomes '?'. In "&&amp;" the lone
    // first ampersand survives and only the second reference is decoded.
    const std::vector<std::pair<std::string, std::string> > cases = {
        {"", ""},
        {"No ampersand here", "No ampersand here"},
        {"Tom & Jerry; more", "Tom & Jerry; more"},
        {"AT&T", "AT&T"},
        {"&eacute;", "\xC3\xA9"},
        {"&Eacute;", "\xC3\x89"},
        {"&EACUTE;", "&EACUTE;"},
        {"&eacute;t&eacute;", "\xC3\xA9t\xC3\xA9"},
        {"&#233;", "\xC3\xA9"},
        {"&#x41;", "&#x41;"},
        {"&#;", "&#;"},
        {"&#12345678;", "&#12345678;"},
        {"&#9999999;", "?"},
        {"&apos;", "'"},
        {"&lang;", "\xE2\x9F\xA8"},
        {"&rang;&thetasym;&euro;&nbsp;", "\xE2\x9F\xA9\xCF\x91\xE2\x82\xAC\xC2\xA0"},
        {"&&amp;", "&&"},
        {"ends with &", "ends with &"},
        {"&laquo;Pelmar&raquo; &#8211; ok", "\xC2\xABPelmar\xC2\xBB \xE2\x80\x93 ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, RSSHelper::convertAllHTMLEntities(c.first)) << c.first;
    }
    // The length-taking constructor is needed here, because a literal read as a C string would
    // stop at the NUL that &#0; produces.
    EXPECT_EQ(std::string("a\0b", 3), RSSHelper::convertAllHTMLEntities("a&#0;b"));
}

TEST(HtmlEntities, TheTableHoldsTheHtml4NamesAndApos)
{
    unsigned int codePoint = 0;
    const std::vector<std::pair<std::string, unsigned int> > rows = {
        {"quot", 34}, {"amp", 38}, {"nbsp", 160}, {"eacute", 233}, {"euro", 8364}, {"thetasym", 977},
        {"apos", 39}, {"lang", 10216}, {"rang", 10217}, {"yuml", 255}, {"Yuml", 376}, {"diams", 9830},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(RSSHelper::unicodeFromHTMLEntity(row.first, codePoint)) << row.first;
        EXPECT_EQ(row.second, codePoint) << row.first;
    }
    // The sentinel 7 shows that a refused name leaves the output argument untouched.
    codePoint = 7;
    for (const char* refused : {"bogus", "#x41", "#-1", "# 1", "#", "EACUTE"}) {
        EXPECT_FALSE(RSSHelper::unicodeFromHTMLEntity(refused, codePoint)) << refused;
        EXPECT_EQ(7u, codePoint) << refused;
    }
}
