#pragma once

#include <string>

#include "update/AbstractUpdateError.h"

namespace Tirovander {

class MissingFileUpdateError : public AbstractUpdateError
{
public:
    explicit MissingFileUpdateError(const std::wstring& file) : AbstractUpdateError(MISSING_FILE_ERROR), m_file(file) {}
    MissingFileUpdateError(const MissingFileUpdateError& other)
        : AbstractUpdateError(MISSING_FILE_ERROR), m_file(other.m_file)
    {
    }
    ~MissingFileUpdateError() override {}
    using AbstractUpdateError::operator=;

    std::wstring getFile() const { return m_file; }

private:
    std::wstring m_file;
};

} // namespace Tirovander
