#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <boost/filesystem/operations.hpp>

#include "FuzzSupport.h"
#include "i18n/i18n.h"
#include "update/PatchDefinition.h"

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
    fuzz_support::logToNowhere();
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();
}

// One document through `Parser`; a definition it accepts must answer every question about its
// patches without a negative size or weight.
template <class Parser>
int parseAndCheck(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Parser parser;
    boost::shared_ptr<Tirovander::PatchDefinition> definition = parser.parse(bytes);
    if (definition) {
        for (const std::wstring& name : definition->getComponentsList()) {
            auto list = definition->getComponentPatchesList(name);
            if (!list)
                std::abort();
            for (const auto& patch : list->getAllPatches()) {
                if (patch->getCompressedSize() < 0 || patch->getUncompressedSize() < 0 || patch->getWeight() < 0)
                    std::abort();
                list->getCompressedSize(patch->getVersionBeforePatch(), definition->getGameVersionAfterPatch());
            }
        }
    }
    return 0;
}

} // namespace defs_fuzz
