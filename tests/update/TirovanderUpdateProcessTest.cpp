/*
 * Tests the launcher self-update that UpdateManager runs through its TirovanderUpdateProcess. Each
 * test serves a launcher from a local web server, writes a definition pointing at it, runs
 * decide(), then calls updateTirovander with a RecordingListener and waits for an "updated" or
 * "launcherError" report. The result lands in the working-directory file "_trv", which must hold
 * exactly the served bytes on success and must not exist after any refusal. Tests also cover bad
 * signatures, a 404 followed by a retry, oversize downloads, a second caller joining a running
 * download, destruction during a stalled download, and public-key parsing.
 */
#include <chrono>
#include <cstdlib>
#include <thread>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "UpdateManagerTestSupport.h"
#include "support/HostileHttpServer.h"
#include "support/Wait.h"
#include "core/Log.h"
#include "i18n/Translator.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/DownloadUpdateError.h"
#include "update/LauncherSignature.h"
#include "update/TirovanderUpdateProcess.h"
#include "update/UpdateError.h"

using namespace Tirovander;
using namespace um_test;
namespace fs = boost::filesystem;

namespace {

// The content is repeatable and varies from byte to byte, so flipping one byte or keeping an older
// longer file is detectable; for example i = 0, 1, 2 give 7, 138 and 18 (269 mod 251).
std::string launcherBytes(std::size_t size)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((i * 131 + 7) % 251));
    return bytes;
}

class LauncherUpdate : public UpdateManagerTest
{
protected:
    void SetUp() override
    {
        // The installed configuration holds core at 1.0, which the definitions written below refer
        // to.
        UpdateManagerTest::SetUp();
        m_keys.reset(new ScratchDir("tv-um-keys"));
        m_key.reset(new SigningKey(m_keys->path()));
        std::list<Component> installed{Component(L"core", Version(L"1.0"))};
        ASSERT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(installed));
    }

    void TearDown() override
    {
        // The manager is destroyed before the base teardown, so its update thread has stopped
        // before what the base class set up is torn down.
        Singleton<UpdateManager>::destroyInstance();
        UpdateManagerTest::TearDown();
    }

    // Serves a launcher (and, when asked, its signature) and runs the decision that announces it.
    void announce(const std::string& path, const std::string& bytes, bool signedByTestKey,
                  const std::string& extra = std::string())
    {
        // URL paths start with '/', which is dropped to get the file path under the web root; the
        // signature goes beside it with ".sig" appended.
        writeWebFile(path.substr(1), bytes);
        if (signedByTestKey)
            m_key->sign(m_www->path() / path.substr(1), m_www->path() / (path.substr(1) + ".sig"));
        // extra is added to the server configuration, for example a rate limit that keeps the
        // download running long enough to observe.
        startServer(extra);
        writeDefinition("1.0", DefinitionSpec{"1.0", "2.6.1", m_nginx->url(path), {}, ""});
        ASSERT_EQ(LOADING_OK, decide());
        ASSERT_TRUE(manager()->isTirovanderUpdateNeeded());
    }

    // Until the launcher's update thread has ended (2 s at most).
    void waitForLauncherRun()
    {
        // Polls isRunning for up to two seconds; the tests then check the result themselves.
        waitUntil([this] { return !manager()->getTirovanderUpdateProcess().isRunning(); }, std::chrono::seconds(2));
    }

    std::unique_ptr<ScratchDir> m_keys;
    std::unique_ptr<SigningKey> m_key;
};

