#pragma once

#include <chrono>
#include <functional>
#include <map>

// Lines that a peer can make repeat once per request or per data block (a flooding game, a
// sound engine streaming): each is written at most once per interval and carries the number of
// occurrences it stands for. One object per connection; lines are told apart by their format.
// Not locked: used on the connection's I/O thread only.
class RepeatedLogLines
{
public:
    typedef std::chrono::steady_clock Clock;
    typedef std::function<Clock::time_point ()> Now;

    explicit RepeatedLogLines(Clock::duration interval = std::chrono::seconds(1), const Now& now = &Clock::now)
        : m_interval(interval), m_now(now)
    {
    }

    // 0 when the line is to be skipped now; otherwise the occurrences the line written now
    // stands for: this one and those skipped since the last one written.
    unsigned long occur(const wchar_t* format) { return occur(format, m_now()); }
    unsigned long occur(const wchar_t* format, Clock::time_point now);

private:
    struct Line
    {
        Clock::time_point written;
        unsigned long skipped;
    };

    Clock::duration m_interval;
    Now m_now;
    std::map<const wchar_t*, Line> m_lines;
};

// TV_LOG_REPEATED(lines, level, L"format", args...): TV_LOG at most once per interval per format;
// a line that stands for more than one occurrence ends with their number.
#define TV_LOG_REPEATED(lines, level, format, ...)                                                         \
    do {                                                                                                  \
        const unsigned long tvOccurrences = (lines).occur(format);                                        \
        if (tvOccurrences == 1)                                                                           \
            TV_LOG((level), format, ##__VA_ARGS__);                                                       \
        else if (tvOccurrences > 1)                                                                       \
            TV_LOG((level), format L" (%lu times since the last such line)", ##__VA_ARGS__, tvOccurrences); \
    } while (false)
