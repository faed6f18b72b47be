#pragma once

#include <string>

namespace Tirovander {

enum filePermissions
{
    FILE_PERMISSION_READ = 0,
    FILE_PERMISSION_WRITE = 1,
    FILE_PERMISSION_EXECUTE = 2
};

// Sleeps whole seconds, rounded up: 1 to 1000 ms sleep 1 s, 1001 ms sleep 2 s, 0 returns at once.
void generic_sleep(unsigned long milliseconds);

// No check is made: always true.
bool getPermissions(std::wstring path, filePermissions kind);

} // namespace Tirovander
