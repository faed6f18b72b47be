// VCDIFF decoding over arbitrary deltas. An input is a little-endian 16-bit source length, that
// many source bytes, then the delta (fuzz/make_vcdiff_seeds.sh makes seeds with the xdelta3
// program). The output goes nowhere and stops at 64 MiB.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "patch/XdeltaApi.h"

namespace {

const std::uint64_t OUTPUT_BOUND = 64U << 20;

std::string sourcePath;
std::string deltaPath;

int stopAtTheBound(std::uint64_t written, void*)
{
    return written > OUTPUT_BOUND ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string prefix = "/tmp/tv-fuzz-vcdiff-" + std::to_string(::getpid());
    sourcePath = prefix + ".source";
    deltaPath = prefix + ".delta";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const size_t sourceSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    if (!fuzz_support::writeInput(sourcePath, data + 2, sourceSize)
        || !fuzz_support::writeInput(deltaPath, data + 2 + sourceSize, size - 2 - sourceSize)) {
        return 0;
    }
    Tirovander::xd3_api_decode_with_callback(sourcePath, deltaPath, "/dev/null", &stopAtTheBound, nullptr);
    ::unlink(sourcePath.c_str());
    ::unlink(deltaPath.c_str());
    return 0;
}
