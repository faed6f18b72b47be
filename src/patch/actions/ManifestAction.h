#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "patch/ManifestActionContext.h"
#include "system/CheckSumListener.h"

class TiXmlElement;

namespace Tirovander {

// Base of every manifest action. Factories (static create) return an empty pointer after
// logging when the element is unusable; execute returns 0 when done and throws the
// ManifestActionException family on failure.
class ManifestAction
{
public:
    typedef boost::filesystem::path Path;

    explicit ManifestAction(int kind);
    virtual ~ManifestAction();

    virtual std::wstring toString() const = 0;
    virtual int execute(const ManifestActionContext& context) = 0;

    double getComplexity() const { return m_complexity; }
    void setComplexity(double complexity) { m_complexity = complexity; }
    int getKind() const { return m_kind; }

    static bool getHexLongAttribute(const TiXmlElement* element, const char* name, unsigned long& value);
    static bool getStringAttribute(const TiXmlElement* element, const char* name, std::wstring& value);
    static bool checkCRC32(const std::wstring& path, unsigned long expected, CheckSumListener* listener);

protected:
    // A relative path that, normalised, stays inside the parent of its base folder (the
    // game's bundle folder for the installation) and names something below it.
    static bool isAcceptedPath(const std::wstring& path);
    // getStringAttribute, then isAcceptedPath; logs a refused path.
    static bool getPathAttribute(const TiXmlElement* element, const char* name, std::wstring& value);

    // Whether "nameFrom" and "nameTo" are both there; logs the first one missing, naming the
    // action (as "Move").
    static bool hasFromAndTo(const TiXmlElement* element, const wchar_t* actionName);
    // getPathAttribute for "nameFrom" and "nameTo".
    static bool getFromAndToPaths(const TiXmlElement* element, std::wstring& from, std::wstring& to);
    // "nameFrom", "nameTo" and "crc" of an action that writes a checked file; logs what is
    // missing with the action's name (as "Add") and tag (as "add").
    static bool getCheckedFileAttributes(const TiXmlElement* element, const wchar_t* actionName, const wchar_t* tag,
                                         std::wstring& from, std::wstring& to, unsigned long& crc);

    // True only when the attribute is exactly "true".
    static bool getTrueAttribute(const TiXmlElement* element, const char* name);

    // Whether the folder holding the path, its symbolic links resolved, lies in the area the
    // path rule allows (the parent of the installation directory). The last element is not
    // resolved: a link there is the entry itself.
    static bool liesInInstallation(const Path& path, const std::wstring& installDirectory);
    // installDirectory joined with a manifest path; throws ManifestActionManifestCorruptedException
    // (logged) when a symbolic link on the way leads out of the installation.
    static Path installedPath(const std::wstring& installDirectory, const std::wstring& relative);
    // Whether path is ancestor or lies below it, compared element by element.
    static bool liesWithin(const Path& path, const Path& ancestor);

    static Path join(const std::wstring& directory, const std::wstring& relative);
    static std::wstring wide(const Path& path);


private:
    int m_kind;
    double m_complexity;
};

} // namespace Tirovander
