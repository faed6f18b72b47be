#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "support/DocumentFilling.h"

// Installed-components files for the tests and the benches.
namespace components_document {

// A file of exactly `size` bytes listing as many components as fit (at most `most`), one a line
// after `padding` blanks, each with a name of `nameLength` characters and that version; size 0:
// `most` components and no blanks. Gives the text and the number of components.
inline std::pair<std::string, std::size_t> ofSize(std::size_t size, std::size_t nameLength, std::size_t padding,
                                                  std::size_t most = SIZE_MAX, const std::string& version = "1")
{
    const std::string indent(padding, ' ');
    return document_filling::linesUpTo(
        size, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<components>\n",
        [&](std::size_t i) {
            return indent + "<component name=\"" + document_filling::entryName(i, nameLength) + "\" version=\"" +
                   version + "\"/>\n";
        },
        "</components>\n", most);
}

const char* const HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<components>\n";
const char* const TAIL = "</components>\n";

inline std::string component(const std::string& name, const std::string& version)
{
    return "<component name=\"" + name + "\" version=\"" + version + "\"/>\n";
}

// `count` components one a line, each named by its own `nameLength` characters, version "1".
inline std::string entries(std::size_t count, std::size_t nameLength)
{
    std::string text;
    text.reserve(count * (component("", "1").size() + nameLength));
    for (std::size_t i = 0; i < count; ++i)
        text += component(document_filling::entryName(i, nameLength), "1");
    return text;
}

inline std::string ofCount(std::size_t count, std::size_t nameLength)
{
    return HEAD + entries(count, nameLength) + TAIL;
}

// How many such components a file of `size` bytes holds.
inline std::size_t fitting(std::size_t size, std::size_t nameLength)
{
    return (size - std::string(HEAD).size() - std::string(TAIL).size()) /
           component(std::string(nameLength, 'a'), "1").size();
}

// The value a component keeps that the file's first component has long.
enum LongValue
{
    LONG_NAME,
    LONG_VERSION
};

// `count` components (as entries() makes them) after a first one whose name or version is as
// long as makes the file `size` bytes (a version of one number and a long text after it).
inline std::string withLongValue(LongValue value, std::size_t count, std::size_t nameLength, std::size_t size)
{
    const std::string rest = entries(count, nameLength);
    const std::size_t frame = std::string(HEAD).size() + component("", "").size() + rest.size() +
                              std::string(TAIL).size();
    // What the first component's name and version take together.
    const std::size_t length = std::max<std::size_t>(size > frame ? size - frame : 0, 7);
    const std::string first = value == LONG_NAME ? component(std::string(length - 1, 'n'), "1")
                                                 : component("first", "1" + std::string(length - 6, 'v'));
    return HEAD + first + rest + TAIL;
}

} // namespace components_document
