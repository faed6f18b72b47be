/*
 * Tests the split-archive and pack manifest actions against reference archives. Each case builds a
 * fresh installation through ArchiveFixture, writes the expected archive with build() and puts its
 * CRC in the action's XML, so a wrong output fails the action's CRC check. Actions run either
 * through Manifest::install, which reads manifest.xml from the patch folder, or directly through
 * execute with the fixture's context. Recorder gathers progress from both listener interfaces and
 * checks it, and run() turns the three action exceptions into Outcome values that can be compared.
 * Failure cases also check the captured log and that an already installed archive keeps its old
 * bytes.
 */
#include <cmath>
#include <functional>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "Q3VTestSupport.h"
#include "patch/Manifest.h"
#include "patch/ManifestActionBadCRCException.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/ManifestActionMissingFileException.h"
#include "patch/actions/ManifestRegroupArchiveAction.h"
#include "patch/actions/ManifestSplitArchiveAction.h"
#include "support/LogCapture.h"
#include "system/StringHelper.h"

using namespace Tirovander;
using namespace q3vtest;
using patchtest::crcText;
using patchtest::Element;
using patchtest::randomBytes;
using patchtest::readFile;
using patchtest::writeFile;

namespace {

// An installation in the log's folder, which is also the working directory; the patch beside.
class ArchiveFixture
{
public:
    // m_install is taken from m_log and m_patch from m_install, which works only because the
    // members are declared in that same order. Each fixture therefore gets its own capture folder
    // as installation root, with the patch folder inside it.
    ArchiveFixture() : m_log("tv-q3v-action"), m_install(m_log.directory()), m_patch(m_install / "patch")
    {
        // The patch folder must exist before manifest.xml is written into it and before an action
        // places its temporary archive there.
        fs::create_directories(m_patch);
    }
    const LogCapture& log() const { return m_log; }
    const fs::path& install() const { return m_install; }
    const fs::path& patch() const { return m_patch; }

    // Paths reach the action as wide strings converted from UTF-8. The listener may be nullptr, as
    // several tests pass, and the action then runs without progress reports.
    ManifestActionContext context(ManifestActionListener* listener) const
    {
        ManifestActionContext context;
        context.installDirectory = StringHelper::fromUtf8Str(m_install.string());
        context.patchDirectory = StringHelper::fromUtf8Str(m_patch.string());
        context.listener = listener;
        return context;
    }

    // Loads and installs the manifest made of these "file" elements.
    int installManifest(const std::string& files, ManifestInstallationListener* listener)
    {
        // The given "file" elements are wrapped in a single modifications root, so callers pass
        // only the action elements.
        writeFile(m_patch / "manifest.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications>" + files + "</modifications>\n");
        Manifest manifest;
        // EXPECT rather than ASSERT, so a failed load is recorded while install still runs. Its
        // status is returned for the caller to compare with Manifest::INSTALL_DONE.
        EXPECT_TRUE(manifest.load(StringHelper::fromUtf8Str((m_patch / "manifest.xml").string())));
        return manifest.install(StringHelper::fromUtf8Str(m_patch.string()), listener);
    }

private:
    LogCapture m_log;
    fs::path m_install;
    fs::path m_patch;
};

// Implements both listener interfaces, so one object can watch a direct execute or a whole
// Manifest::install. Both callbacks append to the two vectors together, so done[i] and total[i]
// always come from the same report.
struct Recorder : public ManifestActionListener, public ManifestInstallationListener
{
    std::vector<double> done;
    std::vector<double> total;
    void OnActionProgression(double d, double c) override
    {
        done.push_back(d);
        total.push_back(c);
    }
    void onManifestInstallationProgress(double d, double t) override
    {
        done.push_back(d);
        total.push_back(t);
    }
    // Finite, never going back, within [0, total].
    void expectSound() const
    {
        for (size_t i = 0; i < done.size(); ++i) {
            // ASSERT here ends only expectSound, not the calling test. A NaN or infinite value
            // stops the check at its index, which the zero-complexity tests depend on, since a
            // total of zero is involved there.
            ASSERT_TRUE(std::isfinite(done[i]) && std::isfinite(total[i])) << i;
            EXPECT_GE(done[i], 0.0) << i;
            // The factor 1.0001 leaves room for floating rounding: with a total of 305000, done
            // may reach 305030.5 without failing.
            EXPECT_LE(done[i], total[i] * 1.0001) << i;
            if (i > 0) {
                // Equal consecutive values pass; only a step backwards fails.
                EXPECT_GE(done[i], done[i - 1]) << i;
            }
        }
    }
};

// The CRC text of a file's bytes, in the form the actions read from crc and destCrc attributes.
std::string crcOf(const fs::path& file)
{
    return crcText(readFile(file));
}

// The source archive of the split tests, in the old layout.
const std::vector<Entry> SOURCE = {
    {"sounds/rain.ogg", randomBytes(300000, 11)},
    {"textures/wall.png", randomBytes(70000, 12)},
    {"sounds/\xc3\xa9t\xc3\xa9.ogg", randomBytes(5000, 13)},
    {"textures/empty.png", ""},
    {"misc/readme.txt", "read me"},
};

// Looks a name up in SOURCE. An unknown name gives an empty entry rather than failing, so a
// reference archive can still be built.
Entry entryNamed(const std::string& name)
{
    for (const Entry& entry : SOURCE) {
        if (entry.name == name) {
            return entry;
        }
    }
    return Entry{name, ""};
}

// Names go in as given, in order and with duplicates kept. The textures destination relies on this
// when it lists wall.png twice.
std::string fList(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names) {
        out += "<f>" + name + "</f>";
    }
    return out;
}

