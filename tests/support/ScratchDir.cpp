/*
 * Creates, fills and removes per-test folders, and switches the current directory for a scope. The
 * constructor makes the folder with mkdtemp, the destructor gives the owner full access throughout
 * before deleting it, and the file helpers throw std::runtime_error on failure.
 */
#include "ScratchDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

fs::path systemTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
}

// Owner write/execute on every folder so that a test that locked something down can still be cleaned.
void unlock(const fs::path& directory)
{
    boost::system::error_code error;
    for (fs::recursive_directory_iterator it(directory, fs::directory_options::none, error), end;
         !error && it != end; it.increment(error)) {
        // symlink_status keeps links to folders from being followed and changed; each folder is
        // opened up before the iterator descends into it, so locked nested folders are reached
        // too.
        if (fs::is_directory(it->symlink_status())) {
            fs::permissions(it->path(), fs::owner_all | fs::add_perms, error);
        }
    }
}

} // namespace

ScratchDir::ScratchDir(const std::string& label, const fs::path& base)
{
    const fs::path parent = base.empty() ? systemTempDir() : base;
    std::string pattern = (parent / (label + "-XXXXXX")).string();
    // mkdtemp writes its six random characters into its argument, so it needs a writable copy; it
    // makes the folder with owner-only access and never reuses an existing name.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch folder from " + pattern);
    }
    // Links resolved, so that paths built here compare equal to those the system reports.
    m_path = fs::canonical(fs::path(buffer.data()));
}

ScratchDir::~ScratchDir()
{
    boost::system::error_code error;
    // The root comes first, so that the walk below can open it.
    fs::permissions(m_path, fs::owner_all | fs::add_perms, error);
    unlock(m_path);
    fs::remove_all(m_path, error);
}

fs::path ScratchDir::write(const std::string& relative, const std::string& bytes) const
{
    const fs::path file = m_path / relative;
    fs::create_directories(file.parent_path());
    writeFile(file, bytes);
    return file;
}

std::string ScratchDir::read(const std::string& relative) const
{
    return readFile(m_path / relative);
}

std::string ScratchDir::readFile(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void ScratchDir::writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a file that could not be opened and one not fully written both
    // throw.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

CurrentDirectory::CurrentDirectory(const fs::path& directory) : m_previous(fs::current_path())
{
    fs::current_path(directory);
}

CurrentDirectory::~CurrentDirectory()
{
    boost::system::error_code error;
    fs::current_path(m_previous, error);
}
