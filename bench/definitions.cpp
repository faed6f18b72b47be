// Parse time and peak memory of a patch definition with many components, both document forms,
// next to the bare XML reader and the xmllint program reading the same document; every run is
// a process of its own (ours: this program started again), interleaved.
// Usage: bench_definitions [components, default 1000; 0 or "bound": as many as a definitions
// download takes] [runs, default 11]; the goals are read at 1000 components and at the bound.
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include <tinyxml.h>

#include "BenchSupport.h"

#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "update/parsers/PatchDefinitionV2Parser.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

using namespace benchsupport;

namespace {

bool noSystemLocale(std::wstring&)
{
    return false;
}

const char* const LANGS[] = {"en", "fr", "es", "de", "it", "pt", "ja", "nl"};

// Each component: three translated names, a condition, three patches of two archives with
// two mirrors each (one archive for another system).
std::string makeDocument(int components, bool projectForm)
{
    std::string meta;
    std::string list;
    for (int c = 0; c < components; ++c) {
        const std::string name = "component-" + std::to_string(c);
        meta += "<component name=\"" + name + "\">";
        for (int l = 0; l < 3; ++l) {
            const std::string text = "Component number " + std::to_string(c) + " in " + LANGS[l];
            meta += std::string("<tr lang=\"") + LANGS[l] + "\" translation=\"" +
                    (projectForm ? "Q29tcG9uZW50IG5hbWU=" : text) + "\"/>";
        }
        meta += "</component>";
        list += "<component name=\"" + name + "\" optional=\"" + (c % 2 ? "true" : "false") + "\" " +
                (projectForm ? "conditions" : "condition") + "=\"lang!='" + LANGS[c % 8] + "'\">";
        for (int p = 0; p < 3; ++p) {
            const std::string v1 = "1." + std::to_string(p);
            const std::string v2 = "1." + std::to_string(p + 1);
            list += "<patch v1=\"" + v1 + "\" v2=\"" + v2 + "\">";
            for (int f = 0; f < 2; ++f) {
                const std::string file = name + "_" + v1 + "_" + v2 + "_" + std::to_string(f) + ".zip";
                list += std::string("<file os=\"") + (f == 0 ? "MacOsX" : "Windows") +
                        "\" crc=\"1A2B3C4D\" size=\"123456\" uncompressedSize=\"654321\" entries=\"42\">" +
                        "<path>http://mirror1.example.invalid/" + file + "</path>" +
                        "<path>http://mirror2.example.invalid/" + file + "</path></file>";
            }
            list += "</patch>";
        }
        list += "</component>";
    }
    const std::string part = projectForm ? "project" : "game";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
           "<binary os=\"MacOsX\" version=\"2.6\" url=\"http://updates.example.invalid/mac/Tirovander\"/>"
           "</binaries></updater><" +
           part + "><version>1.3</version><meta><components>" + meta + "</components></meta>" +
           (projectForm ? "<updates>" + list + "</updates>" : "<components>" + list + "</components>") + "</" + part +
           "></update>\n";
}

// The most components whose documents, in both forms, stay within the byte bound of a
// definitions download.
int componentsAtBound()
{
    const auto fits = [](int components) {
        return std::max(makeDocument(components, false).size(), makeDocument(components, true).size()) <=
               NetDownloader::DOCUMENT_MAXIMUM_SIZE;
    };
    int low = 1;
    int high = 2;
    while (fits(high)) {
        low = high;
        high *= 2;
    }
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low;
}

// "parse game|project|tinyxml|none <file>": sets up the log and languages as the launcher does,
// reads the file, then parses it as a definition of that form, with TinyXML alone, or not at
// all (the baseline).
int sideMain(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[0] != "parse")
        return 2;
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                          L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();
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
    if (args[1] == "game") {
        Tirovander::PatchDefinitionV2Parser parser;
        auto definition = parser.parse(text);
        return definition && !definition->getComponentsList().empty() ? 0 : 1;
    }
    Tirovander::PatchDefinitionV3Parser parser;
    auto definition = parser.parse(text);
    return definition && !definition->getComponentsList().empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    if (isSide(argc, argv, args))
        return sideMain(args);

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
            components = componentsAtBound();
        std::ofstream(v2File.string(), std::ios::binary) << makeDocument(components, false);
        std::ofstream(v3File.string(), std::ios::binary) << makeDocument(components, true);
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
