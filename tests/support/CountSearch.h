#pragma once

#include <algorithm>
#include <cstddef>

// The largest count from 0 to `most` that `accepted` takes, for a test that finds where a reader's
// bound lies from outside, through the reader itself: every count up to it is taken, every one
// past it refused. Asks about log2(most / resolution) counts; 0 is never asked. With a resolution
// above 1 the count found may lie that much below the largest.
template <typename Accepted>
std::size_t mostAccepted(std::size_t most, const Accepted& accepted, std::size_t resolution = 1)
{
    if (accepted(most))
        return most;
    std::size_t low = 0;
    std::size_t high = most;
    while (high - low > std::max<std::size_t>(resolution, 1)) {
        const std::size_t middle = low + (high - low) / 2;
        (accepted(middle) ? low : high) = middle;
    }
    return low;
}
