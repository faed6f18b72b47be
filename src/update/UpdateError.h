#pragma once

#include "update/AbstractUpdateError.h"

namespace Tirovander {

// Generic failure: nothing more than its type.
class UpdateError : public AbstractUpdateError
{
public:
    UpdateError() : AbstractUpdateError(UPDATE_ERROR) {}
    UpdateError(const UpdateError& other) : AbstractUpdateError(other) {}
    ~UpdateError() override {}
    using AbstractUpdateError::operator=;
};

} // namespace Tirovander
