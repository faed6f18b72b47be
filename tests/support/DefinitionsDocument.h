#pragma once

#include <algorithm>
#include <string>
#include <utility>

#include "support/DocumentFilling.h"
#include "net/NetDownloader.h"

// Patch definitions for the tests and the benches: of a realistic shape and any size, ones whose
// one archive fills a download with mirrors, and ones of many entries of a kind beside a long value.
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

// What a document may hold many of, each entry as short as the reader takes it as one more object:
// components, translated names (components of "meta"), translations of one translated name,
// patches of one component, archives of one patch, mirrors of one archive.
enum class Entries
{
    COMPONENTS,
    TRANSLATED_NAMES,
    TRANSLATIONS,
    PATCHES,
    ARCHIVES,
    MIRRORS
};

// The attributes and texts a reader copies out of a document, any of which a document may make
// long: the launcher's version and address, the game's version, a translated name's component,
// language and text, a component's name and condition, a patch's versions, an archive's CRC and
// size, a mirror.
enum class Value
{
    NONE,
    LAUNCHER_VERSION,
    LAUNCHER_URL,
    GAME_VERSION,
    TRANSLATED_COMPONENT,
    LANGUAGE,
    TRANSLATION,
    COMPONENT,
    CONDITION,
    FROM_VERSION,
    TO_VERSION,
    CRC,
    SIZE,
    MIRROR
};

// The name of the n-th component or translated name an entry adds: the shortest, in capitals
// (A, B ... Z, AA, AB ...), none the document's own.
inline std::string entryName(std::size_t n)
{
    std::string name;
    for (std::size_t rest = n + 1; rest > 0; rest = (rest - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (rest - 1) % 26));
    return name;
}

// The n-th entry of that kind: a component or translated name of its own, a patch from a version
// of its own, an archive, a mirror; a translation in each language in turn.
inline std::string entry(Entries entries, std::size_t n)
{
    const std::string name = entryName(n);
    switch (entries) {
    case Entries::COMPONENTS:
        return "<component name=\"" + name + "\" optional=\"false\"/>";
    case Entries::TRANSLATED_NAMES:
        return "<component name=\"" + name + "\"><tr lang=\"en\" translation=\"\"/></component>";
    case Entries::TRANSLATIONS:
        return std::string("<tr lang=\"") + LANGS[n % 8] + "\" translation=\"\"/>";
    case Entries::PATCHES:
        return "<patch v1=\"" + std::to_string(n + 2) + "\" v2=\"1\"/>";
    case Entries::ARCHIVES:
        return "<file crc=\"\" size=\"1\" uncompressedSize=\"1\" entries=\"1\"/>";
    case Entries::MIRRORS:
        return "<path>u</path>";
    }
    return std::string();
}

// A value of `length` characters that the reader takes: a version of two numbers and a suffix,
// a condition on one long literal, the Base64 text of a translation in the project form, a number
// of leading zeros, letters otherwise.
inline std::string longValue(Value value, std::size_t length, bool projectForm)
{
    const auto letters = [](std::size_t n) { return std::string(n, 'a'); };
    switch (value) {
    case Value::LAUNCHER_VERSION:
    case Value::GAME_VERSION:
    case Value::FROM_VERSION:
    case Value::TO_VERSION:
        return "1.0" + letters(length - 3);
    case Value::TRANSLATION:
        if (projectForm) {
            std::string text;
            for (std::size_t i = 0; i + 4 <= length; i += 4)
                text += "YWFh";
            return text;
        }
        return letters(length);
    case Value::CONDITION:
        return "lang!='" + letters(length - 8) + "'";
    case Value::CRC:
        return std::string(length, '1');
    case Value::SIZE:
        return std::string(length - 1, '0') + "1";
    default:
        return letters(length);
    }
}

// A document of the form, its root left open: the launcher for this system, the game's version,
// one translated name with one translation, and one component with one patch of one archive with
// one mirror; `value` of `valueLength` characters (the others short); and `count` entries of that
// kind beside the one the document always has.
inline std::string withEntriesOpen(bool projectForm, Entries entries, std::size_t count, Value value,
                                   std::size_t valueLength)
{
    const auto of = [&](Value which, const std::string& otherwise) {
        return which == value ? longValue(value, valueLength, projectForm) : otherwise;
    };
    const auto many = [&](Entries which) {
        std::string text;
        if (which == entries) {
            for (std::size_t n = 0; n < count; ++n)
                text += entry(entries, n);
        }
        return text;
    };
    const std::string part = projectForm ? "project" : "game";
    const std::string list = projectForm ? "updates" : "components";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
           "<binary os=\"MacOsX\" version=\"" + of(Value::LAUNCHER_VERSION, "2.6") + "\" url=\""
           + of(Value::LAUNCHER_URL, "u") + "\"/></binaries></updater><" + part + "><version>"
           + of(Value::GAME_VERSION, "1.3") + "</version><meta><components><component name=\""
           + of(Value::TRANSLATED_COMPONENT, "m") + "\"><tr lang=\"" + of(Value::LANGUAGE, "en")
           + "\" translation=\"" + of(Value::TRANSLATION, projectForm ? "dA==" : "t") + "\"/>"
           + many(Entries::TRANSLATIONS) + "</component>" + many(Entries::TRANSLATED_NAMES)
           + "</components></meta><" + list + "><component name=\"" + of(Value::COMPONENT, "c")
           + "\" optional=\"false\" " + (projectForm ? "conditions" : "condition") + "=\""
           + of(Value::CONDITION, "lang!='en'") + "\"><patch v1=\"" + of(Value::FROM_VERSION, "1.0") + "\" v2=\""
           + of(Value::TO_VERSION, "1.1") + "\"><file crc=\"" + of(Value::CRC, "1") + "\" size=\""
           + of(Value::SIZE, "1") + "\" uncompressedSize=\"1\" entries=\"1\"><path>" + of(Value::MIRROR, "u")
           + "</path>" + many(Entries::MIRRORS) + "</file>" + many(Entries::ARCHIVES) + "</patch>"
           + many(Entries::PATCHES) + "</component>" + many(Entries::COMPONENTS) + "</" + list + "></" + part
           + ">";
}

const std::string ROOT_END = "</update>\n";

// That document closed after blanks: exactly `size` bytes; empty when it does not fit.
inline std::string withEntries(bool projectForm, Entries entries, std::size_t count, Value value,
                               std::size_t valueLength, std::size_t size)
{
    std::string text = withEntriesOpen(projectForm, entries, count, value, valueLength);
    if (text.size() + ROOT_END.size() > size)
        return std::string();
    text.append(size - text.size() - ROOT_END.size(), ' ');
    return text + ROOT_END;
}

// How many entries of that kind fit in such a document of `size` bytes.
inline std::size_t entriesThatFit(bool projectForm, Entries entries, Value value, std::size_t valueLength,
                                  std::size_t size)
{
    std::size_t used = withEntriesOpen(projectForm, entries, 0, value, valueLength).size() + ROOT_END.size();
    std::size_t count = 0;
    for (std::size_t next = entry(entries, 0).size(); used + next <= size;
         next = entry(entries, ++count).size())
        used += next;
    return count;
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
