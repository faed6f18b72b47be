#pragma once

#include "patch/ManifestActionException.h"

namespace Tirovander {

// Applying a binary patch failed.
class ManifestActionRuntimeException : public ManifestActionException
{
public:
    explicit ManifestActionRuntimeException(const std::wstring& message) : ManifestActionException(message) {}
};

} // namespace Tirovander