// A "dest" element and the archive it must give, built by the reference script.
struct Dest
{
    // The dest element, whose crc attribute is the CRC of the file at expected.
    std::string xml;
    fs::path expected;
};

// propertiesXml is what the manifest declares, and written is what the reference archive stores;
// the two may differ, as LINKED and LINKED_WRITTEN do. The reference is built in format "2.1" from
// the SOURCE entries of names, in the order given.
Dest dest(const ArchiveFixture& f, const std::string& path, const std::vector<std::string>& names,
          const std::string& propertiesXml = "", const Properties& written = Properties())
{
    std::vector<Entry> entries;
    for (const std::string& name : names) {
        entries.push_back(entryNamed(name));
    }
    // Expected archives live under install/expected, so the installed path can be recovered by
    // making expected relative to that folder: expected/data/sounds.q3v maps to data/sounds.q3v.
    const fs::path expected = f.install() / "expected" / path;
    fs::create_directories(expected.parent_path());
    build(expected, "2.1", entries, written);
    return Dest{"<dest path=\"" + path + "\" crc=\"" + crcOf(expected) + "\">" + propertiesXml + fList(names) + "</dest>",
                expected};
}

// Every split test uses the q3vOld source format and the q3v21 destination format. sourceCrc is
// "0" unless a caller passes another value.
std::string split(const std::string& source, const std::string& dests, const std::string& sourceCrc = "0")
{
    return "<file action=\"splitArchive\" sourceCrc=\"" + sourceCrc + "\" sourceFormat=\"q3vOld\" source=\"" + source +
           "\" destFormat=\"q3v21\">" + dests + "</file>";
}

} // namespace

namespace {

// Four declared properties, of which LINKED_WRITTEN expects only two in the archive. q3vLink is
// stored as link and lang as given; the ones with an empty name or an empty value are left out.
const char* const LINKED = "<property name=\"q3vLink\" value=\"base\"/><property name=\"\" value=\"x\"/>"
                           "<property name=\"empty\" value=\"\"/><property name=\"lang\" value=\"fr\"/>";
const Properties LINKED_WRITTEN = {{"link", "base"}, {"lang", "fr"}};

// Element parses the XML. create gives an empty pointer when it refuses the element, which the
// refusal tests check.
boost::shared_ptr<ManifestAction> splitAction(const std::string& xml)
{
    return ManifestSplitArchiveAction::create(Element(xml).get());
}

// The exception that leaves the action: its type, path and message; "" when none.
struct Outcome
{
    // "missing", "crc" or "locked" for the caught exception, or empty when execute returned
    // normally.
    std::string type;
    std::wstring path;
    std::wstring message;
};

// Only the three listed exceptions are caught; any other escapes and fails the test. The return
// value of execute is ignored here.
Outcome run(ManifestAction& action, const ManifestActionContext& context)
{
    try {
        action.execute(context);
    } catch (const ManifestActionMissingFileException& e) {
        return Outcome{"missing", e.getPath(), e.getMessage()};
    } catch (const ManifestActionBadCRCException& e) {
        // Every bad-CRC case here expects both numeric CRCs in the exception to be zero. The
        // expected value shows up in the log line instead, as in "1234 expected".
        EXPECT_EQ(0u, e.getExpectedCRC());
        EXPECT_EQ(0u, e.getFoundCRC());
        return Outcome{"crc", e.getPath(), e.getMessage()};
    } catch (const ManifestActionFileLockedException& e) {
        return Outcome{"locked", e.getPath(), e.getMessage()};
    }
    return Outcome{"", L"", L""};
}

// Converts UTF-8 test strings to the wide strings used in Outcome and in the context.
std::wstring w(const std::string& utf8)
{
    return StringHelper::fromUtf8Str(utf8);
}

std::wstring w(const fs::path& path)
{
    return StringHelper::fromUtf8Str(path.string());
}

} // namespace

