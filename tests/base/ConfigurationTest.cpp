/*
 * Checks the configuration singleton. Built-in values come from three build-time tables searched
 * in a fixed order, and run-time values set with setProperty take precedence over them. The tests
 * also cover "{%NAME%}" placeholder expansion, numeric conversion, listing, and concurrent access
 * from several threads. The fixture destroys the singleton around every test, so no setProperty
 * call leaks between tests. Stdout is captured because looking up a missing name prints a notice
 * there, and LogCapture collects the warnings and errors that expansion logs.
 */
#include <gtest/gtest.h>

#include <set>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>
#include <boost/thread/thread.hpp>

#include "BuildSettings.h"
#include "support/LogCapture.h"
#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"

using Tirovander::Singleton;
using Tirovander::TirovanderConfiguration;

namespace {

// Destroying in both SetUp and TearDown means each test starts from a fresh instance holding only
// build-time values, whatever ran before it.
class Configuration : public testing::Test
{
protected:
    void SetUp() override { Singleton<TirovanderConfiguration>::destroyInstance(); }
    void TearDown() override { Singleton<TirovanderConfiguration>::destroyInstance(); }

    TirovanderConfiguration& config() { return *Singleton<TirovanderConfiguration>::getInstance(); }
};

// Expected values are written as UTF-8 literals and converted here, because the configuration
// returns wide strings.
std::wstring w(const char* utf8)
{
    return StringHelper::fromUtf8Str(utf8);
}

// Walks a build-time table until the row whose key is null, comparing keys exactly. It returns the
// row's own value pointer, or null when the key is absent. Tests compare these pointers with
// getBuildTimeProperty's result, which proves which row was found, not just that the texts match.
const char* rowValue(const Tirovander::BuildTimeProperty* table, const char* key)
{
    for (const Tirovander::BuildTimeProperty* row = table; row->key != nullptr; ++row) {
        if (std::string(row->key) == key)
            return row->value;
    }
    return nullptr;
}

} // namespace

// Each name is read three ways: the member property, the free function property, and
// defaultProperty, which ignores run-time values. All three must agree on a fresh instance.
// BANNER_ADVERT_HTTP is a present key whose value is empty.
TEST_F(Configuration, BuiltInValues)
{
    const struct
    {
        const wchar_t* name;
        std::string value;
    } cases[] = {
        {L"GAME_INTERNAL_NAME", "varnu2"},
        {L"TEST_NETWORK_URL", TIROVANDER_UPDATE_HOST "/games/check.txt"},
        {L"UPDATE_URL", TIROVANDER_UPDATE_HOST "/games/varnu2/updater/"},
        {L"GAME_NAME", "Varnu"},
        {L"PATCH_NOTE_URL", TIROVANDER_GAME_SITE "/fr/mmorpg/news/"},
        {L"FULL_VERSION", TIROVANDER_GAME_SITE "/fr/mmorpg/download/full.html"},
        {L"NEWS_RSS_URL", TIROVANDER_GAME_SITE "/%s/rss/news.xml"},
        {L"BANNER_ADVERT_HTTP", ""},
        {L"GAME_CMD", "{%GAME_EXECUTABLE%} --lang={%CURRENT_LANG%} --zud-client-port={%VARNU_SOUND_PROXY_GAME_PORT%} "
                      "--update-server-port={%VARNU_REMOTE_CONTROL_PORT%}"},
        {L"VARNU_ZUD_CMD", "{%VARNU_SOUND_PROXY_EXECUTABLE%} --zud-engine-port={%VARNU_SOUND_PROXY_ENGINE_PORT%} "},
        {L"VARNU_SOUND_PROXY_GAME_PORT", "8081"},
        {L"VARNU_SOUND_PROXY_ENGINE_PORT", "8080"},
        {L"VARNU_REMOTE_CONTROL_PORT", "4242"},
        {L"GAME_EXECUTABLE", "../MacOS/Varnu"},
        {L"VARNU_SOUND_PROXY_EXECUTABLE", "Zud.app/Contents/MacOS/Zud"},
        {L"REPORT_HTTP_PAGE", TIROVANDER_MAKER_SITE "/misc/updater.php"},
        {L"REPORT_DOWNLOAD_HTTP_PAGE", TIROVANDER_MAKER_SITE "/misc/updater.php"},
        {L"SUPPORT_URL", TIROVANDER_SUPPORT_SITE "/fr"},
        {L"TIROVANDER_LOGGING_FILE", "tirovander.log"},
        {L"CONFIGURATION_FILE", "tirovander.xml"},
        {L"ACTIVATE_BUG_REPORT", "1"},
        {L"GAME_AUTO_LAUNCH", "0"},
        {L"OS_NAME", "MACOS"},
        {L"TIROVANDER_EXE", "./Tirovander"},
        {L"TIROVANDER_TEMP_FILE", "_trv"},
        {L"TIROVANDER_TEMP_DIR", "./.tirovander/"},
        {L"ON_MINIMIZE_BUTON_CLICKED", "MINIMIZE"},
        {L"GAME_ON_LAUNCH_POLICY", "MINIMIZE"},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        EXPECT_EQ(config().property(c.name), w(c.value.c_str())) << StringHelper::toUtf8Str(c.name);
        EXPECT_EQ(Tirovander::property(c.name), w(c.value.c_str()));
        EXPECT_EQ(config().defaultProperty(c.name), w(c.value.c_str()));
    }
    // An empty capture proves that none of these names printed the missing-property notice,
    // including the one with an empty value.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // propertyInt and propertyUint parse the stored decimal text, for example "4242" gives 4242u.
    EXPECT_EQ(config().propertyInt(L"ACTIVATE_BUG_REPORT"), 1);
    EXPECT_EQ(config().propertyUint(L"VARNU_REMOTE_CONTROL_PORT"), 4242u);
}

