#pragma once

#include <algorithm>
#include <cstddef>

// What reading an XML document may cost the launcher, for the tests and the benches: a document
// it accepts costs the whole process, beyond what the process held before reading it, at most
// PEAK_TIMES its own size or PEAK_FLOOR_MIB, whichever is more (everything built from the document
// and every copy held meanwhile counted), and it is read or refused within a second per 4 MiB. A costlier document is refused with the loader's log line "XML <source> refused:
// <reason>".
namespace document_cost {

const double PEAK_TIMES = 32.0;
const double PEAK_FLOOR_MIB = 48.0;
const double SECONDS_PER_4_MIB = 1.0;

// Every refusal of the loader, whatever its reason.
const char* const REFUSED = " refused: ";
// The reason it gives for a document that weighs too much.
const char* const WEIGHT_REASON = "Too many nodes";

const std::size_t MIB = 1024 * 1024;

inline double peakAllowanceMiB(std::size_t documentSize)
{
    return std::max(PEAK_TIMES * static_cast<double>(documentSize) / MIB, PEAK_FLOOR_MIB);
}

// An address space that ends a runaway read of the document quickly (std::bad_alloc) instead of
// exhausting a shared machine: the allowance twice over, and room for the program's libraries
// and reserved stacks.
inline double addressSpaceCapMiB(std::size_t documentSize)
{
    return 1024.0 + 2 * peakAllowanceMiB(documentSize);
}

// A second for anything up to 4 MiB.
inline double secondsAllowance(std::size_t documentSize)
{
    return SECONDS_PER_4_MIB * std::max(1.0, static_cast<double>(documentSize) / (4 * MIB));
}

} // namespace document_cost
