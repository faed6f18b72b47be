#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Tirovander {

// VCDIFF through xdelta3's stream interface. Results: 0 on success, nonzero on failure.

// Called after every block of output with the bytes written so far; a nonzero result stops
// the decoding, which then ends with that result.
typedef int (*XdeltaCallback)(std::uint64_t bytesWritten, void* user);

int xd3_api_decode_with_callback(const std::string& source, const std::string& delta, const std::string& output,
                                 XdeltaCallback callback, void* user);
int xd3_api_decode(const std::string& source, const std::string& delta, const std::string& output);
int xd3_api_encode(const std::string& source, const std::string& input, const std::string& output);

// The stream loop over open files; source may be null.
int code(bool encode, FILE* input, FILE* source, FILE* output, int bufferSize, XdeltaCallback callback, void* user);

} // namespace Tirovander
