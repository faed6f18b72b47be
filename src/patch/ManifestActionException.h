#pragma once

#include <string>

namespace Tirovander {

// Root of the failures that manifest actions throw; copied by value.
class ManifestActionException
{
public:
    explicit ManifestActionException(const std::wstring& message) : m_message(message) {}
    virtual ~ManifestActionException() {}

    const std::wstring& getMessage() const { return m_message; }

private:
    std::wstring m_message;
};

} // namespace Tirovander
