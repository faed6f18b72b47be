/*
 * Checks how update errors become what the player sees. A notifier formats each error into a
 * FormattedError made of a translated message, a help page address and an answer mask, then hands
 * it with the answer callback to notifyErrorImpl, which RecordingNotifier overrides to keep both.
 * Download errors are classified from real NetDownloaderResults obtained against a local nginx
 * server, a proxy asking for credentials or an unused port. Local-file cases, the other error
 * classes, patch loading results and answer masks use hand-built inputs. The fixture loads
 * translations, serves the test page and restores the shared configuration properties the tests
 * change.
 */
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "../net/NetTestFixture.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "net/NetProxy.h"
#include "support/ProxyServers.h"
#include "system/StringHelper.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "update/ActionBadCRCError.h"
#include "update/FileLockUpdateError.h"
#include "update/MissingFileUpdateError.h"
#include "update/SymlinkCreationUpdateError.h"
#include "update/UnflattingUpdateError.h"
#include "update/UpdateError.h"

using namespace Tirovander;
typedef AbstractUpdateErrorNotifier Notifier;

namespace {

// The implementation side: records what it was handed.
class RecordingNotifier : public Notifier
{
public:
    // Receives the already formatted error; keeping the callback lets a test answer later, as
    // PatchResultsAndMasks does with its second entry.
    void notifyErrorImpl(const FormattedError& error, AnswerCallback answer) override
    {
        received.push_back(error);
        answers.push_back(answer);
    }
    std::vector<FormattedError> received;
    std::vector<AnswerCallback> answers;
};

// The configuration is a single shared instance, so any property set through it persists across
// tests unless TearDown restores it.
TirovanderConfiguration* configuration()
{
    return Singleton<TirovanderConfiguration>::getInstance();
}

// The address of a page as the running system shows it.
std::wstring page(unsigned id)
{
    // Expected addresses come from getWebHelpUrl itself, so they follow the current system and
    // language instead of being fixed strings.
    return getWebHelpUrl(id);
}

class UpdateErrorNotifierTest : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        Translator::initialize();
        i18n::init();
        // Guards that translations are loaded, so the messages below are compared as real text
        // rather than bare keys.
        ASSERT_NE(L"I18N_CANT_ACCESS_FILE", trans("I18N_CANT_ACCESS_FILE"));
        writeFile(www() / "check.txt", "ok");
        writeFile(www() / "here.txt", "here");
        // The 403 rule answers every path under /forbidden/, which is where the 403 case downloads
        // from.
        m_nginx.reset(new NginxServer(www(), "location /forbidden/ { return 403; }"));
        // Points the test page at check.txt, which exists; only the case that swaps it simulates a
        // network unable to load even the test page.
        configuration()->setProperty(L"TEST_NETWORK_URL", m_nginx->wurl("/check.txt"));
    }
    void TearDown() override
    {
        // Both properties can be changed by the tests, and the configuration outlives the fixture.
        configuration()->setProperty(L"TEST_NETWORK_URL", configuration()->defaultProperty(L"TEST_NETWORK_URL"));
        configuration()->setProperty(L"OS_NAME", configuration()->defaultProperty(L"OS_NAME"));
        m_nginx.reset();
        NetTest::TearDown();
    }

    NetDownloaderResult fetch(const std::wstring& url)
    {
        std::string body;
        NetDownloader downloader;
        // The result is returned whether or not the transfer succeeds; the body is discarded.
        return downloader.download(url, body, 0);
    }

    std::unique_ptr<NginxServer> m_nginx;
};

void expectMessage(const Notifier::FormattedError& error, const char* key, unsigned helpPage, int choices)
{
    EXPECT_EQ(trans(key), error.message) << key;
    EXPECT_EQ(page(helpPage), error.helpUrl) << key;
    EXPECT_EQ(choices, error.choices) << key;
}

} // namespace

