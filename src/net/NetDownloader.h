#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/shared_array.hpp>
#include <boost/thread/mutex.hpp>

#include "net/NetDownloaderListener.h"
#include "net/NetDownloaderResult.h"

namespace io {
class ByteBuffer;
}

// The program's HTTP client. Each transfer runs to its end on the calling thread with a handle
// of its own; failures come back as a state in the result, never as an exception. One object
// runs at most one GET and one POST at a time and must outlive its transfers.
// A Boost.Thread interruption request stops a running transfer within about a second.
class NetDownloader
{
public:
    explicit NetDownloader(NetDownloaderListener* listener = nullptr);
    virtual ~NetDownloader();

    NetDownloader(const NetDownloader&) = delete;
    NetDownloader& operator=(const NetDownloader&) = delete;

    // Bounds for the downloads the program makes: documents (definitions, news feeds, banner
    // descriptors) and launcher signatures. Archives are bound at their declared size, the
    // launcher at the build's TIROVANDER_LAUNCHER_MAXIMUM_SIZE.
    static constexpr uint64_t DOCUMENT_MAXIMUM_SIZE = 4 * 1024 * 1024;
    static constexpr uint64_t SIGNATURE_MAXIMUM_SIZE = 1024;
    static constexpr std::chrono::seconds DOCUMENT_DEADLINE{60};

    // Bounds of this object's next downloads (none at construction). A body that would pass the
    // maximum size (counting the bytes a resumed file keeps) fails its download as a transfer
    // error, with what arrived up to the bound; a download still running at the deadline fails
    // as a transfer error too. Zero removes the bound.
    void setMaximumSize(uint64_t bytes);
    void setDeadline(std::chrono::milliseconds deadline);

    void setListener(NetDownloaderListener* listener);
    // Least time between two progress reports (100 ms at construction).
    void setProgressUpdateDelay(const boost::posix_time::time_duration& delay);

    // Pause after each received block, in milliseconds, for every transfer of the process.
    static void setDelayOnData(uint32_t milliseconds);
    static uint32_t getDelayOnData();

    bool isDownloading();
    bool isUploading();

    // File download. A non-zero resumeFrom up to the file's size keeps the first resumeFrom
    // bytes (anything after them is cut) and asks the server for the rest; beyond the file's
    // size, or without a file, the download starts over.
    NetDownloaderResult download(std::wstring url, const boost::filesystem::path& destination, uint64_t resumeFrom);
    // Memory downloads: the target receives whatever arrived, whatever the state (look at the
    // state before trusting it), but for the wide-text form, converted only after a success.
    // A std::string target is the memory form, not a file name.
    NetDownloaderResult download(std::wstring url, std::string& target, uint64_t resumeFrom);
    NetDownloaderResult download(std::wstring url, std::wstring& target, uint64_t resumeFrom);
    NetDownloaderResult download(std::wstring url, boost::shared_array<unsigned char>& target, unsigned long& size,
                                 uint64_t resumeFrom);
    // Bytes are put at the buffer's position; a full fixed buffer fails the transfer.
    NetDownloaderResult download(std::wstring url, io::ByteBuffer& target, uint64_t resumeFrom);

    // POST of the whole body; the answer is dropped.
    NetDownloaderResult upload(std::wstring url, const std::string& body);
    NetDownloaderResult upload(std::wstring url, const std::wstring& body); // sent as UTF-8

    // Whether the address of the property TEST_NETWORK_URL downloads.
    static bool checkTestUrl();

private:
    struct TransferContext;

    NetDownloaderResult doGet(const std::wstring& url, std::ostream* output, uint64_t resumeFrom);
    NetDownloaderResult doPost(const std::wstring& url, std::iostream* body);
    NetDownloaderResult perform(void* handle, const std::wstring& url, std::ostream* output,
                                const TransferContext& context);
    void manageDefaultSettings(void* handle, char* errorBuffer);
    void manageProxy(void* handle, char* errorBuffer);
    // The default settings and the proxy on a new handle; false when there is no handle.
    bool prepareHandle(void* handle, char* errorBuffer);
    // Where the answer goes, the address and the progress function, the same for every transfer.
    void setTransferOptions(void* handle, char* errorBuffer, const std::string& url, std::ostream* output,
                            TransferContext* context);
    bool setDownloading(bool downloading);
    bool setUploading(bool uploading);
    void reportProgress(uint64_t total, uint64_t downloaded);

    static size_t onData(char* block, size_t size, size_t count, void* context);
    static int onProgress(void* context, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                          int64_t uploaded);
    static size_t onHeaderData(char* block, size_t size, size_t count, void* downloader);

    NetDownloaderListener* m_listener;
    bool m_downloading;
    bool m_uploading;
    boost::mutex m_downloadMutex;
    boost::mutex m_uploadMutex;
    boost::posix_time::ptime m_lastProgressTime;
    uint64_t m_lastDownloaded;
    boost::posix_time::ptime m_startTime;
    boost::posix_time::time_duration m_progressUpdateDelay;
    uint64_t m_maximumSize;
    std::chrono::milliseconds m_deadline;

    static std::atomic<uint32_t> m_sDelayOnData;
};
