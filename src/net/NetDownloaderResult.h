#pragma once

#include <cstdint>
#include <string>

// How one transfer ended. Only NETDL_OK means the data can be trusted.
enum NetDownloaderState
{
    NETDL_OK = 0,
    NETDL_TRANSFER_ERROR = 1,
    NETDL_HTTP_STATUS_ERROR = 2,
    NETDL_ALREADY_DOWNLOADING = 4,
    NETDL_BAD_OUTPUT_DIRECTORY = 5,
    NETDL_OUTPUT_FILE_NOT_OPENED = 6,
    NETDL_ALREADY_UPLOADING = 10
};

struct NetDownloaderResult
{
    std::wstring url;    // as the caller passed it
    int32_t state;       // a NETDL_* value
    int32_t curlCode;    // libcurl's result; 0 when libcurl was never reached
    uint16_t httpStatus; // last response status; 0 when there was none
};
