#pragma once

// Which sanitizer this build runs under: gcc names them by macros, clang by features.
#if !defined(__has_feature)
#define TV_HAS_FEATURE(name) 0
#else
#define TV_HAS_FEATURE(name) __has_feature(name)
#endif
#if defined(__SANITIZE_ADDRESS__) || TV_HAS_FEATURE(address_sanitizer)
#define TV_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__) || TV_HAS_FEATURE(thread_sanitizer)
#define TV_THREAD_SANITIZER 1
#endif

// Whether memory figures are the program's own: a sanitizer keeps shadow memory, redzones and
// freed memory beside it.
inline bool underSanitizer()
{
#if defined(TV_ADDRESS_SANITIZER) || defined(TV_THREAD_SANITIZER)
    return true;
#else
    return false;
#endif
}
