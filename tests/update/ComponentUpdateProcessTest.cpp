/*
 * Runs whole component updates on the update process's thread against a local nginx server. It
 * checks installed files, recorded versions, callback events, listener reports, the errors raised
 * and how they are told to the player. It also covers interruption, destruction while running, a
 * download killed in a child process and then resumed, and the progress arithmetic driven by hand
 * through a test peer. UpdateRun owns one Component "base" starting at "empty". run() starts the
 * process, waits for the finished report, then joins, and TearDown interrupts and joins any run
 * before the listener and component go. CallbackLog stands in for the update manager and saves the
 * configuration at each applied patch.
 */
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <boost/make_shared.hpp>

#include "UpdateProcessTestSupport.h"
#include "UpdateTestListener.h"
#include "support/ManifestDocument.h"
#include "support/Reordering.h"
#include "support/Wait.h"
#include "patch/Manifest.h"
#include "patch/ManifestComponentRegistry.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "system/StringHelper.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/DownloadUpdateError.h"
#include "update/UnflattingUpdateError.h"
#include "update/UpdateError.h"
#include "update/UpdateProgress.h"

// Used to hand this process's environment to the spawned child.
extern char** environ;

using namespace Tirovander;
using namespace update_test;
typedef std::chrono::steady_clock Clock;

namespace {

typedef boost::shared_ptr<ComponentPatchDefinition> Patch;

// Each patch belongs to component "base" and keeps its archives in the given order.
Patch makePatch(const wchar_t* from, const wchar_t* to, const std::vector<PatchArchive>& archives)
{
    Patch patch = boost::make_shared<ComponentPatchDefinition>(L"base", Version(from), Version(to));
    for (const PatchArchive& archive : archives)
        patch->addArchive(archive);
    return patch;
}

// Records what the update process hands to its callback, as the update manager would use it.
struct CallbackLog
{
    boost::mutex mutex;
    std::vector<std::wstring> versions;
    // Called on the update thread. The ASSERT only returns from this function, and the mutex
    // guards versions, which the test thread reads.
    void onEvent(Component* component, ComponentUpdateEvent event, UpdateErrorCallback)
    {
        ASSERT_EQ(COMPONENT_PATCH_APPLIED, event);
        std::list<Component> list;
        list.push_back(*component);
        // A one-component list, so the configuration file records exactly this component's
        // version.
        EXPECT_TRUE(ComponentsConfigFileReaderWriter::writeComponentsConfiguration(list));
        boost::mutex::scoped_lock lock(mutex);
        versions.push_back(component->getCurrentVersion().normalizedString());
    }
};

class UpdateRun : public UpdateProcessTest
{
protected:
    void SetUp() override
    {
        UpdateProcessTest::SetUp();
        m_component.reset(new Component(L"base", Version(L"empty")));
        process().addListener(&m_recorder);
        process().addListener(&m_recorder);
    }
    void TearDown() override
    {
        // Stops and joins any run, for at most five seconds, before the listener and component go,
        // so no report reaches destroyed objects.
        process().interrupt();
        process().join(5000);
        process().removeListener(&m_recorder);
        m_component.reset();
        UpdateProcessTest::TearDown();
    }
    ComponentUpdateProcess& process() { return m_component->getUpdateProcess(); }

    // Zips the files with an "add" manifest, publishes the archive and gives its record.
    PatchArchive publishPatch(const std::string& zipName, const std::map<std::string, std::string>& files,
                              const std::vector<std::pair<std::string, std::string>>& adds)
    {
        std::map<std::string, std::string> all = files;
        // The manifest is stored in the same zip as the files it lists.
        all["manifest.xml"] = addManifest(adds, files);
        const std::string bytes = makeZip(www() / "work", zipName, all);
        publish("mirror/" + zipName, bytes);
        return archiveRecord(bytes, {nginx().wurl("/mirror/" + zipName)}, 100);
    }

    void run(const ComponentUpdateCallback& callback = ComponentUpdateCallback())
    {
        process().start(callback);
        // The largest manifest takes half a minute under ThreadSanitizer on a loaded machine.
        ASSERT_TRUE(m_recorder.waitFinished(300));
        ASSERT_TRUE(process().join(5000));
        EXPECT_FALSE(process().isRunning());
    }

    void expectSaneProgress()
    {
        for (const RecordingListener::Progress& p : m_recorder.progress()) {
            for (float value : {p.stepProgression, p.patchProgression, p.processProgression}) {
                EXPECT_FALSE(std::isnan(value));
                EXPECT_GE(value, 0.0f);
                // The small margin above 1 allows for float rounding.
                EXPECT_LE(value, 1.0001f);
            }
        }
    }

    std::unique_ptr<Component> m_component;
    RecordingListener m_recorder;
};

} // namespace

