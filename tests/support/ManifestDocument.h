#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/DocumentFilling.h"

// Patch manifests for the tests and the benches: of a realistic shape and any size (a game
// installed from nothing lists every file, and splitting or packing an archive every entry in
// it), dense ones (entries one a line with names of a chosen length, as many as a size takes),
// and shapes that cost a reader the most.
namespace manifest_document {

enum Kind
{
    ADD,               // one "add" per installed file
    REMOVE,            // one "remove" per file made obsolete
    PACK,              // loose files packed into archives of FILES_PER_PACK inputs each
    SPLIT,             // one archive split into archives of ENTRIES_PER_SPLIT entries each
    PATCH,             // one "patch" per changed file
    MOVE,              // one "move" per file moved
    SYMLINK,           // one "symlink" per link
    EXEC_ARGUMENTS,    // one "exec" of a program with an argument per entry
    REGISTER,          // one "registerComponent" per component
    SPLIT_DESTINATIONS // one archive split into an archive per entry, each listing none
};

const Kind ALL_KINDS[] = {ADD, REMOVE, PACK, SPLIT, PATCH, MOVE, SYMLINK, EXEC_ARGUMENTS, REGISTER, SPLIT_DESTINATIONS};

inline const char* kindName(Kind kind)
{
    static const char* const NAMES[] = {"add", "remove", "pack entries", "split entries", "patch", "move", "symlink",
                                        "exec arguments", "registerComponent", "split destinations"};
    return NAMES[kind];
}

const std::size_t FILES_PER_PACK = 1000;
const std::size_t ENTRIES_PER_SPLIT = 25000;

// A game file's path as the installation lays them out.
inline std::string gamePath(std::size_t file)
{
    static const char* const KINDS[] = {"textures/environment", "models/characters", "sounds/ambient", "maps/regions"};
    char path[96];
    std::snprintf(path, sizeof path, "%s/set%03zu/asset_%06zu.%s", KINDS[file % 4], file / 1000 % 1000, file,
                  file % 4 == 2 ? "ogg" : "dat");
    return path;
}

inline std::string crcOf(std::size_t file)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08zx", (file * 2654435761u) & 0xFFFFFFFFu);
    return crc;
}

inline std::size_t actionCount(Kind kind, std::size_t entries)
{
    switch (kind) {
    case PACK:
        return (entries + FILES_PER_PACK - 1) / FILES_PER_PACK;
    case SPLIT:
    case EXEC_ARGUMENTS:
    case SPLIT_DESTINATIONS:
        return entries != 0 ? 1 : 0;
    default:
        return entries;
    }
}

const char* const PROLOGUE = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications>\n";
const char* const EPILOGUE = "</modifications>\n";

// The start of a "splitArchive" action whose destinations have that format.
inline std::string splitStart(const std::string& destFormat)
{
    return "<file action=\"splitArchive\" sourceCrc=\"1a2b3c4d\" sourceFormat=\"1.0\" source=\"data/varnu.q3v\" "
           "destFormat=\"" +
           destFormat + "\">\n";
}

// Writes a manifest entry after entry: the action or archive an entry starts is opened before
// it and closed after the last entry it holds.
class Writer
{
public:
    // tab: the indentation of one level (headers are indented by their level); entryIndent: that
    // of the entries' lines.
    // inCdata: split entries' names in CDATA sections.
    Writer(Kind kind, const std::string& tab, const std::string& entryIndent, bool inCdata = false)
        : m_kind(kind), m_tab(tab), m_entryIndent(entryIndent), m_inCdata(inCdata), m_text(PROLOGUE)
    {
    }

