#pragma once

#include <string>

#include "support/LoopbackListener.h"

// A loopback port that accepts connections (the kernel completes them) and never answers:
// a transfer to it stalls without an error.
class BlackHole
{
public:
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_listener.port()) + path; }

private:
    LoopbackListener m_listener;
};
