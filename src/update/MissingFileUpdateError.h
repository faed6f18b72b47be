#pragma once

#include <string>

#include "update/AbstractUpdateError.h"

namespace Tirovander {

class MissingFileUpdateError : public AbstractUpdateError
{
public:
    // Where the file was missing: the player is told whom to blame, and what mends it.
    enum Place
    {
        // What the update brought (an archive, a patch's manifest): the server's side.
        PLACE_UPDATE = 0,
        // The game's installation, which a patch changes: retrying never brings it back.
        PLACE_INSTALLATION = 1
    };

    explicit MissingFileUpdateError(const std::wstring& file, Place place = PLACE_UPDATE)
        : AbstractUpdateError(MISSING_FILE_ERROR), m_file(file), m_place(place)
    {
    }
    MissingFileUpdateError(const MissingFileUpdateError& other)
        : AbstractUpdateError(MISSING_FILE_ERROR), m_file(other.m_file), m_place(other.m_place)
    {
    }
    ~MissingFileUpdateError() override {}
    using AbstractUpdateError::operator=;

    std::wstring getFile() const { return m_file; }
    Place getPlace() const { return m_place; }

private:
    std::wstring m_file;
    Place m_place;
};

} // namespace Tirovander
