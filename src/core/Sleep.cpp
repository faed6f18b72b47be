#include "core/Sleep.h"

#include <unistd.h>

namespace Tirovander {

void generic_sleep(unsigned long milliseconds)
{
    unsigned long long seconds = milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
    if (seconds > 4294967295ULL)
        seconds = 4294967295ULL;
    unsigned int left = static_cast<unsigned int>(seconds);
    // sleep() returns early on a signal: sleep the rest.
    while (left > 0)
        left = ::sleep(left);
}

bool getPermissions(std::wstring /*path*/, filePermissions /*kind*/)
{
    return true;
}

} // namespace Tirovander
