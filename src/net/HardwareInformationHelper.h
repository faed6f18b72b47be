#pragma once

#include <atomic>
#include <string>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/thread.hpp>

namespace Tirovander {

class HardwareInformationProxy;

// The hardware report: with the player's consent ("Report.reportAllowed"), posts the machine's
// facts as a URL-encoded form to REPORT_HTTP_PAGE, at most once per report delay unless the
// facts changed. What it sent is remembered in the options under "Report.".
//
// Threads: sendHardwareData starts one report thread, which holds a reference to the object
// until it ends; the owner stops it (interrupt, bounded join) before the options and the log go.
class HardwareInformationHelper : public boost::enable_shared_from_this<HardwareInformationHelper>
{
public:
    HardwareInformationHelper();
    // On another thread than the report's: interrupts it and waits for it (2 s at most).
    ~HardwareInformationHelper();
    HardwareInformationHelper(const HardwareInformationHelper&) = delete;
    HardwareInformationHelper& operator=(const HardwareInformationHelper&) = delete;

    // Starts the report thread. Throws boost::bad_weak_ptr when no shared pointer owns the
    // object, boost::thread_resource_error when no thread can start; once only.
    void sendHardwareData();
    bool isRunning() const { return m_running; }
    // Waits at most timeoutMs for the report thread; true when it has ended (or never started).
    bool join(long timeoutMs);
    // Interrupts the report (a POST ends within about a second), then join.
    bool stop(long timeoutMs);

    // The report thread's work.
    void hardwareInfosCompileAndSend();
    // Every field but the uuid, "cpufreq=..." to "gamename=...", values URL-encoded.
    static std::string generatePostFieldsNoUUID(const HardwareInformationProxy& record);
    // True when the page accepted the form.
    bool sendHardwareInfos(const std::string& form);

    bool isReportAllowed() const;
    void setReportAllowed(bool allowed);
    unsigned long getLastSendedReportCRC() const;
    void setLastSendedReportCRC(unsigned long crc);
    std::string getLastReportUUID() const;
    void setLastReportUUID(const std::string& uuid);
    boost::posix_time::ptime getLastReportTime() const;
    void setLastReportTime(const boost::posix_time::ptime& time);
    boost::posix_time::time_duration getReportDelay() const;
    void setReportDelay(const boost::posix_time::time_duration& delay);

private:
    boost::thread m_thread;
    std::atomic<bool> m_running;
};

} // namespace Tirovander
