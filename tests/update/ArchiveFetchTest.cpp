/*
 * Tests ComponentUpdateProcess::getPatchArchive against a local nginx server. The cases cover
 * where a download starts given the files already in the temporary directory, and how a file
 * failing its CRC check is fetched again. They also cover moving on to the next mirror, the error
 * listeners receive on failure, refused archive names, and how the step progress is split between
 * download and check. The fixture owns one Component whose update process reports to m_recorder.
 * serve publishes bytes and builds their archive record. leaveLocalCopy imitates an interrupted
 * earlier download. expectRanges checks the server's access log for p.zip.
 */
#include <cmath>
#include "UpdateProcessTestSupport.h"
#include "UpdateTestListener.h"
#include "system/StringHelper.h"
#include "update/DownloadUpdateError.h"

using namespace Tirovander;
using namespace update_test;

namespace {

class ArchiveFetch : public UpdateProcessTest
{
protected:
    // The base SetUp runs first so the scratch directory and server exist before the component is
    // built.
    void SetUp() override
    {
        UpdateProcessTest::SetUp();
        m_component.reset(new Component(L"comp", Version()));
        process().addListener(&m_recorder);
    }
    void TearDown() override
    {
        // The component is reset here while m_recorder still exists. Being declared after
        // m_component, m_recorder would otherwise be destroyed first.
        process().removeListener(&m_recorder);
        m_component.reset();
        UpdateProcessTest::TearDown();
    }
    ComponentUpdateProcess& process() { return m_component->getUpdateProcess(); }

    // Serves bytes as www/<uri> and gives its archive record for the given mirrors.
    PatchArchive serve(const std::string& uri, const std::string& bytes, std::vector<std::wstring> urls = {})
    {
        publish(uri, bytes);
        // With no mirrors given, the archive gets one URL on the default server.
        if (urls.empty())
            urls.push_back(nginx().wurl("/" + uri));
        return archiveRecord(bytes, urls);
    }

    // On success, path receives the location of the local copy.
    bool fetch(const PatchArchive& archive, fs::path& path) { return process().getPatchArchive(archive, path); }

    // What an earlier download of p.zip left: its first bytes and the side file of the whole.
    void leaveLocalCopy(const std::string& content, const std::string& whole)
    {
        ScratchDir::writeFile(local("p.zip"), content);
        // The side file holds the CRC of the whole archive even though only a prefix of it is on
        // disk, as after an interrupted download.
        ComponentUpdateProcess::writeCrcFile(local("p.zip"), crcOf(whole));
    }

    // The server saw exactly these requests for p.zip, with these Range headers in this order.
    std::vector<NginxServer::AccessLogEntry> expectRanges(const NginxServer& server,
                                                          const std::vector<std::string>& ranges)
    {
        // Fewer entries than asked for may arrive, so the loop stops at the shorter of the two
        // lists rather than indexing past the end.
        std::vector<NginxServer::AccessLogEntry> requests = waitRequests(server, "p.zip", ranges.size());
        EXPECT_EQ(ranges.size(), requests.size());
        for (size_t i = 0; i < ranges.size() && i < requests.size(); ++i)
            EXPECT_EQ(ranges[i], requests[i].range) << "request " << i;
        return requests;
    }

    std::unique_ptr<Component> m_component;
    RecordingListener m_recorder;
};

} // namespace

TEST_F(ArchiveFetch, NewDownloadWritesTheSideFileFirst)
{
    const std::string bytes = randomBytes(100000, 1);
    PatchArchive archive = serve("a/p1.zip", bytes);
    fs::path path;
    ASSERT_TRUE(fetch(archive, path));
    // The local copy goes under ./.tirovander/ and is named after the last segment of the URL.
    EXPECT_EQ(fs::path("./.tirovander/p1.zip"), path);
    EXPECT_EQ(bytes, ScratchDir::readFile(path));
    // The side file holds the CRC as hexadecimal text, and readCrcFile parses it back to the same
    // number.
    EXPECT_EQ(hex(crcOf(bytes)), ScratchDir::readFile(local("p1.zip.crc")));
    EXPECT_EQ(crcOf(bytes), ComponentUpdateProcess::readCrcFile(path));
    std::vector<NginxServer::AccessLogEntry> requests = waitRequests(nginx(), "p1.zip", 1);
    ASSERT_EQ(1u, requests.size());
    // An empty Range means the whole file was requested.
    EXPECT_EQ("", requests[0].range);
    EXPECT_EQ("ZorvanUpdater", requests[0].userAgent);
    EXPECT_TRUE(m_recorder.errors().empty());
    EXPECT_EQ(1u, logLines("Crc check Ok").size());
    // Download and check together fill the step, so it ends at 1.
    EXPECT_FLOAT_EQ(1.0f, process().getCurrentStepProgression());
}

