#pragma once

#include <string>

#include "update/AbstractUpdateError.h"

namespace Tirovander {

// A file could not be replaced or removed because something holds it.
class FileLockUpdateError : public AbstractUpdateError
{
public:
    explicit FileLockUpdateError(const std::wstring& file) : AbstractUpdateError(FILE_LOCK_ERROR), m_file(file) {}
    FileLockUpdateError(const FileLockUpdateError& other) : AbstractUpdateError(FILE_LOCK_ERROR), m_file(other.m_file) {}
    ~FileLockUpdateError() override {}
    using AbstractUpdateError::operator=;

    std::wstring getFile() const { return m_file; }

private:
    std::wstring m_file;
};

} // namespace Tirovander
