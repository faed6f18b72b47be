// Parse time and peak memory of a patch definition with many components, both document forms,
// next to the bare XML reader and the xmllint program reading the same document; every run is
// a process of its own (ours: this program started again), interleaved.
// Usage: bench_definitions [components, default 1000; 0 or "bound": as many as a definitions
// download takes] [runs, default 11]; the goals are read at 1000 components and at the bound.
// bench_definitions shapes [runs, default 5] [part of a shape's name]: definitions of the download
// bound and manifests of the file bound in hostile shapes (each past the XML loader's limits, then
// up to them), the largest realistic manifests, dense manifests (entries one a line, names of 12
// characters), the costliest fillings of manifests, components files and definitions, versions of
// a mebibyte wherever one is read, markup 256 levels deep, and the most every other XML file of the
// launcher takes (its configuration of the game, the components file at start-up, the news feed,
// the options file loaded and saved); each parsed or refused within 1 s per 4 MiB, costing the
// process (its peak less the same reader's peak on a trivial document) within 32x the document or
// 48 MiB (tests/support/DocumentCost.h).
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <new>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/make_shared.hpp>
#include <tinyxml.h>

#include "BenchSupport.h"
#include "support/ComponentsDocument.h"
#include "support/DefinitionsDocument.h"
#include "support/DocumentCost.h"
#include "support/DocumentFilling.h"
#include "support/HostileXml.h"
#include "support/ManifestDocument.h"

#include "core/Log.h"
#include "core/Options.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "patch/Manifest.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/XmlNestingScan.h"
#include "update/Component.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateManager.h"
#include "update/parsers/PatchDefinitionV2Parser.h"
#include "update/parsers/PatchDefinitionV3Parser.h"
#include "varnu/VarnuConfig.h"
#include "xml/RSSHelper.h"

using namespace benchsupport;