TEST_F(Configuration, TablesAreSearchedInOrder)
{
    // The same keys in the default table are hidden by the earlier tables: the rows found are theirs.
    EXPECT_EQ(Tirovander::getBuildTimeProperty(L"TEST_NETWORK_URL"),
              rowValue(Tirovander::_tirovander_properties_variant, "TEST_NETWORK_URL"));
    EXPECT_EQ(Tirovander::getBuildTimeProperty(L"NEWS_RSS_URL"),
              rowValue(Tirovander::_tirovander_properties, "NEWS_RSS_URL"));
    // These asserts show that the default table does hold both keys, so the equalities above come
    // from shadowing by earlier tables, not from absence.
    ASSERT_NE(rowValue(Tirovander::_tirovander_properties_default, "NEWS_RSS_URL"), nullptr);
    ASSERT_NE(rowValue(Tirovander::_tirovander_properties_default, "TEST_NETWORK_URL"), nullptr);
    EXPECT_EQ(Tirovander::getBuildTimeProperty(L"OS_NAME"),
              rowValue(Tirovander::_tirovander_properties_default, "OS_NAME"));
    // An unknown key and a lower-case spelling of a known one both give null, so the lookup is
    // exact and case-sensitive.
    EXPECT_EQ(Tirovander::getBuildTimeProperty(L"NO_SUCH_KEY"), nullptr);
    EXPECT_EQ(Tirovander::getBuildTimeProperty(L"game_name"), nullptr);

    std::string value;
    // The three-argument form searches only the given table, fills value and returns true.
    // GAME_NAME is only in the main table, so searching the default table fails.
    EXPECT_TRUE(Tirovander::getBuildTimeProperty(L"GAME_NAME", Tirovander::_tirovander_properties, value));
    EXPECT_EQ(value, "Varnu");
    EXPECT_FALSE(Tirovander::getBuildTimeProperty(L"GAME_NAME", Tirovander::_tirovander_properties_default, value));
}

