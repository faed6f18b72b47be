#pragma once

#include <malloc.h>

#include <cstddef>

// The bytes glibc's allocator has handed out and not had back, headers and rounding included:
// what a structure costs the heap, read before and after building it on one thread.
namespace heap_in_use {

#if !defined(__has_feature)
#define TV_HEAP_HAS_FEATURE(name) 0
#else
#define TV_HEAP_HAS_FEATURE(name) __has_feature(name)
#endif

// False under a sanitizer, whose own allocator these counters do not see.
inline bool counted()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || TV_HEAP_HAS_FEATURE(address_sanitizer) \
    || TV_HEAP_HAS_FEATURE(thread_sanitizer)
    return false;
#else
    return true;
#endif
}

inline std::size_t bytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace heap_in_use
