#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/thread/mutex.hpp>

#include "core/Singleton.h"

class TiXmlDocument;
class TiXmlElement;

namespace Tirovander {

// Cuts a key at every "." and "/" ("Proxy.proxy-port" -> Proxy, proxy-port).
std::list<std::string> splitNodPath(const std::string& key);

// The player's settings under dotted keys, kept in an XML file with root "Config".
// get/set exist for bool, short, unsigned short, unsigned long, std::string, std::wstring,
// boost::posix_time::ptime and boost::posix_time::time_duration.
class Options
{
public:
    Options();
    ~Options();

    // The path holds UTF-8 (FilesystemUtility::toPath).
    void setFile(const boost::filesystem::path& file);
    // Reads the file once; a missing or malformed file starts an empty document.
    void load();
    // Replaces the file atomically (mode 0600); false without a loaded document, on failure, or
    // when the printed file is one the loader would refuse or costs more beside the document than
    // the file read may (the old one is then kept, the reason logged).
    bool save();
    // Forgets the document without writing it: neither save() nor the destructor writes again
    // (a launcher that leaves the options to the copy already running).
    void unload();

    template <typename T>
    T get(const std::string& key, const T& defaultValue) const;
    std::string get(const std::string& key, const char* defaultValue) const;

    template <typename T>
    void set(const std::string& key, const T& value);
    void set(const std::string& key, const char* value);

    std::string getCrypted(const std::string& key, const std::string& defaultValue) const;
    void setCrypted(const std::string& key, const std::string& value);

    template <typename T>
    T fromString(const std::string& text, const T& defaultValue) const;
    template <typename T>
    std::string toString(const T& value) const;

    static std::string encrypt(const std::string& text);
    static std::string decrypt(const std::string& text);

private:
    // Callers hold m_mutex.
    TiXmlElement* doGet(const std::string& key) const;
    void doSet(const std::string& key, const std::string& text);
    TiXmlElement* getOrCreate(const std::list<std::string>& path, const std::string& text, TiXmlElement* parent);
    // The text of the element at the key, false when there is none.
    bool doGetText(const std::string& key, std::string& text) const;

    mutable boost::mutex m_mutex;
    boost::filesystem::path m_file;
    // Of the file the document was read from (0 when none): a save holds its printed copy within
    // that file's bound.
    std::size_t m_loadedSize;
    TiXmlElement* m_root;
    TiXmlDocument* m_document;
};

// The conversions exist for these types only.
template <>
bool Options::fromString<bool>(const std::string& text, const bool& defaultValue) const;
template <>
short Options::fromString<short>(const std::string& text, const short& defaultValue) const;
template <>
unsigned short Options::fromString<unsigned short>(const std::string& text, const unsigned short& defaultValue) const;
template <>
unsigned long Options::fromString<unsigned long>(const std::string& text, const unsigned long& defaultValue) const;
template <>
std::string Options::fromString<std::string>(const std::string& text, const std::string& defaultValue) const;
template <>
std::wstring Options::fromString<std::wstring>(const std::string& text, const std::wstring& defaultValue) const;
template <>
boost::posix_time::ptime Options::fromString<boost::posix_time::ptime>(const std::string& text, const boost::posix_time::ptime& defaultValue) const;
template <>
boost::posix_time::time_duration Options::fromString<boost::posix_time::time_duration>(const std::string& text, const boost::posix_time::time_duration& defaultValue) const;
template <>
std::string Options::toString<bool>(const bool& value) const;
template <>
std::string Options::toString<short>(const short& value) const;
template <>
std::string Options::toString<unsigned short>(const unsigned short& value) const;
template <>
std::string Options::toString<unsigned long>(const unsigned long& value) const;
template <>
std::string Options::toString<std::string>(const std::string& value) const;
template <>
std::string Options::toString<std::wstring>(const std::wstring& value) const;
template <>
std::string Options::toString<boost::posix_time::ptime>(const boost::posix_time::ptime& value) const;
template <>
std::string Options::toString<boost::posix_time::time_duration>(const boost::posix_time::time_duration& value) const;

} // namespace Tirovander
