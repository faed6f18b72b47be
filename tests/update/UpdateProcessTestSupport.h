/*
 * Helpers shared by the update-process tests: a peer that reaches the private progress state of a
 * ComponentUpdateProcess, builders for test bytes, zips, manifests and PatchArchive records, and a
 * gtest fixture. Through the peer a test sets the counters and step share directly, calls
 * computeProgressions or the run's begin/end steps, and reads back the dirty flag and the share.
 * The builders agree on one CRC: addManifest and archiveRecord both take it from crcOf over the
 * same bytes. The fixture sets up curl once per test process, points the configuration's temporary
 * directory at ./.tirovander/, creates a www scratch folder, and starts nginx only when nginx() is
 * first called.
 */
#pragma once

#include <cstdlib>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <boost/filesystem.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/ScratchDir.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "update/Component.h"
#include "update/ComponentPatchDefinition.h"
#include "update/ComponentUpdateProcess.h"
#include "update/PatchArchive.h"

namespace Tirovander {

// Reaches the progress model of a process from the tests.
struct ComponentUpdateProcessTestPeer
{
    // A reference, so the peer must not outlive the process it reaches.
    ComponentUpdateProcess& p;
    bool dirty() const { return p.m_progressionsDirty; }
    // Clearing the flag lets a test check whether the next call sets it again.
    void clean() { p.m_progressionsDirty = false; }
    void setStep(ComponentUpdateProcess::Step step) { p.setCurrentStep(step); }
    void setStepProgression(float value) { p.setCurrentStepProgression(value); }
    void compute() { p.computeProgressions(); }
    // The run's own bookkeeping, called in the run's order.
    void beginRun() { p.beginRun(); }
    void beginPatch(const boost::shared_ptr<const ComponentPatchDefinition>& patch) { p.beginPatch(patch); }
    void beginArchive(const PatchArchive& archive) { p.beginArchive(archive); }
    void endArchive() { p.endArchive(); }
    void endPatch() { p.endPatch(); }
    // Writes both fields without going through beginRun or beginPatch, so a test can compute
    // progressions against a share it chose.
    void setStepShare(double scale, double offset)
    {
        p.m_stepScale = scale;
        p.m_stepOffset = offset;
    }
    void notify() { p.notifyProgressionToListeners(); }
    double stepScale() const { return p.m_stepScale; }
    double stepOffset() const { return p.m_stepOffset; }
    // The argument order does not follow the field names: archives comes before the current patch
    // and archive weights, and installedArchives after them, so calls must keep this exact order.
    void setCounts(unsigned patches, unsigned installedPatches, uint64_t patchesWeight, uint64_t installedPatchesWeight,
                   unsigned archives, uint64_t patchWeight, uint64_t archiveWeight, unsigned installedArchives,
                   uint64_t installedArchivesWeight)
    {
        p.m_patchesCount = patches;
        p.m_installedPatchesCount = installedPatches;
        p.m_patchesWeight = patchesWeight;
        p.m_installedPatchesWeight = installedPatchesWeight;
        p.m_archivesCount = archives;
        p.m_currentPatchWeight = patchWeight;
        p.m_currentArchiveWeight = archiveWeight;
        p.m_installedArchivesCount = installedArchives;
        p.m_installedArchivesWeight = installedArchivesWeight;
    }
};

} // namespace Tirovander

