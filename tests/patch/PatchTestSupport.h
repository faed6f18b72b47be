#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <dirent.h>
#include <gtest/gtest.h>

#include "support/ScratchDir.h"
#include "support/Shell.h"

namespace patchtest {

namespace fs = boost::filesystem;

using ::quote;
using ::run;

// Runs work on a thread whose handle is in `thread` before work starts, so that a listener may
// interrupt it; true when work ended by the interruption.
inline bool endsByInterruption(boost::thread*& thread, const std::function<void()>& work)
{
    std::atomic<bool> ready(false);
    bool interrupted = false;
    boost::thread worker([&] {
        while (!ready) {
            boost::this_thread::yield();
        }
        try {
            work();
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    thread = &worker;
    ready = true;
    worker.join();
    return interrupted;
}

using ::ScratchDir;

inline void writeFile(const fs::path& path, const std::string& content)
{
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Pseudo-random bytes, the same for a given seed.
inline std::string randomBytes(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = static_cast<char>(state >> 16);
    }
    return data;
}

// The reference CRC-32 of a file, from Python's zlib.
inline unsigned long pythonCrc32(const fs::path& path)
{
    std::string out = run("python3 -c 'import sys,zlib; print(zlib.crc32(open(sys.argv[1],\"rb\").read()))' " +
                          quote(path.string()));
    return std::strtoul(out.c_str(), nullptr, 10);
}

inline size_t openDescriptors()
{
    size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dir != nullptr && ::readdir(dir) != nullptr) {
        ++count;
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return count;
}

// Every regular file below a folder, as relative paths.
inline std::vector<std::string> listFiles(const fs::path& root)
{
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        if (fs::is_regular_file(it->symlink_status())) {
            files.push_back(fs::relative(it->path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace patchtest

namespace patchtest {

// A delta made by the xdelta3 program ("" for its defaults, "-S djw", "-S none", ...).
inline void makeDelta(const fs::path& source, const fs::path& target, const fs::path& delta, const std::string& options)
{
    fs::create_directories(delta.parent_path());
    run("xdelta3 -e -f " + options + " -s " + quote(source.string()) + " " + quote(target.string()) + " " +
        quote(delta.string()));
}

// A new version of some data: edits scattered over it, a moved block, a grown tail.
inline std::string editedCopy(const std::string& data, unsigned seed)
{
    std::string out = data;
    for (size_t at = 777; at + 64 < out.size(); at += 50000 + seed) {
        out.replace(at, 16, randomBytes(16, static_cast<unsigned>(at) + seed));
    }
    if (out.size() > 200000) {
        out = out.substr(100000, 50000) + out + randomBytes(1000, seed);
    }
    return out;
}

} // namespace patchtest

#include <tinyxml.h>
#include <unistd.h>
#include <zlib.h>

#include "system/StringHelper.h"

namespace patchtest {

// A path as the code under test takes it.
inline std::wstring wideOf(const fs::path& path)
{
    return StringHelper::fromUtf8Str(path.string());
}

// A game installation in a scratch folder: the working directory is the bundle's
// Contents/Resources (so "../MacOS/Varnu" is the game), the patch is unpacked beside it.
class InstallFixture
{
public:
    InstallFixture()
    {
        m_install = m_dir / "Varnu.app/Contents/Resources";
        m_patch = m_dir / "patch";
        fs::create_directories(m_install);
        fs::create_directories(m_dir / "Varnu.app/Contents/MacOS");
        fs::create_directories(m_patch);
        m_previous = fs::current_path();
        fs::current_path(m_install);
    }
    ~InstallFixture()
    {
        boost::system::error_code ec;
        fs::current_path(m_previous, ec);
    }
    const fs::path& root() const { return m_dir.path(); }
    const fs::path& install() const { return m_install; }
    const fs::path& patch() const { return m_patch; }
    std::wstring installW() const { return wideOf(m_install); }
    std::wstring patchW() const { return wideOf(m_patch); }

private:
    ScratchDir m_dir;
    fs::path m_install;
    fs::path m_patch;
    fs::path m_previous;
};

// The first "file" element of a small document.
class Element
{
public:
    explicit Element(const std::string& xml)
    {
        m_document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
        m_element = m_document.FirstChildElement("file");
    }
    const TiXmlElement* get() const { return m_element; }

private:
    TiXmlDocument m_document;
    const TiXmlElement* m_element;
};

// zlib's CRC-32 of some bytes, as lower-case manifest text.
inline std::string crcText(const std::string& data)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08lx",
                  ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    return text;
}

// A manifest document holding the given "file" elements.
inline std::string manifestOf(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications>" + body + "</modifications>\n";
}

// Files left beside the installed ones while building replacements.
inline std::vector<std::string> strayFiles(const fs::path& root)
{
    std::vector<std::string> stray;
    for (const std::string& name : listFiles(root)) {
        if (name.find(".tvnew-") != std::string::npos || name.find(".tvunzip-") != std::string::npos) {
            stray.push_back(name);
        }
    }
    return stray;
}

} // namespace patchtest
