/*
 * Shared helpers for manifest actions: reading tinyxml attributes into wide strings and numbers,
 * and the two path rules every action relies on. A manifest path is first checked as text by
 * isAcceptedPath, through getPathAttribute, when the element is read. When the action runs,
 * installedPath joins the path to the installation, resolves symbolic links and compares the
 * result element by element with liesWithin. The helpers are static and keep no state; only the
 * kind and the complexity live in each object.
 */
#include "patch/actions/ManifestAction.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <boost/filesystem.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "system/CheckSumToolkit.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;

namespace Tirovander {

// Complexity starts at 1.0; factories may set another weight through setComplexity.
ManifestAction::ManifestAction(int kind) : m_kind(kind), m_complexity(1.0) {}

ManifestAction::~ManifestAction() {}

// Returns false and leaves value untouched when the attribute is absent; otherwise the text is
// read as hexadecimal.
bool ManifestAction::getHexLongAttribute(const TiXmlElement* element, const char* name, unsigned long& value)
{
    const char* text = element->Attribute(name);
    if (text == nullptr) {
        return false;
    }
    value = CheckSumToolkit::hexaStringToLong(text);
    return true;
}

bool ManifestAction::getStringAttribute(const TiXmlElement* element, const char* name, std::wstring& value)
{
    const char* text = element->Attribute(name);
    if (text == nullptr) {
        return false;
    }
    value = StringHelper::fromUtf8Str(text);
    return true;
}

bool ManifestAction::checkCRC32(const std::wstring& path, unsigned long expected, CheckSumListener* listener)
{
    return CheckSumToolkit::checkCRC32(path, expected, listener);
}

// Splits on '/' and replays the parts on a stack: '.' and empty parts are dropped, '..' pops a
// part, and one '..' beyond the base is allowed. Example: "a/../../b" pops a, spends the single
// spare '..', keeps b and passes. "../../b" needs a second spare and fails, and "a/.." leaves
// nothing and fails.
bool ManifestAction::isAcceptedPath(const std::wstring& path)
{
    if (path.empty() || path[0] == L'/') {
        return false;
    }
    std::vector<std::wstring> parts;
    int ups = 0;
    size_t start = 0;
    // The <= lets the part after the last '/' be read; end = size then moves start past the end,
    // which stops the loop.
    while (start <= path.size()) {
        size_t end = path.find(L'/', start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        const std::wstring part = path.substr(start, end - start);
        if (part == L"..") {
            if (!parts.empty()) {
                parts.pop_back();
            } else if (++ups > 1) {
                return false;
            }
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return !parts.empty();
}

bool ManifestAction::getPathAttribute(const TiXmlElement* element, const char* name, std::wstring& value)
{
    if (!getStringAttribute(element, name, value)) {
        return false;
    }
    if (!isAcceptedPath(value)) {
        TV_LOG(LOG_ERROR, L"Path %s of attribute %s refused : empty, absolute or outside the installation", value.c_str(),
               StringHelper::fromUtf8Str(name).c_str());
        return false;
    }
    return true;
}

bool ManifestAction::hasFromAndTo(const TiXmlElement* element, const wchar_t* actionName)
{
    if (element->Attribute("nameFrom") == nullptr) {
        TV_LOG(LOG_ERROR, L"No attribute for tag NameFrom in %s Action", actionName);
        return false;
    }
    if (element->Attribute("nameTo") == nullptr) {
        TV_LOG(LOG_ERROR, L"No attribute for tag NameTo in %s Action", actionName);
        return false;
    }
    return true;
}

bool ManifestAction::getFromAndToPaths(const TiXmlElement* element, std::wstring& from, std::wstring& to)
{
    return getPathAttribute(element, "nameFrom", from) && getPathAttribute(element, "nameTo", to);
}

// All three attributes are checked for presence before the paths are validated, so a missing
// attribute is reported as missing rather than as a refused path. When false is returned, from and
// to may already hold text; crc is written only on success.
bool ManifestAction::getCheckedFileAttributes(const TiXmlElement* element, const wchar_t* actionName,
                                              const wchar_t* tag, std::wstring& from, std::wstring& to,
                                              unsigned long& crc)
{
    if (!hasFromAndTo(element, actionName)) {
        return false;
    }
    const char* crcText = element->Attribute("crc");
    if (crcText == nullptr) {
        TV_LOG(LOG_ERROR, L"No crc attribute for action %s", tag);
        return false;
    }
    if (!getFromAndToPaths(element, from, to)) {
        return false;
    }
    crc = CheckSumToolkit::hexaStringToLong(crcText);
    return true;
}

bool ManifestAction::getTrueAttribute(const TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text != nullptr && std::strcmp(text, "true") == 0;
}

// The area matches the single spare '..' that isAcceptedPath allows. weakly_canonical resolves the
// parts that exist and keeps the rest as written, so a folder not yet created still compares.
bool ManifestAction::liesInInstallation(const Path& path, const std::wstring& installDirectory)
{
    const Path area = fs::weakly_canonical(FilesystemUtility::toPath(installDirectory)).parent_path();
    return liesWithin(fs::weakly_canonical(path.parent_path()), area);
}

ManifestAction::Path ManifestAction::installedPath(const std::wstring& installDirectory, const std::wstring& relative)
{
    const Path path = join(installDirectory, relative);
    if (!liesInInstallation(path, installDirectory)) {
        TV_LOG(LOG_ERROR, L"Path %s refused : a link on its way leads outside the installation", wide(path).c_str());
        throw ManifestActionManifestCorruptedException(L"Manifest is corrupted");
    }
    return path;
}

// Example: ancestor /opt/game against /opt/game/data gives true, but against /opt/gamedata gives
// false, because "gamedata" differs from "game" as a whole element. An empty ancestor matches any
// path.
bool ManifestAction::liesWithin(const Path& path, const Path& ancestor)
{
    Path::const_iterator element = path.begin();
    for (const Path& part : ancestor) {
        if (element == path.end() || *element != part) {
            return false;
        }
        ++element;
    }
    return true;
}

ManifestAction::Path ManifestAction::join(const std::wstring& directory, const std::wstring& relative)
{
    return FilesystemUtility::toPath(directory) / FilesystemUtility::toPath(relative);
}

std::wstring ManifestAction::wide(const Path& path)
{
    return FilesystemUtility::toWide(path);
}

} // namespace Tirovander
