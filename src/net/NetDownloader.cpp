/*
 * Runs libcurl easy transfers that fetch a URL into a file, a string, a wide string, a byte array
 * or a ByteBuffer, or that POST a body. Each public entry first takes a busy flag through
 * BusyGuard, so each object runs at most one download and one upload at a time. doGet or doPost
 * then builds a fresh handle (default options, proxy, callbacks), and perform runs it and maps the
 * curl and HTTP codes into a NetDownloaderResult. While the transfer runs, libcurl calls onData,
 * which writes into the caller's stream under a byte budget, and onProgress, which passes
 * throttled progress to the listener. Both share a TransferContext on the caller's stack, and both
 * treat a boost thread interruption as a stop request.
 */
#include "net/NetDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/thread/thread.hpp>
#include <curl/curl.h>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "io/ByteBuffer.h"
#include "net/ByteBufferSink.h"
#include "net/NetAddress.h"
#include "net/NetProxy.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

using Tirovander::LOG_ERROR;
using Tirovander::LOG_INFO;
using Tirovander::LOG_WARN;

namespace {

// Matches the 256 bytes libcurl requires for CURLOPT_ERRORBUFFER (CURL_ERROR_SIZE).
const size_t ERROR_BUFFER_SIZE = 256;
const char USER_AGENT[] = "ZorvanUpdater";
const long CONNECT_TIMEOUT_MS = 5000;
const long MAX_REDIRECTS = 10;
// A transfer that moves less than 1 byte/s for 60 s fails.
const long LOW_SPEED_LIMIT = 1;
const long LOW_SPEED_TIME = 60;
const char ALLOWED_PROTOCOLS[] = "http,https";
// The file stream buffers 64 KiB, so the descriptor gets large writes and errors may only show at
// flush.
const std::streamsize FILE_BUFFER_SIZE = 64 * 1024;

std::wstring errorText(const char* errorBuffer)
{
    // strnlen bounds the read in case the buffer holds no terminating NUL.
    return StringHelper::fromUtf8Str(std::string(errorBuffer, strnlen(errorBuffer, ERROR_BUFFER_SIZE)));
}

bool stopRequested()
{
    // Outside a boost thread, or with interruption disabled, this is always false and transfers
    // cannot be stopped this way.
    return boost::this_thread::interruption_enabled() && boost::this_thread::interruption_requested();
}

// A curl handle with the error buffer it writes to, which lives as long as the handle.
struct EasyHandle
{
    // The handle is null if curl_easy_init fails, which prepareHandle checks. The zeroed buffer
    // makes errorText empty until libcurl writes into it.
    EasyHandle() : handle(curl_easy_init()) { std::memset(errorBuffer, 0, sizeof(errorBuffer)); }
    ~EasyHandle()
    {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* handle;
    char errorBuffer[ERROR_BUFFER_SIZE];
};

// Takes a busy flag and releases it on every way out.
template <class Owner>
class BusyGuard
{
public:
    // Raises the flag at construction. The destructor lowers it only if this guard raised it, so a
    // refused call never clears the flag of the transfer already running.
    BusyGuard(Owner& owner, bool (Owner::*set)(bool)) : m_owner(owner), m_set(set), m_taken((owner.*set)(true)) {}
    ~BusyGuard()
    {
        if (m_taken) {
            (m_owner.*m_set)(false);
        }
    }
    bool taken() const { return m_taken; }

private:
    Owner& m_owner;
    bool (Owner::*m_set)(bool);
    bool m_taken;
};

// Raises or lowers a busy flag; false, with `alreadyOn` or `alreadyOff` logged, when it already
// stands that way.
bool switchBusyFlag(boost::mutex& mutex, bool& flag, bool on, const wchar_t* alreadyOn, const wchar_t* alreadyOff)
{
    boost::mutex::scoped_lock lock(mutex);
    // Asking for the state the flag already has is refused and logged, which is how a second
    // concurrent transfer is turned away.
    if (flag == on) {
        TV_LOG(LOG_ERROR, L"%s", on ? alreadyOn : alreadyOff);
        return false;
    }
    flag = on;
    return true;
}

// The answer to a download asked while another one runs.
NetDownloaderResult refusedWhileDownloading(const std::wstring& url)
{
    TV_LOG(LOG_ERROR, L"Unable to download %s : downloader already running", url.c_str());
    // Curl code and HTTP status are both zero, since no transfer took place.
    return NetDownloaderResult{url, NETDL_ALREADY_DOWNLOADING, 0, 0};
}

// Child processes must not inherit transfer sockets.
int onSocketOpened(void*, curl_socket_t socket, curlsocktype)
{
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    // Returning CURL_SOCKOPT_OK lets libcurl go on using the socket.
    return CURL_SOCKOPT_OK;
}

// Appends each write to the target string.
typedef boost::iostreams::stream<boost::iostreams::back_insert_device<std::string> > StringStream;
typedef boost::iostreams::stream<ByteBufferSink> ByteBufferStream;
typedef boost::iostreams::stream<boost::iostreams::file_descriptor_sink> FileStream;

} // namespace

// Per-transfer state on the doGet or doPost stack. It is handed to libcurl as both write and
// progress data, so it must outlive curl_easy_perform.
struct NetDownloader::TransferContext
{
    NetDownloader* downloader;
    // False for uploads, so onProgress only checks for a stop request.
    bool reportProgress;
    // Set by onProgress when the listener throws; perform then reports a transfer error whatever
    // curl returned.
    bool listenerFailed;
    std::ostream* output;
    // Body bytes this transfer may still write; all of them when unbounded.
    uint64_t allowed;
    // Set by onData when a block had to be cut at the bound; perform turns it into
    // CURLE_FILESIZE_EXCEEDED.
    bool boundPassed;
};

// Namespace-scope definitions give these static constexpr members storage when they are odr-used.
constexpr uint64_t NetDownloader::DOCUMENT_MAXIMUM_SIZE;
constexpr uint64_t NetDownloader::SIGNATURE_MAXIMUM_SIZE;
constexpr std::chrono::seconds NetDownloader::DOCUMENT_DEADLINE;

// Shared by every instance; 0 means no pause between data blocks.
std::atomic<uint32_t> NetDownloader::m_sDelayOnData(0);

// Progress is throttled to one report per 100 ms by default. A maximum size or deadline of 0 means
// no bound.
NetDownloader::NetDownloader(NetDownloaderListener* listener)
    : m_listener(listener), m_downloading(false), m_uploading(false), m_lastDownloaded(0),
      m_progressUpdateDelay(boost::posix_time::milliseconds(100)), m_maximumSize(0), m_deadline(0)
{
}

NetDownloader::~NetDownloader()
{
    {
        boost::mutex::scoped_lock lock(m_downloadMutex);
        m_downloading = false;
    }
    {
        boost::mutex::scoped_lock lock(m_uploadMutex);
        m_uploading = false;
    }
    m_listener = nullptr;
}

void NetDownloader::setListener(NetDownloaderListener* listener)
{
    m_listener = listener;
}

void NetDownloader::setMaximumSize(uint64_t bytes)
{
    // 0 removes the bound; the value is read at the start of each later doGet.
    m_maximumSize = bytes;
}

void NetDownloader::setDeadline(std::chrono::milliseconds deadline)
{
    // Only a positive value sets CURLOPT_TIMEOUT_MS; zero or negative leaves transfers without an
    // overall limit.
    m_deadline = deadline;
}

void NetDownloader::setProgressUpdateDelay(const boost::posix_time::time_duration& delay)
{
    m_progressUpdateDelay = delay;
}

void NetDownloader::setDelayOnData(uint32_t milliseconds)
{
    // Relaxed order is enough: only the value is read, by onData on each block, and no other data
    // depends on it.
    m_sDelayOnData.store(milliseconds, std::memory_order_relaxed);
}

uint32_t NetDownloader::getDelayOnData()
{
    return m_sDelayOnData.load(std::memory_order_relaxed);
}

bool NetDownloader::isDownloading()
{
    boost::mutex::scoped_lock lock(m_downloadMutex);
    return m_downloading;
}

bool NetDownloader::isUploading()
{
    boost::mutex::scoped_lock lock(m_uploadMutex);
    return m_uploading;
}

bool NetDownloader::setDownloading(bool downloading)
{
    return switchBusyFlag(m_downloadMutex, m_downloading, downloading, L"Unable to download : downloader already running",
                          L"Error while ending downloader : downloader doesn't seem to be running");
}

bool NetDownloader::setUploading(bool uploading)
{
    return switchBusyFlag(m_uploadMutex, m_uploading, uploading, L"Unable to upload : uploader already running",
                          L"Error while ending upload : uploader doesn't seem to be running");
}

// ---------------------------------------------------------------------------------------------
// Downloads

NetDownloaderResult NetDownloader::download(std::wstring url, const boost::filesystem::path& destination,
                                            uint64_t resumeFrom)
{
    // Taken before any file work, so a refused call never touches the destination.
    BusyGuard<NetDownloader> busy(*this, &NetDownloader::setDownloading);
    if (!busy.taken()) {
        return refusedWhileDownloading(url);
    }

    const std::wstring destinationText = Tirovander::FilesystemUtility::toWide(destination);
    const boost::filesystem::path parent = destination.parent_path();
    // Only one missing level is created. If the grandparent is missing too, create_directory
    // throws, and this reports NETDL_BAD_OUTPUT_DIRECTORY.
    if (!parent.empty()) {
        try {
            if (!Tirovander::FilesystemUtility::fileExists(parent)) {
                boost::filesystem::create_directory(parent);
            }
            // Also covers a parent path that exists as a plain file.
            if (!boost::filesystem::is_directory(parent)) {
                TV_LOG(LOG_ERROR, L"Unable to open outputfile %s for NetDownloader::download : %s is not a valid directory",
                       destinationText.c_str(), Tirovander::FilesystemUtility::toWide(parent).c_str());
                return NetDownloaderResult{url, NETDL_BAD_OUTPUT_DIRECTORY, 0, 0};
            }
        } catch (const std::exception& e) {
            TV_LOG(LOG_ERROR, L"Unable to open outputfile %s for Download: %s", destinationText.c_str(),
                   StringHelper::fromUtf8Str(e.what()).c_str());
            return NetDownloaderResult{url, NETDL_BAD_OUTPUT_DIRECTORY, 0, 0};
        }
    }

    int fd = -1;
    // Resume needs an existing file at least resumeFrom bytes long. With a 1000-byte file, 600
    // truncates it to 600 and seeks there. 1000 only seeks. 1200 falls back to a full download.
    if (resumeFrom != 0) {
        fd = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC);
        const off_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
        if (size < 0 || resumeFrom > static_cast<uint64_t>(size)) {
            TV_LOG(LOG_ERROR, L"Unable to resume %s : pos is %lld, asked is %llu. Defaulting to full download",
                   destinationText.c_str(), static_cast<long long>(size), static_cast<unsigned long long>(resumeFrom));
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
            resumeFrom = 0;
        } else if ((resumeFrom < static_cast<uint64_t>(size) && ::ftruncate(fd, static_cast<off_t>(resumeFrom)) != 0)
                   || ::lseek(fd, static_cast<off_t>(resumeFrom), SEEK_SET) < 0) {
            TV_LOG(LOG_ERROR, L"Unable to resume %s at %llu : exception %s", destinationText.c_str(),
                   static_cast<unsigned long long>(resumeFrom), StringHelper::fromUtf8Str(std::strerror(errno)).c_str());
            ::close(fd);
            fd = -1;
            resumeFrom = 0;
        }
    }
    // A full download removes any old file first, then creates it empty; the 0666 mode is further
    // limited by the umask.
    if (resumeFrom == 0) {
        if (Tirovander::FilesystemUtility::fileExists(destination)) {
            Tirovander::FilesystemUtility::forcedRemove(destination);
        }
        fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        return NetDownloaderResult{url, NETDL_OUTPUT_FILE_NOT_OPENED, 0, 0};
    }

