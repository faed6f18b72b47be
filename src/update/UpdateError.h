#pragma once

#include "update/AbstractUpdateError.h"

namespace Tirovander {

// Generic failure: its type, and what failed when that has a message of its own.
class UpdateError : public AbstractUpdateError
{
public:
    enum Cause
    {
        CAUSE_UNKNOWN = 0,
        // A downloaded launcher failed its signature check.
        CAUSE_LAUNCHER_REFUSED = 1,
        // Every mirror of an archive failed.
        CAUSE_NO_MIRROR_LEFT = 2
    };

    explicit UpdateError(Cause cause = CAUSE_UNKNOWN) : AbstractUpdateError(UPDATE_ERROR), m_cause(cause) {}
    UpdateError(const UpdateError& other) : AbstractUpdateError(other), m_cause(other.m_cause) {}
    ~UpdateError() override {}
    using AbstractUpdateError::operator=;

    Cause getCause() const { return m_cause; }

private:
    Cause m_cause;
};

} // namespace Tirovander
