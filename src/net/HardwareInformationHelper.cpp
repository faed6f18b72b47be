/*
 * Runs the hardware report on a thread of its own. hardwareInfosCompileAndSend gathers the facts
 * and skips the post when the delay has not passed and the CRC is unchanged; otherwise it builds
 * the form and posts it. All report state lives in the Options singleton under "Report." keys, and
 * only a successful post records the CRC and time and saves the options. The thread holds a shared
 * pointer to the object, so the destructor may run on the report thread itself.
 */
#include "net/HardwareInformationHelper.h"

#include <cstdio>
#include <exception>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/Log.h"
#include "core/Options.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "net/NetDownloader.h"
#include "net/URLEncode.h"
#include "system/StringHelper.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

namespace pt = boost::posix_time;

namespace Tirovander {

namespace {

// The destructor's bound for stop, in milliseconds.
const long DESTRUCTION_JOIN_MS = 2000;

Options* options()
{
    return Singleton<Options>::getInstance();
}

std::string decimal(int32_t value)
{
    return std::to_string(value);
}

// General notation, at most nine significant digits, no trailing zeros (2400.0 gives 2400).
std::string decimal(float value)
{
    // 32 characters holds any %.9g output: sign, nine digits, point and exponent.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

} // namespace

HardwareInformationHelper::HardwareInformationHelper() : m_running(false) {}

HardwareInformationHelper::~HardwareInformationHelper()
{
    // A thread never started, or already joined or detached, leaves nothing to wait for.
    if (!m_thread.joinable()) {
        return;
    }
    // The report thread lets go of the object last when nobody else holds it.
    if (m_thread.get_id() == boost::this_thread::get_id() || !stop(DESTRUCTION_JOIN_MS)) {
        // Joining from the report thread would wait on itself, and a thread still busy after the
        // bound cannot be waited for. Either way detaching leaves the object with no joinable
        // thread.
        m_thread.detach();
    }
}

void HardwareInformationHelper::sendHardwareData()
{
    // This runs before the joinable check, so a missing owner throws even on a repeated call.
    boost::shared_ptr<HardwareInformationHelper> self = shared_from_this();
    // A thread that has run but was never joined still counts, so a second report never starts.
    if (m_thread.joinable()) {
        TV_LOG(LOG_WARN, L"Hardware report already started");
        return;
    }
    // Set before the thread exists, so isRunning is already true when this call returns.
    m_running = true;
    try {
        // mutable lets the lambda reset its own copy of self.
        m_thread = boost::thread([self]() mutable {
            try {
                self->hardwareInfosCompileAndSend();
            } catch (const boost::thread_interrupted&) {
                TV_LOG(LOG_INFO, L"Hardware report stopped");
            } catch (const std::exception& e) {
                TV_LOG(LOG_ERROR, L"Hardware report failed: %s", StringHelper::fromUtf8Str(e.what()).c_str());
            } catch (...) {
                TV_LOG(LOG_ERROR, L"Hardware report failed");
            }
            // Reached on every exit path of the report.
            self->m_running = false;
            // The thread's reference goes now, not when the thread object does.
            self.reset();
        });
    } catch (...) {
        m_running = false;
        throw;
    }
}

bool HardwareInformationHelper::join(long timeoutMs)
{
    if (!m_thread.joinable()) {
        return true;
    }
    // On timeout the thread stays joinable, so a later join can wait again.
    return m_thread.try_join_for(boost::chrono::milliseconds(timeoutMs));
}

bool HardwareInformationHelper::stop(long timeoutMs)
{
    // Interruption takes effect only at interruption points, such as the one before the post.
    m_thread.interrupt();
    return join(timeoutMs);
}

void HardwareInformationHelper::hardwareInfosCompileAndSend()
{
    // Without consent nothing is collected or sent.
    if (!isReportAllowed()) {
        return;
    }
    HardwareInformationProxy record;
    record.collectInfos();
    const pt::ptime now = pt::second_clock::local_time();

    const unsigned long lastCrc = getLastSendedReportCRC();
    const unsigned long crc = record.getCrc();
    // Both conditions must hold to skip. With the default 720-hour delay, a report 10 days ago and
    // an unchanged CRC is skipped, while a changed CRC or a report 31 days ago is sent. The time_t
    // zero default makes a first report due.
    if (now < getLastReportTime() + getReportDelay() && lastCrc == crc) {
        return;
    }
    // The first uuid ever sent stays the machine's, whatever hardware comes later.
    std::string uuid = getLastReportUUID();
    // Stored before the post, so a failed post still keeps this uuid in the options.
    if (uuid.empty()) {
        uuid = record.getUuid();
        setLastReportUUID(uuid);
    }
    const std::string form = "uuid=" + URLEncode::escapeURL(uuid) + "&" + generatePostFieldsNoUUID(record);
    TV_LOG(LOG_DEBUG, L"Taille de la chaine à transmettre au serveur %d", static_cast<int>(form.size()));
    // A stop requested up to this point ends the report without posting.
    boost::this_thread::interruption_point();
    // Only success records CRC and time, so a failed post is retried on the next report.
    if (sendHardwareInfos(form)) {
        setLastSendedReportCRC(crc);
        setLastReportTime(now);
        options()->save();
    }
}

std::string HardwareInformationHelper::generatePostFieldsNoUUID(const HardwareInformationProxy& record)
{
    const std::pair<const char*, std::string> fields[] = {
        {"cpufreq", decimal(record.getCPUfreq())},
        {"cpuarchi", decimal(record.getCPUarchi())},
        {"cpufamily", decimal(record.getCPUfamily())},
        {"cpucorenb", decimal(record.getCPUcoreNb())},
        {"cpudetected", decimal(record.getCPUdetected())},
        {"cpumodel", decimal(record.getCPUmodel())},
        {"cpustepping", decimal(record.getCPUstepping())},
        {"cpul2cache", decimal(record.getCPUL2cache())},
        {"cpufreestring", record.getCPUfreestring()},
        {"mainmemory", std::to_string(record.getMainMemory())},
        {"maindisksize", std::to_string(record.getMainDiskSize())},
        {"osname", record.getOsName()},
        {"osversion", record.getOsVersion()},
        {"ossubversion", record.getOsSubVersion()},
        {"currentlanguage", record.getCurrentLanguage()},
        {"timezoneutc", decimal(record.getTimeZoneUTC())},
        {"gpuconstr", record.getGPUconstr()},
        {"gpumodel", record.getGPUmodel()},
        {"gpurevision", decimal(record.getGPUrevision())},
        {"gpumemorysize", decimal(record.getGPUmemorySize())},
        {"gpufullstring", record.getGPUfullstring()},
        {"monitoramount", decimal(record.getMonitorAmount())},
        {"screensizex", decimal(record.getScreen1sizeX())},
        {"screensizey", decimal(record.getScreen1sizeY())},
        {"gamename", StringHelper::toUtf8Str(property(L"GAME_INTERNAL_NAME"))},
    };
    std::string form;
    // The separator goes only between fields, giving "cpufreq=…&cpuarchi=…" with none at either
    // end.
    for (const auto& field : fields) {
        if (!form.empty()) {
            form += "&";
        }
        // Only values are escaped; the field names are fixed literals.
        form += std::string(field.first) + "=" + URLEncode::escapeURL(field.second);
    }
    return form;
}

bool HardwareInformationHelper::sendHardwareInfos(const std::string& form)
{
    try {
        NetDownloader uploader;
        // Any state other than NETDL_OK returns false without a log line.
        return uploader.upload(property(L"REPORT_HTTP_PAGE"), form).state == NETDL_OK;
    } catch (const boost::thread_interrupted&) {
        // Rethrown so the thread's handler logs a stop and not a failed send.
        throw;
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Echec de l'envoi des données matérielles");
        return false;
    }
}

bool HardwareInformationHelper::isReportAllowed() const
{
    // Absent key means no consent.
    return options()->get<bool>("Report.reportAllowed", false);
}

void HardwareInformationHelper::setReportAllowed(bool allowed)
{
    options()->set<bool>("Report.reportAllowed", allowed);
}

unsigned long HardwareInformationHelper::getLastSendedReportCRC() const
{
    // 0 until a post has succeeded.
    return options()->get<unsigned long>("Report.reportLastDataCRC", 0);
}

void HardwareInformationHelper::setLastSendedReportCRC(unsigned long crc)
{
    options()->set<unsigned long>("Report.reportLastDataCRC", crc);
}

std::string HardwareInformationHelper::getLastReportUUID() const
{
    // The empty default makes the report adopt the collected uuid.
    return options()->getCrypted("Report.reportLastUUID", "");
}

void HardwareInformationHelper::setLastReportUUID(const std::string& uuid)
{
    options()->setCrypted("Report.reportLastUUID", uuid);
}

pt::ptime HardwareInformationHelper::getLastReportTime() const
{
    return options()->get<pt::ptime>("Report.reportLastDate", pt::from_time_t(0));
}

void HardwareInformationHelper::setLastReportTime(const pt::ptime& time)
{
    options()->set<pt::ptime>("Report.reportLastDate", time);
}

pt::time_duration HardwareInformationHelper::getReportDelay() const
{
    // The default of 720 hours is 30 days.
    return options()->get<pt::time_duration>("Report.reportDelay", pt::hours(720));
}

void HardwareInformationHelper::setReportDelay(const pt::time_duration& delay)
{
    options()->set<pt::time_duration>("Report.reportDelay", delay);
}

} // namespace Tirovander
