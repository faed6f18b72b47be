#pragma once

#include <cstddef>
#include <string>
#include <boost/filesystem/path.hpp>

#include "core/Options.h"
#include "support/HostileXml.h"

// Options files (root "Config") of the shapes that cost the store the most to read and to print,
// for the tests of the store and of what reports it.
namespace options_document {

// A value before every shape and one after it: a file read whole gives both.
const char* const FIRST_KEY = "Setup.language";
const short FIRST_VALUE = 3;
const char* const LAST_KEY = "Zlast.value";
const short LAST_VALUE = 7;
// The long value's key.
const char* const LONG_KEY = "Long";

enum Shape
{
    // Elements 250 levels deep below the root, each closed, a nesting a line: each level printed
    // alone on two lines, its blanks before it.
    NESTINGS,
    // Empty elements, one a line.
    SHORT_ELEMENTS,
    // A value of quotes (each printed as an entity of six characters) filling half the file, beside
    // empty elements one a line.
    LONG_VALUE
};

inline const char* nameOf(Shape shape)
{
    return shape == NESTINGS ? "nestings 250 deep" : shape == SHORT_ELEMENTS ? "short elements" : "a long value";
}

namespace detail {

// FIRST_KEY's value, and LAST_KEY's.
const std::string HEAD =
    "<?xml version=\"1.0\" ?>\n<Config>\n<Setup><language>" + std::to_string(FIRST_VALUE) + "</language></Setup>\n";
const std::string TAIL = "<Zlast><value>" + std::to_string(LAST_VALUE) + "</value></Zlast>\n</Config>\n";
const std::string LONG_FRAME = "<Long></Long>\n";

inline std::string piece(Shape shape)
{
    return shape == NESTINGS ? hostile_xml::closedNesting(250) + "\n" : "<a/>\n";
}

inline std::size_t frame(Shape shape)
{
    return HEAD.size() + TAIL.size() + (shape == LONG_VALUE ? LONG_FRAME.size() : 0);
}

} // namespace detail

// The long value's length in a file of that size: half of what the frame leaves.
inline std::size_t longValueLength(std::size_t size)
{
    return (size - detail::frame(LONG_VALUE)) / 2;
}

// The most pieces (nestings or elements) a file of that size holds.
inline std::size_t mostThatFit(Shape shape, std::size_t size)
{
    const std::size_t value = shape == LONG_VALUE ? longValueLength(size) : 0;
    return (size - detail::frame(shape) - value) / detail::piece(shape).size();
}

// A file of exactly `size` bytes with `count` pieces (at most mostThatFit), blanks before the last
// value.
inline std::string ofSize(Shape shape, std::size_t size, std::size_t count)
{
    const std::string piece = detail::piece(shape);
    std::string text = detail::HEAD;
    text.reserve(size);
    if (shape == LONG_VALUE)
        text += "<Long>" + std::string(longValueLength(size), '"') + "</Long>\n";
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    text.append(size - text.size() - detail::TAIL.size(), ' ');
    return text + detail::TAIL;
}

// Whether the store reads the file whole. It does not write it.
inline bool readWhole(const boost::filesystem::path& file)
{
    Tirovander::Options options;
    options.setFile(file);
    options.load();
    const bool whole = options.get(LAST_KEY, static_cast<short>(-1)) == LAST_VALUE;
    options.unload();
    return whole;
}

} // namespace options_document