TEST_F(LauncherUpdate, SignedLauncherIsTaken)
{
    const std::string bytes = launcherBytes(300000);
    // The stale "_trv" is longer than the new launcher, so the equality check further down fails
    // if the download writes over it without dropping its tail.
    ScratchDir::writeFile("_trv", launcherBytes(400000) + "left from an earlier run");
    // A 1m rate limit spreads the 300000 bytes over time so more than one progression report can
    // arrive.
    announce("/bin/Tirovander", bytes, true, "location /bin/ { limit_rate 1m; }");
    // The test key replaces the process's default key, which would refuse this signature (see the
    // BuildKeyIsNotTheTestKey case).
    manager()->getTirovanderUpdateProcess().setPublicKey(m_key->publicHex());
    RecordingListener listener;

    // 0 means this call started a new run; a call that joins a running one returns 1.
    EXPECT_EQ(0, manager()->updateTirovander(&listener));
    ASSERT_TRUE(listener.waitFor("updated", std::chrono::seconds(30)));

    EXPECT_EQ(bytes, readWholeFile("_trv"));
    EXPECT_EQ(0u, listener.count("launcherError"));
    ASSERT_GE(listener.count("launcherProgression"), 1u);
    // Progression reports must never decrease, and the last one must not exceed 1.
    float last = 0.0f;
    for (const auto& report : listener.reports()) {
        if (report.kind == "launcherProgression") {
            EXPECT_GE(report.progression, last);
            last = report.progression;
        }
    }
    EXPECT_LE(last, 1.0f);
    std::vector<std::string> uris = requests();
    // The launcher is requested second to last and its signature last, so the signature is fetched
    // only after the launcher download.
    EXPECT_EQ("/bin/Tirovander", uris.at(uris.size() - 2));
    EXPECT_EQ("/bin/Tirovander.sig", uris.back());
    EXPECT_TRUE(logged("Starting update process for tirovander"));
    EXPECT_TRUE(logged("Launcher signature verified"));
    waitForLauncherRun();
    EXPECT_FALSE(manager()->getTirovanderUpdateProcess().isRunning());
}

// Every launcher whose signature does not verify is deleted and reported as an update error.
struct RefusalCase
{
    // prepare receives the served launcher and signature paths, the test key and a scratch folder,
    // and arranges the server's files before the server starts.
    const char* name;
    std::function<void(const fs::path& launcher, const fs::path& signature, const SigningKey& key,
                       const fs::path& scratch)>
        prepare;
    // When false, no key is set and the process verifies with its default key.
    bool useTestKey;
};