namespace {

bool noSystemLocale(std::wstring&)
{
    return false;
}

// Whether the two files hold the same bytes.
bool sameBytes(const std::string& one, const std::string& other)
{
    std::ifstream a(one, std::ios::binary);
    std::ifstream b(other, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
}

// As the launcher starts: its log (here to nowhere) and languages.
void setUpAsTheLauncher()
{
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                          L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();
}

// Whether the reader takes the file.
bool readAs(const std::string& reader, const std::string& file)
{
    if (reader == "manifest") {
        Tirovander::Manifest manifest;
        return manifest.load(StringHelper::fromUtf8Str(file));
    }
    if (reader == "components" || reader == "startup") {
        fs::current_path(fs::path(file).parent_path());
        if (reader == "startup")
            return Tirovander::Singleton<Tirovander::UpdateManager>::getInstance()->getKnownComponentsCount() > 0;
        std::list<Tirovander::Component> components;
        return Tirovander::ComponentsConfigFileReaderWriter::readComponentsConfiguration(components);
    }
    if (reader == "config") {
        Tirovander::VarnuConfig config;
        return config.load(fs::path(file), true);
    }
    if (reader == "options-load" || reader == "options") {
        // A copy: every run starts from the same file.
        const fs::path saved = file + ".saved";
        fs::copy_file(file, saved, fs::copy_options::overwrite_existing);
        bool loaded = false;
        bool written = false;
        {
            Tirovander::Options options;
            options.setFile(saved);
            options.load();
            loaded = options.get("Setup.language", "") == std::string("fr");
            if (reader == "options")
                written = options.save();
            options.unload();
        }
        // What the next start reads: the file saved, read again, or the one read above, kept as
        // it was.
        TiXmlDocument again;
        const bool readBack = reader == "options-load" ||
                              (written ? Tirovander::FilesystemUtility::loadXmlFile(again, saved, true)
                                       : sameBytes(file, saved.string()));
        fs::remove(saved);
        return loaded && readBack;
    }
    // Read in one piece of the file's size: the document held once, as a download holds it.
    std::string text;
    {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        text.assign(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        in.read(&text[0], static_cast<std::streamsize>(text.size()));
    }
    if (text.empty())
        return false;
    if (reader == "none")
        return true;
    if (reader == "tinyxml") {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        return !document.Error();
    }
    if (reader == "feed") {
        const boost::shared_ptr<Tirovander::RSSHelper> feed = boost::make_shared<Tirovander::RSSHelper>(L"");
        feed->setContent(text);
        std::string().swap(text);
        feed->removeScript();
        feed->parseFeed();
        return !feed->getItems().empty();
    }
    if (reader == "game") {
        Tirovander::PatchDefinitionV2Parser parser;
        auto definition = parser.parse(text);
        return definition && !definition->getComponentsList().empty();
    }
    Tirovander::PatchDefinitionV3Parser parser;
    auto definition = parser.parse(text);
    return definition && !definition->getComponentsList().empty();
}

const std::string REFUSED_ROLE = "-refused";

// The side's reading, as "parse <role> <file>" names it (see sideMain).
int parseSide(const std::string& role, const std::string& file)
{
    setUpAsTheLauncher();
    const bool refusal = role.size() > REFUSED_ROLE.size() &&
                         role.compare(role.size() - REFUSED_ROLE.size(), REFUSED_ROLE.size(), REFUSED_ROLE) == 0;
    const bool read = readAs(refusal ? role.substr(0, role.size() - REFUSED_ROLE.size()) : role, file);
    return read != refusal ? 0 : 1;
}

// "parse <role> <file>": sets up the log and languages as the launcher does, then reads the file:
// "game" and "project" as a definition of that form from its bytes held once (as a download holds
// them), "tinyxml" with TinyXML alone, "none" not at all (the baseline); "manifest" as a patch's
// manifest; "components" as the installed-components file, "startup" as the update manager reads
// that file when the launcher starts (both in the file's folder); "config" as the game's
// configuration file; "feed" as the news feed, downloaded; "options" as the options file, loaded
// then saved as at shut-down, read only when what it saved is read back ("options-load": loaded
// only). Succeeds when the file is read, or with the role's "-refused" form when it is refused.
// A read that runs away ends in std::bad_alloc (exit status 3) at the address space of
// document_cost::addressSpaceCapMiB, instead of exhausting the machine.
int sideMain(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[0] != "parse")
        return 2;
    const rlim_t cap = static_cast<rlim_t>(
        document_cost::addressSpaceCapMiB(static_cast<std::size_t>(fs::file_size(args[2]))) * 1024 * 1024);
    const struct rlimit limit = {cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return 2;
    try {
        return parseSide(args[1], args[2]);
    } catch (const std::bad_alloc&) {
        return 3;
    }
}

// Where a document is read: a downloaded definition of either form or the news feed (at most 4
// MiB), parsed from memory; a patch's manifest, the installed-components file (read alone, or as
// the update manager reads it at start-up), the game's configuration file or the options file (at
// most the loader's file bound), loaded from its file.
enum Road
{
    DEFINITION,
    PROJECT_DEFINITION,
    MANIFEST,
    COMPONENTS,
    STARTUP,
    CONFIG,
    FEED,
    OPTIONS
};

struct RoadReader
{
    const char* document;
    const char* reader;
    const char* role; // of the side (sideMain)
};

const RoadReader READERS[] = {
    {"definition", "PatchDefinitionV2Parser::parse", "game"},
    {"definition, project form", "PatchDefinitionV3Parser::parse", "project"},
    {"manifest", "Manifest::load", "manifest"},
    {"components file", "readComponentsConfiguration", "components"},
    {"components file at start-up", "UpdateManager at start-up", "startup"},
    {"game configuration file", "VarnuConfig::load", "config"},
    {"news feed", "RSSHelper::parseFeed", "feed"},
    {"options file", "Options::load and save", "options"},
};

std::size_t documentBound(Road road)
{
    return road == DEFINITION || road == PROJECT_DEFINITION || road == FEED
               ? NetDownloader::DOCUMENT_MAXIMUM_SIZE
               : Tirovander::FilesystemUtility::MAXIMUM_XML_SIZE;
}

// The components file is read by its name, in its folder.
std::string fileName(Road road)
{
    return road == COMPONENTS || road == STARTUP ? "tirovanderComponents.xml" : "document.xml";
}

// A document of the road's form with the shape's text inside an element of its own, which its
// parser passes over.
std::string documentAround(Road road, const std::string& inside)
{
    if (road == MANIFEST)
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications><extra>" + inside +
               "</extra><file action=\"remove\" name=\"data/obsolete.dat\"/></modifications>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
           "<binary os=\"MacOsX\" version=\"2.6\" url=\"http://updates.example.invalid/mac/Tirovander\"/>"
           "</binaries></updater><extra>" +
           inside +
           "</extra><game><version>1.3</version><components><component name=\"c\" optional=\"false\">"
           "<patch v1=\"1.0\" v2=\"1.1\"><file os=\"MacOsX\" crc=\"1A2B3C4D\" size=\"1\" uncompressedSize=\"1\" "
           "entries=\"1\"><path>http://mirror1.example.invalid/c.zip</path></file></patch></component></components>"
           "</game></update>\n";
}

// The piece again and again, `count` times (as many as fit when negative), inside that many
// levels of elements, and the rest of `size` bytes (the road's bound when 0) filled: with blanks,
// or with one long text when `count` is given (the costliest filling per byte: the parser builds a
// text by doubling its buffer).
std::string shapeDocument(Road road, const std::string& piece, long count, int levels = 0, std::size_t size = 0)
{
    const std::size_t bound = size != 0 ? size : documentBound(road);
    const std::size_t frame = documentAround(road, hostile_xml::nestedIn(levels, "")).size() + (count >= 0 ? 7 : 0);
    std::string pieces;
    for (long i = 0; (count < 0 || i < count) && frame + pieces.size() + piece.size() <= bound; ++i)
        pieces += piece;
    const std::size_t rest = bound - frame - pieces.size();
    return documentAround(road, hostile_xml::nestedIn(levels, pieces) +
                                    (count >= 0 ? "<t>" + std::string(rest, 'x') + "</t>" : std::string(rest, ' ')));
}

bool passesGuard(Road road, const std::string& text)
{
    using Tirovander::FilesystemUtility;
    const std::size_t bound = FilesystemUtility::maximumXmlWeight(text.size());
    const Tirovander::XmlNestingScan::Limits limits = {
        FilesystemUtility::MAXIMUM_XML_NESTING, FilesystemUtility::MAXIMUM_XML_ATTRIBUTES,
        bound > text.size() ? bound - text.size() : 0,
        road == MANIFEST ? Tirovander::Manifest::keptWeights() : Tirovander::PatchDefinitionV2Parser::keptWeights()};
    return Tirovander::XmlNestingScan::scan(text.c_str(), limits) == Tirovander::XmlNestingScan::WITHIN;
}

// The piece as many times as the loader still lets through (inside that many levels, in a
// document of `size` bytes, the road's bound when 0).
std::string shapeUpToLimits(Road road, const std::string& piece, int levels = 0, std::size_t size = 0)
{
    long low = 0;
    long high = static_cast<long>((size != 0 ? size : documentBound(road)) / piece.size()) + 1;
    while (high - low > 1) {
        const long middle = low + (high - low) / 2;
        (passesGuard(road, shapeDocument(road, piece, middle, levels, size)) ? low : high) = middle;
    }
    return shapeDocument(road, piece, low, levels, size);
}

// The most lines, up to `most`, with which the document still passes the reader (one that takes
// fewer the more it is given), searched through the reader itself.
std::string mostAccepted(const std::string& reader, const std::string& name, std::size_t most,
                         const std::function<std::string(std::size_t)>& document)
{
    // The components file is read in its folder.
    const fs::path folder = fs::current_path();
    const fs::path dir = scratch("tv-bench-search");
    const std::string file = (dir / name).string();
    const auto accepted = [&](std::size_t lines) {
        std::ofstream(file, std::ios::binary) << document(lines);
        return readAs(reader, file);
    };
    const std::size_t low = document_filling::mostAccepted(most, accepted, true);
    fs::current_path(folder);
    removeAll(dir);
    return document(low);
}

// One element with as many attributes as the bound holds.
std::string attributesOnOneElement()
{
    const std::size_t room = NetDownloader::DOCUMENT_MAXIMUM_SIZE - documentAround(DEFINITION, "<e/>").size();
    std::string all;
    for (long i = 0;; ++i) {
        const std::string next = " a" + std::to_string(i) + "=''";
        if (all.size() + next.size() > room)
            break;
        all += next;
    }
    all.append(room - all.size(), ' ');
    return documentAround(DEFINITION, "<e" + all + "/>");
}

// The realistic manifest of the kind with the most entries under the file bound.
std::string largestManifest(manifest_document::Kind kind)
{
    const std::size_t bound = Tirovander::FilesystemUtility::MAXIMUM_XML_SIZE;
    std::size_t low = 0;
    std::size_t high = bound / 16;
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (manifest_document::realistic(kind, middle).size() <= bound ? low : high) = middle;
    }
    return manifest_document::realistic(kind, low);
}

const std::string EMPTY_ELEMENT = "<a/>";
const std::string ELEMENT_WITH_TEXT = "<a>x</a>";
const std::string DECLARATION = "<?xml?>";
// Text and character data, the nodes that cost the parser the most for their weight.
const std::string TEXT_AND_CDATA = "x<![CDATA[y]]>";

std::string mostAttributes()
{
    return "<e" + hostile_xml::attributes(Tirovander::FilesystemUtility::MAXIMUM_XML_ATTRIBUTES) + "/>";
}

// What the launcher must do with a shape: read it, refuse it, or either (the costliest fillings:
// refused, or read within the memory rule).
enum Outcome
{
    ACCEPTED,
    REFUSED,
    EITHER
};

struct Shape
{
    std::string name;
    Road road;
    std::function<std::string()> document;
    Outcome outcome;
    bool bareRead; // false: a bare read takes minutes (each attribute checked against all before it) or a gigabyte
};

// Manifests of entries one a line with names or paths of 12 characters or more, which the
// launcher reads at any number of entries under the file bound, and a split whose long
// destination format stands beside many destinations.
void addDenseManifests(std::vector<Shape>& all)
{
    using namespace manifest_document;
    for (const std::vector<DenseCase>& rows : {denseCases(), denseCasesAboveTheFloor()}) {
        for (const DenseCase& row : rows)
            all.push_back(
                {std::string("dense ") + row.name, MANIFEST, [row] { return dense(row).text; }, ACCEPTED, true});
    }
    all.push_back({"split format of 1,000,000 characters beside 2,000 destinations", MANIFEST,
                   [] { return splitWithLongFormat(1000000, 2000); }, EITHER, false});
}

// The fillings that cost a reader the most per byte, from dense to sparse (each entry after 0 to
// 64 blanks): files of a download's size and of the file bound (one-character split entries and
// removed files, a split entry's name of bytes that are not UTF-8, components of one-character
// names) and definitions of the download bound (mirrors of one character, a mirror of bytes that
// are not UTF-8). Not UTF-8 is not read bare: TinyXML alone would take the bytes as they are.
void addCostliestFillings(std::vector<Shape>& all)
{
    using document_filling::invalidBytes;
    const std::size_t mib = document_cost::MIB;
    for (const std::size_t padding : {0, 4, 16, 64}) {
        const std::string after = " after " + std::to_string(padding) + " blanks";
        for (const std::size_t size : {4 * mib, 16 * mib}) {
            const std::string where = after + ", " + std::to_string(size / mib) + " MiB";
            all.push_back({"split entries of one character" + where, MANIFEST,
                           [=] { return manifest_document::dense(manifest_document::SPLIT, size, 1, padding).text; },
                           EITHER, true});
            all.push_back({"\"remove\" of one character" + where, MANIFEST,
                           [=] { return manifest_document::dense(manifest_document::REMOVE, size, 1, padding).text; },
                           EITHER, true});
            all.push_back({"a split entry of invalid bytes" + where, MANIFEST,
                           [=] {
                               return manifest_document::splitEntryOfSize(
                                   size, [padding](std::size_t n) { return invalidBytes(n, padding); });
                           },
                           EITHER, false});
            all.push_back({"components of one character" + where, COMPONENTS,
                           [=] { return components_document::ofSize(size, 1, padding).first; }, EITHER, true});
        }
        const std::size_t download = NetDownloader::DOCUMENT_MAXIMUM_SIZE;
        all.push_back({"mirrors of one character" + after, DEFINITION,
                       [=] { return definitions_document::mirrorsOfSize(download, false, 1, padding).first; }, EITHER,
                       true});
        all.push_back({"a mirror of invalid bytes" + after, DEFINITION,
                       [=] {
                           return definitions_document::mirrorOfSize(
                               download, false, [padding](std::size_t n) { return invalidBytes(n, padding); });
                       },
                       EITHER, false});
    }
}

// "1.1.1..." of a mebibyte: half a million numbers.
std::string longVersion()
{
    return document_filling::repeatedUpTo("1.", document_cost::MIB);
}

// A version of a mebibyte wherever a reader reads one: the game's and a patch's from and to in
// definitions of both forms, a component's in the components file, a registration's in a manifest.
void addLongVersions(std::vector<Shape>& all)
{
    using definitions_document::VersionPlace;
    const std::pair<const char*, VersionPlace> places[] = {
        {"the game's", definitions_document::GAME_VERSION},
        {"a patch's \"v1\"", definitions_document::PATCH_FROM},
        {"a patch's \"v2\"", definitions_document::PATCH_TO},
    };
    for (const bool projectForm : {false, true}) {
        for (const auto& place : places) {
            const VersionPlace at = place.second;
            all.push_back({std::string("version of 1 MiB: ") + place.first,
                           projectForm ? PROJECT_DEFINITION : DEFINITION,
                           [=] { return definitions_document::withVersion(projectForm, at, longVersion()); }, EITHER,
                           true});
        }
    }
    all.push_back({"version of 1 MiB: a component's", COMPONENTS,
                   [] { return components_document::ofSize(0, 1, 0, 1, longVersion()).first; }, EITHER, true});
    all.push_back({"version of 1 MiB: \"registerComponent\"", MANIFEST,
                   [] { return manifest_document::registration("music", longVersion()); }, EITHER, true});
}

// Markup other than elements as deep as elements may nest (the pieces at level 256, inside the
// manifest's own two levels and 253 more), as many as the loader lets through, at 4 and 16 MiB.
void addDeepMarkup(std::vector<Shape>& all)
{
    const int levels = static_cast<int>(Tirovander::FilesystemUtility::MAXIMUM_XML_NESTING) - 3;
    const std::pair<const char*, std::string> pieces[] = {
        {"<!>", "<!>"},
        {"comments", "<!---->"},
        {"processing instructions", "<?p?>"},
        {"text and CDATA", TEXT_AND_CDATA},
    };
    for (const std::size_t size : {4 * document_cost::MIB, 16 * document_cost::MIB}) {
        for (const auto& piece : pieces) {
            const std::string markup = piece.second;
            all.push_back({std::string("256 levels deep: ") + piece.first + " up to the limits, " +
                               std::to_string(size / document_cost::MIB) + " MiB",
                           MANIFEST, [=] { return shapeUpToLimits(MANIFEST, markup, levels, size); }, ACCEPTED, true});
        }
    }
}

// A document of the game's configuration file, the news feed or the options file: what the
// reader looks for, then `count` times the piece (as many as fit), blanks up to `size` bytes (none
// when 0).
std::string framedDocument(Road road, const std::string& piece, std::size_t count, std::size_t size)
{
    std::pair<std::string, std::string> frame;
    if (road == CONFIG) {
        frame = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LangFile>\n<entry key=\"lang.current\">fr</entry>\n",
                 "</LangFile>\n"};
    } else if (road == FEED) {
        frame = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>News</title>\n"
                 "<item><title>Patch notes</title><link>https://news.example.invalid/1</link>"
                 "<description>What changed</description><category>game</category>"
                 "<pubDate>Tue, 15 Dec 2026 10:00:00 GMT</pubDate></item>\n",
                 "</channel></rss>\n"};
    } else {
        frame = {"<?xml version=\"1.0\" ?>\n<Config>\n<Setup><language>fr</language></Setup>\n", "</Config>\n"};
    }
    return document_filling::linesUpTo(
               size, frame.first, [&piece](std::size_t) { return piece; }, frame.second, count)
        .first;
}

