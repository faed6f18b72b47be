#pragma once

#include "patch/ManifestActionException.h"

namespace Tirovander {

// An installed file that the action needs is missing.
class ManifestActionMissingFileException : public ManifestActionException
{
public:
    ManifestActionMissingFileException(const std::wstring& message, const std::wstring& path)
        : ManifestActionException(message), m_path(path)
    {
    }

    const std::wstring& getPath() const { return m_path; }

private:
    std::wstring m_path;
};

} // namespace Tirovander
