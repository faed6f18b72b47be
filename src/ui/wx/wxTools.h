#pragma once

#include <cstdarg>
#include <string>

#include <wx/string.h>

// Conversions between the toolkit's strings and ours, printf-style formatting of translated
// texts, and the one formatter for sizes and rates. Stateless; any thread.

// Each byte read as one ISO-8859-1 character; the text ends at the first zero byte.
wxString str_narrow2wx(std::string text);
// Character for character; the text ends at the first zero character.
wxString str2wx(std::wstring text);
std::wstring wx2str(wxString text);
// UTF-8. Throws std::logic_error when the text cannot be encoded (beyond U+10FFFF).
std::string wx2str_narrow(wxString text);

// printf-style formatting where "%s" takes a wide string (pass wc_str() or c_str() of a
// std::wstring), as "%ls" does. The result is never cut short and never read past what was
// written.
wxString wxStdFormatV(wxString format, va_list arguments);
wxString wxStdFormat(wxString format, ...);
wxString wxGenericFormat(wxString format, ...);

// A rate in bytes per second, or a size in bytes, scaled by 1024 with two decimals and a
// translated unit ("1.50 KB/s"). Infinity reads "inf nounit"; NaN keeps the byte unit.
wxString formatBitrate(float bytesPerSecond);
wxString formatBytes(float bytes);

// The one opener of web pages: only http and https addresses with a host reach the system
// browser (no files, no other schemes). False when refused or when the browser cannot start.
bool openWebLink(const wxString& address);
// True for an address openWebLink accepts.
bool isOpenableWebLink(const wxString& address);