    // close_handle gives the stream ownership of the descriptor, so it is closed with the stream.
    FileStream file(boost::iostreams::file_descriptor_sink(fd, boost::iostreams::close_handle), FILE_BUFFER_SIZE);
    NetDownloaderResult result = doGet(url, &file, resumeFrom);
    try {
        // Closing flushes the 64 KiB buffer. perform has already flushed and checked the stream,
        // so errors here are ignored.
        file.close();
    } catch (const std::exception&) {
        // The descriptor is gone either way; data errors were seen at the flush.
    }
    return result;
}

NetDownloaderResult NetDownloader::download(std::wstring url, std::string& target, uint64_t resumeFrom)
{
    BusyGuard<NetDownloader> busy(*this, &NetDownloader::setDownloading);
    if (!busy.taken()) {
        return refusedWhileDownloading(url);
    }
    // The body is collected apart from target. The stream is gone before the swap, and the swap
    // runs on every result, so a failed transfer leaves its partial body in target.
    std::string received;
    NetDownloaderResult result;
    {
        StringStream stream(received);
        result = doGet(url, &stream, resumeFrom);
    }
    target.swap(received);
    return result;
}

NetDownloaderResult NetDownloader::download(std::wstring url, std::wstring& target, uint64_t resumeFrom)
{
    std::string received;
    const NetDownloaderResult result = download(url, received, resumeFrom);
    // Goes through the string overload, which takes the busy flag. Only a successful body is
    // converted from UTF-8; on any other result target is left as it was.
    if (result.state == NETDL_OK) {
        target = StringHelper::fromUtf8Str(received);
    }
    return result;
}

