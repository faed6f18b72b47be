#pragma once

#include <cstdint>

namespace Tirovander {

// Follows a long CRC-32 computation: bytes read so far out of the file's size.
class CheckSumListener
{
public:
    virtual ~CheckSumListener() {}
    virtual void onCheckSumProgress(std::uint64_t done, std::uint64_t total) = 0;
};

} // namespace Tirovander
