/*
 * An update error for a failed download. It holds the downloader's result, the URL, the
 * destination path, a resume value and the kind of data that was being fetched.
 */
#pragma once

#include <cstdint>
#include <string>

#include "net/NetDownloaderResult.h"
#include "update/AbstractUpdateError.h"

namespace Tirovander {

// What a failed download was fetching; a 404 is read differently for each.
enum DownloadDataType
{
    DOWNLOAD_DATA_PATCH_ARCHIVE = 0,
    DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER = 1
};

class DownloadUpdateError : public AbstractUpdateError
{
public:
    DownloadUpdateError(const NetDownloaderResult& result, const std::wstring& url, const std::wstring& destPath,
                        std::uint64_t resume, DownloadDataType dataType)
        : AbstractUpdateError(DOWNLOAD_ERROR), m_result(result), m_url(url), m_destPath(destPath), m_resume(resume),
          m_dataType(dataType)
    {
    }
    // The base is built again with DOWNLOAD_ERROR, as in the first constructor, rather than copied
    // from other; only the fields of this class come from other.
    DownloadUpdateError(const DownloadUpdateError& other)
        : AbstractUpdateError(DOWNLOAD_ERROR), m_result(other.m_result), m_url(other.m_url),
          m_destPath(other.m_destPath), m_resume(other.m_resume), m_dataType(other.m_dataType)
    {
    }
    ~DownloadUpdateError() override {}
    using AbstractUpdateError::operator=;

    // All getters return copies, so a caller cannot change the stored error.
    NetDownloaderResult getDLResult() const { return m_result; }
    std::wstring getUrl() const { return m_url; }
    std::wstring getDestPath() const { return m_destPath; }
    std::uint64_t getResume() const { return m_resume; }
    // The error type stays reachable as AbstractUpdateError::getType().
    DownloadDataType getType() const { return m_dataType; }

private:
    NetDownloaderResult m_result;
    std::wstring m_url;
    std::wstring m_destPath;
    std::uint64_t m_resume;
    DownloadDataType m_dataType;
};

} // namespace Tirovander
