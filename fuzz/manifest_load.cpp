// Manifest loading over arbitrary bytes: parsing, the action table and every factory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "patch/Manifest.h"
#include "system/StringHelper.h"

namespace {

// Path of the temporary file each input is written to before loading. The process id in the name
// keeps parallel fuzzing processes from overwriting each other's inputs. It is set once in
// LLVMFuzzerInitialize, before any input runs.
std::string manifestPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::logToNowhere();
    Tirovander::Manifest::initDecodeMap();
    manifestPath = "/tmp/tv-fuzz-manifest-" + std::to_string(::getpid()) + ".xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An input that cannot be written is skipped and does not count as a crash.
    if (!fuzz_support::writeInput(manifestPath, data, size)) {
        return 0;
    }
    Tirovander::Manifest manifest;
    const bool loaded = manifest.load(StringHelper::fromUtf8Str(manifestPath));
    // Whatever the bytes, load's result must agree with isLoaded and the complexity must never be
    // negative.
    if (loaded != manifest.isLoaded() || manifest.getGlobalComplexity() < 0.0f) {
        __builtin_trap();
    }
    ::unlink(manifestPath.c_str());
    return 0;
}