TEST_F(UpdateErrorNotifierTest, DownloadCategoriesAgainstRealPeers)
{
    const std::wstring missing = m_nginx->wurl("/missing.txt");
    // testPageLoads decides whether the test page exists during the case. With the same 404, a
    // definition file becomes an unsupported version and an archive a network problem; without the
    // test page, either becomes an unreachable network.
    const struct
    {
        const char* name;
        std::wstring url;
        DownloadDataType type;
        bool testPageLoads;
        const char* key;
        unsigned page;
        int choices;
    } cases[] = {
        {"404 definition", missing, DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER, true, "I18N_UNSUPPORTED_VERSION", 1259, 11},
        {"404 archive", missing, DOWNLOAD_DATA_PATCH_ARCHIVE, true, "I18N_NETWORK_NET_PROBLEM", 1280, 9},
        {"404 and no test page", missing, DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER, false, "I18N_NETWORK_UNREACHABLE", 1283, 13},
        {"403", m_nginx->wurl("/forbidden/a.zip"), DOWNLOAD_DATA_PATCH_ARCHIVE, true, "I18N_NETWORK_ERROR", 1262, 13},
        {"unreachable server", L"http://127.0.0.1:" + std::to_wstring(freeLoopbackPort()) + L"/a.zip",
         DOWNLOAD_DATA_PATCH_ARCHIVE, true, "I18N_NETWORK_UNREACHABLE", 1283, 13},
        // Addresses the downloader cannot use are the server's fault, not the player's network.
        {"file: archive", L"file:///etc/hostname", DOWNLOAD_DATA_PATCH_ARCHIVE, true, "I18N_NETWORK_NET_PROBLEM", 1280, 9},
        {"gopher: archive", m_nginx->wurl("/a.zip").replace(0, 4, L"gopher"), DOWNLOAD_DATA_PATCH_ARCHIVE, true,
         "I18N_NETWORK_NET_PROBLEM", 1280, 9},
        {"ftp: definition", m_nginx->wurl("/a.xml").replace(0, 4, L"ftp"), DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER, true,
         "I18N_NETWORK_NET_PROBLEM", 1280, 9},
        {"malformed address", L"http://[::1/a.zip", DOWNLOAD_DATA_PATCH_ARCHIVE, true, "I18N_NETWORK_NET_PROBLEM", 1280, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset on every round, because one case points it at a missing page and the following
        // cases must see it load again.
        configuration()->setProperty(L"TEST_NETWORK_URL",
                                     m_nginx->wurl(c.testPageLoads ? "/check.txt" : "/no-check.txt"));
        const NetDownloaderResult result = fetch(c.url);
        // Every case must really fail, or the classification checked next would be of a success.
        ASSERT_NE(NETDL_OK, result.state);
        DownloadUpdateError error(result, c.url, L"", 0, c.type);
        expectMessage(formatDownloadError(&error), c.key, c.page, c.choices);
    }
    // The three log checks show the 404, the missing test page and the 403 were each recognised;
    // only one case loads no test page, hence the count of one.
    EXPECT_FALSE(log().linesContaining("URL Not found.").empty());
    EXPECT_EQ(1u, log().linesContaining("Unable to load default test page. Probably a network problem").size());
    EXPECT_FALSE(log().linesContaining(": Http error : 403").empty());
}

TEST_F(UpdateErrorNotifierTest, ProxyAskingForCredentialsIsAccessRefused)
{
    // The proxy demands a user and password, and the saved settings give none, so the fetch
    // through it is answered with 407.
    TinyproxyServer proxy("alice", "s3cret");
    system::NetProxy settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = proxy.port();
    settings.type = system::NetProxy::PROXY_TYPE_HTTP;
    settings.save();
    const NetDownloaderResult result = fetch(m_nginx->wurl("/here.txt"));
    ASSERT_EQ(407, result.httpStatus);
    RecordingNotifier notifier;
    // Goes through the public notifyError path, so the implementation receives the formatted
    // message.
    notifier.notifyError(boost::make_shared<DownloadUpdateError>(result, result.url, L"", 0, DOWNLOAD_DATA_PATCH_ARCHIVE),
                         Notifier::AnswerCallback(), nullptr, 0);
    ASSERT_EQ(1u, notifier.received.size());
    expectMessage(notifier.received[0], "I18N_NETWORK_ERROR", 1262, 13);
    // With the default system the page offset is 1, as HelpAddressFollowsSystemAndLanguage checks,
    // so help page 1262 appears in the address as /1263.
    EXPECT_NE(std::wstring::npos, notifier.received[0].helpUrl.find(L"/1263"));
}

TEST_F(UpdateErrorNotifierTest, LocalFileCategories)
{
    LogCapture& capture = log();
    // Curl code 23 is libcurl's write error, a failure on the local side even with status 200.
    const NetDownloaderResult writeError{L"http://a/b", NETDL_TRANSFER_ERROR, 23, 200};
    const NetDownloaderResult notOpened{L"http://a/b", NETDL_OUTPUT_FILE_NOT_OPENED, 0, 0};
    const NetDownloaderResult otherState{L"http://a/b", NETDL_ALREADY_DOWNLOADING, 0, 0};
    const NetDownloaderResult serverError{L"http://a/b", NETDL_HTTP_STATUS_ERROR, 22, 500};
    // CURLE_FILESIZE_EXCEEDED with status 200 means the server sent more than the allowed size.
    const NetDownloaderResult pastItsBound{L"http://a/b", NETDL_TRANSFER_ERROR, CURLE_FILESIZE_EXCEEDED, 200};
    EXPECT_EQ(DOWNLOAD_CATEGORY_LOCAL_FILE, filteredDownloadError(writeError, DOWNLOAD_DATA_PATCH_ARCHIVE));
    EXPECT_EQ(DOWNLOAD_CATEGORY_LOCAL_FILE, filteredDownloadError(notOpened, DOWNLOAD_DATA_PATCH_ARCHIVE));
    // An unrelated state, or a server status of 500, falls back to the network category.
    EXPECT_EQ(DOWNLOAD_CATEGORY_NETWORK, filteredDownloadError(otherState, DOWNLOAD_DATA_PATCH_ARCHIVE));
    EXPECT_EQ(DOWNLOAD_CATEGORY_NETWORK, filteredDownloadError(serverError, DOWNLOAD_DATA_PATCH_ARCHIVE));
    expectMessage(formatDownloadError(writeError, DOWNLOAD_DATA_PATCH_ARCHIVE), "I18N_CANT_ACCESS_FILE", 1274, 9);
    // Two lines, matching the two passes of writeError: one through the classifier and one through
    // the formatter.
    EXPECT_EQ(2u, capture.linesContaining("CURL error code : 23").size());
    // A body longer than its bound is the server's fault, not a file of the game.
    expectMessage(formatDownloadError(pastItsBound, DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER), "I18N_NETWORK_NET_PROBLEM",
                  1280, 9);
    // Logged once, for the notOpened result.
    EXPECT_EQ(1u, capture.linesContaining("DL_UNABLE_TO_OPEN_OUTPUT_STREAM").size());
}

TEST_F(UpdateErrorNotifierTest, UpdateErrorTable)
{
    LogCapture& capture = log();
    const std::wstring withName = trans_format("I18N_CANT_ACCESS_FILE_WITH_FILENAME", L"data.pak");
    const std::wstring missing = trans_format("I18N_FILE_MISSING_WITH_FILENAME", L"manifest.xml");
    const std::wstring installedMissing = trans_format("I18N_INSTALLED_FILE_MISSING_WITH_FILENAME", L"level.dat");
    const struct
    {
        boost::shared_ptr<AbstractUpdateError> error;
        std::wstring message;
        unsigned page;
        int choices;
        const char* logLine;
    } cases[] = {
        {boost::make_shared<UnflattingUpdateError>(L"tmp/patches/data.pak", L"tmp/x"), withName, 1274, 9,
         "Impossible de décompresser un patch : data.pak"},
        // A missing file (a patch without a usable manifest, above all) is told as the server's fault.
        {boost::make_shared<MissingFileUpdateError>(L"tmp/p1/manifest.xml"), missing, 1280, 9,
         "Fichier Manquant : manifest.xml"},
        {boost::make_shared<FileLockUpdateError>(L"game/data.pak"), withName, 1274, 9, "Fichier locké game/data.pak"},
        {boost::make_shared<SymlinkCreationUpdateError>(L"lib/data.pak", L"data.1.pak"), withName, 1274, 9,
         "Impossible de creer un symlink lib/data.pak>data.1.pak"},
        {boost::make_shared<MissingFileUpdateError>(L""), trans("I18N_NETWORK_NET_PROBLEM"), 1280, 9, "Fichier Manquant : "},
        // A file missing from the installation is its damage, which a reinstallation mends.
        {boost::make_shared<MissingFileUpdateError>(L"/games/varnu/data/level.dat",
                                                    MissingFileUpdateError::PLACE_INSTALLATION),
         installedMissing, 1256, 11, "Fichier Manquant : level.dat"},
        {boost::make_shared<MissingFileUpdateError>(L"", MissingFileUpdateError::PLACE_INSTALLATION),
         trans("I18N_CORRUPTED_VERSION"), 1256, 11, "Fichier Manquant : "},
        {boost::make_shared<ActionBadCRCError>(L"game/data.pak", 1u, 2u), trans("I18N_FILE_BAD_POST_CRC"), 1277, 11,
         "Fichier corrompu CRC game/data.pak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine);
        // Counting before and after isolates each case, since an empty file name gives only the
        // prefix "Fichier Manquant : ", which other cases share.
        const std::size_t linesBefore = capture.linesContaining(c.logLine).size();
        // formatError is called on the class itself and works from the shared pointer alone,
        // without any notifier instance.
        const Notifier::FormattedError formatted = Notifier::formatError(c.error);
        EXPECT_EQ(c.message, formatted.message);
        EXPECT_EQ(page(c.page), formatted.helpUrl);
        EXPECT_EQ(c.choices, formatted.choices);
        // Each formatting must write exactly one matching log line.
        EXPECT_EQ(linesBefore + 1, capture.linesContaining(c.logLine).size());
    }
    // The translated text still carries the file name after a colon; on failure, the message is
    // printed as UTF-8.
    EXPECT_NE(std::wstring::npos, withName.find(L": data.pak")) << StringHelper::toUtf8Str(withName);
    EXPECT_NE(std::wstring::npos, missing.find(L": manifest.xml")) << StringHelper::toUtf8Str(missing);
    EXPECT_EQ(std::wstring::npos, missing.find(L"running")) << StringHelper::toUtf8Str(missing);
    EXPECT_NE(std::wstring::npos, installedMissing.find(L": level.dat")) << StringHelper::toUtf8Str(installedMissing);
    // A file missing from the installation must not be worded with server, running or later.
    for (const wchar_t* blamed : {L"server", L"running", L"later"})
        EXPECT_EQ(std::wstring::npos, installedMissing.find(blamed)) << StringHelper::toUtf8Str(installedMissing);

    // A generic error still tells the player something, and Cancel ends the launcher.
    const struct
    {
        UpdateError::Cause cause;
        const char* key;
        unsigned page;
    } generic[] = {
        {UpdateError::CAUSE_UNKNOWN, "I18N_UPDATE_FAILED", 1277},
        {UpdateError::CAUSE_LAUNCHER_REFUSED, "I18N_UPDATE_UPDATER_FAILED", 1268},
        {UpdateError::CAUSE_NO_MIRROR_LEFT, "I18N_NETWORK_NET_PROBLEM", 1280},
    };
    for (const auto& c : generic) {
        SCOPED_TRACE(c.key);
        RecordingNotifier notifier;
        // Every generic cause still yields nine answers and its own help page through the full
        // notify path.
        notifier.notifyError(boost::make_shared<UpdateError>(c.cause), Notifier::AnswerCallback(), nullptr, 0);
        ASSERT_EQ(1u, notifier.received.size());
        EXPECT_FALSE(notifier.received[0].message.empty());
        expectMessage(notifier.received[0], c.key, c.page, 9);
    }
}

TEST_F(UpdateErrorNotifierTest, PatchResultsAndMasks)
{
    LogCapture& capture = log();
    RecordingNotifier notifier;
    int answered = 0;
    // A successful load produces no notification at all.
    notifier.notifyError(LOADING_OK, [&](int a) { answered = a; }, 0);
    EXPECT_TRUE(notifier.received.empty());

    // Loading results are formatted directly, and each also logs its own cause once.
    notifier.notifyError(LOADING_DEFINITION_UNUSABLE, [&](int a) { answered = a; }, 0);
    notifier.notifyError(LOADING_INCONSISTENT, [&](int a) { answered = a; }, 0);
    ASSERT_EQ(2u, notifier.received.size());
    expectMessage(notifier.received[0], "I18N_NETWORK_NET_PROBLEM", 1280, 9);
    expectMessage(notifier.received[1], "I18N_FILE_BAD_POST_CRC", 1277, 11);
    EXPECT_EQ(1u, capture.linesContaining("Parse error while loading patches definitions").size());
    EXPECT_EQ(1u, capture.linesContaining("Potential versions consistency invalid").size());
    // Answering through the stored callback reaches the lambda, which receives 2 for the reinstall
    // choice.
    notifier.answers[1](Notifier::CHOICE_REINSTALL);
    EXPECT_EQ(2, answered);

    // The game link's mask keeps cancel and help only; 0 keeps every answer.
    const NetDownloaderResult unreachable{L"http://a/b", NETDL_TRANSFER_ERROR, 7, 0};
    const auto error = boost::make_shared<DownloadUpdateError>(unreachable, L"http://a/b", L"", 0,
                                                               DOWNLOAD_DATA_PATCH_ARCHIVE);
    // The last argument is the mask: 9 narrows the answers, while 0 leaves all 13 that this error
    // offers.
    notifier.notifyError(error, Notifier::AnswerCallback(), nullptr, 9);
    notifier.notifyError(error, Notifier::AnswerCallback(), nullptr, 0);
    EXPECT_EQ(9, notifier.received[2].choices);
    EXPECT_EQ(13, notifier.received[3].choices);
}

TEST_F(UpdateErrorNotifierTest, HelpAddressFollowsSystemAndLanguage)
{
    TirovanderConfiguration* config = configuration();
    const struct
    {
        const wchar_t* os;
        unsigned page;
    } cases[] = {{L"LINUX", 1282}, {L"MACOS", 1281}, {L"WINDOWS", 1280}, {L"linux", 1280}};
    for (const auto& c : cases) {
        // OS_NAME is matched by exact case: lowercase linux gets the same page as WINDOWS (1280),
        // while MACOS and LINUX add 1 and 2.
        config->setProperty(L"OS_NAME", c.os);
        const std::wstring url = getWebHelpUrl(WEB_HELP_SERVER_SIDE_ERROR);
        EXPECT_EQ(L"/" + i18n::supportedLanguageCode() + L"/faq/" + std::to_wstring(c.page),
                  url.substr(url.size() - (url.size() - url.find(L"/", 8))))
            << c.os;
        EXPECT_EQ(0u, url.find(L"https://")) << url;
    }
    config->setProperty(L"OS_NAME", config->defaultProperty(L"OS_NAME"));
    // With the default system restored, the offset is 1, the same shift that MACOS showed above.
    EXPECT_EQ(1, getOSOffset());
}
