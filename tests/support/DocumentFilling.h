#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

// Pieces that fill a document up to a size, shared by the generators of every document we read.
namespace document_filling {

// A name of exactly `length` characters for the n-th entry: "t/d012/e000345.tga" (its folder,
// then its number) from 18 characters on, "e0000345.tga" from 6 on, letters below.
inline std::string entryName(std::size_t entry, std::size_t length)
{
    if (length < 6) {
        std::string letters(length, 'a');
        for (std::size_t i = length, rest = entry; i > 0; --i, rest /= 26)
            letters[i - 1] = static_cast<char>('a' + rest % 26);
        return letters;
    }
    std::string folder;
    if (length >= 18) {
        char name[16];
        std::snprintf(name, sizeof name, "t/d%03zu/", entry / 1000 % 1000);
        folder = name;
    }
    const std::size_t digits = length - folder.size() - 5;
    std::string number = std::to_string(entry);
    if (number.size() > digits)
        number.erase(0, number.size() - digits);
    return folder + "e" + std::string(digits - number.size(), '0') + number + ".tga";
}

// `start`, the lines line(0), line(1) ... as many as fit (at most `most`), blanks, then `end`:
// exactly `size` bytes (when the frame fits); size 0: `most` lines and no blanks. Gives the text
// and the number of lines.
template <typename Line>
std::pair<std::string, std::size_t> linesUpTo(std::size_t size, const std::string& start, const Line& line,
                                              const std::string& end, std::size_t most = SIZE_MAX)
{
    const std::size_t bound = size != 0 ? size : SIZE_MAX;
    std::string text = start;
    text.reserve(size);
    std::size_t count = 0;
    for (std::string next = line(0); count < most && text.size() + next.size() + end.size() <= bound;
         next = line(++count))
        text += next;
    if (size != 0)
        text.append(size - std::min(size, text.size() + end.size()), ' ');
    return {text + end, count};
}

// `size` bytes that are not UTF-8: 0xFF bytes, each followed by `padding` blanks (the last one's
// cut short), each of which a reader replaces by the three bytes of U+FFFD.
inline std::string invalidBytes(std::size_t size, std::size_t padding)
{
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        text += '\xFF';
        text.append(std::min(padding, size - text.size()), ' ');
    }
    return text;
}

// The largest count up to `most` whose document the reader accepts, when it accepts every count up
// to some bound and none past it: the reader's own bound, found from outside by halving the range
// until it is within a thousandth of the count found, or, exactly, until it is one.
template <typename Accepts>
std::size_t mostAccepted(std::size_t most, const Accepts& accepts, bool exactly = false)
{
    if (accepts(most))
        return most;
    std::size_t accepted = 0;
    std::size_t refused = most;
    while (refused - accepted > (exactly ? 1 : std::max<std::size_t>(1, accepted / 1024))) {
        const std::size_t middle = accepted + (refused - accepted) / 2;
        (accepts(middle) ? accepted : refused) = middle;
    }
    return accepted;
}

// The piece again and again, cut at `size` bytes: "1.1.1..." for a version of that length.
inline std::string repeatedUpTo(const std::string& piece, std::size_t size)
{
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    text.resize(size);
    return text;
}

} // namespace document_filling
