#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

// New versions that move the old content around, as a delta that reorders its source sees them.

// A permutation of 0 .. count-1, the same for a given seed.
inline std::vector<size_t> shuffledOrder(size_t count, unsigned seed)
{
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::mt19937 random(seed);
    for (size_t i = count; i > 1; --i)
        std::swap(order[i - 1], order[random() % i]);
    return order;
}

// data cut in pieces of pieceSize bytes put back in shuffled order; a shorter tail stays last.
inline std::string reorderedCopy(const std::string& data, size_t pieceSize, unsigned seed)
{
    const size_t pieces = data.size() / pieceSize;
    std::string out;
    out.reserve(data.size());
    for (size_t piece : shuffledOrder(pieces, seed))
        out.append(data, piece * pieceSize, pieceSize);
    out.append(data, pieces * pieceSize, std::string::npos);
    return out;
}