    // What the next entry adds: the action or archive it opens, then its line.
    std::string next(const std::string& path, const std::string& inArchive) const
    {
        const std::size_t i = m_entries;
        const bool first = i % perArchive() == 0;
        const std::string archive = "data/archives/pack" + std::to_string(i / perArchive()) + ".q3v";
        switch (m_kind) {
        case ADD:
            return m_entryIndent + "<file action=\"add\" nameFrom=\"" + path + "\" nameTo=\"" + path + "\" crc=\"" +
                   crcOf(i) + "\"/>\n";
        case REMOVE:
            return m_entryIndent + "<file action=\"remove\" name=\"" + path + "\"/>\n";
        case PACK:
            return (first ? m_tab + "<file action=\"pack\" destCrc=\"" + crcOf(i) +
                                "\" destFormat=\"2.1\" destArchive=\"" + archive + "\">\n" + m_tab + m_tab +
                                "<property name=\"q3vLink\" value=\"" + archive + "\"/>\n"
                          : std::string()) +
                   m_entryIndent + "<f pathOnDisk=\"" + path + "\" pathInArchive=\"" + inArchive + "\" crc=\"" +
                   crcOf(i) + "\"/>\n";
        case SPLIT:
            return (i == 0 ? m_tab + splitStart("2.1") : std::string()) +
                   (first ? m_tab + m_tab + "<dest path=\"" + archive + "\" crc=\"" + crcOf(i) + "\">\n"
                          : std::string()) +
                   m_entryIndent + "<f>" + (m_inCdata ? "<![CDATA[" + inArchive + "]]>" : inArchive) + "</f>\n";
        case PATCH:
            return m_entryIndent + "<file action=\"patch\" nameFrom=\"" + path + "\" nameTo=\"" + path + "\" crc=\"" +
                   crcOf(i) + "\"/>\n";
        case MOVE:
            return m_entryIndent + "<file action=\"move\" nameFrom=\"" + path + "\" nameTo=\"" + inArchive + "\"/>\n";
        case SYMLINK:
            return m_entryIndent + "<file action=\"symlink\" name=\"" + path + "\" target=\"" + inArchive + "\"/>\n";
        case EXEC_ARGUMENTS:
            return (i == 0 ? m_tab + "<file action=\"exec\" name=\"bin/setup\">\n" : std::string()) + m_entryIndent +
                   "<argument>" + path + "</argument>\n";
        case REGISTER:
            return m_entryIndent + "<file action=\"registerComponent\" name=\"" + path + "\" version=\"1.0.3\"/>\n";
        case SPLIT_DESTINATIONS:
            return (i == 0 ? m_tab + splitStart("2.1") : std::string()) + m_entryIndent + "<dest path=\"" + path +
                   "\" crc=\"" + crcOf(i) + "\"/>\n";
        }
        return std::string();
    }

    void add(const std::string& next)
    {
        m_text += next;
        ++m_entries;
        if (m_entries % perArchive() == 0)
            m_text += archiveEnd();
    }

    std::size_t entries() const { return m_entries; }

    // The size of the manifest if it ended after `next`.
    std::size_t sizeWith(const std::string& next) const
    {
        return m_text.size() + next.size() + archiveEnd().size() + listEnd().size() + std::string(EPILOGUE).size();
    }

    // The manifest, blanks after the last action up to `size` bytes (when it is larger).
    std::string finish(std::size_t size = 0)
    {
        if (m_entries % perArchive() != 0)
            m_text += archiveEnd();
        if (m_entries != 0)
            m_text += listEnd();
        const std::size_t end = m_text.size() + std::string(EPILOGUE).size();
        return m_text + std::string(size > end ? size - end : 0, ' ') + EPILOGUE;
    }

private:
    // Entries per archive; the others hold no archives, one a list.
    std::size_t perArchive() const
    {
        return m_kind == PACK ? FILES_PER_PACK : m_kind == SPLIT ? ENTRIES_PER_SPLIT : SIZE_MAX;
    }
    std::string archiveEnd() const
    {
        return m_kind == PACK ? m_tab + "</file>\n" : m_kind == SPLIT ? m_tab + m_tab + "</dest>\n" : std::string();
    }
    std::string listEnd() const
    {
        return m_kind == SPLIT || m_kind == EXEC_ARGUMENTS || m_kind == SPLIT_DESTINATIONS ? m_tab + "</file>\n"
                                                                                           : std::string();
    }

    const Kind m_kind;
    const std::string m_tab;
    const std::string m_entryIndent;
    const bool m_inCdata;
    std::string m_text;
    std::size_t m_entries = 0;
};

// A manifest of `entries` entries of the kind, one element a line, indented by tabs.
inline std::string realistic(Kind kind, std::size_t entries)
{
    const std::size_t depth = kind == SPLIT ? 3 : kind == PACK || kind == EXEC_ARGUMENTS || kind == SPLIT_DESTINATIONS ? 2 : 1;
    Writer writer(kind, "\t", std::string(depth, '\t'));
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string path = gamePath(i);
        writer.add(writer.next(path, path.substr(path.find('/') + 1)));
    }
    return writer.finish();
}

struct Dense
{
    std::string text;
    std::size_t entries;
};

// A manifest of exactly `size` bytes, or of `entries` entries (size 0), entries one a line, each
// line `padding` blanks then the entry, every name and path `nameLength` characters long: as many
// entries as fit, then blanks up to the size. Headers are not indented. inCdata: split entries'
// names in CDATA sections.
inline Dense dense(Kind kind, std::size_t size, std::size_t nameLength, std::size_t padding,
                   std::size_t entries = 0, bool inCdata = false)
{
    Writer writer(kind, "", std::string(padding, ' '), inCdata);
    for (;;) {
        const std::string name = document_filling::entryName(writer.entries(), nameLength);
        const std::string next = writer.next(name, name);
        if (size != 0 ? writer.sizeWith(next) > size : writer.entries() == entries)
            break;
        writer.add(next);
    }
    const std::size_t count = writer.entries();
    return Dense{writer.finish(size), count};
}