TEST(ManifestSplitArchiveAction, SplitsThroughTheManifestIntoTheReferenceArchives)
{
    ArchiveFixture f;
    // The source archive, built in the old layout; the split must leave it in place.
    build(f.install() / "data/base.q3v", "old", SOURCE);
    // An existing textures archive with other bytes, so the action must replace a destination, not
    // just create one.
    writeFile(f.install() / "data/textures.q3v", "an older archive");
    const Dest sounds = dest(f, "data/sounds.q3v", {"sounds/rain.ogg", "sounds/\xc3\xa9t\xc3\xa9.ogg"}, LINKED,
                             LINKED_WRITTEN);
    // An entry may be listed twice; a destination may hold nothing but properties.
    const Dest textures = dest(f, "data/textures.q3v", {"textures/wall.png", "textures/empty.png", "textures/wall.png"});
    // A destination with no entries, holding only the property k=v.
    const Dest none = dest(f, "data/none.q3v", {}, "<property name=\"k\" value=\"v\"/>", {{"k", "v"}});

    Recorder progress;
    // Run through the manifest, so progress arrives through onManifestInstallationProgress rather
    // than through the action listener.
    EXPECT_EQ(Manifest::INSTALL_DONE,
              f.installManifest(split("data/base.q3v", sounds.xml + textures.xml + none.xml), &progress));
    for (const Dest* d : {&sounds, &textures, &none}) {
        const fs::path installed = f.install() / fs::relative(d->expected, f.install() / "expected");
        EXPECT_TRUE(readFile(d->expected) == readFile(installed)) << installed;
    }
    // The dump of the first destination lists its entries in the order given, each with its size
    // and its zlib crc32 from seed 0; for example rain.ogg comes first with 300000 bytes. Only the
    // two properties that LINKED_WRITTEN keeps follow.
    EXPECT_EQ("{\"entries\": [[\"sounds/rain.ogg\", 300000, " + std::to_string(::crc32(0, reinterpret_cast<const Bytef*>(SOURCE[0].content.data()), 300000)) +
                  "], [\"sounds/\xc3\xa9t\xc3\xa9.ogg\", 5000, " +
                  std::to_string(::crc32(0, reinterpret_cast<const Bytef*>(SOURCE[2].content.data()), 5000)) +
                  "]], \"properties\": [[\"link\", \"base\"], [\"lang\", \"fr\"]]}\n",
              dump21(f.install() / "data/sounds.q3v"));
    // After a success, the temporary split archive in the patch folder is gone.
    EXPECT_FALSE(fs::exists(f.patch() / "q3vSplitTreatmentTmp.q3v"));
    EXPECT_TRUE(fs::exists(f.install() / "data/base.q3v"));
    ASSERT_GT(progress.done.size(), 3u);
    progress.expectSound();
    // The last report reaches the total exactly.
    EXPECT_EQ(progress.total.back(), progress.done.back());
    EXPECT_TRUE(f.log().linesContaining("ERROR ").empty()) << f.log().contents();
}