TEST_F(ArchiveFetch, LocalFileStatesDecideWhereTheDownloadStarts)
{
    const std::string bytes = randomBytes(1000, 2);
    const std::string other = randomBytes(1000, 3);
    struct Case
    {
        const char* name;
        std::string localBytes; // "" for no local file
        std::string sideFile;   // "" for no side file
        std::string expectedRange; // "-" for no request at all
        const char* logged;
    } cases[] = {
        {"partial with matching side file", bytes.substr(0, 300), hex(crcOf(bytes)), "bytes=300-",
         "Resuming file p.zip from position 300"},
        {"no side file", bytes.substr(0, 300), "", "", "File p.zip present but not crcInfoFile. Restarting download"},
        {"side file of another archive", bytes.substr(0, 300), hex(crcOf(other)), "",
         "Previously downloaded file p.zip has different crc. Restarting download"},
        {"side file reading 0", bytes.substr(0, 300), "00000000", "",
         "File p.zip present but not crcInfoFile. Restarting download"},
        {"larger than expected", bytes + "xx", hex(crcOf(bytes)), "",
         "Local file has a greater size than expected final size. Restarting download"},
        {"complete", bytes, hex(crcOf(bytes)), "-", "File p.zip already present"},
        // Only the first eight characters of the side file count.
        {"side file with trailing text", bytes.substr(0, 500), hex(crcOf(bytes)) + "\nZZZZ", "bytes=500-",
         "Resuming file p.zip from position 500"},
    };
    // One published file serves every case. Each iteration rebuilds the local state from scratch.
    publish("p.zip", bytes);
    const std::wstring url = nginx().wurl("/p.zip");
    // Counts the requests for p.zip seen so far, so each case checks only the request it adds.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::system::error_code ec;
        // The error_code overload makes a missing file a no-op instead of a throw.
        fs::remove(local("p.zip"), ec);
        fs::remove(local("p.zip.crc"), ec);
        if (!c.localBytes.empty())
            ScratchDir::writeFile(local("p.zip"), c.localBytes);
        if (!c.sideFile.empty())
            ScratchDir::writeFile(local("p.zip.crc"), c.sideFile);

        // The log accumulates over the cases, so the check counts the case's line before and after
        // the fetch.
        const size_t loggedBefore = logLines(c.logged).size();
        fs::path path;
        ASSERT_TRUE(fetch(archiveRecord(bytes, {url}), path));
        EXPECT_EQ(bytes, ScratchDir::readFile(path));
        // Only the first eight characters are compared, the part that counts according to the
        // trailing-text case.
        EXPECT_EQ(hex(crcOf(bytes)), ScratchDir::readFile(local("p.zip.crc")).substr(0, 8));
        EXPECT_EQ(loggedBefore + 1, logLines(c.logged).size());
        std::vector<NginxServer::AccessLogEntry> requests =
            waitRequests(nginx(), "p.zip", c.expectedRange == "-" ? seen : seen + 1);
        if (c.expectedRange == "-") {
            EXPECT_EQ(seen, requests.size());
        } else {
            ASSERT_EQ(seen + 1, requests.size());
            EXPECT_EQ(c.expectedRange, requests.back().range);
            // A ranged resume is answered 206 and a full download 200.
            EXPECT_EQ(c.expectedRange.empty() ? 200 : 206, requests.back().status);
        }
        seen = requests.size();
    }
    EXPECT_TRUE(m_recorder.errors().empty());
}