// The copies a reader keeps beside the parser's tree, each reader at the most it takes (searched
// through the reader): split entries named in CDATA; the game's configuration file and the news
// feed of empty elements; the components file at start-up of five-letter names, and of 100,000
// components; the options file of empty elements, and of 250-level nestings with 4 blanks a level
// (which its printer indents by level), each loaded then saved.
void addReadersCopies(std::vector<Shape>& all)
{
    using manifest_document::SPLIT;
    const std::size_t mib = document_cost::MIB;
    for (const std::size_t size : {4 * mib, 16 * mib}) {
        const std::string where = ", " + std::to_string(size / mib) + " MiB";
        all.push_back({"split entries in CDATA, 12 characters" + where, MANIFEST,
                       [=] { return manifest_document::dense(SPLIT, size, 12, 0, 0, true).text; }, ACCEPTED, true});
        all.push_back({"game configuration file, the most <a/> it takes" + where, CONFIG,
                       [=] {
                           return mostAccepted("config", fileName(CONFIG), size / 4, [=](std::size_t count) {
                               return framedDocument(CONFIG, EMPTY_ELEMENT, count, size);
                           });
                       },
                       ACCEPTED, true});
        all.push_back({"components file at start-up, the most of 5 letters it takes" + where, STARTUP,
                       [=] {
                           return mostAccepted("components", fileName(STARTUP), size / 32, [=](std::size_t count) {
                               return components_document::ofSize(size, 5, 0, count).first;
                           });
                       },
                       ACCEPTED, true});
    }
    all.push_back({"split entries in CDATA, one character, 16 MiB", MANIFEST,
                   [=] { return manifest_document::dense(SPLIT, 16 * mib, 1, 0, 0, true).text; }, EITHER, true});
    all.push_back({"components file at start-up, 100,000 of 18 characters", STARTUP,
                   [] { return components_document::ofSize(0, 18, 0, 100000).first; }, ACCEPTED, true});
    const std::size_t download = NetDownloader::DOCUMENT_MAXIMUM_SIZE;
    all.push_back({"news feed, the most <a/> it takes", FEED,
                   [=] {
                       return mostAccepted("feed", fileName(FEED), download / 4, [=](std::size_t count) {
                           return framedDocument(FEED, EMPTY_ELEMENT, count, download);
                       });
                   },
                   ACCEPTED, true});
    // Each bare '&' is escaped into five bytes before the feed is parsed.
    all.push_back({"news feed of bare '&' up to the bound", FEED,
                   [=] { return framedDocument(FEED, "&", SIZE_MAX, download); }, EITHER, false});
    const std::pair<const char*, std::string> options[] = {
        {"<a/>", EMPTY_ELEMENT},
        {"250-level nestings with 4 blanks a level", hostile_xml::nestedIn(250, "", 4)},
    };
    for (const auto& piece : options) {
        const std::string markup = piece.second;
        all.push_back({std::string("options file, the most ") + piece.first + " it takes, 16 MiB", OPTIONS,
                       [=] {
                           return mostAccepted("options-load", fileName(OPTIONS), 16 * mib / markup.size(),
                                               [=](std::size_t count) {
                                                   return framedDocument(OPTIONS, markup, count, 16 * mib);
                                               });
                       },
                       ACCEPTED, true});
    }
}

