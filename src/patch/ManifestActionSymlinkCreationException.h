/*
 * Exception carrying, besides the message, the link that could not be created or updated and the
 * target it was to point to.
 */
#pragma once

#include "patch/ManifestActionException.h"

namespace Tirovander {

// A symbolic link could not be created or updated.
class ManifestActionSymlinkCreationException : public ManifestActionException
{
public:
    ManifestActionSymlinkCreationException(const std::wstring& message, const std::wstring& link,
                                           const std::wstring& target)
        : ManifestActionException(message), m_link(link), m_target(target)
    {
    }

    const std::wstring& getLink() const { return m_link; }
    const std::wstring& getTarget() const { return m_target; }

private:
    // Kept by value, so the paths outlive the action that threw.
    std::wstring m_link;
    std::wstring m_target;
};

} // namespace Tirovander