// Lets Google Test print a case by its name instead of its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class LauncherRefusal : public LauncherUpdate, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(LauncherRefusal, RefusedLauncherIsDeletedAndReported)
{
    const std::string bytes = launcherBytes(5000);
    writeWebFile("bin/Tirovander", bytes);
    GetParam().prepare(m_www->path() / "bin/Tirovander", m_www->path() / "bin/Tirovander.sig", *m_key,
                       m_keys->path());
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.6.1", m_nginx->url("/bin/Tirovander"), {}, ""});
    ASSERT_EQ(LOADING_OK, decide());
    if (GetParam().useTestKey)
        manager()->getTirovanderUpdateProcess().setPublicKey(m_key->publicHex());
    RecordingListener listener;

    EXPECT_EQ(0, manager()->updateTirovander(&listener));
    ASSERT_TRUE(listener.waitFor("launcherError", std::chrono::seconds(30)));
    waitForLauncherRun();

    EXPECT_EQ(0u, listener.count("updated"));
    // The check runs after the thread has ended, so the deletion cannot still be pending.
    EXPECT_FALSE(fs::exists("_trv")) << "a refused launcher must not stay where the restart would run it";
    auto error = listener.reports().back().error;
    ASSERT_TRUE(error);
    EXPECT_EQ(AbstractUpdateError::UPDATE_ERROR, error->getType());
    auto refused = boost::dynamic_pointer_cast<UpdateError>(error);
    ASSERT_TRUE(refused);
    EXPECT_EQ(UpdateError::CAUSE_LAUNCHER_REFUSED, refused->getCause()) << "told as the updater that failed";
    const std::string log = logText();
    bool refusedAtLevel0 = false;
    // rfind with position 0 tests for a line starting with "ERROR"; either wording is accepted.
    for (const std::string& line : m_log->lines()) {
        if (line.rfind("ERROR", 0) == 0
            && (line.find("failed its signature check") != std::string::npos
                || line.find("launcher refused") != std::string::npos))
            refusedAtLevel0 = true;
    }
    EXPECT_TRUE(refusedAtLevel0) << log;
    // The signature was still requested last, so the refusal follows the signature check rather
    // than an earlier failure.
    EXPECT_EQ("/bin/Tirovander.sig", requests().back());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherRefusal,
    ::testing::Values(
        RefusalCase{"Unsigned", [](const fs::path&, const fs::path&, const SigningKey&, const fs::path&) {}, true},
        RefusalCase{"SignedByAnotherKey",
                    [](const fs::path& launcher, const fs::path& signature, const SigningKey&, const fs::path& scratch) {
                        // The other key is kept in its own subfolder so it cannot overwrite the
                        // test key's files.
                        fs::create_directories(scratch / "other");
                        SigningKey other(scratch / "other");
                        other.sign(launcher, signature);
                    },
                    true},
        RefusalCase{"TamperedAfterSigning",
                    [](const fs::path& launcher, const fs::path& signature, const SigningKey& key, const fs::path&) {
                        key.sign(launcher, signature);
                        std::string bytes = readWholeFile(launcher);
                        // Flips the lowest bit of the middle byte after signing, so the signature
                        // no longer matches the served file.
                        bytes[bytes.size() / 2] ^= 0x01;
                        ScratchDir::writeFile(launcher, bytes);
                    },
                    true},
        RefusalCase{"TruncatedSignature",
                    [](const fs::path& launcher, const fs::path& signature, const SigningKey& key, const fs::path&) {
                        key.sign(launcher, signature);
                        // Keeps only the first 63 bytes of the valid signature.
                        ScratchDir::writeFile(signature, readWholeFile(signature).substr(0, 63));
                    },
                    true},
        RefusalCase{"BuildKeyIsNotTheTestKey",
                    [](const fs::path& launcher, const fs::path& signature, const SigningKey& key, const fs::path&) {
                        // A correct signature by the test key, refused because the test key is not
                        // installed.
                        key.sign(launcher, signature);
                    },
                    false}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(LauncherUpdate, FailedDownloadIsReportedAndCanBeStartedAgain)
{
    // No launcher file is written, so the server answers 404.
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.6.1", m_nginx->url("/bin/Tirovander"), {}, ""});
    ASSERT_EQ(LOADING_OK, decide());
    manager()->getTirovanderUpdateProcess().setPublicKey(m_key->publicHex());
    RecordingListener listener;

    EXPECT_EQ(0, manager()->updateTirovander(&listener));
    ASSERT_TRUE(listener.waitFor("launcherError", std::chrono::seconds(30)));
    auto error = listener.reports().back().error;
    ASSERT_TRUE(error);
    ASSERT_EQ(AbstractUpdateError::DOWNLOAD_ERROR, error->getType());
    auto download = boost::dynamic_pointer_cast<DownloadUpdateError>(error);
    ASSERT_TRUE(download);
    EXPECT_EQ(404, download->getDLResult().httpStatus);
    EXPECT_EQ(DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER, download->getType());
    EXPECT_EQ(m_nginx->wurl("/bin/Tirovander"), download->getUrl());
    // A resume of 0 shows nothing had been received when the error was reported.
    EXPECT_EQ(0u, download->getResume());
    EXPECT_TRUE(logged("Error while downloading Tirovander file."));
    EXPECT_EQ("/bin/Tirovander", requests().back()) << "no signature is asked for a failed download";

    // The launcher appears on the server: the same run may try again.
    waitForLauncherRun();
    const std::string bytes = launcherBytes(2000);
    writeWebFile("bin/Tirovander", bytes);
    m_key->sign(m_www->path() / "bin/Tirovander", m_www->path() / "bin/Tirovander.sig");
    EXPECT_EQ(0, manager()->updateTirovander(&listener));
    ASSERT_TRUE(listener.waitFor("updated", std::chrono::seconds(30)));
    EXPECT_EQ(bytes, readWholeFile("_trv"));
}

// A launcher past the download's bound, announced or not, is refused and leaves no part of
// itself where the restart would look for it.
TEST_F(LauncherUpdate, OversizeLauncherLeavesNothingBehind)
{
    // This server supplies both URLs: one that never ends and one that announces 300000 bytes.
    HostileHttpServer server;
    startServer();
    for (const std::wstring& url : {server.endlessUrl(), server.announcedUrl(300000, 300000)}) {
        SCOPED_TRACE(StringHelper::toUtf8Str(url));
        writeDefinition("1.0", DefinitionSpec{"1.0", "2.6.1", StringHelper::toUtf8Str(url), {}, ""});
        ASSERT_EQ(LOADING_OK, decide());
        // The 100000-byte limit is below both sources and is set again after each decide().
        manager()->getTirovanderUpdateProcess().setMaximumSize(100000);
        RecordingListener listener;
        EXPECT_EQ(0, manager()->updateTirovander(&listener));
        ASSERT_TRUE(listener.waitFor("launcherError", std::chrono::seconds(30)));
        waitForLauncherRun();
        EXPECT_FALSE(fs::exists("_trv"));
        EXPECT_EQ(0u, listener.count("updated"));
        ASSERT_TRUE(listener.reports().back().error);
        EXPECT_EQ(AbstractUpdateError::DOWNLOAD_ERROR, listener.reports().back().error->getType());
        // An oversize download is reported as a network problem rather than a fault in the game's
        // files.
        EXPECT_EQ(trans("I18N_NETWORK_NET_PROBLEM"),
                  AbstractUpdateErrorNotifier::formatError(listener.reports().back().error).message)
            << "the server's fault, not a file of the game";
    }
}

TEST_F(LauncherUpdate, SecondRequestWhileRunningJoinsTheDownload)
{
    // At 40k per second the 200000 bytes take about five seconds, keeping the first run alive
    // while the next calls arrive.
    announce("/slow/Tirovander", launcherBytes(200000), true, "location /slow/ { limit_rate 40k; }");
    manager()->getTirovanderUpdateProcess().setPublicKey(m_key->publicHex());
    RecordingListener first;
    RecordingListener second;

    EXPECT_EQ(0, manager()->updateTirovander(&first));
    // Both further calls join the running download and return 1; the same listener passed twice is
    // registered once.
    EXPECT_EQ(1, manager()->updateTirovander(&second));
    EXPECT_EQ(1, manager()->updateTirovander(&second));
    EXPECT_TRUE(logged("Tirovander is already being updated"));
    ASSERT_TRUE(second.waitFor("updated", std::chrono::seconds(60)));
    EXPECT_EQ(1u, first.count("updated"));
    EXPECT_EQ(1u, second.count("updated")) << "a listener is registered once";
    // Only one request for the launcher reaches the server, so joining callers share one download.
    std::size_t launcherRequests = 0;
    for (const std::string& uri : requests())
        launcherRequests += uri == "/slow/Tirovander";
    EXPECT_EQ(1u, launcherRequests);
}

TEST_F(LauncherUpdate, DestructionInterruptsAStalledDownload)
{
    BlackHole hole;
    startServer();
    writeDefinition("1.0", DefinitionSpec{"1.0", "2.6.1", hole.url("/Tirovander"), {}, ""});
    ASSERT_EQ(LOADING_OK, decide());
    RecordingListener listener;
    EXPECT_EQ(0, manager()->updateTirovander(&listener));
    const std::string stalled = "Downloading " + hole.url("/Tirovander");
    // Waiting for the "Downloading" line ensures the destruction below happens during the stalled
    // transfer.
    ASSERT_TRUE(waitUntil([&] { return logged(stalled); }, std::chrono::seconds(30)));
    EXPECT_TRUE(manager()->getTirovanderUpdateProcess().isRunning());

    const auto start = std::chrono::steady_clock::now();
    // Destroying the manager must interrupt the stalled download and return within eight seconds.
    Singleton<UpdateManager>::destroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    // An interruption is logged but reported to the listener neither as an error nor as an update.
    EXPECT_TRUE(logged("Téléchargement interrompu"));
    EXPECT_EQ(0u, listener.count("launcherError"));
    EXPECT_EQ(0u, listener.count("updated"));
}

TEST(LauncherSignatureCheck, RejectsMalformedKeys)
{
    std::string raw;
    // 64 hex characters give a 32-byte key; an odd length, a non-hex character such as 'g', or an
    // empty string is refused.
    EXPECT_TRUE(LauncherSignature::parsePublicKey(std::string(64, 'A'), raw));
    EXPECT_EQ(32u, raw.size());
    EXPECT_FALSE(LauncherSignature::parsePublicKey(std::string(63, 'a'), raw));
    EXPECT_FALSE(LauncherSignature::parsePublicKey(std::string(62, 'a') + "g0", raw));
    EXPECT_FALSE(LauncherSignature::parsePublicKey("", raw));
    std::wstring reason;
    // A malformed key fails verification and fills in a reason instead of leaving it empty.
    EXPECT_FALSE(LauncherSignature("not a key").verify("data", std::string(64, '\0'), reason));
    EXPECT_FALSE(reason.empty());
}

} // namespace