NetDownloaderResult NetDownloader::download(std::wstring url, boost::shared_array<unsigned char>& target,
                                            unsigned long& size, uint64_t resumeFrom)
{
    io::ByteBuffer buffer = io::ByteBuffer::getDefaultGrowingByteBuffer(16);
    const NetDownloaderResult result = download(url, buffer, resumeFrom);
    // Any other result, failures included, replaces target with what was received, possibly zero
    // bytes.
    if (result.state == NETDL_ALREADY_DOWNLOADING) {
        // Refused before anything was fetched: the target stays as it was.
        return result;
    }
    buffer.flip();
    size = buffer.remaining();
    // A size of 0 gives a valid zero-length array, and memcpy is skipped.
    target.reset(new unsigned char[size]);
    if (size > 0) {
        std::memcpy(target.get(), buffer.array(), size);
    }
    return result;
}

NetDownloaderResult NetDownloader::download(std::wstring url, io::ByteBuffer& target, uint64_t resumeFrom)
{
    BusyGuard<NetDownloader> busy(*this, &NetDownloader::setDownloading);
    if (!busy.taken()) {
        return refusedWhileDownloading(url);
    }
    // Writes reach target through ByteBufferSink.
    ByteBufferStream stream{ByteBufferSink(&target)};
    return doGet(url, &stream, resumeFrom);
}

