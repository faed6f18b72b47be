#pragma once

#include <cstddef>

// One file compiled into the program (the skin's pictures and resource documents).
struct EmbeddedFile
{
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// The files of one resource folder, by folder name ("commonAssets", ...); null and count 0
// for an unknown folder. Generated at build time from src/ui/wx/resources.
const EmbeddedFile* embeddedResourceSet(const char* set, std::size_t& count);
