#pragma once

#include <cstdint>
#include <string>

namespace Tirovander {

// A record of facts about the player's machine, filled on demand by collectInfos on the
// caller's thread, with a machine identifier (uuid) and a CRC-32 of the facts. No lock: one
// thread fills it, then reads it. Texts hold UTF-8.
class HardwareInformationProxy
{
public:
    HardwareInformationProxy();

    // Collects over the present values (a fact not found keeps its value), then computes the uuid
    // and the CRC. Never throws: a failure is logged and what was collected stays.
    void collectInfos();
    // The hardware address, the processor family and model, the graphics vendor and device.
    void generateUuid();
    // CRC-32 of every fact but the hardware address, the frequency and the uuid.
    void generateCrc();
    // The bytes generateCrc takes the CRC of.
    std::string crcText() const;

    void setMacAdress(std::string value) { m_MacAdress = value; }

    float getCPUfreq() const { return m_CPUfreq; }
    void setCPUfreq(float value) { m_CPUfreq = value; }
    int32_t getCPUfamily() const { return m_CPUfamily; }
    void setCPUfamily(int32_t value) { m_CPUfamily = value; }
    int32_t getCPUarchi() const { return m_CPUarchi; }
    void setCPUarchi(int32_t value) { m_CPUarchi = value; }
    int32_t getCPUcoreNb() const { return m_CPUcoreNb; }
    void setCPUcoreNb(int32_t value) { m_CPUcoreNb = value; }
    int32_t getCPUdetected() const { return m_CPUdetected; }
    void setCPUdetected(int32_t value) { m_CPUdetected = value; }
    int32_t getCPUmodel() const { return m_CPUmodel; }
    void setCPUmodel(int32_t value) { m_CPUmodel = value; }
    int32_t getCPUstepping() const { return m_CPUstepping; }
    void setCPUstepping(int32_t value) { m_CPUstepping = value; }
    int32_t getCPUL2cache() const { return m_CPUL2cache; }
    void setCPUL2cache(int32_t value) { m_CPUL2cache = value; }
    std::string getCPUfreestring() const { return m_CPUfreestring; }
    void setCPUfreestring(std::string value) { m_CPUfreestring = value; }
    uint64_t getMainMemory() const { return m_MainMemory; }
    void setMainMemory(uint64_t value) { m_MainMemory = value; }
    uint64_t getMainDiskSize() const { return m_MainDiskSize; }
    void setMainDiskSize(uint64_t value) { m_MainDiskSize = value; }
    std::string getOsName() const { return m_OsName; }
    void setOsName(std::string value) { m_OsName = value; }
    std::string getOsVersion() const { return m_OsVersion; }
    void setOsVersion(std::string value) { m_OsVersion = value; }
    std::string getOsSubVersion() const { return m_OsSubVersion; }
    void setOsSubVersion(std::string value) { m_OsSubVersion = value; }
    std::string getCurrentLanguage() const { return m_CurrentLanguage; }
    void setCurrentLanguage(std::string value) { m_CurrentLanguage = value; }
    float getTimeZoneUTC() const { return m_TimeZoneUTC; }
    void setTimeZoneUTC(float value) { m_TimeZoneUTC = value; }
    std::string getGPUconstr() const { return m_GPUconstr; }
    void setGPUconstr(std::string value) { m_GPUconstr = value; }
    std::string getGPUmodel() const { return m_GPUmodel; }
    void setGPUmodel(std::string value) { m_GPUmodel = value; }
    int32_t getGPUrevision() const { return m_GPUrevision; }
    void setGPUrevision(int32_t value) { m_GPUrevision = value; }
    int32_t getGPUmemorySize() const { return m_GPUmemorySize; }
    void setGPUmemorySize(int32_t value) { m_GPUmemorySize = value; }
    std::string getGPUfullstring() const { return m_GPUfullstring; }
    void setGPUfullstring(std::string value) { m_GPUfullstring = value; }
    int32_t getMonitorAmount() const { return m_MonitorAmount; }
    void setMonitorAmount(int32_t value) { m_MonitorAmount = value; }
    int32_t getScreen1sizeX() const { return m_Screen1sizeX; }
    void setScreen1sizeX(int32_t value) { m_Screen1sizeX = value; }
    int32_t getScreen1sizeY() const { return m_Screen1sizeY; }
    void setScreen1sizeY(int32_t value) { m_Screen1sizeY = value; }
    std::string getUuid() const { return m_Uuid; }
    uint32_t getCrc() const { return m_Crc; }

private:
    std::string m_MacAdress;
    float m_CPUfreq;
    int32_t m_CPUfamily;
    int32_t m_CPUarchi;
    int32_t m_CPUcoreNb;
    int32_t m_CPUdetected;
    int32_t m_CPUmodel;
    int32_t m_CPUstepping;
    int32_t m_CPUL2cache;
    std::string m_CPUfreestring;
    uint64_t m_MainMemory;
    uint64_t m_MainDiskSize;
    std::string m_OsName;
    std::string m_OsVersion;
    std::string m_OsSubVersion;
    std::string m_CurrentLanguage;
    float m_TimeZoneUTC;
    std::string m_GPUconstr;
    std::string m_GPUmodel;
    int32_t m_GPUrevision;
    int32_t m_GPUmemorySize;
    std::string m_GPUfullstring;
    int32_t m_MonitorAmount;
    int32_t m_Screen1sizeX;
    int32_t m_Screen1sizeY;
    std::string m_Uuid;
    uint32_t m_Crc;
};

} // namespace Tirovander
