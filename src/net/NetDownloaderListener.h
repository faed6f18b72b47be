#pragma once

#include <cstdint>
#include <boost/date_time/posix_time/posix_time_types.hpp>

// Download progress, called on the transfer's thread at most once per progress interval.
// It must not call back into the NetDownloader that reports.
class NetDownloaderListener
{
public:
    virtual ~NetDownloaderListener() {}

    // downloaded and total are this transfer's byte counters (total is 0 until known);
    // sinceLastReport is downloaded minus the previous report's value.
    virtual void onNetDownloadProgress(uint64_t downloaded, uint64_t sinceLastReport, uint64_t total,
                                       boost::posix_time::time_duration sinceLastReportTime,
                                       boost::posix_time::time_duration sinceStartTime) = 0;
};
