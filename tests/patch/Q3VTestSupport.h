#pragma once

// Q3V archives made by the reference script of the tests (tests/data/q3v/q3v_archives.py),
// which is written from the format description, not from our writer.
#include <string>
#include <utility>
#include <vector>

#include "PatchTestSupport.h"

namespace q3vtest {

namespace fs = boost::filesystem;

struct Entry
{
    std::string name;
    std::string content;
};

typedef std::vector<std::pair<std::string, std::string>> Properties;

inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A JSON string of UTF-8 text.
inline std::string json(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string script()
{
    return std::string(TIROVANDER_TEST_DATA) + "/q3v/q3v_archives.py";
}

// Builds an archive of the layout ("old" or "2.1"); extra holds more JSON members of the
// description (",\"tail\": \"00\"").
inline void build(const fs::path& output, const std::string& layout, const std::vector<Entry>& entries,
                  const Properties& properties = Properties(), const std::string& extra = "")
{
    std::string description = "{\"layout\": " + json(layout) + ", \"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        description += (i > 0 ? ", [" : "[") + json(entries[i].name) + ", " + json(hex(entries[i].content)) + "]";
    }
    description += "], \"properties\": [";
    for (size_t i = 0; i < properties.size(); ++i) {
        description += (i > 0 ? ", [" : "[") + json(properties[i].first) + ", " + json(properties[i].second) + "]";
    }
    description += "]" + extra + "}";
    const fs::path file = output.string() + ".json";
    patchtest::writeFile(file, description);
    patchtest::run("python3 " + patchtest::quote(script()) + " build " + patchtest::quote(file.string()) + " " +
                   patchtest::quote(output.string()));
    fs::remove(file);
}

// The reference reading of a 2.1 archive: JSON of its entries (name, size, CRC-32) and
// properties; the test fails when the layout is inconsistent.
inline std::string dump21(const fs::path& archive)
{
    return patchtest::run("python3 " + patchtest::quote(script()) + " dump21 " + patchtest::quote(archive.string()));
}

} // namespace q3vtest
