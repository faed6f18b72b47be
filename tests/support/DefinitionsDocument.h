#pragma once

#include <algorithm>
#include <string>
#include <utility>

#include "support/DocumentFilling.h"
#include "net/NetDownloader.h"

// Patch definitions for the tests and the benches: of a realistic shape and any size, and ones
// whose one archive fills a download with mirrors.
namespace definitions_document {

// The one component, patch (from v1 to v2) and archive of a document, up to the archive's mirror list.
inline std::string archiveStart(const std::string& v1, const std::string& v2)
{
    return "<component name=\"c\" optional=\"false\"><patch v1=\"" + v1 + "\" v2=\"" + v2 +
           "\"><file os=\"MacOsX\" crc=\"1A2B3C4D\" size=\"1\" uncompressedSize=\"1\" entries=\"1\">\n";
}

const std::string ARCHIVE_START = archiveStart("1.0", "1.1");
const std::string ARCHIVE_END = "</file></patch></component>";

const char* const LANGS[] = {"en", "fr", "es", "de", "it", "pt", "ja", "nl"};

// A document of the form up to its component list, and from there to its end: the list goes
// between the two.
inline std::pair<std::string, std::string> around(bool projectForm, const std::string& meta,
                                                  const std::string& gameVersion = "1.3")
{
    const std::string part = projectForm ? "project" : "game";
    const std::string list = projectForm ? "updates" : "components";
    return {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
            "<binary os=\"MacOsX\" version=\"2.6\" url=\"http://updates.example.invalid/mac/Tirovander\"/>"
            "</binaries></updater><" +
                part + "><version>" + gameVersion + "</version><meta><components>" + meta +
                "</components></meta><" + list + ">",
            "</" + list + "></" + part + "></update>\n"};
}

// Each component: three translated names, a condition, three patches of two archives with
// two mirrors each (one archive for another system).
inline std::string realistic(int components, bool projectForm)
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
    const std::pair<std::string, std::string> frame = around(projectForm, meta);
    return frame.first + list + frame.second;
}

// A document of the form of exactly `size` bytes (a definitions download holds at most
// NetDownloader::DOCUMENT_MAXIMUM_SIZE) whose one component has one archive listing as many mirrors
// as fit, one a line after `padding` blanks, each `pathLength` characters long. Gives the text and
// the number of mirrors.
inline std::pair<std::string, std::size_t> mirrorsOfSize(std::size_t size, bool projectForm, std::size_t pathLength,
                                                        std::size_t padding)
{
    const std::pair<std::string, std::string> frame = around(projectForm, "");
    const std::string indent(padding, ' ');
    return document_filling::linesUpTo(
        size, frame.first + ARCHIVE_START,
        [&](std::size_t i) { return indent + "<path>" + document_filling::entryName(i, pathLength) + "</path>\n"; },
        ARCHIVE_END + frame.second);
}

// A document of the form of exactly `size` bytes whose one mirror's text is `filling` (made of
// size less the frame's bytes).
template <typename Filling>
std::string mirrorOfSize(std::size_t size, bool projectForm, const Filling& filling)
{
    const std::pair<std::string, std::string> frame = around(projectForm, "");
    const std::string start = frame.first + ARCHIVE_START + "<path>";
    const std::string end = "</path>" + ARCHIVE_END + frame.second;
    return start + filling(size - start.size() - end.size()) + end;
}

// Where a document holds a version: the game's after the definition, a patch's from and to.
enum VersionPlace
{
    GAME_VERSION,
    PATCH_FROM,
    PATCH_TO
};

// A document of the form of one component, patch and archive with one mirror, `version` at that
// place.
inline std::string withVersion(bool projectForm, VersionPlace place, const std::string& version)
{
    const std::pair<std::string, std::string> frame = around(projectForm, "", place == GAME_VERSION ? version : "1.3");
    return frame.first + archiveStart(place == PATCH_FROM ? version : "1.0", place == PATCH_TO ? version : "1.1") +
           "<path>http://mirror1.example.invalid/c.zip</path>" + ARCHIVE_END + frame.second;
}

// The most components whose documents, in both forms, stay within the byte bound of a
// definitions download.
inline int componentsAtBound()
{
    const auto fits = [](int components) {
        return std::max(realistic(components, false).size(), realistic(components, true).size()) <=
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

} // namespace definitions_document
