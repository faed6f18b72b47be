#pragma once

#include <cstdint>
#include <string>

class wxImage;

namespace Tirovander {

class HardwareInformationProxy;

// The bug report: one zip, "updater_bug_report.zip" in the working directory, that a player
// attaches to a support request. Runs on the caller's thread (the window's), the machine's
// facts collection included.
class BugReportGenerator
{
public:
    // Entries, in this order, each present only when its source is: the log, the options file
    // (its proxy password emptied), the installed-components file, "screen.png" (a valid
    // screenshot), "_properties.txt" (the connection token emptied) and "_system.txt". The zip
    // replaces the previous one whole. An entry that cannot be made is left out; true when the
    // zip was closed and written. The zip's absolute path goes to path before anything else, so
    // the caller has it also when create fails.
    static bool create(const wxImage& screenshot, std::wstring& path);

    // Four lines, no final line feed: processor, memory, disk (with its free bytes), system.
    static std::string systemSummary(const HardwareInformationProxy& facts, uint64_t freeBytes);
    // The options file as text with every proxy-password element emptied, printed as the store
    // saves it; false when the file is missing or is not XML we can read, or when its printed copy
    // is one the store would not save (it is then left out rather than sent as it is), with why.
    static bool optionsWithoutPassword(const std::string& file, std::string& text, std::wstring& reason);
};

} // namespace Tirovander