TEST_F(ArchiveFetch, ResumeSharesTheStepBetweenDownloadAndCheck)
{
    const std::string bytes = randomBytes(1000, 4);
    PatchArchive archive = serve("p.zip", bytes);
    leaveLocalCopy(bytes.substr(0, 300), bytes);
    fs::path path;
    ASSERT_TRUE(fetch(archive, path));
    ComponentUpdateProcessTestPeer peer{process()};
    // These are the check phase's share, read after the fetch. 700 of 1000 bytes remain to
    // download, and a downloaded byte weighs twice a checked one (the 2/3 and 1/3 shares in the
    // progress test). The step therefore totals 2 × 700 + 1000 = 2400, and the check spans
    // 1000/2400, starting at 1400/2400.
    EXPECT_FLOAT_EQ(1000.0f / 2400.0f, peer.stepScale());
    EXPECT_FLOAT_EQ(1400.0f / 2400.0f, peer.stepOffset());

    // Found complete: the whole step is the check.
    ASSERT_TRUE(fetch(archive, path));
    // A complete file downloads nothing, so the check gets the whole step from 0.
    EXPECT_FLOAT_EQ(1.0f, peer.stepScale());
    EXPECT_FLOAT_EQ(0.0f, peer.stepOffset());
}

TEST_F(ArchiveFetch, CompleteButCorruptFileIsFetchedAgainFromTheSameMirror)
{
    const std::string bytes = randomBytes(5000, 5);
    PatchArchive archive = serve("p.zip", bytes);
    std::string corrupt = bytes;
    // One flipped byte keeps the full size but breaks the CRC, so the file looks complete yet
    // fails the check.
    corrupt[100] ^= 0x55;
    leaveLocalCopy(corrupt, bytes);
    fs::path path;
    ASSERT_TRUE(fetch(archive, path));
    EXPECT_EQ(bytes, ScratchDir::readFile(path));
    // The complete local copy costs no request. After the failed check, a single full download
    // from the same mirror follows.
    expectRanges(nginx(), {""});
    EXPECT_EQ(1u, logLines("File must be suppressed and download sequence done again.").size());
}

TEST_F(ArchiveFetch, ResumedFileFailingTheCheckIsFetchedAgainOnce)
{
    const std::string bytes = randomBytes(5000, 6);
    PatchArchive archive = serve("p.zip", bytes);
    std::string wrongStart = bytes.substr(0, 2000);
    // The resume only appends to a wrong prefix, so the check fails. The test expects exactly one
    // full retry after the ranged request.
    wrongStart[10] ^= 0x01;
    leaveLocalCopy(wrongStart, bytes);
    fs::path path;
    ASSERT_TRUE(fetch(archive, path));
    EXPECT_EQ(bytes, ScratchDir::readFile(path));
    expectRanges(nginx(), {"bytes=2000-", ""});
    EXPECT_TRUE(m_recorder.errors().empty());
}

TEST_F(ArchiveFetch, CorruptFirstMirrorThenGoodSecond)
{
    const std::string bytes = randomBytes(20000, 7);
    std::string corrupt = bytes;
    corrupt[5000] ^= 0x10;
    // The corrupt copy sits on the first mirror, so the second must be used.
    publish("bad/p.zip", corrupt);
    publish("good/p.zip", bytes);
    PatchArchive archive = archiveRecord(bytes, {nginx().wurl("/bad/p.zip"), nginx().wurl("/good/p.zip")});
    fs::path path;
    ASSERT_TRUE(fetch(archive, path));
    EXPECT_EQ(bytes, ScratchDir::readFile(path));

    // Only two requests: the second attempt first finds the corrupt file complete on disk and
    // checks it without a request, then deletes it and downloads again.
    std::vector<NginxServer::AccessLogEntry> requests = waitRequests(nginx(), "p.zip", 2);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("/bad/p.zip", requests[0].uri);
    EXPECT_EQ("", requests[0].range);
    EXPECT_EQ("/good/p.zip", requests[1].uri);
    EXPECT_EQ("", requests[1].range);

    // The log tells the same story, in order.
    std::vector<std::string> expected = {"Tentative de download de " + nginx().url("/bad/p.zip"),
                                         "Download file has invalid Crc. Trying next url",
                                         "Tentative de download de " + nginx().url("/good/p.zip"),
                                         "File p.zip already present",
                                         "Download file has invalid Crc. Trying next url",
                                         "File must be suppressed and download sequence done again.",
                                         "Tentative de download de " + nginx().url("/good/p.zip"),
                                         "Crc check Ok"};
    // next advances only on a match, in order, so the expected lines must appear as a subsequence
    // with any other lines between them.
    size_t next = 0;
    for (const std::string& line : log().lines()) {
        if (next < expected.size() && line.find(expected[next]) != std::string::npos)
            ++next;
    }
    EXPECT_EQ(expected.size(), next) << "missing: " << (next < expected.size() ? expected[next] : "");
    EXPECT_TRUE(m_recorder.errors().empty());
}

