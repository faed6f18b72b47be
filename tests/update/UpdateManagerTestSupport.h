/*
 * Gives each update-manager test a fresh working directory, log, option and configuration
 * singletons, and a web root that nginx serves once startServer has run. Tests describe patch
 * definitions as small DefinitionSpec records, which toXml turns into documents under defs/. Real
 * zips come from makeAddArchive, whose ArchiveSpec carries the CRC, sizes and URL that a
 * definition lists for each archive. RecordingListener collects the engine's callbacks under a
 * mutex so a test thread can wait on them, and requests() reads nginx's access log to check what
 * was downloaded. startServer must run before any archive is made or any request is read, since
 * both go through m_nginx.
 */
#pragma once

// Fixture and helpers for the update manager tests: a scratch working directory with its own
// log, a real nginx serving patch definitions, archives and launchers, definition documents
// built from small records, and a listener that records what the update engine reports.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/Options.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "support/BlackHole.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/ScratchDir.h"
#include "system/StringHelper.h"
#include "update/AbstractUpdateError.h"
#include "update/UpdateEventListener.h"
#include "update/UpdateManager.h"

namespace um_test {

namespace fs = boost::filesystem;

// Handed to i18n::setSystemLocaleSource in SetUp; it always returns false and never writes the
// string.
inline bool noSystemLocale(std::wstring&)
{
    return false;
}

struct ArchiveSpec
{
    // CRC-32 of the whole zip file as crcHex writes it, not of the files inside.
    std::string crc;
    // Byte size of the zip as served.
    unsigned long long size;
    // Sum of the files' contents plus the manifest's length.
    unsigned long long uncompressedSize;
    // The number of files plus one for manifest.xml.
    unsigned entries;
    std::vector<std::string> urls;
};

struct PatchSpec
{
    // Written as they stand into the v1 and v2 attributes, e.g. "empty" or "1.0".
    std::string from;
    std::string to;
    std::vector<ArchiveSpec> archives;
};

struct ComponentSpec
{
    std::string name;
    bool optional;
    std::string condition; // "" writes no condition attribute
    std::vector<PatchSpec> patches;
};

struct DefinitionSpec
{
    std::string gameVersion;
    // Compared with TIROVANDER_VERSION; most tests give 2.5.2241, the value SetUp sets, so no
    // launcher update is needed.
    std::string launcherVersion;
    std::string launcherUrl;
    std::vector<ComponentSpec> components;
    std::string padding; // a comment of this text, to make a document long
};

// Replaces the five XML special characters with entities; e.g. lang=='fr' becomes
// lang==&apos;fr&apos;.
inline std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Builds the update document: a root, an updater block with two binaries, then the game version
// and each component with its patches, each patch with its archive files and their paths. Patch
// versions and CRCs are written without escaping.
inline std::string toXml(const DefinitionSpec& spec)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\">\n";
    if (!spec.padding.empty())
        xml << "<!-- " << spec.padding << " -->\n";
    // The Windows binary is fixed at version 99.0 on port 1 of localhost; only the MacOsX entry
    // takes the spec's launcher version and URL.
    xml << "  <updater><binaries>\n"
        << "    <binary os=\"Windows\" version=\"99.0\" url=\"http://127.0.0.1:1/never.exe\"/>\n"
        << "    <binary os=\"MacOsX\" version=\"" << xmlEscape(spec.launcherVersion) << "\" url=\""
        << xmlEscape(spec.launcherUrl) << "\"/>\n"
        << "  </binaries></updater>\n  <game>\n    <version>" << xmlEscape(spec.gameVersion) << "</version>\n"
        << "    <components>\n";
    for (const ComponentSpec& component : spec.components) {
        xml << "      <component name=\"" << xmlEscape(component.name) << "\" optional=\""
            << (component.optional ? "true" : "false") << "\"";
        if (!component.condition.empty())
            xml << " condition=\"" << xmlEscape(component.condition) << "\"";
        xml << ">\n";
        for (const PatchSpec& patch : component.patches) {
            xml << "        <patch v1=\"" << patch.from << "\" v2=\"" << patch.to << "\">\n";
            for (const ArchiveSpec& archive : patch.archives) {
                xml << "          <file crc=\"" << archive.crc << "\" size=\"" << archive.size
                    << "\" uncompressedSize=\"" << archive.uncompressedSize << "\" entries=\"" << archive.entries
                    << "\">\n";
                for (const std::string& url : archive.urls)
                    xml << "            <path>" << xmlEscape(url) << "</path>\n";
                xml << "          </file>\n";
            }
            xml << "        </patch>\n";
        }
        xml << "      </component>\n";
    }
    xml << "    </components>\n  </game>\n</update>\n";
    return xml.str();
}