bool NetDownloader::checkTestUrl()
{
    const std::wstring url = Tirovander::property(L"TEST_NETWORK_URL");
    TV_LOG(LOG_INFO, L"Trying test URL : %s", url.c_str());
    // A separate downloader without a listener, so this object's busy flags and listener are
    // untouched.
    NetDownloader downloader(nullptr);
    std::string ignored;
    return downloader.download(url, ignored, 0).state == NETDL_OK;
}

// ---------------------------------------------------------------------------------------------
// Uploads

NetDownloaderResult NetDownloader::upload(std::wstring url, const std::string& body)
{
    // Uploads use their own flag, so one object can upload while it downloads.
    BusyGuard<NetDownloader> busy(*this, &NetDownloader::setUploading);
    if (!busy.taken()) {
        TV_LOG(LOG_ERROR, L"Unable to upload %s : uploader already running", url.c_str());
        return NetDownloaderResult{url, NETDL_ALREADY_UPLOADING, 0, 0};
    }
    // Opened for input and output: doPost reads the body from it, then libcurl's answer is written
    // into it.
    std::stringstream stream(body, std::ios::in | std::ios::out | std::ios::binary);
    return doPost(url, &stream);
}

NetDownloaderResult NetDownloader::upload(std::wstring url, const std::wstring& body)
{
    // The body is sent as UTF-8.
    return upload(url, StringHelper::toUtf8Str(body));
}

// ---------------------------------------------------------------------------------------------
// Transfers

#define TV_SET_OPTION(handle, option, value, message)                                          \
    do {                                                                                       \
        if (curl_easy_setopt((handle), (option), (value)) != CURLE_OK) {                       \
            TV_LOG(LOG_WARN, message, errorText(errorBuffer).c_str());                         \
        }                                                                                      \
    } while (0)