TEST_F(ArchiveFetch, NotFoundGivesOneDownloadErrorOfPatchArchiveType)
{
    const std::string bytes = randomBytes(1000, 8);
    const std::wstring url = nginx().wurl("/missing/p.zip");
    PatchArchive archive = archiveRecord(bytes, {url});
    fs::path path;
    EXPECT_FALSE(fetch(archive, path));
    std::vector<boost::shared_ptr<AbstractUpdateError>> errors = m_recorder.errors();
    ASSERT_EQ(1u, errors.size());
    // The qualified call skips virtual dispatch and gives the base error category. The unqualified
    // getType below gives the download-specific kind.
    ASSERT_EQ(AbstractUpdateError::DOWNLOAD_ERROR, errors[0]->AbstractUpdateError::getType());
    auto error = boost::dynamic_pointer_cast<DownloadUpdateError>(errors[0]);
    ASSERT_TRUE(error);
    EXPECT_EQ(DOWNLOAD_DATA_PATCH_ARCHIVE, error->getType());
    EXPECT_EQ(url, error->getUrl());
    EXPECT_EQ(url, error->getDLResult().url);
    EXPECT_EQ(NETDL_HTTP_STATUS_ERROR, error->getDLResult().state);
    EXPECT_EQ(404, error->getDLResult().httpStatus);
    // There was no local file, so the download was not a resume.
    EXPECT_EQ(0u, error->getResume());
    EXPECT_EQ(L"./.tirovander/p.zip", error->getDestPath());
    EXPECT_EQ(1u, logLines("Récupération archive online en échec").size());
    // The side file stays for a later resume.
    EXPECT_TRUE(fs::exists(local("p.zip.crc")));
}

TEST_F(ArchiveFetch, IgnoredRangeCostsOneRetryFromTheStart)
{
    // The nginx directive max_ranges 0 disables byte ranges, so the Range request is answered with
    // the whole file.
    NginxServer& server = nginx("max_ranges 0;");
    const std::string bytes = randomBytes(50000, 9);
    PatchArchive archive = serve("p.zip", bytes, {server.wurl("/p.zip")});
    leaveLocalCopy(bytes.substr(0, 20000), bytes);
    fs::path path;
    ASSERT_TRUE(fetch(archive, path));
    EXPECT_EQ(bytes, ScratchDir::readFile(path));
    expectRanges(server, {"bytes=20000-", ""});
    EXPECT_TRUE(m_recorder.errors().empty());
}

TEST_F(ArchiveFetch, LongerBodyThanDeclaredFailsWithTheFileWithinTheDeclaredSize)
{
    const std::string bytes = randomBytes(50000, 12);
    PatchArchive archive = serve("p.zip", bytes);
    // The record declares 20000 bytes while the server sends 50000.
    archive.setCompressedSize(20000);
    fs::path path;
    EXPECT_FALSE(fetch(archive, path));
    // Whether the file was kept or removed, nothing beyond the declared size may be on disk.
    EXPECT_LE(fs::exists(local("p.zip")) ? fs::file_size(local("p.zip")) : 0u, 20000u);
    EXPECT_EQ(1u, m_recorder.errors().size());

    // Resumed from a part: the rest may not carry the file past its size either.
    leaveLocalCopy(bytes.substr(0, 15000), bytes);
    EXPECT_FALSE(fetch(archive, path));
    // The resume from 15000 stops at exactly the declared 20000.
    EXPECT_EQ(20000u, fs::file_size(local("p.zip")));
}

