#pragma once

#include <string>
#include <boost/filesystem/path.hpp>

// A fresh folder for one test (its path with links resolved), removed with everything below it
// when the object goes away.
// Its name holds the label (any UTF-8 text, non-ASCII welcome) and is unique across processes.
// The current directory is left alone (see CurrentDirectory and LogCapture for that).
class ScratchDir
{
public:
    // base: the folder to create it in; empty means the system temp dir ($TMPDIR, else /tmp).
    explicit ScratchDir(const std::string& label = "tv-scratch", const boost::filesystem::path& base = {});
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const boost::filesystem::path& path() const { return m_path; }
    // path() / relative (relative in UTF-8).
    boost::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

    // Writes (creating parent folders) and reads whole files below the folder.
    boost::filesystem::path write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;

    static std::string readFile(const boost::filesystem::path& file);
    static void writeFile(const boost::filesystem::path& file, const std::string& bytes);

private:
    boost::filesystem::path m_path;
};

// Makes a folder the current directory for its lifetime.
class CurrentDirectory
{
public:
    explicit CurrentDirectory(const boost::filesystem::path& directory);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    boost::filesystem::path m_previous;
};