TEST(ManifestSplitArchiveAction, SourceGoneWithTheDestinationsInPlaceMeansDone)
{
    ArchiveFixture f;
    build(f.install() / "base.q3v", "old", SOURCE);
    const Dest sounds = dest(f, "sounds.q3v", {"sounds/rain.ogg"});
    const Dest misc = dest(f, "misc.q3v", {"misc/readme.txt", "textures/empty.png"});
    const std::string xml = split("base.q3v", sounds.xml + misc.xml);
    // A first run writes the destinations. The source is then removed so the installation looks
    // already split.
    ASSERT_EQ(0, splitAction(xml)->execute(f.context(nullptr)));
    fs::remove(f.install() / "base.q3v");
    const std::string soundsBytes = readFile(f.install() / "sounds.q3v");

    Recorder progress;
    boost::shared_ptr<ManifestAction> again = splitAction(xml);
    // With the source gone, the weight is the summed size of the two destinations, and execute
    // leaves that figure unchanged.
    const double total = static_cast<double>(fs::file_size(f.install() / "sounds.q3v") +
                                           fs::file_size(f.install() / "misc.q3v"));
    EXPECT_EQ(total, again->getComplexity());
    // The destinations are in place, so the run reports success and sounds.q3v keeps its bytes.
    EXPECT_EQ(0, again->execute(f.context(&progress)));
    EXPECT_EQ(total, again->getComplexity());
    EXPECT_EQ(soundsBytes, readFile(f.install() / "sounds.q3v"));
    EXPECT_FALSE(fs::exists(f.patch() / "q3vSplitTreatmentTmp.q3v"));
    progress.expectSound();

    // Logged once for each run that finds the source missing and a destination not in place, hence
    // the counts of one and then two.
    const std::string line = "Unable to split file base.q3v because it doesnt exists.Morevoer, at least one dest file "
                             "doesn't exist, so patch is not already installed.";
    // One destination damaged, then one missing.
    writeFile(f.install() / "misc.q3v", "damaged");
    Recorder damaged;
    Outcome outcome = run(*splitAction(xml), f.context(&damaged));
    EXPECT_EQ("missing", outcome.type);
    EXPECT_EQ(L"base.q3v", outcome.path);
    EXPECT_EQ(L"Installation corrupted : a file is missing", outcome.message);
    EXPECT_EQ(1u, f.log().linesContaining(line).size());
    // With the destination gone altogether, the same exception follows, and one more log line
    // names its full path.
    fs::remove(f.install() / "misc.q3v");
    outcome = run(*splitAction(xml), f.context(nullptr));
    EXPECT_EQ("missing", outcome.type);
    EXPECT_EQ(2u, f.log().linesContaining(line).size());
    EXPECT_EQ(1u, f.log().linesContaining("File misc.q3v not present : '" + (f.install() / "misc.q3v").string() + "'")
                      .size());
    damaged.expectSound();
}

TEST(ManifestSplitArchiveAction, FailuresLeaveTheInstalledArchiveAsItWas)
{
    const struct
    {
        const char* label;
        // Extra JSON of the source's description; "truncate" cuts the source's last bytes.
        std::string sourceExtra;
        // Bytes cut from the end of the built source; zero leaves it whole.
        size_t truncate;
        std::vector<std::string> names;
        // When true, the textures destination declares crc 1234 instead of 0.
        bool wrongCrc;
        const char* type;
        std::string path;
        std::string line;
    } cases[] = {
        {"unknown entry", "", 0, {"textures/wall.png", "nope"}, false, "missing", "nope",
         "Unknown file in input archive : nope"},
        {"wrong CRC", "", 0, {"textures/wall.png"}, true, "crc", "data/textures.q3v",
         "data/textures.q3v check CRC wrong - archive was wrong ? 1234 expected"},
        {"entry past the end of the source", ", \"records\": [[\"sounds/rain.ogg\", 4, 300000], [\"far\", 10, 1000000]]",
         0, {"far"}, false, "missing", "far", "EOF found while trying to read data in far. Bytes read so far : "},
        // Nothing can be read from a source whose index is damaged.
        {"truncated index", "", 3, {"textures/wall.png"}, false, "missing", "sounds/rain.ogg",
         "Unknown file in input archive : sounds/rain.ogg"},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case, so log counts and files never carry over.
        ArchiveFixture f;
        build(f.install() / "data/base.q3v", "old", SOURCE, Properties(), c.sourceExtra);
        if (c.truncate > 0) {
            const std::string bytes = readFile(f.install() / "data/base.q3v");
            // Cuts the last c.truncate bytes, three in the truncated-index case.
            writeFile(f.install() / "data/base.q3v", bytes.substr(0, bytes.size() - c.truncate));
        }
        writeFile(f.install() / "data/textures.q3v", "an older archive");
        const Dest sounds = dest(f, "data/sounds.q3v", {"sounds/rain.ogg"});
        // The textures element is written by hand because its names may be missing from SOURCE, as
        // "nope" and "far" are; it has no reference archive.
        std::string textures = "<dest path=\"data/textures.q3v\" crc=\"" +
                               std::string(c.wrongCrc ? "1234" : "0") + "\">" + fList(c.names) + "</dest>";
        Recorder progress;
        // sounds is listed before textures, so it is written before the textures failure is
        // reached.
        const Outcome outcome = run(*splitAction(split("data/base.q3v", sounds.xml + textures)), f.context(&progress));
        EXPECT_EQ(c.type, outcome.type) << c.label;
        EXPECT_EQ(w(c.path), outcome.path) << c.label;
        // Each failure logs its line exactly once.
        EXPECT_EQ(1u, f.log().linesContaining(c.line).size()) << c.label << "\n" << f.log().contents();
        // Only the truncated source logs "Index may be corrupted.", and only the "far" case logs
        // the total it tried to read.
        EXPECT_EQ(c.truncate > 0, f.log().linesContaining("Index may be corrupted.").size() == 1) << c.label;
        EXPECT_EQ(c.names[0] == "far", f.log().linesContaining("i. Total bytes to be read : 1000000").size() == 1)
            << c.label;
        // The textures archive installed beforehand keeps its bytes, whatever the failure.
        EXPECT_EQ("an older archive", readFile(f.install() / "data/textures.q3v")) << c.label;
        // The destinations finished before the failure stay.
        if (c.truncate == 0) {
            // In the truncated case the failure already names sounds/rain.ogg, so the first
            // destination is not finished and is not compared.
            EXPECT_TRUE(readFile(sounds.expected) == readFile(f.install() / "data/sounds.q3v")) << c.label;
        }
        // Unlike a success, a failure leaves the temporary archive in the patch folder.
        EXPECT_TRUE(fs::exists(f.patch() / "q3vSplitTreatmentTmp.q3v")) << c.label;
        progress.expectSound();
    }
}

