/*
 * collectInfos binds a Linux collector to this record and lets it fill the fields through the
 * setters. It then derives the uuid and the CRC from what was collected. Fields not found keep the
 * constructor's initial values, which then enter the uuid and the CRC text as they are. Numbers
 * are written with format, so their text form is fixed by the patterns used here.
 */
#include "system/hardwareInfos/HardwareInformationProxy.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <zlib.h>

#include "core/Log.h"
#include "system/hardwareInfos/HardwareInformationLinux.h"

namespace Tirovander {

namespace {

// The format attribute lets the compiler check the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...)
{
    // vsnprintf cuts the result to 63 characters; every pattern here prints one number.
    char text[64];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

} // namespace

HardwareInformationProxy::HardwareInformationProxy()
    : m_CPUfreq(0.0f), m_CPUfamily(0), m_CPUarchi(0), m_CPUcoreNb(0), m_CPUdetected(0), m_CPUmodel(0),
      m_CPUstepping(0), m_CPUL2cache(0), m_MainMemory(0), m_MainDiskSize(0), m_TimeZoneUTC(1000.0f),
      m_GPUrevision(-1000), m_GPUmemorySize(-1), m_MonitorAmount(-1), m_Screen1sizeX(-1), m_Screen1sizeY(-1),
      m_Crc(0)
{
}

void HardwareInformationProxy::collectInfos()
{
    std::unique_ptr<HardwareInformationAbstract> collector(new HardwareInformationLinux(this));
    // When start throws, the uuid and the CRC are not recomputed and keep their previous values.
    try {
        TV_LOG(LOG_DEBUG, L"Start de la récuparation d'infos matérielles");
        collector->start();
        generateUuid();
        generateCrc();
    } catch (...) {
        TV_LOG(LOG_ERROR, L"La récupération des infos matérielles a échouée");
    }
}

void HardwareInformationProxy::generateUuid()
{
    // Parts are joined without separators: mac "aabbccddeeff", family 6, model 158, vendor "abcd"
    // and device "ef01" give "aabbccddeeff6158abcdef01".
    m_Uuid = m_MacAdress + format("%d", m_CPUfamily) + format("%d", m_CPUmodel) + m_GPUconstr + m_GPUmodel;
}

std::string HardwareInformationProxy::crcText() const
{
    std::string text;
    // The order of the parts is the CRC's input order; changing it changes every CRC.
    for (int32_t number : {m_CPUfamily, m_CPUarchi, m_CPUcoreNb, m_CPUdetected, m_CPUmodel, m_CPUstepping, m_CPUL2cache}) {
        text += format("%d", number);
    }
    text += m_CPUfreestring;
    text += format("%" PRIu64, m_MainMemory);
    text += format("%" PRIu64, m_MainDiskSize);
    text += m_OsName + m_OsVersion + m_OsSubVersion + m_CurrentLanguage;
    // The initial 1000.0 prints as "1000.00".
    text += format("%1.2f", static_cast<double>(m_TimeZoneUTC));
    text += m_GPUconstr + m_GPUmodel;
    text += format("%d", m_GPUrevision) + format("%d", m_GPUmemorySize);
    text += m_GPUfullstring;
    text += format("%d", m_MonitorAmount) + format("%d", m_Screen1sizeX) + format("%d", m_Screen1sizeY);
    return text;
}

void HardwareInformationProxy::generateCrc()
{
    const std::string text = crcText();
    // crc32(0, Z_NULL, 0) is zlib's start value, so this is the plain CRC-32 of text.
    m_Crc = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

} // namespace Tirovander