void NetDownloader::manageDefaultSettings(void* h, char* errorBuffer)
{
    CURL* handle = static_cast<CURL*>(h);
    // Set first, so that when a later option fails, TV_SET_OPTION can log the text libcurl wrote.
    // The macro reads whatever errorBuffer is in scope.
    if (curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer) != CURLE_OK) {
        TV_LOG(LOG_WARN, L"Unable to set Curl error Buffer");
    }
    TV_SET_OPTION(handle, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS, L"Failed to set CURLOPT_CONNECTTIMEOUT_MS [%s]");
    // Stops libcurl from using signals for its timeouts, which a multithreaded program needs.
    TV_SET_OPTION(handle, CURLOPT_NOSIGNAL, 1L, L"Failed to set CURLOPT_NOSIGNAL [%s]");
    TV_SET_OPTION(handle, CURLOPT_FOLLOWLOCATION, 1L, L"Failed to set CURLOPT_FOLLOWLOCATION [%s]");
    TV_SET_OPTION(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS, L"Failed to set CURLOPT_MAXREDIRS [%s]");
    // The same list bounds redirects, so a redirect cannot move the transfer to any protocol
    // besides http and https.
    TV_SET_OPTION(handle, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS, L"Failed to set CURLOPT_PROTOCOLS_STR [%s]");
    TV_SET_OPTION(handle, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS, L"Failed to set CURLOPT_REDIR_PROTOCOLS_STR [%s]");
    TV_SET_OPTION(handle, CURLOPT_USERAGENT, USER_AGENT, L"Failed to set CURLOPT_USERAGENT [%s]");
    TV_SET_OPTION(handle, CURLOPT_AUTOREFERER, 1L, L"Failed to set CURLOPT_AUTOREFERER [%s]");
    TV_SET_OPTION(handle, CURLOPT_HEADERFUNCTION, &NetDownloader::onHeaderData, L"Failed to set CURLOPT_HEADERFUNCTION [%s]");
    // An HTTP status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR, which
    // perform reports as an HTTP status error.
    TV_SET_OPTION(handle, CURLOPT_FAILONERROR, 1L, L"Failed to set CURLOPT_FAILONERROR [%s]");
    // Turns on the transfer-info callback, which also lets stop requests be seen while no data
    // arrives.
    TV_SET_OPTION(handle, CURLOPT_NOPROGRESS, 0L, L"Failed to set CURLOPT_NOPROGRESS [%s]");
    TV_SET_OPTION(handle, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT, L"Failed to set CURLOPT_LOW_SPEED_LIMIT [%s]");
    TV_SET_OPTION(handle, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_TIME, L"Failed to set CURLOPT_LOW_SPEED_TIME [%s]");
    TV_SET_OPTION(handle, CURLOPT_SOCKOPTFUNCTION, &onSocketOpened, L"Failed to set CURLOPT_SOCKOPTFUNCTION [%s]");
}

void NetDownloader::manageProxy(void* h, char* errorBuffer)
{
    using Tirovander::system::NetProxy;
    CURL* handle = static_cast<CURL*>(h);
    const NetProxy proxy = NetProxy::get();
    // Without an enabled proxy that has a host and a nonzero port, no proxy option is set.
    if (!proxy.enabled || proxy.host.empty() || proxy.port == 0) {
        return;
    }
    TV_SET_OPTION(handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY), L"Unable to set CURLOPT_PROXYAUTH : [%s]");
    TV_SET_OPTION(handle, CURLOPT_PROXY, proxy.host.c_str(), L"Unable to set CURLOPT_PROXY : [%s]");
    // Only the low 16 bits are kept; 70000 becomes 4464.
    TV_SET_OPTION(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.port & 0xFFFFu), L"Unable to set CURLOPT_PROXYPORT : [%s]");
    if (!proxy.login.empty() && !proxy.password.empty()) {
        // Given apart so that neither may hold a ":" that would shift the other.
        TV_SET_OPTION(handle, CURLOPT_PROXYUSERNAME, proxy.login.c_str(), L"Unable to set CURLOPT_PROXYUSERPWD : [%s]");
        TV_SET_OPTION(handle, CURLOPT_PROXYPASSWORD, proxy.password.c_str(), L"Unable to set CURLOPT_PROXYUSERPWD : [%s]");
    }
    switch (proxy.type) {
    case NetProxy::PROXY_TYPE_HTTP:
        TV_SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP),
                      L"Unable to set CURLOPT_PROXYTYPE to CURLPROXY_HTTP : [%s]");
        break;
    case NetProxy::PROXY_TYPE_SOCKS4A:
        TV_SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4A),
                      L"Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS4A : [%s]");
        break;
    case NetProxy::PROXY_TYPE_SOCKS5:
        // The SOCKS5 variant follows whether the proxy's own host is an IP literal. With the
        // _HOSTNAME type, the proxy resolves the target's name.
        if (Tirovander::net::checkIP(proxy.host)) {
            TV_SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5),
                          L"Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS5 : [%s]");
        } else {
            TV_SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME),
                          L"Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS5_HOSTNAME : [%s]");
        }
        break;
    // Other proxy types keep libcurl's default type.
    default:
        break;
    }
}

