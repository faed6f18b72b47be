#pragma once

#include <string>

#include "update/AbstractUpdateError.h"

namespace Tirovander {

// An archive could not be unpacked, or a manifest action failed inside the unpacked folder.
class UnflattingUpdateError : public AbstractUpdateError
{
public:
    UnflattingUpdateError(const std::wstring& archive, const std::wstring& destPath)
        : AbstractUpdateError(UNFLATTING_ERROR), m_archive(archive), m_destPath(destPath)
    {
    }
    UnflattingUpdateError(const UnflattingUpdateError& other)
        : AbstractUpdateError(UNFLATTING_ERROR), m_archive(other.m_archive), m_destPath(other.m_destPath)
    {
    }
    ~UnflattingUpdateError() override {}
    using AbstractUpdateError::operator=;

    std::wstring getArchive() const { return m_archive; }
    std::wstring getDestPath() const { return m_destPath; }

private:
    std::wstring m_archive;
    std::wstring m_destPath;
};

} // namespace Tirovander
