/*
 * Error raised when a symbolic link could not be created, keeping both the link path and the
 * target it should point to, for the message and the log.
 */
#pragma once

#include <string>

#include "update/AbstractUpdateError.h"

namespace Tirovander {

class SymlinkCreationUpdateError : public AbstractUpdateError
{
public:
    SymlinkCreationUpdateError(const std::wstring& link, const std::wstring& target)
        : AbstractUpdateError(SYMLINK_CREATION_ERROR), m_link(link), m_target(target)
    {
    }
    // Copying hands SYMLINK_CREATION_ERROR to the base again instead of copying the base.
    SymlinkCreationUpdateError(const SymlinkCreationUpdateError& other)
        : AbstractUpdateError(SYMLINK_CREATION_ERROR), m_link(other.m_link), m_target(other.m_target)
    {
    }
    ~SymlinkCreationUpdateError() override {}
    using AbstractUpdateError::operator=;

    std::wstring getLink() const { return m_link; }
    std::wstring getTarget() const { return m_target; }

private:
    std::wstring m_link;
    std::wstring m_target;
};

} // namespace Tirovander