// The CRC-32 as definitions and manifests write it: eight upper-case hexadecimal digits.
inline std::string crcHex(const std::string& bytes)
{
    // crc32(0, Z_NULL, 0) yields zlib's starting value, and the whole buffer is then fed in one
    // call.
    const unsigned long crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[16];
    // %08lX pads to eight digits, so a CRC of 0x1A2B is written "00001A2B".
    std::snprintf(text, sizeof(text), "%08lX", crc);
    return text;
}

// A zip made by the zip program in www/arch/<name>.zip (served by nginx), whose manifest adds
// each file to the installation, then runs the extra actions; staging holds its tree.
inline ArchiveSpec makeAddArchive(const fs::path& staging, const fs::path& www, const NginxServer& nginx,
                                  const std::string& name, const std::map<std::string, std::string>& files,
                                  const std::string& extraActions = "")
{
    // Each archive gets its own staging subfolder, named after it, which is zipped as a whole.
    const fs::path dir = staging / name;
    fs::create_directories(dir);
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications>\n";
    std::size_t uncompressed = 0;
    // std::map iterates in key order, so manifest lines come sorted by path.
    for (const auto& file : files) {
        fs::create_directories((dir / file.first).parent_path());
        ScratchDir::writeFile(dir / file.first, file.second);
        // Source and destination names are the same relative path, and the crc is that of the
        // file's contents.
        manifest += "  <file action=\"add\" nameFrom=\"" + file.first + "\" nameTo=\"" + file.first + "\" crc=\""
                    + crcHex(file.second) + "\"/>\n";
        uncompressed += file.second.size();
    }
    // extraActions is raw XML placed after the add lines, e.g. a registerComponent action.
    manifest += extraActions + "</modifications>\n";
    ScratchDir::writeFile(dir / "manifest.xml", manifest);
    // E.g. one file "game/core.txt" holding "core 1.0" gives 8 bytes plus the manifest's length,
    // and entries is 2.
    uncompressed += manifest.size();
    fs::create_directories(www / "arch");
    const fs::path zip = www / "arch" / (name + ".zip");
    // Zips from inside the folder so stored paths are relative, like game/core.txt, and -r takes
    // manifest.xml too.
    const std::string command = "cd '" + dir.string() + "' && zip -q -r '" + zip.string() + "' .";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    // The finished zip is read back so its CRC and size describe exactly the bytes nginx will
    // serve.
    const std::string bytes = readWholeFile(zip);
    return ArchiveSpec{crcHex(bytes), bytes.size(), uncompressed, static_cast<unsigned>(files.size() + 1),
                       {nginx.url("/arch/" + name + ".zip")}};
}

// A key pair made by the openssl program for one test only, and signatures made with it.
class SigningKey
{
public:
    // Generates an Ed25519 key in the directory and exports the public key as DER; publicHex holds
    // the last 32 bytes, which in an Ed25519 DER public key are the raw key after a fixed header.
    explicit SigningKey(const fs::path& directory) : m_key(directory / "signing.pem")
    {
        run("openssl genpkey -algorithm ed25519 -out '" + m_key.string() + "'");
        const fs::path der = directory / "public.der";
        run("openssl pkey -in '" + m_key.string() + "' -pubout -outform DER -out '" + der.string() + "'");
        const std::string bytes = readWholeFile(der);
        EXPECT_GE(bytes.size(), 32u);
        static const char* digits = "0123456789abcdef";
        // Each byte becomes two lower-case hex digits, high nibble first; e.g. 0x3F gives "3f".
        for (std::size_t i = bytes.size() - 32; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            m_publicHex += digits[c >> 4];
            m_publicHex += digits[c & 15];
        }
    }

