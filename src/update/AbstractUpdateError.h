#pragma once

namespace Tirovander {

// Root of the values that describe a failed update step. Errors travel to listeners by
// shared pointer and are never thrown; a receiver reads getType() and downcasts.
// Everything is inline so that any layer can read them without linking the update engine.
class AbstractUpdateError
{
public:
    enum ErrorType
    {
        UPDATE_ERROR = 0,
        DOWNLOAD_ERROR = 1,
        UNFLATTING_ERROR = 2,
        MISSING_FILE_ERROR = 4,
        FILE_LOCK_ERROR = 5,
        SYMLINK_CREATION_ERROR = 6,
        BAD_CRC_ERROR = 7
    };

    explicit AbstractUpdateError(ErrorType type) : m_type(type) {}
    AbstractUpdateError(const AbstractUpdateError& other) : m_type(other.m_type) {}
    virtual ~AbstractUpdateError() {}

    virtual AbstractUpdateError& operator=(const AbstractUpdateError& other)
    {
        m_type = other.m_type;
        return *this;
    }

    ErrorType getType() const { return m_type; }

private:
    ErrorType m_type;
};

} // namespace Tirovander
