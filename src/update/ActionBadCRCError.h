/*
 * Error object carrying a file path and two CRC-32 values, tagged with BAD_CRC_ERROR. Its getters
 * return copies, so the error can be handed to listeners after its source is gone.
 */
#pragma once

#include <cstdint>
#include <string>

#include "update/AbstractUpdateError.h"

namespace Tirovander {

// A file's CRC-32 differs from the one a manifest action expects.
class ActionBadCRCError : public AbstractUpdateError
{
public:
    ActionBadCRCError(const std::wstring& file, std::uint32_t encountered, std::uint32_t given)
        : AbstractUpdateError(BAD_CRC_ERROR), m_file(file), m_encountered(encountered), m_given(given)
    {
    }
    // Rebuilds the base from BAD_CRC_ERROR instead of copying the other object's base, then copies
    // all three fields.
    ActionBadCRCError(const ActionBadCRCError& other)
        : AbstractUpdateError(BAD_CRC_ERROR), m_file(other.m_file), m_encountered(other.m_encountered),
          m_given(other.m_given)
    {
    }
    ~ActionBadCRCError() override {}
    using AbstractUpdateError::operator=;

    std::wstring getFile() const { return m_file; }
    std::uint32_t getEncountered() const { return m_encountered; }
    std::uint32_t getGiven() const { return m_given; }

private:
    std::wstring m_file;
    std::uint32_t m_encountered;
    std::uint32_t m_given;
};

} // namespace Tirovander
