#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <boost/filesystem/path.hpp>

struct LaunchParameters;
class TiXmlDocument;

namespace Tirovander {

// True when the executable (/proc/self/exe) lies in "<name>.app/Contents/MacOS/"; the executable's
// path, as read, goes to the out-parameter. Otherwise false and the out-parameter is untouched.
bool obtainMacBundle(boost::filesystem::path& executable);

struct XmlKeptWeight;

// File and path operations and the directory model. Paths hold UTF-8: build them with toPath()
// and read them back with toWide() (never through the path's own wide conversions, which
// depend on the locale).
class FilesystemUtility
{
public:
    typedef boost::filesystem::path Path;

    static Path toPath(const std::wstring& text);
    static std::wstring toWide(const Path& path);

    static std::wstring getTmpPath();

    static Path getWorkingDirectory();
    static std::wstring getCurrentBinaryPath();
    static std::wstring getCurrentBinaryName();
    static Path getCurrentBinaryDirectory();
    static std::wstring getTirovanderBundleBinaryPathElseCurrentBinaryPath();
    static Path getTirovanderBundleBinaryNameElseCurrentBinaryName();
    // The directory that holds the bundle, else the executable's directory.
    static std::wstring getTirovanderBundleParentDirectoryElseCurrentBinaryDirectory();
    static bool searchForTirovanderBundle(const Path& directory, const std::wstring& bundleName, Path& bundle);
    static void setAndChangeWorkingDirectory(const Path& directory);
    static void initExeFilePath(LaunchParameters& parameters);

    static bool fileExists(const Path& path);
    static uint64_t GetFileSize(const Path& path);
    static std::time_t getLastWriteTime(const Path& path);
    // Bytes available to an unprivileged user on the volume holding the path.
    static uint64_t getEmptyPlace(Path path);
    // Free bytes of the volume holding TIROVANDER_TEMP_DIR (not the directory's contents).
    static uint64_t getTempFolderSize();
    static unsigned countFiles(const Path& path);

    static bool safeRemove(const Path& path);
    static bool forcedRemove(const Path& path);
    static bool forcedRemove(const std::wstring& path);
    static std::wstring generateUnusedName(const std::wstring& prefix);
    static bool copy(const Path& source, const Path& destination);
    static bool rename(const Path& source, const Path& destination, bool copyOnFailure);
    static Path relativePath(const Path& base, const Path& target);
    // Recursive deletion, refused for anything outside the executable's directory.
    static bool removeDirectory(const Path& path);
    static bool freeTempFolder();
    static bool createSymlink(const Path& link, const Path& target);
    static std::wstring symlinkTarget(const Path& path);

    // Replaces the file with the content: written to a temporary file beside it (close-on-exec,
    // the given permissions, named "<file>.tv-replacing.XXXXXX"), flushed to disk, then renamed
    // over it, so the file is always either the old or the new one. On failure the temporary
    // file is removed and the reason (errno text) goes to error when it is given; those of a
    // rewrite that was killed are removed by the next rewrite of the file.
    static bool replaceFileContent(const Path& file, const std::string& content, unsigned int mode,
                                   std::string* error = nullptr);
    // Puts a complete file in place of the target in one rename: renamed beside the target
    // first (copied when it lies on another volume), then over it. On failure the target is
    // as it was and false is returned. With keepTargetMode the new file takes the target's
    // permission bits.
    static bool replaceFile(const Path& replacement, const Path& target, bool keepTargetMode);
    // A fault-injection point for the tests, never set by the launcher: when set, it is called
    // with the temporary file once that is complete and closed, before the rename.
    static void (*m_replacementWritten)(const Path& temporary);

    // Every XML document we read comes through one of the two loaders below. They refuse a text
    // larger than MAXIMUM_XML_SIZE, make it valid UTF-8 (broken sequences replaced), refuse
    // elements nested deeper than MAXIMUM_XML_NESTING or a construct left open at its end (the
    // parser recurses once per level and would take that end for the construct's own), an
    // element with more than MAXIMUM_XML_ATTRIBUTES attributes (the parser's time grows with
    // their square) or a document that would weigh more than maximumXmlWeight allows for its
    // size: the text as parsed (repaired or converted), the tree the parser builds of it and what
    // the reader keeps of its elements (XmlNestingScan), and only then parse it. A refused text
    // fails like one the parser rejects: false, the document holding an error, and a log line
    // naming the reason.
    static constexpr std::size_t MAXIMUM_XML_SIZE = 16 * 1024 * 1024;
    static constexpr std::size_t MAXIMUM_XML_NESTING = 256;
    static constexpr std::size_t MAXIMUM_XML_ATTRIBUTES = 64;
    // What a document may cost the process beyond what it held before reading it: so many times
    // its size, or the floor, whichever is more.
    static constexpr std::size_t MAXIMUM_XML_COST_TIMES = 32;
    static constexpr std::size_t MAXIMUM_XML_COST_FLOOR = 48 * 1024 * 1024;
    static constexpr std::size_t maximumXmlCost(std::size_t documentSize)
    {
        return std::max(MAXIMUM_XML_COST_TIMES * documentSize, MAXIMUM_XML_COST_FLOOR);
    }
    // What reading holds besides the text and the tree, however small the document: the parser's
    // and the log's buffers, the heap grown by whole pages.
    static constexpr std::size_t XML_READING_RESERVE = 1024 * 1024;
    // What the text and the tree, with what the reader keeps, may weigh.
    static constexpr std::size_t maximumXmlWeight(std::size_t documentSize)
    {
        return maximumXmlCost(documentSize) - XML_READING_RESERVE;
    }

    // An XML file opened close-on-exec, line ends made "\n" as by TinyXML's own LoadFile. False
    // when the file cannot be opened or read (the document then holds no error) or is refused
    // or not well-formed (the reason in the document's ErrorDesc()).
    // keepWhiteSpace: text as written, where the parser otherwise trims it and makes each run of
    // white space one blank. kept: what the reader keeps of the tree's elements (XmlNestingScan::
    // Limits), weighed with the document.
    static bool loadXmlFile(TiXmlDocument& document, const Path& path, bool keepWhiteSpace = false,
                            const XmlKeptWeight* kept = nullptr);
    // The bytes of an XML file as loadXmlFile reads them (close-on-exec, at most one byte past
    // MAXIMUM_XML_SIZE); false when it cannot be opened or read.
    static bool readXmlBytes(const Path& path, std::string& bytes);
    // XML text held in memory (a downloaded document), taken as it is. documentSize: the size of
    // the document the text was made from, when the text is a larger copy of it (references
    // escaped, converted to UTF-8); 0 for the text's own. The weight bound follows it.
    // heldBeside: bytes the caller holds beside the text while it is parsed (the document it was
    // made from), weighed with it.
    static bool loadXmlText(TiXmlDocument& document, const std::string& text, bool keepWhiteSpace = false,
                            std::size_t documentSize = 0, const XmlKeptWeight* kept = nullptr,
                            std::size_t heldBeside = 0);
    // Why loadXmlFile would refuse a file of these bytes read with what the reader keeps, in the
    // words of its log line; null when it would go on to parse them. Nothing is parsed or logged:
    // well-formedness is left to the parser.
    static const wchar_t* xmlFileRefusal(const std::string& bytes, const XmlKeptWeight* kept = nullptr);

    // Lexical normalisation: "." elements dropped, "x/.." collapsed.
    static Path normalize(const Path& path);

private:
    static Path complete(const Path& path);

    static Path m_currentBinaryPath;
};

} // namespace Tirovander