TEST_F(UpdateRun, ChainOfTwoPatchesFromEmpty)
{
    PatchArchive first = publishPatch("p1.zip", {{"a.txt", "first a"}}, {{"a.txt", "data/a.txt"}});
    PatchArchive second = publishPatch("p2.zip", {{"a.txt", "second a"}, {"b.txt", "b"}},
                                       {{"a.txt", "data/a.txt"}, {"b.txt", "b.txt"}});
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"1.0", {first})));
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"1.0", L"1.1", {second})));
    // Leftovers of an earlier, interrupted unpacking must not survive.
    fs::create_directories(local("p1"));
    ScratchDir::writeFile(local("p1") / "stale.txt", "old");

    CallbackLog callbacks;
    Component* component = m_component.get();
    run([&callbacks, component](ComponentUpdateEvent event, UpdateErrorCallback error) {
        callbacks.onEvent(component, event, error);
    });

    EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATED}, m_recorder.finished());
    EXPECT_EQ(1, m_recorder.started());
    EXPECT_TRUE(m_recorder.errors().empty());
    EXPECT_EQ(Version(L"1.1"), m_component->getCurrentVersion());
    EXPECT_EQ(0, m_component->getPatchesToApplyCount());
    // The callback ran once per patch, each time seeing the version just reached.
    EXPECT_EQ((std::vector<std::wstring>{L"1.0", L"1.1"}), callbacks.versions);

    EXPECT_EQ("second a", ScratchDir::readFile("data/a.txt"));
    EXPECT_EQ("b", ScratchDir::readFile("b.txt"));
    // Installed archives are deleted, but p1's side file stays.
    EXPECT_FALSE(fs::exists(local("p1.zip")));
    EXPECT_FALSE(fs::exists(local("p2.zip")));
    EXPECT_TRUE(fs::exists(local("p1.zip.crc")));
    EXPECT_FALSE(fs::exists(local("p1") / "stale.txt"));

    std::list<Component> recorded;
    ASSERT_TRUE(ComponentsConfigFileReaderWriter::readComponentsConfiguration(recorded));
    ASSERT_EQ(1u, recorded.size());
    EXPECT_EQ(L"base", recorded.front().getInternalName());
    EXPECT_EQ(Version(L"1.1"), recorded.front().getCurrentVersion());
    // The configuration file is written at the working directory's root.
    EXPECT_NE(std::string::npos,
              ScratchDir::readFile("tirovanderComponents.xml").find("<component name=\"base\" version=\"1.1\" />"));

    std::vector<std::string> events = m_recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("started", events.front());
    EXPECT_EQ("finished", events.back());
    expectSaneProgress();
    std::vector<RecordingListener::Progress> progress = m_recorder.progress();
    ASSERT_FALSE(progress.empty());
    // The last report is at STEP_END with the whole process at 1.
    EXPECT_EQ(ComponentUpdateProcess::STEP_END, progress.back().step);
    EXPECT_FLOAT_EQ(1.0f, progress.back().processProgression);
    EXPECT_EQ(ComponentUpdateProcess::STEP_END, process().getCurrentStep());
    EXPECT_FALSE(process().getCurrentComponentPatchDefinition());
    EXPECT_EQ(2u, process().getInstalledPatchesCount());
    EXPECT_EQ(1u, log().linesContaining("Component 'base' : Applying patch from empty to 1.0").size());
    EXPECT_EQ(1u, log().linesContaining("Component 'base' : Applying patch from 1.0 to 1.1").size());
    EXPECT_EQ(1u, log().linesContaining("All patches applied").size());

    // The process can run again; with nothing pending it only reports start and end.
    m_recorder.reset();
    run();
    EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATED}, m_recorder.finished());
    EXPECT_EQ(2u, m_recorder.progress().size());
    EXPECT_FLOAT_EQ(0.0f, m_recorder.progress().back().processProgression);
}

// A manifest longer than one sized for a download (100,000 entries, 7 MB): the patch is
// installed and its version recorded.
TEST_F(UpdateRun, AManifestOfAHundredThousandEntriesIsInstalled)
{
    const std::size_t entries = 100000;
    // 100000 "remove" entries make a manifest over 4 MiB. One "add" entry is inserted before the
    // closing tag, for a path past the removed range.
    std::string manifest = manifest_document::realistic(manifest_document::REMOVE, entries);
    ASSERT_GT(manifest.size(), 4u * 1024 * 1024);
    const std::string added = "the new asset";
    const std::string addedPath = manifest_document::gamePath(entries);
    manifest.insert(manifest.rfind("</modifications>"), "\t<file action=\"add\" nameFrom=\"new.dat\" nameTo=\"" +
                                                          addedPath + "\" crc=\"" + hex(crcOf(added)) + "\"/>\n");
    const std::string bytes = makeZip(www() / "work", "large.zip", {{"manifest.xml", manifest}, {"new.dat", added}});
    publish("mirror/large.zip", bytes);
    // The third argument is set to the manifest size here, where publishPatch uses 100.
    const PatchArchive archive =
        archiveRecord(bytes, {nginx().wurl("/mirror/large.zip")}, static_cast<int64_t>(manifest.size()));
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"1.1", {archive})));
    // Files the patch makes obsolete, first, last and between.
    const std::vector<std::string> obsolete = {manifest_document::gamePath(0), manifest_document::gamePath(54321),
                                               manifest_document::gamePath(entries - 1)};
    // Creates the files to be removed, with their folders: the first, one in the middle and the
    // last entry.
    for (const std::string& path : obsolete) {
        fs::create_directories(fs::path(path).parent_path());
        ScratchDir::writeFile(path, "old");
    }

    CallbackLog callbacks;
    Component* component = m_component.get();
    run([&callbacks, component](ComponentUpdateEvent event, UpdateErrorCallback error) {
        callbacks.onEvent(component, event, error);
    });

    EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATED}, m_recorder.finished());
    EXPECT_TRUE(m_recorder.errors().empty());
    EXPECT_EQ((std::vector<std::wstring>{L"1.1"}), callbacks.versions);
    for (const std::string& path : obsolete)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(added, ScratchDir::readFile(addedPath));
    std::list<Component> recorded;
    ASSERT_TRUE(ComponentsConfigFileReaderWriter::readComponentsConfiguration(recorded));
    ASSERT_EQ(1u, recorded.size());
    EXPECT_EQ(Version(L"1.1"), recorded.front().getCurrentVersion());
    // No manifest entry was refused.
    EXPECT_TRUE(log().linesContaining(" refused: ").empty());
    expectSaneProgress();
}

