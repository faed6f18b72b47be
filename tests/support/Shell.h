#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

// Reference tools (unzip, pngcheck, lscpu, df...) run through the shell.

// Single quotes for the shell.
inline std::string quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command line; its standard output is returned, failures fail the test.
inline std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command.substr(0, 300);
        return output;
    }
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, count);
    }
    int status = ::pclose(pipe);
    EXPECT_EQ(0, status) << command.substr(0, 300);
    return output;
}
