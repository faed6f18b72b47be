#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <boost/filesystem/operations.hpp>

#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"

namespace defs_fuzz {

inline bool noSystemLocale(std::wstring&)
{
    return false;
}

// Lines go to /dev/null instead of piling up in memory; the options file that the language
// set-up saves lands in a folder of its own.
inline char* folder()
{
    static char name[] = "/tmp/tv-fuzz-defs-XXXXXX";
    return name;
}

inline void removeFolder()
{
    boost::system::error_code error;
    boost::filesystem::remove_all(folder(), error);
}

inline void setUp()
{
    if (mkdtemp(folder()) == nullptr || chdir(folder()) != 0)
        std::abort();
    std::atexit(&removeFolder);
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(
        L"TIROVANDER_LOGGING_FILE", L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::destroyInstance();
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();
}

} // namespace defs_fuzz