TEST_F(ArchiveFetch, RangeNotSatisfiableCostsOneRetryFromTheStart)
{
    // The server's file is shorter than the record says: the resume offset lies beyond it.
    const std::string bytes = randomBytes(1000, 10);
    publish("p.zip", bytes);
    PatchArchive archive = archiveRecord(bytes, {nginx().wurl("/p.zip")});
    // The record claims 3000 bytes and the local copy has 1500, so the resume asks for bytes=1500-
    // of a 1000-byte file and gets 416.
    archive.setCompressedSize(3000);
    // The local bytes are unrelated to the archive. The test expects the restart from the start to
    // replace them whole.
    leaveLocalCopy(randomBytes(1500, 11), bytes);
    fs::path path;
    ASSERT_TRUE(fetch(archive, path));
    EXPECT_EQ(bytes, ScratchDir::readFile(path));
    const std::vector<NginxServer::AccessLogEntry> requests = expectRanges(nginx(), {"bytes=1500-", ""});
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(416, requests[0].status);
    EXPECT_TRUE(m_recorder.errors().empty());
}

TEST_F(ArchiveFetch, RefusedArchiveNamesNeverTouchTheTemporaryDirectory)
{
    // A sentinel file: no refused name may overwrite or delete anything in the temporary
    // directory.
    ScratchDir::writeFile(local("keep.txt"), "keep");
    const std::string base = nginx().url("");
    // The last name is one byte too long for its side file ("<name>.crc").
    const std::string urls[] = {"/dir/", "/dir/..", "/dir/.", "/bad\x01name", "/a\tb.zip", "/a\x7f.zip",
                                "/" + std::string(248, 'a') + ".zip"};
    // The names end in a directory, are "." or "..", contain the control bytes 0x01, tab or DEL,
    // or are 248 + 4 = 252 bytes long, so that adding ".crc" gives 256.
    for (const std::string& suffix : urls) {
        const std::string url = base + suffix;
        SCOPED_TRACE(url);
        // The content is never requested, so any bytes do.
        PatchArchive archive = archiveRecord("x", {StringHelper::fromUtf8Str(url)});
        fs::path path;
        EXPECT_FALSE(fetch(archive, path));
    }
    EXPECT_EQ(7u, logLines("Refused archive name in url").size());
    EXPECT_EQ("keep", ScratchDir::readFile(local("keep.txt")));
    // Refusal happens before any request reaches the server.
    EXPECT_TRUE(nginx().accessLog().empty());

    // A record without any URL fails too.
    PatchArchive noMirror = archiveRecord("x", {});
    fs::path path;
    EXPECT_FALSE(fetch(noMirror, path));
}

TEST_F(ArchiveFetch, EmptyArchiveGivesNoNaNProgress)
{
    // A zero-length archive makes every size in the progress split zero.
    publish("empty.zip", "");
    PatchArchive archive = archiveRecord("", {nginx().wurl("/empty.zip")});
    ScratchDir::writeFile(local("empty.zip"), "");
    ComponentUpdateProcess::writeCrcFile(local("empty.zip"), 0x1234);
    // The record's CRC matches the side file but not the empty content, so the file counts as
    // complete and then fails its check. The test only requires the progress values to stay
    // numbers.
    archive.setCrc(0x1234);
    fs::path path;
    EXPECT_FALSE(fetch(archive, path));
    ComponentUpdateProcessTestPeer peer{process()};
    EXPECT_FALSE(std::isnan(peer.stepScale()));
    EXPECT_FALSE(std::isnan(peer.stepOffset()));
    EXPECT_FALSE(std::isnan(process().getCurrentStepProgression()));
}

TEST_F(ArchiveFetch, SideFileIsReplacedWhole)
{
    // The CRC is written as uppercase hexadecimal without padding: 0x1F becomes "1F".
    ComponentUpdateProcess::writeCrcFile(local("s.zip"), 0xDEADBEEF);
    EXPECT_EQ("DEADBEEF", ScratchDir::readFile(local("s.zip.crc")));
    ComponentUpdateProcess::writeCrcFile(local("s.zip"), 0x1F);
    EXPECT_EQ("1F", ScratchDir::readFile(local("s.zip.crc")));
    EXPECT_EQ(0x1Fu, ComponentUpdateProcess::readCrcFile(local("s.zip")));
    // A missing side file reads as 0, the value the fetch cases treat as having no side file.
    EXPECT_EQ(0u, ComponentUpdateProcess::readCrcFile(local("absent.zip")));
    // No temporary file is left next to the side file.
    EXPECT_FALSE(fs::exists(local("s.zip.crc.tmp")));
}
