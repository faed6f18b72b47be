// Parse time and peak memory of a patch definition with many components, both document forms,
// next to the bare XML reader and the xmllint program reading the same document; every run is
// a process of its own (ours: this program started again), interleaved.
// Usage: bench_definitions [components, default 1000; 0 or "bound": as many as a definitions
// download takes] [runs, default 11]; the goals are read at 1000 components and at the bound.
// bench_definitions shapes [runs, default 5]: definitions of the download bound and manifests of
// the file bound in hostile shapes (each past the XML loader's limits, then up to them), the
// largest realistic manifests, dense manifests (entries one a line, names of 12 characters), and
// the costliest fillings of manifests, components files and definitions; each parsed or refused
// within 1 s per 4 MiB and with a peak within 32x the document or 64 MB (tests/support/DocumentCost.h).
#include <cstdio>
#include <fstream>
#include <functional>
#include <list>
#include <new>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tinyxml.h>

#include "BenchSupport.h"
#include "support/ComponentsDocument.h"
#include "support/DefinitionsDocument.h"
#include "support/DocumentCost.h"
#include "support/DocumentFilling.h"
#include "support/HostileXml.h"
#include "support/ManifestDocument.h"

#include "core/Log.h"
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
#include "update/parsers/PatchDefinitionV2Parser.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

using namespace benchsupport;

