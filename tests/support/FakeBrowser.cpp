/*
 * Puts a shell script named xdg-open in a scratch folder's bin directory, ahead of the rest of
 * PATH, for the rest of the process. The script appends its arguments as one line to the folder's
 * "opened" file. waitForOpened polls that file every 20 ms and returns its complete lines once
 * there are enough or the timeout has passed.
 */
#include "support/FakeBrowser.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <boost/filesystem.hpp>

FakeBrowser::FakeBrowser() : m_folder("tv-browser")
{
    // "$*" joins every argument with a space, so each call becomes one line, and >> keeps the
    // lines written before.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (m_folder / "opened").string() + "'\n";
    const boost::filesystem::path program = m_folder.write("bin/xdg-open", script);
    // owner_all gives the owner read, write and execute, which the script needs to be run as a
    // program.
    boost::filesystem::permissions(program, boost::filesystem::owner_all);
    const char* path = std::getenv("PATH");
    // When PATH is unset, the scratch bin folder still goes first, followed by /usr/bin:/bin.
    setenv("PATH", ((m_folder / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("XDG_DATA_DIRS", (m_folder / "share").string().c_str(), 1);
    setenv("XDG_DATA_HOME", (m_folder / "share").string().c_str(), 1);
    setenv("BROWSER", "", 1);
}

std::vector<std::string> FakeBrowser::waitForOpened(std::size_t count, int timeoutMs) const
{
    std::vector<std::string> lines;
    for (int waited = 0;; waited += 20) {
        lines.clear();
        const std::string text =
            boost::filesystem::exists(m_folder / "opened") ? m_folder.read("opened") : std::string();
        // Only complete lines: the script may be writing the last one.
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // The timeout is checked only after a read, so one last read happens at or past timeoutMs;
        // with a timeoutMs of 0 the file is read exactly once.
        if (lines.size() >= count || waited >= timeoutMs)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