bool NetDownloader::prepareHandle(void* handle, char* errorBuffer)
{
    // Null when curl_easy_init failed in EasyHandle.
    if (handle == nullptr) {
        return false;
    }
    manageDefaultSettings(handle, errorBuffer);
    manageProxy(handle, errorBuffer);
    return true;
}

void NetDownloader::setTransferOptions(void* h, char* errorBuffer, const std::string& url, std::ostream* output,
                                      TransferContext* context)
{
    CURL* handle = static_cast<CURL*>(h);
    TV_SET_OPTION(handle, CURLOPT_WRITEFUNCTION, &NetDownloader::onData, L"Failed to set CURLOPT_WRITEFUNCTION [%s]");
    // The stream pointer is set again here, so the context always matches the stream given.
    context->output = output;
    TV_SET_OPTION(handle, CURLOPT_WRITEDATA, context, L"Failed to set CURLOPT_WRITEDATA [%s]");
    TV_SET_OPTION(handle, CURLOPT_URL, url.c_str(), L"Failed to set CURLOPT_URL [%s]");
    TV_SET_OPTION(handle, CURLOPT_XFERINFOFUNCTION, &NetDownloader::onProgress, L"Failed to set CURLOPT_PROGRESSFUNCTION [%s]");
    TV_SET_OPTION(handle, CURLOPT_XFERINFODATA, context, L"Failed to set CURLOPT_PROGRESSDATA [%s]");
}

NetDownloaderResult NetDownloader::doGet(const std::wstring& url, std::ostream* output, uint64_t resumeFrom)
{
    TV_LOG(LOG_INFO, L"Downloading %s", url.c_str());
    const std::string utf8Url = StringHelper::toUtf8Str(url);

    // The progress clock and counters restart with each transfer.
    m_startTime = boost::posix_time::microsec_clock::local_time();
    m_lastProgressTime = m_startTime;
    m_lastDownloaded = 0;

    EasyHandle easy;
    if (!prepareHandle(easy.handle, easy.errorBuffer)) {
        // 2 is the value of CURLE_FAILED_INIT.
        return NetDownloaderResult{url, NETDL_TRANSFER_ERROR, 2, 0};
    }
    CURL* handle = easy.handle;
    char* errorBuffer = easy.errorBuffer;

    // Field order: owner, report progress, no listener failure, output, unbounded budget, bound
    // not passed.
    TransferContext context = {this, true, false, output, UINT64_MAX, false};
    TV_SET_OPTION(handle, CURLOPT_HTTPGET, 1L, L"Failed to set CURLOPT_HTTPGET [%s]");
    if (resumeFrom != 0) {
        // libcurl then asks the server for the body from this offset onward.
        TV_SET_OPTION(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom),
                      L"Failed to set CURLOPT_RESUME_FROM  [%s]");
    }
    if (m_maximumSize != 0) {
        // With a bound of 1000, resuming at 600 leaves 400 bytes, and resuming at 1200 leaves 0. A
        // budget of 0 makes the first nonempty block pass the bound.
        context.allowed = m_maximumSize > resumeFrom ? m_maximumSize - resumeFrom : 0;
        // An announced larger body fails before it starts; the write budget stops the others.
        // Not when resuming: a server that ignores the range must be told apart (code 33).
        if (context.allowed != 0 && resumeFrom == 0) {
            TV_SET_OPTION(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(context.allowed),
                          L"Failed to set CURLOPT_MAXFILESIZE_LARGE [%s]");
        }
    }
    if (m_deadline.count() > 0) {
        TV_SET_OPTION(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_deadline.count()),
                      L"Failed to set CURLOPT_TIMEOUT_MS [%s]");
    }
    setTransferOptions(handle, errorBuffer, utf8Url, output, &context);

    // context lives in this frame until perform returns, as the callbacks require.
    return perform(handle, url, output, context);
}