TEST_F(UpdateRun, PatchWithoutArchiveIsAppliedWithoutDownload)
{
    // No archive means nothing to download. The callback still runs once and the version moves to
    // 2.0.
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"2.0", {})));
    int called = 0;
    run([&called](ComponentUpdateEvent, UpdateErrorCallback) { ++called; });
    EXPECT_EQ(1, called);
    EXPECT_EQ(Version(L"2.0"), m_component->getCurrentVersion());
    EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATED}, m_recorder.finished());
    expectSaneProgress();
}

TEST_F(UpdateRun, ErrorsGivenToTheCallbackReachTheListeners)
{
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"2.0", {})));
    // An error given through the callback's UpdateErrorCallback reaches the listeners, yet the
    // component still ends updated.
    run([](ComponentUpdateEvent, UpdateErrorCallback error) {
        error(boost::shared_ptr<AbstractUpdateError>(new UpdateError()));
    });
    ASSERT_EQ(1u, m_recorder.errors().size());
    EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATED}, m_recorder.finished());
}

TEST_F(UpdateRun, UnexpectedExceptionEndsTheComponentAsFailed)
{
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"2.0", {})));
    // An exception escaping the callback becomes one UPDATE_ERROR and a failed end. Its message is
    // logged and the step still reaches STEP_END.
    run([](ComponentUpdateEvent, UpdateErrorCallback) { throw std::runtime_error("callback broke"); });
    ASSERT_EQ(1u, m_recorder.errors().size());
    EXPECT_EQ(AbstractUpdateError::UPDATE_ERROR, m_recorder.errors()[0]->getType());
    EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATE_FAILED}, m_recorder.finished());
    EXPECT_EQ(1u, log().linesContaining("std::exception in ComponentUpdateProcess : callback broke").size());
    EXPECT_EQ(ComponentUpdateProcess::STEP_END, process().getCurrentStep());
}

TEST_F(UpdateRun, FailuresReportOneErrorAndEndAsFailed)
{
    struct Case
    {
        const char* name;
        AbstractUpdateError::ErrorType error;
        const char* logged;
    } cases[] = {
        {"404", AbstractUpdateError::DOWNLOAD_ERROR, "Récupération archive online en échec"},
        {"corrupt on every mirror", AbstractUpdateError::UPDATE_ERROR, "patch archive not writable or wrong CRC"},
        {"not a zip", AbstractUpdateError::UNFLATTING_ERROR, "Error while uncompressing"},
        // Its unpacking folder would be the archive itself.
        {"archive name without extension", AbstractUpdateError::UNFLATTING_ERROR, "Error while uncompressing"},
        {"no manifest", AbstractUpdateError::MISSING_FILE_ERROR, "no valid manifest to use"},
        {"wrong file crc in manifest", AbstractUpdateError::UPDATE_ERROR, "[ActionManifestCorrupted]"},
    };
    // Every case reuses the same process, so each also checks a run after a failed one. Resetting
    // the version drops the previous case's pending patch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        PatchArchive archive;
        if (name == "404") {
            // Nothing is published at this URL, so the server answers 404.
            archive = archiveRecord("whatever", {nginx().wurl("/none/p.zip")});
        } else if (name == "corrupt on every mirror") {
            // Both mirrors serve the same bytes, and the record's CRC is that of other bytes, so
            // every mirror fails the check.
            publish("x/c.zip", "corrupt bytes");
            publish("y/c.zip", "corrupt bytes");
            archive = archiveRecord("the right bytes", {nginx().wurl("/x/c.zip"), nginx().wurl("/y/c.zip")});
        } else if (name == "not a zip") {
            publish("z/n.zip", "this is not a zip archive");
            // The record's CRC matches these bytes, so the download passes and only the unzipping
            // fails.
            archive = archiveRecord("this is not a zip archive", {nginx().wurl("/z/n.zip")});
        } else if (name == "archive name without extension") {
            const std::string bytes = makeZip(www() / "work", "e.zip", {{"a.txt", "a"}});
            publish("z/noextension", bytes);
            archive = archiveRecord(bytes, {nginx().wurl("/z/noextension")});
        } else if (name == "no manifest") {
            const std::string bytes = makeZip(www() / "work", "m.zip", {{"a.txt", "a"}});
            publish("z/m.zip", bytes);
            archive = archiveRecord(bytes, {nginx().wurl("/z/m.zip")});
        } else {
            std::map<std::string, std::string> files = {{"a.txt", "a"}};
            // The manifest's CRC is computed from "not a" while the archive holds "a", so the
            // installed file fails its check.
            files["manifest.xml"] = addManifest({{"a.txt", "a.txt"}}, {{"a.txt", "not a"}});
            const std::string bytes = makeZip(www() / "work", "w.zip", files);
            publish("z/w.zip", bytes);
            archive = archiveRecord(bytes, {nginx().wurl("/z/w.zip")});
        }
        m_component->setCurrentVersion(Version(L"empty"));
        ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"1.0", {archive})));
        m_recorder.reset();
        run();
        EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATE_FAILED}, m_recorder.finished());
        ASSERT_EQ(1u, m_recorder.errors().size());
        EXPECT_EQ(c.error, m_recorder.errors()[0]->AbstractUpdateError::getType());
        EXPECT_GE(log().linesContaining(c.logged).size(), 1u);
        EXPECT_EQ(Version(L"empty"), m_component->getCurrentVersion());
        std::vector<std::string> events = m_recorder.events();
        // A failure gives exactly one error report between start and finish.
        EXPECT_EQ((std::vector<std::string>{"started", "error", "finished"}), events);
        expectSaneProgress();
        if (name == "archive name without extension") {
            // The downloaded file stays a regular file and is not replaced by a folder of the same
            // name.
            EXPECT_TRUE(fs::is_regular_file(local("noextension")));
        }
        if (name == "corrupt on every mirror") {
            const boost::shared_ptr<UpdateError> generic = boost::dynamic_pointer_cast<UpdateError>(m_recorder.errors()[0]);
            ASSERT_TRUE(generic);
            // The generic error carries the cause that the formatter tells as a server problem.
            EXPECT_EQ(UpdateError::CAUSE_NO_MIRROR_LEFT, generic->getCause()) << "told as a server problem";
        }
    }
}

