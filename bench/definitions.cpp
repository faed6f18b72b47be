// Parse time and peak memory of a patch definition with many components, both document forms,
// next to the bare XML reader and the xmllint program reading the same document; every run is
// a process of its own (ours: this program started again), interleaved.
// Usage: bench_definitions [components, default 1000; 0 or "bound": as many as a definitions
// download takes] [runs, default 11]; the goals are read at 1000 components and at the bound.
// bench_definitions shapes [runs, default 5]: definitions of the download bound and manifests of
// the file bound in hostile shapes (each past the XML loader's limits, then up to them) and the
// largest realistic manifests, each parsed or refused within 1 s per 4 MiB and with a peak within
// 15x the document or 60 MB.
#include <cstdio>
#include <fstream>
#include <functional>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include <tinyxml.h>

#include "BenchSupport.h"
#include "support/DefinitionsDocument.h"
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
#include "update/parsers/PatchDefinitionV2Parser.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

using namespace benchsupport;

namespace {

bool noSystemLocale(std::wstring&)
{
    return false;
}

// "parse game|project|tinyxml|none|refused|manifest|manifest-refused <file>": sets up the log and
// languages as the launcher does, reads the file, then parses it as a definition of that form,
// with TinyXML alone, or not at all (the baseline); "refused" succeeds when the game form is
// refused. The manifest roles load the file as a patch's manifest, which reads it itself.
int sideMain(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[0] != "parse")
        return 2;
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                          L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();
    if (args[1] == "manifest" || args[1] == "manifest-refused") {
        Tirovander::Manifest manifest;
        const bool loaded = manifest.load(StringHelper::fromUtf8Str(args[2]));
        return loaded == (args[1] == "manifest") ? 0 : 1;
    }
    // Read in one piece of the file's size: the document held once, as a download holds it.
    std::ifstream in(args[2], std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (text.empty())
        return 1;
    if (args[1] == "none")
        return 0;
    if (args[1] == "tinyxml") {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        return document.Error() ? 1 : 0;
    }
    if (args[1] == "game" || args[1] == "refused") {
        Tirovander::PatchDefinitionV2Parser parser;
        auto definition = parser.parse(text);
        const bool accepted = definition && !definition->getComponentsList().empty();
        return accepted == (args[1] == "game") ? 0 : 1;
    }
    Tirovander::PatchDefinitionV3Parser parser;
    auto definition = parser.parse(text);
    return definition && !definition->getComponentsList().empty() ? 0 : 1;
}

// A document that passes peaks within this many times its size, or this many MB, whichever is more.
const double PEAK_TIMES = 15.0;
const double PEAK_FLOOR_MB = 60.0;

// Where a hostile document is read: a downloaded definition (at most 4 MiB), parsed from memory,
// or a patch's manifest (at most the loader's file bound), loaded from its file.
enum Road
{
    DEFINITION,
    MANIFEST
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

struct Shape
{
    std::string name;
    Road road;
    std::function<std::string()> document;
    bool accepted;
    bool bareRead; // false: a bare read takes minutes (each attribute checked against all before it) or a gigabyte
};

std::vector<Shape> shapes()
{
    std::vector<Shape> all = {
        {"realistic", DEFINITION,
         [] { return definitions_document::realistic(definitions_document::componentsAtBound(), false); }, true, true},
        {"attributes on one element", DEFINITION, &attributesOnOneElement, false, false},
        {"<a/> repeated", DEFINITION, [] { return shapeDocument(DEFINITION, EMPTY_ELEMENT, -1); }, false, true},
        {"<a>x</a> repeated", DEFINITION, [] { return shapeDocument(DEFINITION, ELEMENT_WITH_TEXT, -1); }, false,
         true},
        {"250-deep nesting repeated", DEFINITION,
         [] { return shapeDocument(DEFINITION, hostile_xml::closedNesting(250), -1); }, false, true},
        {"359,900 declarations, then text", DEFINITION, [] { return shapeDocument(DEFINITION, DECLARATION, 359900); },
         false, true},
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
                               [chosen] { return largestManifest(chosen); }, true, true});
            }
            all.push_back({"<a/>x repeated", road, [] { return shapeDocument(MANIFEST, "<a/>x", -1); }, false, false});
        }
        for (const auto& piece : upToTheLimits) {
            const std::string markup = piece.second;
            all.push_back({std::string(piece.first) + " up to the limits, then text", road,
                           [road, markup] { return shapeUpToLimits(road, markup); }, true, true});
        }
    }
    return all;
}

int shapesMain(int runs, const std::string& only)
{
    const std::vector<Shape> all = shapes();
    const fs::path dir = scratch("tv-bench-shapes");
    const auto fileOf = [&dir, &all](const Shape& shape) {
        return (dir / (std::to_string(&shape - &all.front()) + ".xml")).string();
    };
    const auto chosen = [&only](const Shape& shape) {
        return only.empty() || shape.name.find(only) != std::string::npos;
    };
    // Written by a child, as in the other mode, so that no side's peak counts them.
    const pid_t writer = ::fork();
    if (writer == 0) {
        for (const Shape& shape : all) {
            if (chosen(shape))
                std::ofstream(fileOf(shape), std::ios::binary) << shape.document();
        }
        ::_exit(0);
    }
    int written = -1;
    ::waitpid(writer, &written, 0);
    if (written != 0)
        return 1;
    std::printf("Hostile and large documents: definitions of the download bound, manifests of the file bound; "
                "%d interleaved runs\n",
                runs);
    bool allMet = true;
    for (const Shape& shape : all) {
        if (!chosen(shape))
            continue;
        const std::string file = fileOf(shape);
        const double size = static_cast<double>(fs::file_size(file));
        std::vector<Side> sides;
        if (shape.bareRead)
            sides.push_back(side("TinyXML reading only", self({"parse", "tinyxml", file})));
        const bool manifest = shape.road == MANIFEST;
        const std::string ours = std::string(manifest ? "Manifest::load, " : "PatchDefinitionV2Parser::parse, ") +
                                 (shape.accepted ? "accepted" : "refused");
        const char* role = manifest ? (shape.accepted ? "manifest" : "manifest-refused")
                                    : (shape.accepted ? "game" : "refused");
        sides.push_back(side(ours, self({"parse", role, file})));
        std::printf("%s (%s), %.0f bytes%s\n", shape.name.c_str(), manifest ? "manifest" : "definition", size,
                    shape.bareRead ? "" : " (no bare read: it takes minutes or a gigabyte)");
        const std::vector<Figures> figures = compare(sides, runs);
        print(figures, size / 1048576.0);
        const Figures& parse = figures.back();
        const double times = parse.peakKiB * 1024.0 / size;
        // A second for a download; a larger file at the same rate.
        const double seconds = std::max(1.0, size / NetDownloader::DOCUMENT_MAXIMUM_SIZE);
        const bool met = parse.failures == 0 && parse.median <= seconds
                         && (times <= PEAK_TIMES || parse.peakKiB / 1024.0 <= PEAK_FLOOR_MB);
        allMet = allMet && met;
        std::printf("goal %s within %.1f s, peak within %.0fx the document or %.0f MB (whole process): %.2f s, "
                    "%.1fx, %.1f MB (%s)\n",
                    shape.accepted ? "parsed" : "refused", seconds, PEAK_TIMES, PEAK_FLOOR_MB, parse.median, times,
                    parse.peakKiB / 1024.0, verdict(met));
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