TEST(ManifestSplitArchiveAction, StopRequestLeavesTheInstalledArchive)
{
    ArchiveFixture f;
    build(f.install() / "base.q3v", "old", SOURCE);
    // Older destination bytes that an interrupted run must leave as they are.
    writeFile(f.install() / "sounds.q3v", "an older archive");
    const Dest sounds = dest(f, "sounds.q3v", {"sounds/rain.ogg"});
    boost::shared_ptr<ManifestAction> action = splitAction(split("base.q3v", sounds.xml));

    boost::thread* worker = nullptr;
    struct Stopper : public ManifestActionListener
    {
        // Holds the address of the pointer, so the thread is read at the first progress report
        // rather than when Stopper is built.
        boost::thread** worker;
        int calls = 0;
        void OnActionProgression(double, double) override
        {
            // Only the first report requests an interruption. boost::thread::interrupt takes
            // effect at the thread's next interruption point.
            if (++calls == 1) {
                (*worker)->interrupt();
            }
        }
    } stopper;
    stopper.worker = &worker;
    const ManifestActionContext context = f.context(&stopper);
    // endsByInterruption is expected to see execute stop through an interruption; afterwards
    // sounds.q3v still holds its older bytes.
    EXPECT_TRUE(patchtest::endsByInterruption(worker, [&] { action->execute(context); }));
    EXPECT_TRUE(readFile(f.install() / "sounds.q3v") == "an older archive");
}

TEST(ManifestSplitArchiveAction, ComplexityZeroGivesFiniteProgress)
{
    ArchiveFixture f;
    // An empty source weighs nothing; a destination of properties only can still be built.
    writeFile(f.install() / "base.q3v", "");
    // A 6000-character value, stored unchanged in the reference archive.
    const std::string big(6000, 'v');
    const Dest props = dest(f, "props.q3v", {}, "<property name=\"k\" value=\"" + big + "\"/>", {{"k", big}});
    boost::shared_ptr<ManifestAction> action = splitAction(split("base.q3v", props.xml));
    // The empty source gives a complexity of zero.
    EXPECT_EQ(0.0, action->getComplexity());
    Recorder progress;
    EXPECT_EQ(0, action->execute(f.context(&progress)));
    EXPECT_TRUE(readFile(props.expected) == readFile(f.install() / "props.q3v"));
    // Even with zero complexity at least one progress report arrives, and expectSound checks that
    // none is infinite or NaN.
    EXPECT_FALSE(progress.done.empty());
    progress.expectSound();
}

