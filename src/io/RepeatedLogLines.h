#pragma once

#include <chrono>
#include <functional>
#include <map>

// Lines that a peer can make repeat once per request or per data block (a flooding game, a
// sound engine streaming): each is written at most once per interval and carries the number of
// occurrences it stands for. One object per connection; lines are told apart by their format.
// Occurrences skipped after a format's last written line are not lost: their number is written
// (with the format's text, not its values) as soon as the object writes any line after that
// format's interval, or when it is destroyed or replaced.
// Not locked: used on the connection's I/O thread only.
class RepeatedLogLines
{
public:
    typedef std::chrono::steady_clock Clock;
    typedef std::function<Clock::time_point ()> Now;

    // Where the lines of a format are logged from.
    struct Site
    {
        int level;
        const wchar_t* file;
        unsigned int line;
    };

    explicit RepeatedLogLines(Clock::duration interval = std::chrono::seconds(1), const Now& now = &Clock::now)
        : m_interval(interval), m_now(now)
    {
    }
    ~RepeatedLogLines();
    RepeatedLogLines(const RepeatedLogLines&) = delete;
    RepeatedLogLines& operator=(const RepeatedLogLines&) = delete;
    RepeatedLogLines& operator=(RepeatedLogLines&& other);

    // 0 when the line is to be skipped now; otherwise the occurrences the line written now
    // stands for: this one and those skipped since the last one written.
    unsigned long occur(const wchar_t* format, const Site& site) { return occur(format, site, m_now()); }
    unsigned long occur(const wchar_t* format, const Site& site, Clock::time_point now);

private:
    struct Line
    {
        Clock::time_point written;
        unsigned long skipped;
        Site site;
    };

    // Writes the counts of the formats skipped since their last line, for those whose interval
    // has passed (all of them when `all`).
    void writeSkipped(Clock::time_point now, bool all);

    Clock::duration m_interval;
    Now m_now;
    std::map<const wchar_t*, Line> m_lines;
};

// TV_LOG_REPEATED(lines, level, L"format", args...): TV_LOG at most once per interval per format;
// a line that stands for more than one occurrence ends with their number.
#define TV_LOG_REPEATED(lines, level, format, ...)                                                         \
    do {                                                                                                  \
        const unsigned long tvOccurrences =                                                               \
            (lines).occur(format, RepeatedLogLines::Site{(level), TV_WIDEN(__FILE__), __LINE__});          \
        if (tvOccurrences == 1)                                                                           \
            TV_LOG((level), format, ##__VA_ARGS__);                                                       \
        else if (tvOccurrences > 1)                                                                       \
            TV_LOG((level), format L" (%lu times since the last such line)", ##__VA_ARGS__, tvOccurrences); \
    } while (false)
