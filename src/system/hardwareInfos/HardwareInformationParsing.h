#pragma once

#include <cstdint>
#include <string>

class TiXmlElement;

namespace Tirovander {

// Readers of the values a system profiler prints in its property lists ("2.4 GHz", "4 GB",
// "NVIDIA (0x10de)", "00:1f:5b:aa:bb:cc"). Stateless.

// The string under the key in the first item of the "_items" list of the property list whose
// plist element is given: true and the value in output, else output untouched.
bool parseExtract(std::string& output, TiXmlElement* plist, std::string key);
// The text without its ":".
std::string parseCleanMac(const std::string& text);
// The text between "(0x" and the first ")" after it; "" when there is none.
std::string extractVendorId(const std::string& text);
// "2.4 GHz" -> 2.4e9; a number without a unit is taken as Hz.
float parseFreqSymbols(const std::string& text);
// HZ, KHZ, MHZ, GHZ (any case); anything else 1.
int reconizeFreqSymbole(const std::string& unit);
// "4 GB" -> 4294967296; a number without a unit is taken as bytes. Saturates at the type's end.
int64_t parseSizeSymbols(const std::string& text);
// B, KB, MB, GB (any case) as powers of 1024; anything else 1.
int reconizeSizeSymbole(const std::string& unit);

// The leading decimal integer (blanks and a sign allowed), 0 when the text does not begin
// with one.
int64_t leadingInteger(const std::string& text);
// Sizes kept in the signed 32-bit facts stop at the type's maximum.
int32_t clampToInt32(int64_t value);

} // namespace Tirovander