namespace update_test {

namespace fs = boost::filesystem;

// Seeded with zlib's initial CRC value, so the result is the ordinary CRC-32 of the whole string.
inline uint32_t crcOf(const std::string& bytes)
{
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Uppercase, without leading zeros: 0x0000ABCD gives "ABCD". At most eight digits and the
// terminator are written, so 16 chars always suffice.
inline std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Pseudo-random bytes, the same for a given seed.
inline std::string randomBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The seed is mixed once before the loop, so seeds 1, 2 and 3 start from unrelated states.
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < size; ++i) {
        // One 32-bit linear congruential step per byte; unsigned arithmetic wraps modulo 2^32 by
        // the language's rules, so a seed gives the same bytes on every platform.
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A zip made by the zip program from name -> content; returns the archive's bytes.
inline std::string makeZip(const fs::path& work, const std::string& zipName,
                           const std::map<std::string, std::string>& files)
{
    // One folder per zip name, so several zips can be built in the same work directory.
    const fs::path folder = work / ("zip-" + zipName);
    fs::create_directories(folder);
    std::string names;
    for (const auto& file : files) {
        ScratchDir::writeFile(folder / file.first, file.second);
        // Each name is single-quoted for the shell, so a name with spaces stays one argument.
        names += " '" + file.first + "'";
    }
    const fs::path zipPath = work / zipName;
    // Running zip from inside the folder keeps entry names relative, e.g. "dir/a.txt" and not the
    // folder's full path; -q silences it, -X leaves out extra file attributes.
    const std::string command = "cd '" + folder.string() + "' && zip -q -X -r '" + zipPath.string() + "'" + names;
    // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions
    // returning void; the command is printed if it fails.
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    // Only the zip file is left in the work directory.
    fs::remove_all(folder);
    return ScratchDir::readFile(zipPath);
}

// A manifest that adds each file (source name -> installed name) with the file's CRC.
inline std::string addManifest(const std::vector<std::pair<std::string, std::string>>& files,
                               const std::map<std::string, std::string>& contents)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<modifications>\n";
    // contents.at throws std::out_of_range for a source name without content, so each source name
    // must be a key of contents.
    for (const auto& file : files)
        xml += "  <file action=\"add\" nameFrom=\"" + file.first + "\" nameTo=\"" + file.second + "\" crc=\""
               + hex(crcOf(contents.at(file.first))) + "\" />\n";
    return xml + "</modifications>\n";
}

// CRC and compressed size come from the real bytes; the uncompressed size defaults to 1000 and the
// entry count is always 1, whatever the zip holds.
inline Tirovander::PatchArchive archiveRecord(const std::string& bytes, const std::vector<std::wstring>& urls,
                                              int64_t uncompressed = 1000)
{
    Tirovander::PatchArchive archive;
    archive.setCrc(crcOf(bytes));
    archive.setCompressedSize(static_cast<int64_t>(bytes.size()));
    archive.setUncompressedSize(uncompressed);
    archive.setEntriesCount(1);
    for (const std::wstring& url : urls)
        archive.addUrl(url);
    return archive;
}

// A substring match on the URI: "/a.zip" also matches "/a.zip.part".
inline std::vector<NginxServer::AccessLogEntry> requestsFor(const NginxServer& nginx, const std::string& uriPart)
{
    std::vector<NginxServer::AccessLogEntry> result;
    for (const NginxServer::AccessLogEntry& entry : nginx.accessLog()) {
        if (entry.uri.find(uriPart) != std::string::npos)
            result.push_back(entry);
    }
    return result;
}

// nginx logs a request once it has ended, which may be just after the client saw the answer:
// waits (at most 5 s) until at least count requests for uriPart are logged.
inline std::vector<NginxServer::AccessLogEntry> waitRequests(const NginxServer& nginx, const std::string& uriPart,
                                                             size_t count)
{
    return nginx.waitForRequests(count, uriPart);
}

// Each test runs in a scratch working directory (with its log) whose temporary directory is
// ".tirovander/", and serves the folder www() over nginx on loopback.
class UpdateProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A function-local static, so curl_global_init runs once, on the first SetUp of the
        // process; later tests reuse its result.
        static const bool curlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
        ASSERT_TRUE(curlReady);
        m_log.reset(new LogCapture("tv-update-process"));
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_TEMP_DIR",
                                                                                                L"./.tirovander/");
        fs::create_directories(".tirovander");
        m_www.reset(new ScratchDir("tv-www"));
    }
    void TearDown() override
    {
        // nginx stops before the folder it serves is removed; the log capture goes last, after
        // both.
        m_nginx.reset();
        m_www.reset();
        m_log.reset();
    }

    // Only the first call starts the server and uses extra; later calls return that same server
    // and ignore extra.
    NginxServer& nginx(const std::string& extra = std::string())
    {
        if (!m_nginx)
            m_nginx.reset(new NginxServer(m_www->path(), extra));
        return *m_nginx;
    }
    const fs::path& www() const { return m_www->path(); }
    // Puts a file below www(), creating its folders.
    void publish(const std::string& relative, const std::string& bytes) const { m_www->write(relative, bytes); }
    // A path under the temporary directory set in SetUp, relative to the working directory.
    fs::path local(const std::string& name) const { return fs::path(".tirovander") / name; }
    std::vector<std::string> logLines(const std::string& text) const { return m_log->linesContaining(text); }
    LogCapture& log() { return *m_log; }

private:
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<ScratchDir> m_www;
    std::unique_ptr<NginxServer> m_nginx;
};

} // namespace update_test