// What the player reads when the server gives something the launcher cannot use: a server
// problem (its help page, no proxy answer), never a hint that the game holds a file. A file that
// a patch changes but the installation lacks is the installation's damage: the file named, a
// reinstallation offered, neither the server nor a running game blamed.
TEST_F(UpdateRun, FailuresAreToldWhereTheFaultLies)
{
    // Initialized so that trans() here gives the same texts the notifier uses.
    Translator::initialize();
    i18n::init();
    const std::wstring serverProblem = trans("I18N_NETWORK_NET_PROBLEM");
    const std::string port = std::to_string(nginx().port());
    const std::string noManifest = makeZip(www() / "work", "m.zip", {{"a.txt", "a"}});
    publish("z/m.zip", noManifest);
    const std::string patchOfAbsent = makeZip(
        www() / "work", "pa.zip",
        {{"level.vcdiff", "delta"},
         {"manifest.xml", "<modifications><file action=\"patch\" nameFrom=\"level.vcdiff\" "
                          "nameTo=\"data/level.dat\" crc=\"1\"/></modifications>"}});
    publish("z/pa.zip", patchOfAbsent);
    const std::string splitOfAbsent = makeZip(
        www() / "work", "sa.zip",
        {{"manifest.xml", "<modifications><file action=\"splitArchive\" sourceCrc=\"1\" sourceFormat=\"q3vOld\" "
                          "source=\"data/old.q3v\" destFormat=\"q3v21\"><dest path=\"data/new.q3v\" crc=\"1\">"
                          "<f>a.txt</f></dest></file></modifications>"}});
    publish("z/sa.zip", splitOfAbsent);
    // The choices are bit flags combined with OR.
    const int cancelHelp = AbstractUpdateErrorNotifier::CHOICE_CANCEL | AbstractUpdateErrorNotifier::CHOICE_HELP;
    const int cancelReinstallHelp = cancelHelp | AbstractUpdateErrorNotifier::CHOICE_REINSTALL;
    const struct
    {
        const char* name;
        PatchArchive archive;
        std::wstring message;
        unsigned page;
        int choices;
    } cases[] = {
        {"schemes the downloader refuses",
         archiveRecord("x", {L"file:///etc/p.zip", StringHelper::fromUtf8Str("gopher://127.0.0.1:" + port + "/p.zip"),
                             StringHelper::fromUtf8Str("ftp://127.0.0.1:" + port + "/p.zip")}),
         serverProblem, WEB_HELP_SERVER_SIDE_ERROR, cancelHelp},
        {"a 100 kB address", archiveRecord("x", {nginx().wurl("/" + std::string(100 * 1024, 'a') + ".zip")}),
         serverProblem, WEB_HELP_SERVER_SIDE_ERROR, cancelHelp},
        {"a patch without manifest", archiveRecord(noManifest, {nginx().wurl("/z/m.zip")}),
         trans_format("I18N_FILE_MISSING_WITH_FILENAME", L"manifest.xml"), WEB_HELP_SERVER_SIDE_ERROR, cancelHelp},
        {"a patch of a file the installation lacks", archiveRecord(patchOfAbsent, {nginx().wurl("/z/pa.zip")}),
         trans_format("I18N_INSTALLED_FILE_MISSING_WITH_FILENAME", L"level.dat"),
         WEB_HELP_REINSTALLATION_NEEDED_BECAUSE_OF_CORRUPTION, cancelReinstallHelp},
        {"a split of an archive the installation lacks", archiveRecord(splitOfAbsent, {nginx().wurl("/z/sa.zip")}),
         trans_format("I18N_INSTALLED_FILE_MISSING_WITH_FILENAME", L"old.q3v"),
         WEB_HELP_REINSTALLATION_NEEDED_BECAUSE_OF_CORRUPTION, cancelReinstallHelp},
    };
    // Every error a failed run reports must be told with the case's message, help page and
    // choices.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_component->setCurrentVersion(Version(L"empty"));
        ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"1.0", {c.archive})));
        m_recorder.reset();
        run();
        EXPECT_EQ(std::vector<ComponentState>{COMPONENT_UPDATE_FAILED}, m_recorder.finished());
        ASSERT_FALSE(m_recorder.errors().empty());
        for (const boost::shared_ptr<AbstractUpdateError>& error : m_recorder.errors()) {
            const AbstractUpdateErrorNotifier::FormattedError told = AbstractUpdateErrorNotifier::formatError(error);
            EXPECT_EQ(c.message, told.message) << StringHelper::toUtf8Str(told.message);
            EXPECT_EQ(getWebHelpUrl(c.page), told.helpUrl);
            EXPECT_EQ(c.choices, told.choices);
        }
    }
    // No case leaves anything under data.
    EXPECT_FALSE(fs::exists("data"));
}

namespace {

// Reports no existing component, records the names registered and answers every write with
// success.
class FakeRegistry : public ManifestComponentRegistry
{
public:
    bool componentExists(const std::wstring&) override { return false; }
    Version getComponentVersion(const std::wstring&) override { return Version(); }
    bool setComponentVersion(const std::wstring&, const Version&) override { return true; }
    bool registerNewComponent(const std::wstring& name, const Version&) override
    {
        registered.push_back(name);
        return true;
    }
    bool flushFile() override { return true; }
    std::vector<std::wstring> registered;
};

} // namespace

