#pragma once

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

} // namespace components_document
