#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/ScratchDir.h"

// A stand-in for the desktop's opener, first on PATH for the rest of the process: every address
// the browser would open becomes a line. No desktop handler may take an address before it.
class FakeBrowser
{
public:
    FakeBrowser();

    // The addresses opened so far, waiting (at most timeoutMs) until there are that many.
    std::vector<std::string> waitForOpened(std::size_t count, int timeoutMs = 5000) const;

private:
    ScratchDir m_folder;
};
