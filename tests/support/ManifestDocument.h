#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Patch manifests of a realistic shape and any size, for the tests and the benches: a game
// installed from nothing lists every file, and splitting or packing an archive every entry in it.
namespace manifest_document {

enum Kind
{
    ADD,    // one "add" per installed file
    REMOVE, // one "remove" per file made obsolete
    PACK,   // loose files packed into archives of FILES_PER_PACK inputs each
    SPLIT   // one archive split into archives of ENTRIES_PER_SPLIT entries each
};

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
    if (kind == ADD || kind == REMOVE)
        return entries;
    return kind == PACK ? (entries + FILES_PER_PACK - 1) / FILES_PER_PACK : 1;
}

// A manifest of `entries` entries of the kind, one element a line, indented by tabs.
inline std::string realistic(Kind kind, std::size_t entries)
{
    std::string body;
    body.reserve(entries * 140);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string path = gamePath(i);
        const std::size_t perArchive = kind == PACK ? FILES_PER_PACK : ENTRIES_PER_SPLIT;
        const bool first = i % perArchive == 0;
        const bool last = i % perArchive == perArchive - 1 || i + 1 == entries;
        const std::string archive = "data/archives/pack" + std::to_string(i / perArchive) + ".q3v";
        switch (kind) {
        case ADD:
            body += "\t<file action=\"add\" nameFrom=\"" + path + "\" nameTo=\"" + path + "\" crc=\"" + crcOf(i) +
                    "\"/>\n";
            break;
        case REMOVE:
            body += "\t<file action=\"remove\" name=\"" + path + "\"/>\n";
            break;
        case PACK:
            if (first)
                body += "\t<file action=\"pack\" destCrc=\"" + crcOf(i) + "\" destFormat=\"2.1\" destArchive=\"" +
                        archive + "\">\n\t\t<property name=\"q3vLink\" value=\"" + archive + "\"/>\n";
            body += "\t\t<f pathOnDisk=\"" + path + "\" pathInArchive=\"" + path.substr(path.find('/') + 1) +
                    "\" crc=\"" + crcOf(i) + "\"/>\n";
            if (last)
                body += "\t</file>\n";
            break;
        case SPLIT:
            if (i == 0)
                body += "\t<file action=\"splitArchive\" sourceCrc=\"1a2b3c4d\" sourceFormat=\"1.0\" "
                        "source=\"data/varnu.q3v\" destFormat=\"2.1\">\n";
            if (first)
                body += "\t\t<dest path=\"" + archive + "\" crc=\"" + crcOf(i) + "\">\n";
            body += "\t\t\t<f>" + path.substr(path.find('/') + 1) + "</f>\n";
            if (last)
                body += "\t\t</dest>\n";
            if (i + 1 == entries)
                body += "\t</file>\n";
            break;
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications>\n" + body + "</modifications>\n";
}

} // namespace manifest_document
