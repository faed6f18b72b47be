#pragma once

#include <map>
#include <string>
#include <boost/filesystem/path.hpp>

#include "system/hardwareInfos/HardwareInformationAbstract.h"

namespace Tirovander {

// The collector of this platform: /proc/cpuinfo and the processor's caches in /sys, /proc/meminfo,
// /etc/os-release with uname, the first display-class PCI device (named through pci.ids when
// that file is installed), the disk that holds the working directory, the system locale and
// the hardware address of a network interface. Files are read below root ("/" but in tests).
class HardwareInformationLinux : public HardwareInformationAbstract
{
public:
    explicit HardwareInformationLinux(HardwareInformationProxy* parent,
                                      const boost::filesystem::path& root = boost::filesystem::path("/"));
    ~HardwareInformationLinux() override;

    void start() override;

    void collectOperatingSystem();
    // Processor and memory; false at the first fact not found (those before it stay set).
    bool collectHardware();
    bool collectSoftware();
    bool collectDisplay();
    void collectDiskSpace();
    void collectLanguage();
    bool collectNetwork();

private:
    boost::filesystem::path file(const std::string& relative) const;
    // "name: value" lines of a file ("" keys and values trimmed); the first occurrence of a name wins.
    std::map<std::string, std::string> readFields(const std::string& relative, char separator) const;
    std::string readLine(const boost::filesystem::path& path) const;
    std::string pciName(const std::string& vendor, const std::string& device) const;

    boost::filesystem::path m_root;
};

} // namespace Tirovander
