/*
 * Makes a uniquely named folder under the temp directory the current directory, then destroys and
 * recreates the Log singleton and enables it, so a fresh log writes tirovander.log there. The
 * destructor destroys the log again before restoring the previous directory and removing the
 * folder. contents reads that file as binary, lines splits it on line feeds, and linesContaining
 * keeps the lines holding the given text.
 */
#include "support/LogCapture.h"

#include <fstream>
#include <sstream>
#include <boost/filesystem.hpp>

#include "core/Log.h"
#include "core/Singleton.h"

namespace fs = boost::filesystem;

LogCapture::LogCapture(const std::string& folderPrefix)
    : m_previous(fs::current_path())
{
    m_directory = fs::temp_directory_path() / fs::unique_path(folderPrefix + "-%%%%-%%%%-%%%%");
    fs::create_directories(m_directory);
    fs::current_path(m_directory);
    // Destroying first drops any log an earlier test left behind, so getInstance builds a new one
    // after the directory change.
    Tirovander::Singleton<Tirovander::Log>::destroyInstance();
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
}

LogCapture::~LogCapture()
{
    // The log goes before the folder it writes into is removed.
    Tirovander::Singleton<Tirovander::Log>::destroyInstance();
    boost::system::error_code error;
    // The error-code overloads keep the destructor from throwing when the old directory is gone or
    // the removal fails.
    fs::current_path(m_previous, error);
    fs::remove_all(m_directory, error);
}

fs::path LogCapture::logFile() const
{
    return m_directory / "tirovander.log";
}

std::string LogCapture::contents() const
{
    std::ifstream in(logFile().string(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> result;
    std::istringstream in(contents());
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

std::vector<std::string> LogCapture::linesContaining(const std::string& text) const
{
    std::vector<std::string> result;
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos)
            result.push_back(line);
    }
    return result;
}