namespace {

bool noSystemLocale(std::wstring&)
{
    return false;
}

// The side's reading, as "parse <role> <file>" names it (see sideMain).
int parseSide(const std::string& role, const std::string& file)
{
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                          L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();
    if (role == "manifest" || role == "manifest-refused") {
        Tirovander::Manifest manifest;
        const bool loaded = manifest.load(StringHelper::fromUtf8Str(file));
        return loaded == (role == "manifest") ? 0 : 1;
    }
    if (role == "components" || role == "components-refused") {
        fs::current_path(fs::path(file).parent_path());
        std::list<Tirovander::Component> components;
        const bool read = Tirovander::ComponentsConfigFileReaderWriter::readComponentsConfiguration(components);
        return read == (role == "components") ? 0 : 1;
    }
    // Read in one piece of the file's size: the document held once, as a download holds it.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (text.empty())
        return 1;
    if (role == "none")
        return 0;
    if (role == "tinyxml") {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        return document.Error() ? 1 : 0;
    }
    if (role == "game" || role == "refused") {
        Tirovander::PatchDefinitionV2Parser parser;
        auto definition = parser.parse(text);
        const bool accepted = definition && !definition->getComponentsList().empty();
        return accepted == (role == "game") ? 0 : 1;
    }
    Tirovander::PatchDefinitionV3Parser parser;
    auto definition = parser.parse(text);
    return definition && !definition->getComponentsList().empty() ? 0 : 1;
}

// "parse game|project|tinyxml|none|refused|manifest|manifest-refused|components|components-refused
// <file>": sets up the log and languages as the launcher does, reads the file, then parses it as a
// definition of that form, with TinyXML alone, or not at all (the baseline); "refused" succeeds
// when the game form is refused. The manifest roles load the file as a patch's manifest, the
// components roles as the installed-components file (in its folder), each reading it itself.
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

// Where a hostile document is read: a downloaded definition (at most 4 MiB), parsed from memory,
// a patch's manifest or the installed-components file (at most the loader's file bound), loaded
// from its file.
enum Road
{
    DEFINITION,
    MANIFEST,
    COMPONENTS
};

std::size_t documentBound(Road road)
{
    return road == DEFINITION ? NetDownloader::DOCUMENT_MAXIMUM_SIZE : Tirovander::FilesystemUtility::MAXIMUM_XML_SIZE;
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

// The piece again and again, `count` times (as many as fit when negative), and the rest of the
// road's bound filled: with blanks, or with one long text when `count` is given (the costliest
// filling per byte: the parser builds a text by doubling its buffer).
std::string shapeDocument(Road road, const std::string& piece, long count)
{
    const std::size_t bound = documentBound(road);
    const std::size_t frame = documentAround(road, "").size() + (count >= 0 ? 7 : 0);
    std::string inside;
    for (long i = 0; (count < 0 || i < count) && frame + inside.size() + piece.size() <= bound; ++i)
        inside += piece;
    const std::size_t rest = bound - frame - inside.size();
    inside += count >= 0 ? "<t>" + std::string(rest, 'x') + "</t>" : std::string(rest, ' ');
    return documentAround(road, inside);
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

// The piece as many times as the loader still lets through.
std::string shapeUpToLimits(Road road, const std::string& piece)
{
    long low = 0;
    long high = static_cast<long>(documentBound(road) / piece.size()) + 1;
    while (high - low > 1) {
        const long middle = low + (high - low) / 2;
        (passesGuard(road, shapeDocument(road, piece, middle)) ? low : high) = middle;
    }
    return shapeDocument(road, piece, low);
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
    for (const DenseCase& row : denseCases())
        all.push_back({std::string("dense ") + row.name, MANIFEST, [row] { return dense(row).text; }, ACCEPTED, true});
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
        {"<?xml?> repeated", DEFINITION, [] { return shapeDocument(DEFINITION, DECLARATION, -1); },
         REFUSED, true},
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
    return all;
}

// The side's role that reads the road's document and succeeds on the outcome.
std::string roleOf(Road road, bool accepted)
{
    const std::string refused = accepted ? "" : "-refused";
    if (road == DEFINITION)
        return accepted ? "game" : "refused";
    return (road == MANIFEST ? "manifest" : "components") + refused;
}

int shapesMain(int runs, const std::string& only)
{
    const std::vector<Shape> all = shapes();
    const fs::path dir = scratch("tv-bench-shapes");
    // The components file is read by its name, in its folder.
    const auto fileOf = [&dir, &all](const Shape& shape) {
        const std::string index = std::to_string(&shape - &all.front());
        return (shape.road == COMPONENTS ? dir / index / "tirovanderComponents.xml" : dir / (index + ".xml")).string();
    };
    const auto chosen = [&only](const Shape& shape) {
        return only.empty() || shape.name.find(only) != std::string::npos;
    };
    // Written by a child, as in the other mode, so that no side's peak counts them.
    const pid_t writer = ::fork();
    if (writer == 0) {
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
    std::printf("Hostile, large and dense documents: definitions of the download bound, manifests and components "
                "files up to the file bound; %d interleaved runs\n",
                runs);
    bool allMet = true;
    for (const Shape& shape : all) {
        if (!chosen(shape))
            continue;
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
        const char* const readers[] = {"PatchDefinitionV2Parser::parse", "Manifest::load",
                                       "readComponentsConfiguration"};
        const char* const kinds[] = {"definition", "manifest", "components file"};
        sides.push_back(side(std::string(readers[shape.road]) + (accepted ? ", accepted" : ", refused"),
                             self({"parse", roleOf(shape.road, accepted), file})));
        std::printf("%s (%s), %.0f bytes%s%s\n", shape.name.c_str(), kinds[shape.road], size,
                    shape.outcome == EITHER ? ", refused or accepted" : "",
                    shape.bareRead ? "" : " (no bare read)");
        const std::vector<Figures> figures = compare(sides, runs);
        print(figures, size / 1048576.0);
        const Figures& parse = figures.back();
        const double times = parse.peakKiB * 1024.0 / size;
        const double seconds = document_cost::secondsAllowance(bytes);
        const bool met = parse.failures == 0 && parse.median <= seconds &&
                         parse.peakKiB / 1024.0 <= document_cost::peakAllowanceMiB(bytes);
        allMet = allMet && met;
        std::printf("goal %s within %.1f s, peak within %.0fx the document or %.0f MB (whole process): %.2f s, "
                    "%.1fx, %.1f MB (%s)\n",
                    accepted ? "parsed" : "refused", seconds, document_cost::PEAK_TIMES, document_cost::PEAK_FLOOR_MIB,
                    parse.median, times, parse.peakKiB / 1024.0, verdict(met));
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