// The smallest document each reader takes: what a side holds without the document's cost.
std::string trivialDocument(Road road)
{
    switch (road) {
    case DEFINITION:
    case PROJECT_DEFINITION:
        return definitions_document::withVersion(road == PROJECT_DEFINITION, definitions_document::GAME_VERSION, "1.3");
    case MANIFEST:
        return manifest_document::dense(manifest_document::REMOVE, 0, 12, 0, 1).text;
    case COMPONENTS:
    case STARTUP:
        return components_document::ofSize(0, 12, 0, 1).first;
    default:
        return framedDocument(road, "", 0, 0);
    }
}

std::vector<Shape> shapes()
{
    std::vector<Shape> all = {
        {"realistic", DEFINITION,
         [] { return definitions_document::realistic(definitions_document::componentsAtBound(), false); }, ACCEPTED,
         true},
        {"attributes on one element", DEFINITION, &attributesOnOneElement, REFUSED, false},
        {"<a/> repeated", DEFINITION, [] { return shapeDocument(DEFINITION, EMPTY_ELEMENT, -1); }, REFUSED, true},
        {"<a>x</a> repeated", DEFINITION, [] { return shapeDocument(DEFINITION, ELEMENT_WITH_TEXT, -1); }, REFUSED,
         true},
        {"250-deep nesting repeated", DEFINITION,
         [] { return shapeDocument(DEFINITION, hostile_xml::closedNesting(250), -1); }, REFUSED, true},
        // Read or refused: as many declarations as 4 MiB holds weigh about what the loader allows for it.
        {"<?xml?> repeated", DEFINITION, [] { return shapeDocument(DEFINITION, DECLARATION, -1); }, EITHER, true},
    };
    const std::pair<const char*, std::string> upToTheLimits[] = {
        {"elements of the most attributes", mostAttributes()},
        {"<a/>", EMPTY_ELEMENT},
        {"<a>x</a>", ELEMENT_WITH_TEXT},
        {"250-deep nesting", hostile_xml::closedNesting(250)},
        {"declarations", DECLARATION},
        {"text and CDATA", TEXT_AND_CDATA},
    };
    for (Road road : {DEFINITION, MANIFEST}) {
        if (road == MANIFEST) {
            const std::pair<const char*, manifest_document::Kind> kinds[] = {
                {"\"add\"", manifest_document::ADD},
                {"\"remove\"", manifest_document::REMOVE},
                {"\"pack\" entries", manifest_document::PACK},
                {"\"splitArchive\" entries", manifest_document::SPLIT},
            };
            for (const auto& kind : kinds) {
                const manifest_document::Kind chosen = kind.second;
                all.push_back({std::string("largest manifest of ") + kind.first, road,
                               [chosen] { return largestManifest(chosen); }, ACCEPTED, true});
            }
            all.push_back(
                {"<a/>x repeated", road, [] { return shapeDocument(MANIFEST, "<a/>x", -1); }, REFUSED, false});
        }
        for (const auto& piece : upToTheLimits) {
            const std::string markup = piece.second;
            all.push_back({std::string(piece.first) + " up to the limits, then text", road,
                           [road, markup] { return shapeUpToLimits(road, markup); }, ACCEPTED, true});
        }
    }
    addDenseManifests(all);
    addCostliestFillings(all);
    addLongVersions(all);
    addDeepMarkup(all);
    addReadersCopies(all);
    return all;
}

