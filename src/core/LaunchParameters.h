#pragma once

// What main() received, handed to the core and (by value) to the window thread.
struct LaunchParameters
{
    // 0 from main(); 1 makes the core skip the command line.
    int m_launchMode;
    int m_argc;
    char** m_argv;
};