    const std::string& publicHex() const { return m_publicHex; }

    void sign(const fs::path& file, const fs::path& signature) const
    {
        // -rawin makes openssl sign the file's bytes directly, which Ed25519 needs instead of a
        // digest.
        run("openssl pkeyutl -sign -rawin -inkey '" + m_key.string() + "' -in '" + file.string() + "' -out '"
            + signature.string() + "'");
    }

private:
    static void run(const std::string& command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }

    fs::path m_key;
    std::string m_publicHex;
};

// What the update engine reported, in order, with a way to wait for a report.
class RecordingListener : public Tirovander::UpdateEventListener
{
public:
    // state is set only for "finished", progression only for "launcherProgression" and error only
    // for the two error kinds; launcher reports leave component empty.
    struct Report
    {
        std::string kind; // "started", "finished", "progression", "error", "freezed", "updated", "launcherProgression", "launcherError"
        std::wstring component;
        int state = -1;
        float progression = 0.0f;
        boost::shared_ptr<Tirovander::AbstractUpdateError> error;
    };

    // Every callback ends in push, which appends under m_mutex and wakes any waitFor.
    void onComponentUpdateStarted(Tirovander::Component* component) override { add("started", component); }
    void onComponentUpdateFinished(Tirovander::Component* component, Tirovander::ComponentState state) override
    {
        Report report = make("finished", component);
        report.state = state;
        push(report);
    }
    void onComponentUpdateProgression(Tirovander::Component* component) override { add("progression", component); }
    void onComponentUpdateError(Tirovander::Component* component,
                                boost::shared_ptr<Tirovander::AbstractUpdateError> error) override
    {
        Report report = make("error", component);
        report.error = error;
        push(report);
    }
    void onComponentUpdateFreezed(Tirovander::Component* component, long) override { add("freezed", component); }
    void onTirovanderUpdated() override { add("updated", nullptr); }
    void onTirovanderUpdateProgression(float progression) override
    {
        Report report = make("launcherProgression", nullptr);
        report.progression = progression;
        push(report);
    }
    void onTirovanderUpdateError(boost::shared_ptr<Tirovander::AbstractUpdateError> error) override
    {
        Report report = make("launcherError", nullptr);
        report.error = error;
        push(report);
    }

    // Returns a copy, so the caller can read it while callbacks go on adding.
    std::vector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    std::size_t count(const std::string& kind) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count_if(m_reports.begin(), m_reports.end(),
                             [&](const Report& report) { return report.kind == kind; });
    }

    // True once a report of that kind has arrived (counting from the start), false after the delay.
    bool waitFor(const std::string& kind, std::chrono::milliseconds delay, std::size_t howMany = 1)
    {
        // The predicate is checked at once and again on each push's notify, so a report that came
        // before the call still counts; with howMany 2 it waits for the second report of that
        // kind.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, delay, [&] {
            return static_cast<std::size_t>(std::count_if(m_reports.begin(), m_reports.end(), [&](const Report& r) {
                       return r.kind == kind;
                   })) >= howMany;
        });
    }

private:
    // Fills only a local Report, so it needs no lock.
    Report make(const std::string& kind, Tirovander::Component* component)
    {
        Report report;
        report.kind = kind;
        if (component)
            report.component = component->getInternalName();
        return report;
    }
    void add(const std::string& kind, Tirovander::Component* component) { push(make(kind, component)); }
    void push(const Report& report)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

