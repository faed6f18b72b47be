#pragma once

#include "patch/ManifestActionException.h"

namespace Tirovander {

// A CRC-32 check failed: the value the manifest gives, and one found on disk.
class ManifestActionBadCRCException : public ManifestActionException
{
public:
    ManifestActionBadCRCException(const std::wstring& message, const std::wstring& path, unsigned long expectedCRC,
                                  unsigned long foundCRC)
        : ManifestActionException(message), m_path(path), m_expectedCRC(expectedCRC), m_foundCRC(foundCRC)
    {
    }

    const std::wstring& getPath() const { return m_path; }
    unsigned long getExpectedCRC() const { return m_expectedCRC; }
    unsigned long getFoundCRC() const { return m_foundCRC; }

private:
    std::wstring m_path;
    unsigned long m_expectedCRC;
    unsigned long m_foundCRC;
};

} // namespace Tirovander