NetDownloaderResult NetDownloader::doPost(const std::wstring& url, std::iostream* body)
{
    TV_LOG(LOG_INFO, L"Uploading %s", url.c_str());
    const std::string utf8Url = StringHelper::toUtf8Str(url);

    EasyHandle easy;
    if (!prepareHandle(easy.handle, easy.errorBuffer)) {
        return NetDownloaderResult{url, NETDL_TRANSFER_ERROR, 2, 0};
    }
    CURL* handle = easy.handle;
    char* errorBuffer = easy.errorBuffer;

    // The whole body, NUL bytes included; the stream then receives the answer.
    std::string fields;
    {
        std::ostringstream content;
        // Read through the buffer, so NUL bytes are kept. clear resets body's state flags before
        // the answer is written into it.
        content << body->rdbuf();
        fields = content.str();
        body->clear();
    }

    // The progress function only watches for a stop request; nothing is reported.
    TransferContext context = {this, false, false, body, UINT64_MAX, false};
    TV_SET_OPTION(handle, CURLOPT_HTTPGET, 1L, L"Failed to set CURLOPT_HTTPGET [%s]");
    // The size is set before the data, so libcurl sends exactly this many bytes instead of
    // measuring up to a NUL.
    TV_SET_OPTION(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()),
                  L"Failed to set CURLOPT_POSTFIELDS [%s]");
    // libcurl keeps only the pointer, so fields must outlive perform, which it does. Setting
    // POSTFIELDS after HTTPGET makes the request a POST.
    TV_SET_OPTION(handle, CURLOPT_POSTFIELDS, fields.data(), L"Failed to set CURLOPT_POSTFIELDS [%s]");
    // Response headers go to onData as well, so the answer stream gets the status line and headers
    // before the body.
    TV_SET_OPTION(handle, CURLOPT_HEADER, 1L, L"Failed to set CURLOPT_HEADER [%s]");
    setTransferOptions(handle, errorBuffer, utf8Url, body, &context);

    return perform(handle, url, body, context);
}

#undef TV_SET_OPTION

NetDownloaderResult NetDownloader::perform(void* h, const std::wstring& url, std::ostream* output,
                                           const TransferContext& context)
{
    CURL* handle = static_cast<CURL*>(h);
    CURLcode code = CURLE_OK;
    try {
        code = curl_easy_perform(handle);
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Exception while performing curl");
        return NetDownloaderResult{url, NETDL_TRANSFER_ERROR, 2, 0};
    }
    // A throwing listener wins over whatever code curl returned.
    if (context.listenerFailed) {
        TV_LOG(LOG_ERROR, L"Exception while performing curl");
        return NetDownloaderResult{url, NETDL_TRANSFER_ERROR, 2, 0};
    }

    long status = 0;
    // Stays 0 when no response was received.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    const uint16_t httpStatus = static_cast<uint16_t>(status & 0xFFFF);

    bool writeFailed = false;
    try {
        // Pushes out bytes the stream still buffers; a write failure at this point can only be
        // seen here.
        output->flush();
        writeFailed = !output->good();
    } catch (const std::exception&) {
        TV_LOG(LOG_WARN, L"Unable to flush stream");
        writeFailed = true;
    }

    // onData stopped the transfer by returning 0, which libcurl reports as CURLE_WRITE_ERROR. The
    // bound is reported instead.
    if (context.boundPassed) {
        // As libcurl reports a body announced past the bound, not as a local write failure.
        code = CURLE_FILESIZE_EXCEEDED;
    } else if (code == CURLE_OK && writeFailed) {
        // Bytes still buffered could not be stored: the output is incomplete.
        TV_LOG(LOG_ERROR, L"Error while writing data to buffer");
        code = CURLE_WRITE_ERROR;
    }

    // A curl failure other than an HTTP error gives NETDL_TRANSFER_ERROR. Otherwise 200, 205 and
    // 206 are OK, and any other status, such as 404 (curl code 22) or 204, is an HTTP status
    // error.
    int32_t state = NETDL_HTTP_STATUS_ERROR;
    if (code != CURLE_OK && code != CURLE_HTTP_RETURNED_ERROR) {
        state = NETDL_TRANSFER_ERROR;
    } else if (httpStatus == 200 || httpStatus == 206 || httpStatus == 205) {
        state = NETDL_OK;
    }
    return NetDownloaderResult{url, state, static_cast<int32_t>(code), httpStatus};
}