// Each test runs in a scratch working directory with its own log, options and configuration;
// the web root (served by nginx once startServer() ran) lies in another scratch folder.
class UpdateManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The core does this once in production.
        static const CURLcode curlReady = curl_global_init(CURL_GLOBAL_ALL);
        // A function-local static is initialized once per process, so later tests reuse the first
        // result.
        ASSERT_EQ(CURLE_OK, curlReady);
        m_log.reset(new LogCapture("tv-um"));
        m_www.reset(new ScratchDir("tv-um-www"));
        fs::create_directories(m_www->path() / "defs");
        // Both singletons are destroyed so settings from an earlier test do not carry over;
        // Options is then rebuilt with its file in this test's log directory.
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::destroyInstance();
        Tirovander::Singleton<Tirovander::Options>::destroyInstance();
        Tirovander::Options* options = Tirovander::Singleton<Tirovander::Options>::getInstance();
        options->setFile(m_log->directory() / "options.xml");
        options->load();
        // The locale source is set before init, then English is chosen; tests that need another
        // language call setLocale after SetUp.
        Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
        Tirovander::i18n::init();
        Tirovander::i18n::setLocale(Tirovander::i18n::EN);
        // GAME_INTERNAL_NAME gives the "varnu2_" prefix of definition files, and
        // TIROVANDER_VERSION is the launcher version that definitions are compared against.
        setProperty(L"GAME_INTERNAL_NAME", L"varnu2");
        setProperty(L"TIROVANDER_VERSION", L"2.5.2241");
    }

    void TearDown() override
    {
        // The update manager singleton goes first, then the server, then the option and
        // configuration singletons, and the folders last.
        Tirovander::Singleton<Tirovander::UpdateManager>::destroyInstance();
        m_nginx.reset();
        Tirovander::Singleton<Tirovander::Options>::destroyInstance();
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::destroyInstance();
        m_www.reset();
        m_log.reset();
    }

    static void setProperty(const std::wstring& name, const std::wstring& value)
    {
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(name, value);
    }

    // Starts nginx over the web root and points UPDATE_URL at its "defs" folder.
    void startServer(const std::string& extra = std::string())
    {
        // Replaces any earlier server; extra is passed to NginxServer unchanged.
        m_nginx.reset(new NginxServer(m_www->path(), extra));
        setProperty(L"UPDATE_URL", m_nginx->wurl("/defs"));
    }

    Tirovander::UpdateManager* manager() { return Tirovander::Singleton<Tirovander::UpdateManager>::getInstance(); }

    void writeDefinition(const std::string& version, const DefinitionSpec& spec)
    {
        // E.g. version "1.0" is written to defs/varnu2_1.0.xml and served as /defs/varnu2_1.0.xml.
        ScratchDir::writeFile(m_www->path() / "defs" / ("varnu2_" + version + ".xml"), toXml(spec));
    }

    void writeWebFile(const std::string& relative, const std::string& bytes)
    {
        fs::path path = m_www->path() / relative;
        fs::create_directories(path.parent_path());
        ScratchDir::writeFile(path, bytes);
    }

    // The URIs nginx served so far, in order. nginx logs a request just after the client has its
    // answer, so the log is read once it has stayed the same for a while.
    std::vector<std::string> requests() const
    {
        std::vector<NginxServer::AccessLogEntry> entries = m_nginx->accessLog();
        // Needs five unchanged polls in a row, 40 ms apart; any change in the entry count resets
        // the count, so each call takes at least 200 ms.
        for (int quiet = 0; quiet < 5;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            std::vector<NginxServer::AccessLogEntry> again = m_nginx->accessLog();
            quiet = again.size() == entries.size() ? quiet + 1 : 0;
            entries.swap(again);
        }
        std::vector<std::string> uris;
        for (const NginxServer::AccessLogEntry& entry : entries)
            uris.push_back(entry.uri);
        return uris;
    }

    std::vector<std::string> linesContaining(const std::string& text) const { return m_log->linesContaining(text); }
    // True when any log line contains the text.
    bool logged(const std::string& text) const { return !m_log->linesContaining(text).empty(); }
    std::string logText() const { return m_log->contents(); }

    // Runs a decision on its own thread and waits for its callback.
    Tirovander::PatchDefinitionsLoadingResult decide()
    {
        std::mutex mutex;
        std::condition_variable done;
        int result = -1;
        manager()->computeAvailablePatchesAsynchronously([&](Tirovander::PatchDefinitionsLoadingResult r) {
            std::lock_guard<std::mutex> lock(mutex);
            result = r;
            done.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return result >= 0; }));
        return static_cast<Tirovander::PatchDefinitionsLoadingResult>(result);
    }

    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<ScratchDir> m_www;
    std::unique_ptr<NginxServer> m_nginx;
};

} // namespace um_test