// The side's role that reads the road's document and succeeds on the outcome.
std::string roleOf(Road road, bool accepted)
{
    return READERS[road].role + (accepted ? std::string() : REFUSED_ROLE);
}

// What the reader's side holds at its peak reading its trivial document: the least of the runs.
long baselineKiB(Road road, const std::string& trivialFile, int runs)
{
    long least = 0;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        const Run read = program(self({"parse", roleOf(road, true), trivialFile}), fs::path(), true);
        least = run == 0 ? read.peakKiB : std::min(least, read.peakKiB);
    }
    return least;
}

int shapesMain(int runs, const std::string& only)
{
    const std::vector<Shape> all = shapes();
    const fs::path dir = scratch("tv-bench-shapes");
    // Each in a folder of its own: the components file is read by its name, in its folder.
    const auto fileOf = [&dir, &all](const Shape& shape) {
        return (dir / std::to_string(&shape - &all.front()) / fileName(shape.road)).string();
    };
    const auto trivialFileOf = [&dir](Road road) {
        return (dir / ("trivial-" + std::to_string(road)) / fileName(road)).string();
    };
    const auto chosen = [&only](const Shape& shape) {
        return only.empty() || shape.name.find(only) != std::string::npos;
    };
    // Written by a child, as in the other mode, so that no side's peak counts them. It reads some
    // of them to find the most a reader takes, set up as the launcher is.
    const pid_t writer = ::fork();
    if (writer == 0) {
        setUpAsTheLauncher();
        for (const Road road : {DEFINITION, PROJECT_DEFINITION, MANIFEST, COMPONENTS, STARTUP, CONFIG, FEED, OPTIONS}) {
            fs::create_directories(fs::path(trivialFileOf(road)).parent_path());
            std::ofstream(trivialFileOf(road), std::ios::binary) << trivialDocument(road);
        }
        for (const Shape& shape : all) {
            if (!chosen(shape))
                continue;
            fs::create_directories(fs::path(fileOf(shape)).parent_path());
            std::ofstream(fileOf(shape), std::ios::binary) << shape.document();
        }
        ::_exit(0);
    }
    int written = -1;
    ::waitpid(writer, &written, 0);
    if (written != 0)
        return 1;
    std::printf("Hostile, large and dense documents: definitions and feeds of the download bound, the other files up "
                "to the file bound; %d interleaved runs. A document's cost: its side's peak less the same reader's "
                "peak on its trivial document (the least of %d runs)\n",
                runs, runs);
    std::vector<long> baselines(sizeof READERS / sizeof READERS[0], -1);
    bool allMet = true;
    for (const Shape& shape : all) {
        if (!chosen(shape))
            continue;
        long& baseline = baselines[shape.road];
        if (baseline < 0) {
            baseline = baselineKiB(shape.road, trivialFileOf(shape.road), runs);
            std::printf("baseline of %s: %.1f MB\n", READERS[shape.road].reader, baseline / 1024.0);
        }
        const std::string file = fileOf(shape);
        const std::size_t bytes = static_cast<std::size_t>(fs::file_size(file));
        const double size = static_cast<double>(bytes);
        // Either outcome allowed: the first, untimed run tells which one the launcher chose.
        bool accepted = shape.outcome == ACCEPTED;
        if (shape.outcome == EITHER)
            accepted = program(self({"parse", roleOf(shape.road, false), file}), fs::path(), true).status != 0;
        std::vector<Side> sides;
        if (shape.bareRead)
            sides.push_back(side("TinyXML reading only", self({"parse", "tinyxml", file})));
        sides.push_back(side(std::string(READERS[shape.road].reader) + (accepted ? ", accepted" : ", refused"),
                             self({"parse", roleOf(shape.road, accepted), file})));
        std::printf("%s (%s), %.0f bytes%s%s\n", shape.name.c_str(), READERS[shape.road].document, size,
                    shape.outcome == EITHER ? ", refused or accepted" : "",
                    shape.bareRead ? "" : " (no bare read)");
        const std::vector<Figures> figures = compare(sides, runs);
        print(figures, size / 1048576.0);
        const Figures& parse = figures.back();
        const double costMiB = (parse.peakKiB - baseline) / 1024.0;
        const double seconds = document_cost::secondsAllowance(bytes);
        const bool met = parse.failures == 0 && parse.median <= seconds &&
                         costMiB <= document_cost::peakAllowanceMiB(bytes);
        allMet = allMet && met;
        std::printf("goal %s within %.1f s, costing within %.0fx the document or %.0f MiB: %.2f s, %.1f MiB beyond "
                    "the baseline, %.1fx (peak %.1f MB) (%s)\n",
                    accepted ? "parsed" : "refused", seconds, document_cost::PEAK_TIMES, document_cost::PEAK_FLOOR_MIB,
                    parse.median, costMiB, costMiB * document_cost::MIB / size, parse.peakKiB / 1024.0, verdict(met));
    }
    std::printf("every shape: %s\n", verdict(allMet));
    removeAll(dir);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (isSide(argc, argv, args))
        return sideMain(args);
    if (argc > 1 && std::string(argv[1]) == "shapes")
        return shapesMain(static_cast<int>(argument(argc, argv, 2, 5)), argc > 3 ? argv[3] : "");

    int components = static_cast<int>(argument(argc, argv, 1, 1000));
    const int runs = static_cast<int>(argument(argc, argv, 2, 11));
    const fs::path dir = scratch("tv-bench-defs");
    const fs::path v2File = dir / "game.xml";
    const fs::path v3File = dir / "project.xml";
    // Written by a child: a side's peak counts what its process held before its exec, the
    // memory of this one that it was forked from, which is to hold no document then.
    int count[2];
    if (::pipe(count) != 0)
        return 1;
    const pid_t writer = ::fork();
    if (writer == 0) {
        if (components <= 0)
            components = definitions_document::componentsAtBound();
        std::ofstream(v2File.string(), std::ios::binary) << definitions_document::realistic(components, false);
        std::ofstream(v3File.string(), std::ios::binary) << definitions_document::realistic(components, true);
        ::_exit(::write(count[1], &components, sizeof components) == sizeof components ? 0 : 1);
    }
    ::close(count[1]);
    const bool counted = ::read(count[0], &components, sizeof components) == sizeof components;
    ::close(count[0]);
    int written = -1;
    ::waitpid(writer, &written, 0);
    const std::size_t v2Size = static_cast<std::size_t>(fs::file_size(v2File));
    const std::size_t v3Size = static_cast<std::size_t>(fs::file_size(v3File));
    if (!counted || written != 0 || v2Size == 0 || v3Size == 0)
        return 1;

    std::printf("Definition with %d components: %zu bytes (game form), %zu bytes (project form); %d interleaved runs\n",
                components, v2Size, v3Size, runs);
    const std::vector<Figures> figures = compare(
        {side("xmllint --noout (game form)", {"xmllint", "--noout", v2File.string()}),
         side("our process, set-up and read (baseline)", self({"parse", "none", v2File.string()})),
         side("TinyXML reading only (game form)", self({"parse", "tinyxml", v2File.string()})),
         side("PatchDefinitionV2Parser::parse", self({"parse", "game", v2File.string()})),
         side("PatchDefinitionV3Parser::parse", self({"parse", "project", v3File.string()}))},
        runs);
    print(figures, v2Size / 1048576.0);
    const double baseline = figures[1].median;
    const double bare = figures[2].median - baseline;
    const double parse = std::max(figures[3].median, figures[4].median) - baseline;
    std::printf("goal parse <= 1.5x the bare TinyXML read (process start taken off): %.2fx (%s)\n",
                bare > 0.0 ? parse / bare : 0.0, verdict(bare > 0.0 && parse <= 1.5 * bare));
    // A whole parse holds the document's tree, as the bare read does: the parse's own peak (above
    // the baseline, the process set up holding the document as read) is held to the bare read's.
    const double document = static_cast<double>(v2Size);
    const long ours = std::max(figures[3].peakKiB, figures[4].peakKiB);
    const double own = (ours - figures[1].peakKiB) * 1024.0;
    const double bareOwn = (figures[2].peakKiB - figures[1].peakKiB) * 1024.0;
    std::printf("goal peak <= 1.1x the bare TinyXML read's, above the baseline: %.2fx (%s); whole process %.1f MB, "
                "%.1fx the document (the bare read's %.1fx)\n",
                bareOwn > 0.0 ? own / bareOwn : 0.0, verdict(bareOwn > 0.0 && own <= 1.1 * bareOwn), ours / 1024.0,
                ours * 1024.0 / document, figures[2].peakKiB * 1024.0 / document);
    removeAll(dir);
    return 0;
}
