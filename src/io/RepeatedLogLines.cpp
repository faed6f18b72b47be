/*
 * Throttles log lines per format: occur() decides whether a line is written now and how many
 * occurrences it stands for, and writeSkipped() writes the pending counts of formats whose
 * interval has run out.
 */
#include "io/RepeatedLogLines.h"

#include "core/Log.h"

using Tirovander::Log;
using Tirovander::Singleton;

RepeatedLogLines::~RepeatedLogLines()
{
    try {
        // A zero time with all set writes every pending count; exceptions are swallowed because a
        // destructor must not throw.
        writeSkipped(Clock::time_point(), true);
    } catch (...) {
    }
}

RepeatedLogLines& RepeatedLogLines::operator=(RepeatedLogLines&& other)
{
    writeSkipped(Clock::time_point(), true);
    m_interval = other.m_interval;
    m_now = std::move(other.m_now);
    // Our counts were written above. After the swap, other holds those flushed entries and is
    // emptied, so its destructor writes nothing.
    m_lines.swap(other.m_lines);
    other.m_lines.clear();
    return *this;
}

unsigned long RepeatedLogLines::occur(const wchar_t* format, const Site& site, Clock::time_point now)
{
    const std::map<const wchar_t*, Line>::iterator found = m_lines.find(format);
    if (found == m_lines.end()) {
        writeSkipped(now, false);
        m_lines[format] = Line{now, 0, site};
        return 1;
    }
    Line& line = found->second;
    // Example with a 1 s interval: a line written at 0 s, occurrences at 0.3 s and 0.6 s are
    // skipped, and one at 1.2 s returns 3.
    if (now - line.written < m_interval) {
        ++line.skipped;
        return 0;
    }
    const unsigned long occurrences = line.skipped + 1;
    line = Line{now, 0, site};
    writeSkipped(now, false);
    return occurrences;
}

void RepeatedLogLines::writeSkipped(Clock::time_point now, bool all)
{
    // At shut-down the log may be gone already; it is not made again for these lines.
    if (!Singleton<Log>::exists())
        return;
    for (std::map<const wchar_t*, Line>::value_type& entry : m_lines) {
        Line& line = entry.second;
        if (line.skipped == 0 || (!all && now - line.written < m_interval))
            continue;
        Singleton<Log>::getInstance()->log(line.site.level, line.site.file, line.site.line,
                                           L"%s (%lu more since the last such line)", entry.first, line.skipped);
        // The count stands as that format's line: the next one waits its interval again.
        line.written = now;
        line.skipped = 0;
    }
}