TEST(ManifestSplitArchiveAction, CreateRefusesIncompleteElements)
{
    // A head carrying all four attributes, so the dest cases below fail only on their own content.
    const std::string head = "<file action=\"splitArchive\" sourceCrc=\"1\" sourceFormat=\"o\" source=\"a.q3v\" "
                             "destFormat=\"n\">";
    const struct { const char* xml; const char* line; } refused[] = {
        {"<file sourceFormat=\"o\" source=\"a\" destFormat=\"n\"/>", "No sourceCrc attribute in SplitArchive Action"},
        {"<file sourceCrc=\"1\" source=\"a\" destFormat=\"n\"/>", "No sourceFormat attribute in SplitArchive Action"},
        {"<file sourceCrc=\"1\" sourceFormat=\"o\" destFormat=\"n\"/>", "No source attribute in SplitArchive Action"},
        {"<file sourceCrc=\"1\" sourceFormat=\"o\" source=\"a\"/>", "No destFormat attribute in SplitArchive Action"},
        {"<dest crc=\"1\"/>", "Dest archive without path in SplitArchive action"},
        {"<dest path=\"a\" crc=\"1\"/><dest path=\"b.q3v\"/>", "Dest archive b.q3v without crc in SplitArchive Action"},
        {"<dest path=\"a\" crc=\"1\"><property value=\"v\"/></dest>",
         "Dest archive property without name in SplitArchive action"},
        {"<dest path=\"a\" crc=\"1\"><property name=\"n\"/></dest>",
         "Dest archive property without value in SplitArchive action"},
        {"<dest path=\"a\" crc=\"1\"><f>x</f><f/></dest>", "Dest archive a : file without name in SplitArchive action"},
        {"<dest path=\"/etc/a\" crc=\"1\"/>", "Path /etc/a of attribute path refused"},
    };
    for (const auto& c : refused) {
        LogCapture log("tv-q3v-create");
        const std::string xml = std::string(c.xml).compare(0, 5, "<file") == 0 ? c.xml : head + c.xml + "</file>";
        // A refusal gives an empty pointer and exactly one matching log line.
        EXPECT_FALSE(splitAction(xml)) << c.xml;
        EXPECT_EQ(1u, log.linesContaining(c.line).size()) << c.xml << "\n" << log.contents();
    }
    LogCapture log("tv-q3v-create");
    boost::shared_ptr<ManifestAction> action = splitAction(head + "<dest path=\"a\" crc=\"1\"><f>x</f></dest></file>");
    ASSERT_TRUE(action);
    // toString has a trailing space after SplitArchive.
    EXPECT_EQ(L"SplitArchive ", action->toString());
    EXPECT_EQ(ManifestSplitArchiveAction::KIND, action->getKind());
    // Creation logs the number of files in each destination, here one.
    EXPECT_EQ(1u, log.linesContaining(" >>> Files in this archivbe : 1").size());
}

