#pragma once

#include "patch/ManifestActionException.h"

namespace Tirovander {

// A file that had to be replaced or removed could not be.
class ManifestActionFileLockedException : public ManifestActionException
{
public:
    ManifestActionFileLockedException(const std::wstring& message, const std::wstring& path)
        : ManifestActionException(message), m_path(path)
    {
    }

    const std::wstring& getPath() const { return m_path; }

private:
    std::wstring m_path;
};

} // namespace Tirovander
