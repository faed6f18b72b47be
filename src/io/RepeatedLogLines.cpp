#include "io/RepeatedLogLines.h"

unsigned long RepeatedLogLines::occur(const wchar_t* format, Clock::time_point now)
{
    const std::map<const wchar_t*, Line>::iterator found = m_lines.find(format);
    if (found == m_lines.end()) {
        m_lines[format] = Line{now, 0};
        return 1;
    }
    Line& line = found->second;
    if (now - line.written < m_interval) {
        ++line.skipped;
        return 0;
    }
    const unsigned long occurrences = line.skipped + 1;
    line = Line{now, 0};
    return occurrences;
}
