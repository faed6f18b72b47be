#pragma once

#include <malloc.h>

#include <cstddef>

#include "support/Sanitizers.h"

// The bytes glibc's allocator has handed out and not had back, headers and rounding included:
// what a structure costs the heap, read before and after building it on one thread.
namespace heap_in_use {

// False under a sanitizer, whose own allocator these counters do not see.
inline bool counted()
{
    return !underSanitizer();
}

inline std::size_t bytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace heap_in_use