TEST_F(UpdateRun, RegisteredComponentAsksForANewDecisionAfterThePatch)
{
    FakeRegistry registry;
    // Manifest's registry is static. It is reset to null after the run so later tests do not use
    // this stack object.
    Manifest::setComponentRegistry(&registry);
    std::map<std::string, std::string> files = {{"a.txt", "a"}};
    files["manifest.xml"] = "<modifications><file action=\"registerComponent\" name=\"music\" version=\"1.0\" />"
                            "<file action=\"add\" nameFrom=\"a.txt\" nameTo=\"a.txt\" crc=\""
                            + hex(crcOf("a")) + "\" /></modifications>";
    const std::string bytes = makeZip(www() / "work", "r.zip", files);
    publish("r/r.zip", bytes);
    PatchArchive registering = archiveRecord(bytes, {nginx().wurl("/r/r.zip")});
    PatchArchive plain = publishPatch("q.zip", {{"q.txt", "q"}}, {{"q.txt", "q.txt"}});
    // The first patch holds the registering archive, then a plain one. The second patch, 1.0 to
    // 2.0, has no archive.
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"1.0", {registering, plain})));
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"1.0", L"2.0", {})));
    int called = 0;
    run([&called](ComponentUpdateEvent, UpdateErrorCallback) { ++called; });
    Manifest::setComponentRegistry(nullptr);

    // The run stops after the first patch and asks for a new decision. Both of its archives are
    // installed (q.txt exists), the version is 1.0 and the second patch is not applied.
    EXPECT_EQ(std::vector<ComponentState>{COMPONENT_RESET_NEEDED}, m_recorder.finished());
    EXPECT_EQ(std::vector<std::wstring>{L"music"}, registry.registered);
    EXPECT_EQ(1, called);
    EXPECT_EQ(Version(L"1.0"), m_component->getCurrentVersion());
    EXPECT_EQ("q", ScratchDir::readFile("q.txt"));
}

TEST_F(UpdateRun, StopEndsPromptlyWithoutTryingTheNextMirror)
{
    // The nginx directive limit_rate 50k on /slow/ makes the 3 MiB download take about a minute,
    // so it is still running when stopped.
    NginxServer& server = nginx("location /slow/ { limit_rate 50k; }");
    const std::string bytes = randomBytes(3 * 1024 * 1024, 20);
    publish("slow/big.zip", bytes);
    publish("other/big.zip", bytes);
    PatchArchive archive = archiveRecord(bytes, {server.wurl("/slow/big.zip"), server.wurl("/other/big.zip")});
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"1.0", {archive})));
    process().start(ComponentUpdateCallback());
    // Waits until the download has reported progress.
    waitUntil([this] { return process().getCurrentStepProgression() > 0.0f; }, std::chrono::seconds(10));
    EXPECT_GT(process().getCurrentStepProgression(), 0.0f);
    EXPECT_TRUE(process().isRunning());

    const Clock::time_point stopping = Clock::now();
    process().interrupt();
    EXPECT_TRUE(process().join(3000));
    // The stop must take less than three seconds.
    EXPECT_LT(secondsSince(stopping), 3.0);
    EXPECT_FALSE(process().isRunning());
    // An interruption reports neither an error nor a finished state.
    EXPECT_TRUE(m_recorder.finished().empty());
    EXPECT_TRUE(m_recorder.errors().empty());
    EXPECT_EQ(ComponentUpdateProcess::STEP_END, process().getCurrentStep());
    EXPECT_EQ(1u, log().linesContaining("Récupération archive online interrompu").size());
    EXPECT_EQ(1u, log().linesContaining("ComponentUpdateProcess interrupted by user for component base !!!!").size());
    // Leaves time for any late request to the second mirror to show in the access log.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(requestsFor(server, "/other/").empty());
    // The partial file and its side file stay for a later resume.
    EXPECT_TRUE(fs::exists(local("big.zip")));
    // The side file, written before the download, holds the CRC of the whole archive.
    EXPECT_EQ(hex(crcOf(bytes)), ScratchDir::readFile(local("big.zip.crc")));
}

namespace {

// Asks the update to stop, from the update thread itself, at the first progress report that
// falls inside the decoding of its only patch action (installation between 30 % and 70 %).
class StopDuringDecoding : public RecordingListener
{
public:
    // Runs on the update thread. The window from 0.31 to 0.69 stays inside the installation's 30 %
    // to 70 % decoding span, and exchange makes only the first matching report interrupt.
    void onComponentUpdateProgression(Component* component) override
    {
        RecordingListener::onComponentUpdateProgression(component);
        ComponentUpdateProcess& process = component->getUpdateProcess();
        const float step = process.getCurrentStepProgression();
        if (process.getCurrentStep() == ComponentUpdateProcess::STEP_INSTALLATION && step > 0.31f && step < 0.69f
            && !stopped.exchange(true))
            process.interrupt();
    }
    std::atomic<bool> stopped{false};
};

} // namespace

