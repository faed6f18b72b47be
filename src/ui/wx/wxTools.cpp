/*
 * Converts between wxString and narrow or wide standard strings, and formats printf-style text
 * through the translator's formatter. It also scales sizes and rates into display units through
 * the shared scaleBy1024 and unitText, and guards the one path that opens a browser: openWebLink
 * refuses whatever isOpenableWebLink rejects.
 */
#include "ui/wx/wxTools.h"

#include <cmath>
#include <stdexcept>

#include <wx/strconv.h>
#include <wx/utils.h>

#include "core/Log.h"
#include "i18n/Translator.h"

wxString str_narrow2wx(std::string text)
{
    // Each byte maps onto code point 0 to 255, so no byte fails to convert.
    return wxString(text.c_str(), wxConvISO8859_1);
}

wxString str2wx(std::wstring text)
{
    return wxString(text.c_str());
}

std::wstring wx2str(wxString text)
{
    return std::wstring(text.wc_str());
}

std::string wx2str_narrow(wxString text)
{
    // The converter asserts on characters beyond Unicode before it gives up: refuse them first.
    for (wxString::const_iterator c = text.begin(); c != text.end(); ++c) {
        if (static_cast<wxUint32>((*c).GetValue()) > 0x10FFFF)
            throw std::logic_error("wx2str_narrow: character beyond U+10FFFF");
    }
    const wxCharBuffer utf8 = text.mb_str(wxConvUTF8);
    // An empty buffer for non-empty text means the conversion failed; empty text legitimately
    // gives an empty buffer.
    if (utf8.data() == nullptr || (utf8.length() == 0 && !text.empty()))
        throw std::logic_error("wx2str_narrow: text cannot be encoded in UTF-8");
    // The string is built with the explicit length, so the converted bytes are copied as they are.
    return std::string(utf8.data(), utf8.length());
}

wxString wxStdFormatV(wxString format, va_list arguments)
{
    const std::wstring wideFormat(format.wc_str());
    return wxString(Tirovander::Translator::formatList(wideFormat.c_str(), arguments));
}

wxString wxStdFormat(wxString format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const wxString result = wxStdFormatV(format, arguments);
    va_end(arguments);
    return result;
}

wxString wxGenericFormat(wxString format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Identical to wxStdFormat: both go through wxStdFormatV.
    const wxString result = wxStdFormatV(format, arguments);
    va_end(arguments);
    return result;
}

namespace {

const int MAX_UNIT_STEP = 5;

struct ScaledValue
{
    double value;
    int step;
};

ScaledValue scaleBy1024(float value)
{
    ScaledValue scaled = {value, 0};
    // Infinity never falls below 1024: it goes straight past the last unit.
    if (std::isinf(value) && value > 0) {
        scaled.step = MAX_UNIT_STEP;
        return scaled;
    }
    float current = value;
    // NaN fails this comparison, so it keeps step 0 and the byte unit; negative values are never
    // scaled.
    while (current >= 1024.0f) {
        // Multiplying by 1/1024 is an exact division in binary. For example, 1536 becomes 1.5 at
        // step 1, and 3 × 1024³ becomes 3 at step 3.
        current *= 0.0009765625f;
        ++scaled.step;
    }
    scaled.value = current;
    return scaled;
}

// Steps 0 to 3 use translated keys, step 4 uses the fixed largest-unit text, and any higher step
// falls to "nounit".
wxString unitText(int step, const char* const keys[4], const char* largestUnit)
{
    if (step < 4)
        return trans_wx(keys[step]);
    if (step == 4)
        return wxString(largestUnit);
    return wxString("nounit");
}

} // namespace

wxString formatBitrate(float bytesPerSecond)
{
    static const char* const keys[4] = {"I18N_BYTE_SEC", "I18N_KILOBYTE_SEC", "I18N_MEGABYTE_SEC", "I18N_GIGABYTE_SEC"};
    const ScaledValue scaled = scaleBy1024(bytesPerSecond);
    const wxString unit = unitText(scaled.step, keys, "To/s");
    return wxGenericFormat("%3.2f %s", scaled.value, unit.wc_str());
}

wxString formatBytes(float bytes)
{
    static const char* const keys[4] = {"I18N_BYTE", "I18N_KILOBYTE", "I18N_MEGABYTE", "I18N_GIGABYTE"};
    const ScaledValue scaled = scaleBy1024(bytes);
    // Positive infinity, and any value of 1024⁵ or more, runs past the units; it is logged and
    // then printed with "nounit".
    if (scaled.step >= MAX_UNIT_STEP)
        TV_LOG(Tirovander::LOG_WARN, L"Valeur trop elevee pour la convertion en unites");
    const wxString unit = unitText(scaled.step, keys, "To");
    return wxGenericFormat("%4.2f %s", scaled.value, unit.wc_str());
}

bool isOpenableWebLink(const wxString& address)
{
    wxString rest;
    // The scheme is matched without regard to case, but rest is taken from the lowered copy.
    if (!address.Lower().StartsWith("https://", &rest) && !address.Lower().StartsWith("http://", &rest))
        return false;
    const wxString host = rest.BeforeFirst('/').BeforeFirst('?').BeforeFirst('#').AfterLast('@');
    if (host.empty() || host.StartsWith(":"))
        return false;
    for (wxString::const_iterator c = address.begin(); c != address.end(); ++c) {
        // Control characters, spaces and DEL anywhere in the address reject it.
        if (static_cast<wxUint32>((*c).GetValue()) < 0x20 || *c == ' ' || *c == 0x7f)
            return false;
    }
    return true;
}

bool openWebLink(const wxString& address)
{
    if (!isOpenableWebLink(address)) {
        TV_LOG(Tirovander::LOG_WARN, L"Adresse refusee pour le navigateur : %s", address.wc_str());
        return false;
    }
    // The browser is reached only after the checks pass, and the result says whether it started.
    return wxLaunchDefaultBrowser(address, 0);
}
