// Property lists read through the guarded loader, then the profiler's values pulled out of them
// and read as frequencies, sizes, vendor ids and hardware addresses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tinyxml.h>

#include "system/FilesystemUtility.h"
#include "system/hardwareInfos/HardwareInformationParsing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument document;
    if (!Tirovander::FilesystemUtility::loadXmlText(document, text) || document.RootElement() == nullptr) {
        return 0;
    }
    for (const char* key : {"current_processor_speed", "physical_memory", "spdisplays_vendor", "MAC Address"}) {
        std::string value;
        if (!Tirovander::parseExtract(value, document.RootElement(), key)) {
            continue;
        }
        Tirovander::parseFreqSymbols(value);
        Tirovander::parseSizeSymbols(value);
        if (Tirovander::extractVendorId(value).size() > value.size() ||
            Tirovander::parseCleanMac(value).size() > value.size()) {
            std::abort();
        }
    }
    return 0;
}