TEST_F(UpdateRun, StopDuringADecodingEndsSilentlyWithTheTargetIntact)
{
    // 24 MiB reordered in 64 KiB pieces: the program's 8 MiB windows give several reports.
    const std::string before = randomBytes(24u << 20, 30);
    // Moving 64 KiB pieces of the same bytes gives a target that xdelta3 can express from the
    // source.
    const std::string after = reorderedCopy(before, 65536, 30);
    fs::create_directories("data");
    ScratchDir::writeFile("data/game.bin", before);
    const fs::path work = www() / "work";
    fs::create_directories(work);
    ScratchDir::writeFile(work / "old", before);
    ScratchDir::writeFile(work / "new", after);
    // xdelta3 encodes (-e) new against source (-s) old, overwriting any output (-f). The xdelta3
    // tool must be on the PATH for system() to return 0.
    const std::string encode = "xdelta3 -e -f -s '" + (work / "old").string() + "' '" + (work / "new").string()
                               + "' '" + (work / "game.vcdiff").string() + "'";
    ASSERT_EQ(0, std::system(encode.c_str()));
    const std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<modifications>\n"
                                 "  <file action=\"patch\" nameFrom=\"game.vcdiff\" nameTo=\"data/game.bin\" crc=\""
                                 + hex(crcOf(after)) + "\" />\n</modifications>\n";
    const std::string bytes = makeZip(work, "p1.zip",
                                      {{"manifest.xml", manifest}, {"game.vcdiff", ScratchDir::readFile(work / "game.vcdiff")}});
    publish("mirror/p1.zip", bytes);
    // The third figure is the target's size, which is what the patch action weighs.
    PatchArchive archive = archiveRecord(bytes, {nginx().wurl("/mirror/p1.zip")}, static_cast<int64_t>(after.size()));
    ASSERT_TRUE(m_component->registerAvailablePatch(makePatch(L"empty", L"1.0", {archive})));

    StopDuringDecoding stopper;
    process().addListener(&stopper);
    process().start(ComponentUpdateCallback());
    // Waits up to 60 seconds.
    EXPECT_TRUE(process().join(60000));
    process().removeListener(&stopper);

    EXPECT_TRUE(stopper.stopped.load());
    EXPECT_FALSE(process().isRunning());
    // Neither listener got an error or a finished state.
    for (RecordingListener* listener : {static_cast<RecordingListener*>(&stopper), &m_recorder}) {
        EXPECT_TRUE(listener->errors().empty());
        EXPECT_TRUE(listener->finished().empty());
    }
    EXPECT_TRUE(log().linesContaining("Exception [ActionRuntime]").empty());
    EXPECT_EQ(1u, log().linesContaining("ComponentUpdateProcess interrupted by user for component base !!!!").size());
    EXPECT_EQ(Version(L"empty"), m_component->getCurrentVersion());
    EXPECT_EQ(1, m_component->getPatchesToApplyCount());
    // The target is byte for byte as before. A plain == is used so a failure does not print 24
    // MiB.
    EXPECT_TRUE(ScratchDir::readFile("data/game.bin") == before);
    // The temporary diff file was removed.
    EXPECT_FALSE(fs::exists(local("p1") / "tempFileDiff.patch"));
}

TEST_F(UpdateRun, DestroyingARunningProcessStopsItFirst)
{
    NginxServer& server = nginx("location /slow/ { limit_rate 50k; }");
    const std::string bytes = randomBytes(3 * 1024 * 1024, 21);
    publish("slow/big.zip", bytes);
    PatchArchive archive = archiveRecord(bytes, {server.wurl("/slow/big.zip")});
    // Uses its own component and listener rather than the fixture's, since the component is
    // destroyed mid-download.
    std::unique_ptr<Component> component(new Component(L"other", Version(L"empty")));
    ASSERT_TRUE(component->registerAvailablePatch(makePatch(L"empty", L"1.0", {archive})));
    RecordingListener recorder;
    component->getUpdateProcess().addListener(&recorder);
    component->getUpdateProcess().start(ComponentUpdateCallback());
    ASSERT_TRUE(waitUntil([&] { return component->getUpdateProcess().getCurrentStepProgression() > 0.0f; },
                          std::chrono::seconds(30)));
    const Clock::time_point stopping = Clock::now();
    // Destroying the component must stop its running process and return within three seconds,
    // without a finished report.
    component.reset();
    EXPECT_LT(secondsSince(stopping), 3.0);
    EXPECT_TRUE(recorder.finished().empty());
}

// Run in a child process by KilledDownloadResumesWhereItStopped; disabled otherwise.
TEST(ResumeChild, DISABLED_Download)
{
    // Set by the parent test before it spawns this process.
    const char* dir = std::getenv("TV_E1_CHILD_DIR");
    const char* url = std::getenv("TV_E1_CHILD_URL");
    const char* crc = std::getenv("TV_E1_CHILD_CRC");
    const char* size = std::getenv("TV_E1_CHILD_SIZE");
    ASSERT_TRUE(dir && url && crc && size);
    // Moves to the parent's working directory so the download lands in the same
    // ./.tirovander/big.zip.
    fs::current_path(dir);
    Singleton<TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_TEMP_DIR", L"./.tirovander/");
    Component component(L"base", Version(L"empty"));
    PatchArchive archive;
    // The CRC comes as a decimal string.
    archive.setCrc(std::strtoul(crc, nullptr, 10));
    archive.setCompressedSize(std::atoll(size));
    archive.addUrl(StringHelper::fromUtf8Str(url));
    fs::path path;
    // The result is unused, since the parent kills this process mid-download.
    component.getUpdateProcess().getPatchArchive(archive, path);
}

