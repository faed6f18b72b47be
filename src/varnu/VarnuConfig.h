#pragma once

#include <string>
#include <boost/filesystem/path.hpp>
#include <tinyxml.h>

namespace Tirovander {

// The game's own settings file, "config.xml" in the working directory: root "LangFile",
// entries <entry key="...">text</entry>. update() writes the launcher's language into the
// "lang.current" entry when it differs, leaving everything else of the game's as it was: the
// file's own bytes are kept and only the entry's text (all of it, CDATA too) is replaced, in the
// encoding the file declares. A file that is a link is written through it. Used on one thread
// for one update() call.
class VarnuConfig
{
public:
    static const std::wstring DEFAULT_VARNUCONFIG_FILE;
    static const char* const ELEMENT_ROOT;
    static const char* const TAG_ENTRY;
    static const char* const ATTRIBUTE_LANG;
    static const char* const ATTIB_VALUE_LANG;

    VarnuConfig();
    ~VarnuConfig();
    VarnuConfig(const VarnuConfig&) = delete;
    VarnuConfig& operator=(const VarnuConfig&) = delete;

    bool load();
    // isFile false: the path is the folder that holds "config.xml".
    bool load(const boost::filesystem::path& path, bool isFile);
    bool load(const std::wstring& xml);
    bool fill();
    void setLanguage(const std::wstring& code);
    // Rewrites the file through a temporary file and a rename; false when that fails, or when
    // the language cannot be written in the file's encoding or read back from the entry (the
    // file is then left as it was). The document read gives way to the one read back, which it
    // holds from then on (none when that could not be read).
    bool save();
    // False only when the file should have been rewritten and could not be.
    bool update();

    const std::wstring& language() const { return m_language; }
    const std::wstring& error() const { return m_error; }

private:
    TiXmlDocument m_document;
    // The "lang.current" entry; null when the file has none (setLanguage then adds one). Its
    // value is its own text and CDATA, joined.
    TiXmlElement* m_languageNode;
    // Whether the document as read holds the entry.
    bool m_entryRead;
    boost::filesystem::path m_path;
    // The document as read, and the encoding it declares.
    std::string m_bytes;
    std::string m_encoding;
    std::wstring m_error;
    std::wstring m_language;
};

} // namespace Tirovander