namespace {

// A packed file: where it lies under the installation, and the name it gets in the archive.
struct Input
{
    std::string pathOnDisk;
    std::string pathInArchive;
};

// The contents of the pack inputs, keyed by installation-relative path, including an empty file.
const std::vector<std::pair<std::string, std::string>> INPUT_FILES = {
    {"maps/a.map", randomBytes(200000, 21)},
    {"maps/b.map", randomBytes(5000, 22)},
    {"docs/\xc3\xa9t\xc3\xa9.txt", "hi"},
    {"maps/empty.map", ""},
};

// An unknown path gives empty content.
std::string inputContent(const std::string& path)
{
    for (const auto& input : INPUT_FILES) {
        if (input.first == path) {
            return input.second;
        }
    }
    return "";
}

void installInputs(const ArchiveFixture& f)
{
    for (const auto& input : INPUT_FILES) {
        writeFile(f.install() / input.first, input.second);
    }
}

// A "pack" element; its destCrc is the one of the reference archive written to `expected`.
std::string pack(const ArchiveFixture& f, const std::string& destination, const std::vector<Input>& inputs,
                 const std::string& propertiesXml, const Properties& written, const fs::path& expected)
{
    std::vector<Entry> entries;
    std::string files;
    for (const Input& input : inputs) {
        entries.push_back(Entry{input.pathInArchive, inputContent(input.pathOnDisk)});
        // Each input carries the CRC of its content, so a changed input is caught before anything
        // is packed.
        files += "<f pathOnDisk=\"" + input.pathOnDisk + "\" pathInArchive=\"" + input.pathInArchive + "\" crc=\"" +
                 crcText(inputContent(input.pathOnDisk)) + "\"/>";
    }
    fs::create_directories(expected.parent_path());
    // The reference holds the entries in the order of inputs, under their archive names.
    build(expected, "2.1", entries, written);
    (void)f;
    // destCrc comes from the reference archive, and the properties come before the f elements.
    return "<file action=\"pack\" destCrc=\"" + crcOf(expected) + "\" destFormat=\"q3v21\" destArchive=\"" +
           destination + "\">" + propertiesXml + files + "</file>";
}

// Parses the XML and creates the regroup action; a refusal gives an empty pointer.
boost::shared_ptr<ManifestAction> packAction(const std::string& xml)
{
    return ManifestRegroupArchiveAction::create(Element(xml).get());
}

// a.map is packed twice, as a.map and as copy/a.map, so one input may give several entries.
const std::vector<Input> PACKED = {
    {"maps/a.map", "a.map"},
    {"maps/b.map", "b.map"},
    {"maps/a.map", "copy/a.map"},
    {"docs/\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
    {"maps/empty.map", "empty.map"},
};

} // namespace

TEST(ManifestRegroupArchiveAction, PacksThroughTheManifestIntoTheReferenceArchive)
{
    ArchiveFixture f;
    installInputs(f);
    // An older archive at the destination, which the pack must replace.
    writeFile(f.install() / "data/maps.q3v", "an older archive");
    const fs::path expected = f.install() / "expected/maps.q3v";
    const std::string xml = pack(f, "data/maps.q3v", PACKED, LINKED, LINKED_WRITTEN, expected);

    Recorder progress;
    EXPECT_EQ(Manifest::INSTALL_DONE, f.installManifest(xml, &progress));
    EXPECT_TRUE(readFile(expected) == readFile(f.install() / "data/maps.q3v"));
    // The duplicate entry copy/a.map holds all 200000 bytes of a.map.
    EXPECT_NE(std::string::npos, dump21(f.install() / "data/maps.q3v").find("[\"copy/a.map\", 200000, "));
    EXPECT_FALSE(fs::exists(f.patch() / "q3vRegroupTreatmentTmp.q3v"));
    ASSERT_GT(progress.done.size(), 10u);
    progress.expectSound();
    EXPECT_EQ(progress.total.back(), progress.done.back());
    EXPECT_TRUE(f.log().linesContaining("ERROR ").empty()) << f.log().contents();

    // Done before: neither checked nor read again, even with an input gone.
    fs::remove(f.install() / "maps/b.map");
    Recorder again;
    EXPECT_EQ(Manifest::INSTALL_DONE, f.installManifest(xml, &again));
    // The second run finds the existing archive matching destCrc and logs it as already done, so a
    // missing b.map does no harm.
    EXPECT_EQ(1u, f.log().linesContaining(">> file data/maps.q3v check CRC - archive already done").size());
    again.expectSound();
}

TEST(ManifestRegroupArchiveAction, NoFilesGiveAnArchiveOfPropertiesOnly)
{
    ArchiveFixture f;
    const fs::path expected = f.install() / "expected/props.q3v";
    boost::shared_ptr<ManifestAction> action = packAction(pack(f, "props.q3v", {}, LINKED, LINKED_WRITTEN, expected));
    ASSERT_TRUE(action);
    // With no files, the expected complexity is 1.0 rather than zero.
    EXPECT_EQ(1.0, action->getComplexity());
    EXPECT_EQ(0, action->execute(f.context(nullptr)));
    EXPECT_EQ(hex(readFile(expected)), hex(readFile(f.install() / "props.q3v")));
}

TEST(ManifestRegroupArchiveAction, FailuresLeaveTheInstalledArchiveAsItWas)
{
    const struct
    {
        const char* label;
        const char* removed;
        const char* damaged;
        bool wrongCrc;
        const char* type;
        const char* path;
        const char* line;
    } cases[] = {
        {"missing input", "maps/b.map", nullptr, false, "missing", "maps/b.map", "Fail to locate input file : "},
        {"input with another CRC", nullptr, "maps/b.map", false, "crc", "maps/b.map", ">> file "},
        {"archive with another CRC", nullptr, nullptr, true, "crc", nullptr,
         ">> file data/maps.q3v check CRC wrong - archive was wrong ?"},
    };
    for (const auto& c : cases) {
        ArchiveFixture f;
        installInputs(f);
        writeFile(f.install() / "data/maps.q3v", "an older archive");
        std::string xml = pack(f, "data/maps.q3v", PACKED, "", Properties(), f.install() / "expected/maps.q3v");
        if (c.wrongCrc) {
            // Overwrites the eight characters after destCrc=" with zeros, so the built archive's
            // CRC no longer matches.
            xml.replace(xml.find("destCrc=\"") + 9, 8, "00000000");
        }
        if (c.removed != nullptr) {
            fs::remove(f.install() / c.removed);
        }
        if (c.damaged != nullptr) {
            // The input's content no longer matches the crc that its f element declares.
            writeFile(f.install() / c.damaged, "damaged");
        }
        Recorder progress;
        const Outcome outcome = run(*packAction(xml), f.context(&progress));
        EXPECT_EQ(c.type, outcome.type) << c.label;
        // Input failures name the input's full installation path. The archive CRC failure names
        // destArchive as written in the XML.
        const std::wstring path = c.path != nullptr ? w(f.install() / c.path) : L"data/maps.q3v";
        EXPECT_EQ(path, outcome.path) << c.label;
        // For input failures, the expected log line is the prefix followed by that full path.
        const std::string line = c.path != nullptr ? c.line + (f.install() / c.path).string() : c.line;
        EXPECT_EQ(1u, f.log().linesContaining(line).size()) << c.label << "\n" << f.log().contents();
        // The installed archive keeps its old bytes in every case.
        EXPECT_EQ("an older archive", readFile(f.install() / "data/maps.q3v")) << c.label;
        // Inputs are checked before anything is written.
        EXPECT_EQ(c.wrongCrc, fs::exists(f.patch() / "q3vRegroupTreatmentTmp.q3v")) << c.label;
        progress.expectSound();
    }
}

TEST(ManifestRegroupArchiveAction, ComplexityZeroGivesFiniteProgress)
{
    ArchiveFixture f;
    installInputs(f);
    // An empty file where the archive goes weighs nothing and is rebuilt.
    writeFile(f.install() / "maps.q3v", "");
    const fs::path expected = f.install() / "expected/maps.q3v";
    boost::shared_ptr<ManifestAction> action =
        packAction(pack(f, "maps.q3v", {{"maps/b.map", "b.map"}}, "", Properties(), expected));
    // Expected to be zero even though b.map holds 5000 bytes.
    EXPECT_EQ(0.0, action->getComplexity());
    Recorder progress;
    EXPECT_EQ(0, action->execute(f.context(&progress)));
    EXPECT_TRUE(readFile(expected) == readFile(f.install() / "maps.q3v"));
    EXPECT_FALSE(progress.done.empty());
    progress.expectSound();
}

TEST(ManifestRegroupArchiveAction, CreateRefusesIncompleteElements)
{
    const struct { const char* xml; const char* line; } refused[] = {
        {"<file destFormat=\"n\" destArchive=\"a\"/>", "No sourceCrc attribute in RegroupArchive Action"},
        {"<file destCrc=\"1\" destArchive=\"a\"/>", "No sourceFormat attribute in RegroupArchive Action"},
        {"<file destCrc=\"1\" destFormat=\"n\"/>", "No source attribute in RegroupArchive Action"},
        {"<file destCrc=\"1\" destFormat=\"n\" destArchive=\"../../a\"/>", "Path ../../a of attribute destArchive"},
        {"<file destCrc=\"1\" destFormat=\"n\" destArchive=\"a\"><property value=\"v\"/></file>",
         "Dest archive property without name in SplitArchive action"},
        {"<file destCrc=\"1\" destFormat=\"n\" destArchive=\"a\"><property name=\"n\"/></file>",
         "Dest archive property without value in SplitArchive action"},
        {"<file destCrc=\"1\" destFormat=\"n\" destArchive=\"a\"><f pathInArchive=\"x\" crc=\"1\"/></file>",
         "Dest archive property without name in SplitArchive action"},
        {"<file destCrc=\"1\" destFormat=\"n\" destArchive=\"a\"><f pathOnDisk=\"x\" crc=\"1\"/></file>",
         "Dest archive property without value in SplitArchive action"},
        {"<file destCrc=\"1\" destFormat=\"n\" destArchive=\"a\"><f pathOnDisk=\"x\" pathInArchive=\"x\"/></file>",
         "Dest archive property without value in SplitArchive action"},
    };
    for (const auto& c : refused) {
        LogCapture log("tv-q3v-create");
        // Each incomplete element is refused with exactly one matching log line.
        EXPECT_FALSE(packAction(c.xml)) << c.xml;
        EXPECT_EQ(1u, log.linesContaining(c.line).size()) << c.xml << "\n" << log.contents();
    }
    LogCapture log("tv-q3v-create");
    boost::shared_ptr<ManifestAction> action =
        packAction("<file destCrc=\"1\" destFormat=\"n\" destArchive=\"a\"><property name=\"k\" value=\"v\"/></file>");
    ASSERT_TRUE(action);
    EXPECT_EQ(L"RegroupArchive ", action->toString());
    EXPECT_EQ(ManifestRegroupArchiveAction::KIND, action->getKind());
    // Creation logs the destination with its format, and each property as name=value.
    EXPECT_EQ(1u, log.linesContaining(" >>> Splitting archive a (format n)").size());
    EXPECT_EQ(1u, log.linesContaining(" >>>   Property : k=v").size());
}
