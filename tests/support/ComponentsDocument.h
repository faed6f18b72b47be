#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "support/DocumentFilling.h"

// Installed-components files for the tests and the benches.
namespace components_document {

// A file of exactly `size` bytes listing as many components as fit, one a line after `padding`
// blanks, each with a name of `nameLength` characters and version "1". Gives the text and the
// number of components.
inline std::pair<std::string, std::size_t> ofSize(std::size_t size, std::size_t nameLength, std::size_t padding)
{
    const std::string indent(padding, ' ');
    return document_filling::linesUpTo(
        size, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<components>\n",
        [&](std::size_t i) {
            return indent + "<component name=\"" + document_filling::entryName(i, nameLength) + "\" version=\"1\"/>\n";
        },
        "</components>\n");
}

} // namespace components_document