// setProperty overrides the built-in value for property and for the free function, while
// defaultProperty still gives the build-time value. Setting a name again replaces its value.
TEST_F(Configuration, RunTimeValuesComeFirst)
{
    config().setProperty(L"GAME_NAME", L"Autre");
    config().setProperty(L"RUNTIME_ONLY", L"valeur é");
    EXPECT_EQ(config().property(L"GAME_NAME"), L"Autre");
    EXPECT_EQ(Tirovander::property(L"GAME_NAME"), L"Autre");
    EXPECT_EQ(config().defaultProperty(L"GAME_NAME"), L"Varnu");
    EXPECT_EQ(config().property(L"RUNTIME_ONLY"), L"valeur é");
    config().setProperty(L"GAME_NAME", L"Encore");
    EXPECT_EQ(config().property(L"GAME_NAME"), L"Encore");

    testing::internal::CaptureStdout();
    // A name known only at run time has no default, so defaultProperty returns empty and prints
    // the notice.
    EXPECT_EQ(config().defaultProperty(L"RUNTIME_ONLY"), L"");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No value for property RUNTIME_ONLY\n");
}

// A missing name always returns an empty string and prints "No value for property " followed by
// the name in UTF-8 and a newline. This holds even for an empty name or one with accented letters.
TEST_F(Configuration, MissingNamePrintsNotice)
{
    const struct
    {
        const wchar_t* name;
        const char* printed;
    } cases[] = {
        {L"NO_SUCH_PROPERTY", "No value for property NO_SUCH_PROPERTY\n"},
        {L"PROPRIÉTÉ", "No value for property PROPRI\xC3\x89T\xC3\x89\n"},
        {L"", "No value for property \n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(config().property(c.name), L"");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    // hasProperty prints the notice for an absent name and nothing for a present one, so only NOPE
    // appears in the capture.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(config().hasProperty(L"NOPE"));
    EXPECT_TRUE(config().hasProperty(L"GAME_NAME"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No value for property NOPE\n");
    // Byte output on stdout still works afterwards.
    testing::internal::CaptureStdout();
    std::printf("still here\n");
    // printf output is buffered, so it is flushed before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\n");
}

// An empty run-time value hides the built-in one: property returns empty without printing a notice
// and without falling back to the default. Yet hasProperty says false, and expand treats the name
// as unknown, leaves the placeholder in place and logs one warning.
TEST_F(Configuration, EmptyRunTimeValueCountsAsSet)
{
    LogCapture capture;
    config().setProperty(L"GAME_NAME", L"");
    testing::internal::CaptureStdout();
    EXPECT_EQ(config().property(L"GAME_NAME"), L"");
    EXPECT_FALSE(config().hasProperty(L"GAME_NAME"));
    EXPECT_EQ(config().expand(L"{%GAME_NAME%}"), L"{%GAME_NAME%}");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto lines = capture.linesContaining("UNable to expand an unknown property : GAME_NAME");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 is a starts-with test: the line must begin with the level tag "WARN
    // [".
    EXPECT_EQ(lines[0].rfind("WARN  [", 0), 0u);
}

TEST_F(Configuration, Expands)
{
    // SELF holds a placeholder. The "[{%SELF%}]" case shows that a substituted value is not
    // expanded again.
    config().setProperty(L"SELF", L"{%GAME_NAME%}");
    config().setProperty(L"BLANK", L"");
    // Each case pins the result text, the single log line if any (level prefix, then message
    // suffix) and the stdout notice. An unclosed "{%" logs an ERROR and returns the whole text
    // unchanged, even its valid placeholder. "{%%}" warns and is kept while the rest is still
    // expanded. In "{%{%GAME_NAME%}" the name looked up runs from the first "{%" to the first
    // "%}", giving "{%GAME_NAME".
    const struct
    {
        const wchar_t* text;
        const wchar_t* expanded;
        std::vector<std::string> logLines;  // in order
        std::string printed;
    } cases[] = {
        {L"no placeholder", L"no placeholder", {}, ""},
        {L"", L"", {}, ""},
        {L"a {%GAME_NAME%}, b {%GAME_NAME%}!", L"a Varnu, b Varnu!", {}, ""},
        {L"{%GAME_NAME%}{%OS_NAME%}", L"VarnuMACOS", {}, ""},
        {L"[{%SELF%}]", L"[{%GAME_NAME%}]", {}, ""},
        {L"{%GAME_NAME%} then {% open",
         L"{%GAME_NAME%} then {% open",
         {"ERROR [", "Error while expanding string : no closing bracket : {%GAME_NAME%} then {% open"},
         ""},
        {L"{%%} rest {%GAME_NAME%}",
         L"{%%} rest Varnu",
         {"WARN  [", "Error while expanding string: empty property name : {%%} rest {%GAME_NAME%}"},
         ""},
        {L"{%}abc", L"{%}abc", {"WARN  [", "UNable to expand an unknown property : }abc"},
         "No value for property }abc\n"},
        {L"{%NOPE%} {%GAME_NAME%}", L"{%NOPE%} Varnu", {"WARN  [", "UNable to expand an unknown property : NOPE"},
         "No value for property NOPE\n"},
        {L"{%BLANK%}.", L"{%BLANK%}.", {"WARN  [", "UNable to expand an unknown property : BLANK"}, ""},
        {L"{%{%GAME_NAME%}", L"{%{%GAME_NAME%}", {"WARN  [", "UNable to expand an unknown property : {%GAME_NAME"},
         "No value for property {%GAME_NAME\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text [" << StringHelper::toUtf8Str(c.text) << "]");
        LogCapture capture;
        // Any lines the capture already holds when created are counted here and erased below, so
        // only what this expand call logs is checked.
        const std::size_t banner = capture.lines().size();
        testing::internal::CaptureStdout();
        EXPECT_EQ(config().expand(c.text), c.expanded);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        std::vector<std::string> lines = capture.lines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(banner));
        if (c.logLines.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Exactly one line may be logged per failing case.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.logLines[0], 0), 0u) << lines[0];
            EXPECT_EQ(lines[0].substr(lines[0].size() - c.logLines[1].size()), c.logLines[1]) << lines[0];
            // Besides prefix and suffix, the line must carry the source location in the form
            // "](TirovanderConfiguration.cpp:NNN) ".
            EXPECT_TRUE(boost::regex_search(lines[0], boost::regex(R"(\]\(TirovanderConfiguration\.cpp:\d+\) )")))
                << lines[0];
        }
    }
}

// The built-in command templates are expanded against a run-time language and an unsigned port.
// 40123 replaces the built-in 4242, which shows that setProperty with an unsigned number stores
// its decimal text. The trailing blank of VARNU_ZUD_CMD survives expansion.
TEST_F(Configuration, ExpandsCommandTemplates)
{
    config().setProperty(L"CURRENT_LANG", L"fr");
    config().setProperty(L"VARNU_REMOTE_CONTROL_PORT", 40123u);
    EXPECT_EQ(config().expand(config().property(L"GAME_CMD")),
              L"../MacOS/Varnu --lang=fr --zud-client-port=8081 --update-server-port=40123");
    EXPECT_EQ(config().expand(config().property(L"VARNU_ZUD_CMD")),
              L"Zud.app/Contents/MacOS/Zud --zud-engine-port=8080 ");
}

// list merges build-time and run-time values into one map, one entry per key. The run-time value
// wins for GAME_INTERNAL_NAME.
TEST_F(Configuration, Lists)
{
    config().setProperty(L"GAME_INTERNAL_NAME", L"autre");
    config().setProperty(L"ZZ_RUNTIME", L"z");
    const std::map<std::wstring, std::wstring> all = config().list();
    EXPECT_EQ(all.count(L"GAME_INTERNAL_NAME"), 1u);
    EXPECT_EQ(all.at(L"GAME_INTERNAL_NAME"), L"autre");
    EXPECT_EQ(all.at(L"ZZ_RUNTIME"), L"z");
    EXPECT_EQ(all.at(L"NEWS_RSS_URL"), w(TIROVANDER_GAME_SITE "/%s/rss/news.xml"));
    EXPECT_EQ(all.at(L"BANNER_ADVERT_HTTP"), L"");

    std::set<std::string> keys;
    for (const auto* table : {Tirovander::_tirovander_properties_variant, Tirovander::_tirovander_properties,
                              Tirovander::_tirovander_properties_default}) {
        for (const auto* row = table; row->key != nullptr; ++row)
            keys.insert(row->key);
    }
    // The three tables hold 28 distinct keys; the set counts keys shared by several tables once.
    // The map has 29 entries: the 28 built-in keys plus ZZ_RUNTIME, since GAME_INTERNAL_NAME
    // overlaps a built-in key.
    EXPECT_EQ(keys.size(), 28u);
    EXPECT_EQ(all.size(), keys.size() + 1);
    for (const std::string& key : keys)
        EXPECT_EQ(all.count(w(key.c_str())), 1u) << key;
}

// Signed and unsigned setProperty store decimal text. 4000000000 is above the signed 32-bit
// maximum, so it needs the unsigned form to round-trip.
TEST_F(Configuration, NumbersRoundTrip)
{
    config().setProperty(L"N", -5);
    EXPECT_EQ(config().property(L"N"), L"-5");
    EXPECT_EQ(config().propertyInt(L"N"), -5);
    config().setProperty(L"U", 4000000000u);
    EXPECT_EQ(config().property(L"U"), L"4000000000");
    EXPECT_EQ(config().propertyUint(L"U"), 4000000000u);

    config().setProperty(L"EMPTY", L"");
    // Empty text and text with trailing letters both make the conversion throw bad_lexical_cast
    // rather than yield 0 or 12.
    EXPECT_THROW(config().propertyInt(L"EMPTY"), boost::bad_lexical_cast);
    config().setProperty(L"TEXT", L"12abc");
    EXPECT_THROW(config().propertyInt(L"TEXT"), boost::bad_lexical_cast);
    EXPECT_THROW(config().propertyUint(L"TEXT"), boost::bad_lexical_cast);
    testing::internal::CaptureStdout();
    // A missing name first prints the notice, then fails to convert the empty result.
    EXPECT_THROW(config().propertyInt(L"MISSING"), boost::bad_lexical_cast);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No value for property MISSING\n");
}

TEST_F(Configuration, OldExpand)
{
    config().setProperty(L"A_FIRST", L"{%B_SECOND%}");
    config().setProperty(L"B_SECOND", L"second");
    config().setProperty(L"Z_LAST", L"{%A_FIRST%}");
    config().setProperty(L"LOOP", L"x{%LOOP%}y");
    // Every occurrence of a placeholder is replaced, not just the first.
    EXPECT_EQ(config().oldExpand(L"{%GAME_NAME%}-{%GAME_NAME%}"), L"Varnu-Varnu");
    // A value holding a later key is expanded too, one holding an earlier key is not.
    EXPECT_EQ(config().oldExpand(L"{%A_FIRST%}"), L"second");
    EXPECT_EQ(config().oldExpand(L"{%Z_LAST%}"), L"{%A_FIRST%}");
    // An unknown placeholder stays as written while the known one beside it is still replaced.
    EXPECT_EQ(config().oldExpand(L"{%UNKNOWN%} {%OS_NAME%}"), L"{%UNKNOWN%} MACOS");
    // Each LOOP occurrence is replaced once, and the copies of "{%LOOP%}" brought in by the value
    // are left alone, so the expansion ends.
    EXPECT_EQ(config().oldExpand(L"{%LOOP%}{%LOOP%}"), L"x{%LOOP%}yx{%LOOP%}y");
}

TEST_F(Configuration, ConcurrentReadersAndWriters)
{
    // The instance is created on the main thread before any worker starts, so all threads share
    // one existing object.
    config();
    std::vector<boost::thread> threads;
    // There are 8 threads with 2000 rounds each. Every thread writes its own key T0 to T7, so
    // reading right after writing must give back its own number. The shared built-in GAME_NAME is
    // read meanwhile, and list is called every 200 rounds; its size never drops below the 28
    // built-in keys.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            const std::wstring name = L"T" + std::to_wstring(t);
            for (int i = 0; i < 2000; ++i) {
                config().setProperty(name, i);
                EXPECT_EQ(config().propertyInt(name), i);
                EXPECT_EQ(config().property(L"GAME_NAME"), L"Varnu");
                if (i % 200 == 0) {
                    EXPECT_GE(config().list().size(), 28u);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
}