TEST_F(UpdateRun, KilledDownloadResumesWhereItStopped)
{
    NginxServer& server = nginx("location /slow/ { limit_rate 200k; }");
    const std::string bytes = randomBytes(2 * 1024 * 1024, 22);
    publish("slow/big.zip", bytes);
    publish("fast/big.zip", bytes);

    const std::string dir = fs::current_path().string();
    // The child receives the parent's environment plus these four variables.
    std::vector<std::string> environment = {"TV_E1_CHILD_DIR=" + dir, "TV_E1_CHILD_URL=" + server.url("/slow/big.zip"),
                                            "TV_E1_CHILD_CRC=" + std::to_string(crcOf(bytes)),
                                            "TV_E1_CHILD_SIZE=" + std::to_string(bytes.size())};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    for (std::string& e : environment)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    // /proc/self/exe is this test binary on Linux.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    // The filter selects only the child test, and the second flag lets a DISABLED_ test run.
    std::string filter = "--gtest_filter=ResumeChild.DISABLED_Download";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {&exe[0], &filter[0], &disabled[0], nullptr};
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()));

    const Clock::time_point started = Clock::now();
    boost::system::error_code ec;
    // Polls for up to 20 seconds until at least 400 KiB is on disk, about two seconds at the 200k
    // limit.
    while (secondsSince(started) < 20.0) {
        const uintmax_t size = fs::file_size(local("big.zip"), ec);
        if (!ec && size >= 400 * 1024)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // The child was killed by the signal, so it did no cleanup.
    ASSERT_TRUE(WIFSIGNALED(status));
    const uintmax_t partial = fs::file_size(local("big.zip"));
    ASSERT_GT(partial, 0u);
    // The partial file lies strictly between empty and complete, so the resume has work to do.
    ASSERT_LT(partial, bytes.size());

    // The launcher starts again: the same archive (a mirror with the same file name, not slowed
    // down) resumes at the partial file's end.
    PatchArchive archive = archiveRecord(bytes, {server.wurl("/fast/big.zip")});
    archive.setUncompressedSize(100);
    fs::path path;
    ASSERT_TRUE(process().getPatchArchive(archive, path));
    EXPECT_EQ(bytes, ScratchDir::readFile(path));
    // One request comes from the child on the slow mirror and one is this resume on the fast one.
    std::vector<NginxServer::AccessLogEntry> requests = waitRequests(server, "big.zip", 2);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("", requests[0].range);
    EXPECT_EQ("bytes=" + std::to_string(partial) + "-", requests[1].range);
    EXPECT_EQ(206, requests[1].status);
    // The server sent exactly the missing tail.
    EXPECT_EQ(static_cast<long long>(bytes.size() - partial), requests[1].bytesSent);
}

TEST(UpdateProgressModel, StepRatios)
{
    // The three step ratios add up to 1.
    EXPECT_EQ(0.4f, UpdateProgress::DOWNLOAD_STEP_RATIO);
    EXPECT_EQ(0.3f, UpdateProgress::UNCOMPRESSION_STEP_RATIO);
    EXPECT_EQ(0.3f, UpdateProgress::INSTALLATION_STEP_RATIO);
    // With 1000 bytes over 500 ms giving 2000, a duration of 0 gives 0 rather than a division by
    // zero.
    EXPECT_EQ(0.0f, ComponentUpdateProcess::bitrate(1000, 0));
    EXPECT_EQ(2000.0f, ComponentUpdateProcess::bitrate(1000, 500));
}

TEST(UpdateProgressModel, RecomputeOnlyAfterAQuarterOfAPercent)
{
    LogCapture log("tv-progress");
    Component component(L"comp", Version());
    ComponentUpdateProcessTestPeer peer{component.getUpdateProcess()};
    peer.setStep(ComponentUpdateProcess::STEP_DOWNLOAD);
    peer.setStepProgression(0.5f);
    EXPECT_TRUE(peer.dirty());
    peer.clean();
    peer.setStepProgression(0.502f);
    EXPECT_FALSE(peer.dirty());
    EXPECT_FLOAT_EQ(0.502f, component.getUpdateProcess().getCurrentStepProgression());
    peer.setStepProgression(0.5026f);
    EXPECT_TRUE(peer.dirty());
    peer.clean();
    peer.setStepProgression(0.5026f);
    EXPECT_FALSE(peer.dirty());
    peer.setStepProgression(0.4999f);
    EXPECT_TRUE(peer.dirty());
}

TEST(UpdateProgressModel, ProgressionsOfTheSecondOfTwoPatches)
{
    LogCapture log("tv-progress");
    Component component(L"comp", Version());
    ComponentUpdateProcess& process = component.getUpdateProcess();
    ComponentUpdateProcessTestPeer peer{process};
    // Two equal-weight patches of one archive each; the first is installed.
    peer.setCounts(2, 1, 20, 10, 1, 10, 10, 0, 0);
    peer.setStep(ComponentUpdateProcess::STEP_DOWNLOAD);
    peer.setStepProgression(0.5f);
    peer.compute();
    EXPECT_FLOAT_EQ(0.2f, process.getCurrentPatchProgression());
    EXPECT_FLOAT_EQ(0.6f, process.getCurrentProcessProgression());

    peer.setStep(ComponentUpdateProcess::STEP_INSTALLATION);
    peer.setStepProgression(1.0f);
    peer.compute();
    EXPECT_FLOAT_EQ(1.0f, process.getCurrentPatchProgression());
    EXPECT_FLOAT_EQ(1.0f, process.getCurrentProcessProgression());

    // The applied patch counts before the installed count grows: no step back.
    peer.setStep(ComponentUpdateProcess::STEP_PATCH_INSTALLED);
    peer.compute();
    EXPECT_FLOAT_EQ(1.0f, process.getCurrentProcessProgression());

    // Weights of zero (archives under ten bytes) fall back on counts instead of dividing by 0.
    peer.setCounts(2, 1, 0, 0, 2, 0, 0, 1, 0);
    peer.setStep(ComponentUpdateProcess::STEP_UNCOMPRESSION);
    peer.setStepProgression(0.0f);
    peer.compute();
    EXPECT_FLOAT_EQ(0.7f, process.getCurrentPatchProgression());
    EXPECT_FLOAT_EQ(0.85f, process.getCurrentProcessProgression());

    // No patch at all: the first rule wins.
    peer.setCounts(0, 0, 0, 0, 0, 0, 0, 0, 0);
    peer.setStep(ComponentUpdateProcess::STEP_END);
    peer.compute();
    EXPECT_FLOAT_EQ(0.0f, process.getCurrentProcessProgression());
    EXPECT_FALSE(peer.dirty());
}