void NetDownloader::reportProgress(uint64_t total, uint64_t downloaded)
{
    // Reads the listener pointer once, so the null check and the call use the same value.
    NetDownloaderListener* listener = m_listener;
    if (listener == nullptr) {
        return;
    }
    const boost::posix_time::ptime now = boost::posix_time::microsec_clock::local_time();
    const boost::posix_time::time_duration sinceLast = now - m_lastProgressTime;
    // Calls that come sooner than the update delay are dropped without updating the counters.
    if (sinceLast < m_progressUpdateDelay) {
        return;
    }
    // If the count goes below the last one reported, the whole count is taken as the delta.
    const uint64_t delta = downloaded >= m_lastDownloaded ? downloaded - m_lastDownloaded : downloaded;
    m_lastDownloaded = downloaded;
    m_lastProgressTime = now;
    listener->onNetDownloadProgress(downloaded, delta, total, sinceLast, now - m_startTime);
}

// ---------------------------------------------------------------------------------------------
// libcurl callbacks: no exception may leave them.

size_t NetDownloader::onData(char* block, size_t size, size_t count, void* data)
{
    // Returning anything other than the full byte count makes libcurl abort the transfer with a
    // write error.
    if (stopRequested()) {
        TV_LOG(LOG_INFO, L"Thread interrupted while readingData from NetDownloader. Stopping download");
        return 0;
    }
    TransferContext* context = static_cast<TransferContext*>(data);
    if (context == nullptr || context->output == nullptr) {
        return 0;
    }
    const size_t bytes = size * count;
    // Up to the bound, then the transfer fails.
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(bytes, context->allowed));
    try {
        context->output->write(block, static_cast<std::streamsize>(kept));
        if (context->output->bad() || context->output->fail()) {
            TV_LOG(LOG_ERROR, L"Error while writing data to buffer");
            return 0;
        }
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Erreur durant l'écriture des données téléchargées ###################################");
        return 0;
    }
    // UINT64_MAX marks an unbounded transfer and is never decreased.
    if (context->allowed != UINT64_MAX) {
        context->allowed -= kept;
    }
    if (kept < bytes) {
        context->boundPassed = true;
        TV_LOG(LOG_ERROR, L"Download stopped: the body passes its bound of %llu bytes",
               static_cast<unsigned long long>(context->downloader->m_maximumSize));
        return 0;
    }

    // Exact pause, cut into slices so that a stop request is seen within a slice.
    const uint32_t delay = m_sDelayOnData.load(std::memory_order_relaxed);
    if (delay != 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) {
                break;
            }
            if (stopRequested()) {
                TV_LOG(LOG_INFO, L"Thread interrupted while readingData from NetDownloader. Stopping download");
                return 0;
            }
            // Sleeps at most 50 ms per slice; a 120 ms delay sleeps 50, 50 and then 20 ms.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
        }
    }
    // Returning the whole count lets libcurl go on.
    return bytes;
}

int NetDownloader::onProgress(void* data, int64_t downloadTotal, int64_t downloaded, int64_t, int64_t)
{
    // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK.
    if (stopRequested()) {
        return 1;
    }
    TransferContext* context = static_cast<TransferContext*>(data);
    if (context == nullptr || !context->reportProgress || context->downloader == nullptr) {
        return 0;
    }
    try {
        // libcurl passes 0 while the total is unknown; negative values are clamped to 0 before
        // reporting.
        context->downloader->reportProgress(static_cast<uint64_t>(downloadTotal < 0 ? 0 : downloadTotal),
                                            static_cast<uint64_t>(downloaded < 0 ? 0 : downloaded));
    } catch (...) {
        // A listener that throws ends the transfer, as an exception during the transfer does.
        context->listenerFailed = true;
        return 1;
    }
    return 0;
}

size_t NetDownloader::onHeaderData(char*, size_t size, size_t count, void*)
{
    // Accepts and discards every header line; returning less would abort the transfer.
    return size * count;
}

