// Zip extraction over arbitrary bytes; nothing may ever appear outside the destination.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "FuzzSupport.h"
#include "system/ArchiveManager.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;

namespace {

// Per-process working directory under the system temp directory. It holds the input archive and
// the sandbox, and is set in LLVMFuzzerInitialize.
fs::path base;

// Ignores every progress report. It is passed only for odd-sized inputs, so both the listener path
// and the null-listener path run.
struct Counter : public Tirovander::ArchiveUncompressionListener
{
    void onUncompressionProgress(unsigned, unsigned, uint64_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::logToNowhere();
    base = fs::temp_directory_path() / ("tv-fuzz-zip-" + std::to_string(::getpid()));
    // Leftovers from an earlier run with the same process id are removed first, so they cannot
    // pass for escaped files.
    fs::remove_all(base);
    fs::create_directories(base / "sandbox/out");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path archive = base / "in.zip";
    const fs::path sandbox = base / "sandbox";
    const fs::path out = sandbox / "out";
    if (!fuzz_support::writeInput(archive.string(), data, size)) {
        return 0;
    }

    Counter counter;
    // The input size also serves as the last argument, so that value varies from input to input.
    Tirovander::ArchiveManager::uncompress(StringHelper::fromUtf8Str(archive.string()),
                                           StringHelper::fromUtf8Str(out.string()), size % 2 ? &counter : nullptr,
                                           static_cast<int>(size));
    // The sandbox around the destination must hold nothing but the destination.
    for (fs::directory_iterator it(sandbox), end; it != end; ++it) {
        // Anything beside out means an entry landed outside the destination, for example one named
        // "../x".
        if (it->path() != out) {
            __builtin_trap();
        }
    }
    // Entries climbing further up would land beside the sandbox or in /tmp itself.
    if (fs::exists(base / "escaped") || fs::exists("/tmp/escaped")) {
        __builtin_trap();
    }
    // The destination is emptied and recreated, so each input starts from an empty directory.
    fs::remove_all(out);
    fs::create_directories(out);
    return 0;
}
