#pragma once

namespace Tirovander {

// Follows a long CRC-32 computation: bytes read so far out of the file's size.
class CheckSumListener
{
public:
    virtual ~CheckSumListener() {}
    virtual void onCheckSumProgress(unsigned int done, unsigned int total) = 0;
};

} // namespace Tirovander