TEST(UpdateProgressModel, SizesAndWeightsAboveFourGiBProgressMonotonically)
{
    LogCapture log("tv-progress");
    // 2^30 bytes.
    const int64_t GiB = int64_t(1) << 30;
    auto archive = [](int64_t compressed, int64_t uncompressed) {
        PatchArchive a;
        a.setCompressedSize(compressed);
        a.setUncompressedSize(uncompressed);
        return a;
    };
    // Weights 0.6 + 1 GiB, then 4 GiB, then 0 (a tiny archive): 5.6 GiB in all.
    const std::vector<Patch> patches = {
        makePatch(L"1", L"2", {archive(5 * GiB, 6 * GiB), archive(9 * GiB, 10 * GiB)}),
        makePatch(L"2", L"3", {archive(33 * GiB, 40 * GiB)}),
        makePatch(L"3", L"4", {archive(5, 5)}),
    };
    Component component(L"comp", Version(L"1"));
    for (const Patch& patch : patches)
        ASSERT_TRUE(component.registerAvailablePatch(patch));
    // The third patch weighs nothing, so the total is that of the first two.
    EXPECT_EQ(patches[0]->getWeight() + patches[1]->getWeight(), component.getPatchesToApplyWeight());
    // The total exceeds 4 GiB, beyond 32 bits.
    EXPECT_GT(component.getPatchesToApplyWeight(), 4 * GiB);

    ComponentUpdateProcess& process = component.getUpdateProcess();
    RecordingListener listener;
    process.addListener(&listener);
    ComponentUpdateProcessTestPeer peer{process};
    const boost::posix_time::time_duration second = boost::posix_time::seconds(1);
    const int reports = 50;

    // The peer drives the process by hand through a run's phases in order: per archive, download,
    // check, uncompression and installation, then each patch's end and the run's end. No thread is
    // started.
    peer.beginRun();
    peer.notify();
    for (const Patch& patch : patches) {
        peer.beginPatch(patch);
        for (const PatchArchive& a : patch->getArchives()) {
            const uint64_t compressed = static_cast<uint64_t>(a.getCompressedSize());
            const uint64_t uncompressed = static_cast<uint64_t>(a.getUnCompressedSize());
            peer.beginArchive(a);
            peer.setStep(ComponentUpdateProcess::STEP_DOWNLOAD);
            peer.notify();
            // Download takes 2/3 of the step from 0, and the check the last 1/3 from 2/3.
            peer.setStepShare(2.0 / 3.0, 0.0);
            for (int i = 1; i <= reports; ++i)
                process.onNetDownloadProgress(compressed * i / reports, compressed / reports, compressed, second, second * i);
            peer.setStepShare(1.0 / 3.0, 2.0 / 3.0);
            for (int i = 1; i <= reports; ++i)
                process.onCheckSumProgress(compressed * i / reports, compressed);
            peer.setStep(ComponentUpdateProcess::STEP_UNCOMPRESSION);
            peer.notify();
            for (int i = 1; i <= reports; ++i)
                process.onUncompressionProgress(0, 1, uncompressed * i / reports);
            peer.setStep(ComponentUpdateProcess::STEP_INSTALLATION);
            peer.notify();
            // A patch action weighs the size of its target.
            const double complexity = static_cast<double>(uncompressed);
            for (int i = 1; i <= reports; ++i)
                process.onManifestInstallationProgress(complexity * i / reports, complexity);
            peer.endArchive();
        }
        peer.setStep(ComponentUpdateProcess::STEP_PATCH_INSTALLED);
        peer.notify();
        peer.endPatch();
    }
    peer.setStep(ComponentUpdateProcess::STEP_END);
    peer.notify();
    process.removeListener(&listener);

    const std::vector<RecordingListener::Progress> seen = listener.progress();
    // The count exceeds the 800 progress calls made (four archives, four phases, 50 calls each).
    ASSERT_GT(seen.size(), 4u * 4 * reports);
    float previous = 0.0f;
    bool pastFourGiB = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        const RecordingListener::Progress& p = seen[i];
        for (float value : {p.stepProgression, p.patchProgression, p.processProgression}) {
            EXPECT_GE(value, 0.0f) << i;
            EXPECT_LE(value, 1.0f) << i;
        }
        // Progressions follow the step in quarter-percent steps, never backwards.
        EXPECT_GE(p.processProgression, previous) << i << " step " << p.step;
        previous = p.processProgression;
        // With 5.6 GiB in all, 4 GiB of weight falls near 0.71. A value in 0.5 to 0.99 shows the
        // later reports arrive in that span rather than jumping straight to the end.
        pastFourGiB = pastFourGiB || (p.processProgression > 0.5f && p.processProgression < 0.99f);
    }
    EXPECT_TRUE(pastFourGiB);
    EXPECT_FLOAT_EQ(1.0f, seen.back().processProgression);
}

TEST(UpdateProgressModel, IdleProcess)
{
    LogCapture log("tv-progress");
    Component component(L"comp", Version());
    ComponentUpdateProcess& process = component.getUpdateProcess();
    EXPECT_FALSE(process.isRunning());
    // A process that never started joins at once, and interrupting it is expected to do nothing.
    EXPECT_TRUE(process.join(10));
    EXPECT_EQ(ComponentUpdateProcess::STEP_START, process.getCurrentStep());
    EXPECT_EQ(0u, process.getPatchesCount());
    process.interrupt();
}
