#pragma once

#include "patch/ManifestActionException.h"

namespace Tirovander {

// The files of the patch do not match its manifest.
class ManifestActionManifestCorruptedException : public ManifestActionException
{
public:
    explicit ManifestActionManifestCorruptedException(const std::wstring& message) : ManifestActionException(message) {}
};

} // namespace Tirovander
