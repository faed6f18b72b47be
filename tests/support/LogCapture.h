#pragma once

#include <string>
#include <vector>
#include <boost/filesystem/path.hpp>

// Runs a test inside a fresh scratch folder (made the current directory) with a fresh,
// enabled log writing "tirovander.log" there; restores the folder and removes it afterwards.
class LogCapture
{
public:
    // The folder name may hold any UTF-8 text (it is made unique).
    explicit LogCapture(const std::string& folderPrefix = "tv-log");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const boost::filesystem::path& directory() const { return m_directory; }
    boost::filesystem::path logFile() const;

    // The log file's bytes ("" when it does not exist) and its lines without their line feeds.
    std::string contents() const;
    std::vector<std::string> lines() const;
    // Lines that contain the text.
    std::vector<std::string> linesContaining(const std::string& text) const;

private:
    boost::filesystem::path m_previous;
    boost::filesystem::path m_directory;
};