// The dense manifests of each of the sizes (ascending), as `dense` makes them without padding,
// given to `each` one after the other; their entries are written once.
template <typename Each>
void denseAtSizes(Kind kind, std::size_t nameLength, const std::vector<std::size_t>& sizes, const Each& each)
{
    Writer writer(kind, "", "");
    for (const std::size_t size : sizes) {
        for (;;) {
            const std::string name = document_filling::entryName(writer.entries(), nameLength);
            const std::string next = writer.next(name, name);
            if (writer.sizeWith(next) > size)
                break;
            writer.add(next);
        }
        Writer ended = writer;
        each(Dense{ended.finish(size), writer.entries()});
    }
}

// The dense manifest of `entries` entries, then blanks up to `size` bytes (when it is larger).
inline std::string denseFilled(Kind kind, std::size_t size, std::size_t nameLength, std::size_t entries)
{
    std::string text = dense(kind, 0, nameLength, 0, entries).text;
    if (text.size() < size)
        text.insert(text.size() - std::string(EPILOGUE).size(), size - text.size(), ' ');
    return text;
}

// The dense manifests a launcher reads whole at any number of entries under the file bound:
// entries one a line with names or paths of 12 characters or more, for every kind of action.
struct DenseCase
{
    const char* name;
    Kind kind;
    std::size_t size; // 0: `entries` entries
    std::size_t nameLength;
    std::size_t entries;
};

inline std::vector<DenseCase> denseCases()
{
    const std::size_t mib = 1024 * 1024;
    return {
        {"split entries of 12 characters, 4 MiB", SPLIT, 4 * mib, 12, 0},
        {"split entries of 12 characters, 16 MiB", SPLIT, 16 * mib, 12, 0},
        {"200,000 split entries of 18 characters", SPLIT, 0, 18, 200000},
        {"\"remove\" of 12-character paths, 16 MiB", REMOVE, 16 * mib, 12, 0},
        {"\"add\" of 12-character paths, 16 MiB", ADD, 16 * mib, 12, 0},
        {"\"pack\" of 12-character paths, 16 MiB", PACK, 16 * mib, 12, 0},
    };
}

// Dense manifests between the bound's floor and 32 times their size, where it once had a kink.
inline std::vector<DenseCase> denseCasesAboveTheFloor()
{
    const std::size_t mib = 1024 * 1024;
    return {
        {"80,000 split entries of 18 characters", SPLIT, 0, 18, 80000},
        {"90,000 split entries of 18 characters", SPLIT, 0, 18, 90000},
        {"split entries of 12 characters, 2.5 MiB", SPLIT, 5 * mib / 2, 12, 0},
        {"split destinations of 12 characters, 2 MiB", SPLIT_DESTINATIONS, 2 * mib, 12, 0},
        {"\"remove\" of 12-character paths, 2 MiB", REMOVE, 2 * mib, 12, 0},
        {"exec arguments of 12 characters, 2 MiB", EXEC_ARGUMENTS, 2 * mib, 12, 0},
        {"\"patch\" of 12-character paths, 1.75 MiB", PATCH, 7 * mib / 4, 12, 0},
        {"\"move\" of 12-character paths, 3 MiB", MOVE, 3 * mib, 12, 0},
        {"\"symlink\" of 12-character paths, 2.25 MiB", SYMLINK, 9 * mib / 4, 12, 0},
        {"\"registerComponent\" of 12-character names, 2.75 MiB", REGISTER, 11 * mib / 4, 12, 0},
    };
}

inline Dense dense(const DenseCase& c)
{
    return dense(c.kind, c.size, c.nameLength, 0, c.entries);
}

// A manifest that registers one component at that version.
inline std::string registration(const std::string& name, const std::string& version)
{
    return PROLOGUE + ("<file action=\"registerComponent\" name=\"" + name + "\" version=\"" + version + "\"/>\n") +
           EPILOGUE;
}

// One "splitArchive" with a destination format of `formatLength` characters beside
// `destinations` archives that list no entry.
inline std::string splitWithLongFormat(std::size_t formatLength, std::size_t destinations)
{
    std::string text = PROLOGUE + splitStart(std::string(formatLength, 'f'));
    for (std::size_t i = 0; i < destinations; ++i)
        text += "<dest path=\"data/archives/pack" + std::to_string(i) + ".q3v\" crc=\"" + crcOf(i) + "\"/>\n";
    return text + "</file>\n" + EPILOGUE;
}

// One "splitArchive" of exactly `size` bytes whose single entry's name is `filling` (what the
// reader keeps of a text, converted), made of size less the frame bytes.
template <typename Filling>
std::string splitEntryOfSize(std::size_t size, const Filling& filling)
{
    const std::string start = PROLOGUE + splitStart("2.1") + "<dest path=\"data/archives/pack0.q3v\" crc=\"0\">\n<f>";
    const std::string end = std::string("</f>\n</dest>\n</file>\n") + EPILOGUE;
    return start + filling(size - start.size() - end.size()) + end;
}

} // namespace manifest_document
