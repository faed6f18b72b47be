#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"

namespace fuzz_support {

// An enabled log whose lines go to /dev/null instead of piling up.
inline void logToNowhere()
{
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                         L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::destroyInstance();
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
}

// The input as a whole file; false when it could not be written.
inline bool writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace fuzz_support
