#include "ui/wx/TextWrapper.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include <unicode/uchar.h>

namespace {

const wxUniChar ELLIPSIS(0x2026);
const wxUniChar LINE_SEPARATOR(0x2028);
const wxUniChar PARAGRAPH_SEPARATOR(0x2029);
const size_t MAX_MARKS_IN_A_ROW = 30;

// The first kept - kept / 2 and the last kept / 2 characters around an ellipsis.
wxString keptAround(const wxString& text, size_t kept)
{
    return text.Left(kept - kept / 2) + ELLIPSIS + text.Right(kept / 2);
}

// The largest count from low up to high that passes the test, which smaller counts pass too
// (low itself is taken as passing). It doubles the step from low before it halves: a measure
// costs what it measures, so most of the cost goes on counts near the answer, not near high.
size_t largestPassing(size_t low, size_t high, const std::function<bool(size_t)>& passes)
{
    for (size_t step = 1; low < high; step *= 2) {
        const size_t probe = low + std::min(step, high - low);
        if (!passes(probe)) {
            high = probe - 1;
            break;
        }
        low = probe;
    }
    while (low < high) {
        const size_t middle = low + (high - low + 1) / 2;
        if (passes(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// The most characters kept around the ellipsis with which the text is at most that wide.
size_t keptWithin(const wxString& text, int width, const TextMeasure& measure)
{
    return largestPassing(0, text.empty() ? 0 : text.length() - 1,
                          [&](size_t count) { return measure(keptAround(text, count)) <= width; });
}

// How many characters from start on (end excluded) fit within the width: at least one.
size_t fittingLength(const wxString& text, size_t start, size_t end, int width, const TextMeasure& measure)
{
    return std::max<size_t>(1, largestPassing(0, end - start, [&](size_t count) {
                                return measure(text.substr(start, count)) <= width;
                            }));
}

// Appends the lines of the paragraph [begin, end) of the text (no line feed in it), as
// wrappedLines cuts them, until lines holds more than limit. Only whole words are measured
// after the first (a blank's width may depend on what follows it), and only as far as the
// search for the last one that fits reaches.
void appendParagraphLines(const wxString& text, size_t begin, size_t end, int width, const TextMeasure& measure,
                          size_t limit, std::vector<wxString>& lines)
{
    size_t start = begin;
    while (lines.size() <= limit) {
        // Blanks that would open a line are dropped; a paragraph that has nothing left is one
        // empty line.
        while (start < end && text[start] == ' ')
            ++start;
        if (start == end) {
            lines.push_back(wxString());
            return;
        }
        // How much of the first word fits.
        size_t scanned = start;
        const size_t fitting = largestPassing(0, end - start, [&](size_t count) {
            while (scanned < start + count && text[scanned] != ' ')
                ++scanned;
            return scanned >= start + count && measure(text.substr(start, count)) <= width;
        });
        // A word wider than the line is cut between characters (a character wider than the line
        // has one of its own).
        if (fitting == 0 || (start + fitting < end && text[start + fitting] != ' ')) {
            const size_t cut = std::max<size_t>(fitting, 1);
            lines.push_back(text.substr(start, cut));
            start += cut;
            if (start == end)
                return;
            continue;
        }
        // Then as many whole words as fit.
        std::vector<size_t> wordEnds(1, start + fitting);
        const size_t words = largestPassing(0, end - start, [&](size_t index) {
            while (wordEnds.size() <= index && wordEnds.back() < end) {
                size_t next = wordEnds.back() + 1;
                while (next < end && text[next] != ' ')
                    ++next;
                wordEnds.push_back(next);
            }
            return index < wordEnds.size() && measure(text.substr(start, wordEnds[index] - start)) <= width;
        });
        const size_t lineEnd = wordEnds[words];
        lines.push_back(text.substr(start, lineEnd - start));
        if (lineEnd == end)
            return;
        start = lineEnd + 1;
    }
}

// Every separator at which the toolkit starts a line, as a line feed (a carriage return and line
// feed as one).
wxString withLineFeedsOnly(const wxString& text)
{
    if (text.find_first_of(wxString("\r") + LINE_SEPARATOR + PARAGRAPH_SEPARATOR) == wxString::npos)
        return text;
    wxString result;
    result.reserve(text.length());
    for (wxString::const_iterator c = text.begin(); c != text.end(); ++c) {
        if (*c == '\r') {
            wxString::const_iterator next = c + 1;
            if (next != text.end() && *next == '\n')
                c = next;
            result += '\n';
        } else if (*c == LINE_SEPARATOR || *c == PARAGRAPH_SEPARATOR) {
            result += '\n';
        } else {
            result += *c;
        }
    }
    return result;
}

// wrappedLines, stopped once there are more than limit lines.
std::vector<wxString> linesUpTo(const wxString& text, int width, const TextMeasure& measure, size_t limit)
{
    const wxString paragraphs = withLineFeedsOnly(text);
    std::vector<wxString> lines;
    for (size_t begin = 0; lines.size() <= limit;) {
        size_t end = paragraphs.find('\n', begin);
        if (end == wxString::npos)
            end = paragraphs.length();
        appendParagraphLines(paragraphs, begin, end, width, measure, limit, lines);
        if (end == paragraphs.length())
            break;
        begin = end + 1;
    }
    return lines;
}

// The first and last of the lines around an ellipsis line, count lines in all.
wxString linesAround(const std::vector<wxString>& lines, size_t count)
{
    const size_t head = count / 2;
    const size_t tail = count - 1 - head;
    wxString text;
    for (size_t i = 0; i < head; ++i)
        text += lines[i] + "\n";
    text += ELLIPSIS;
    for (size_t i = lines.size() - tail; i < lines.size(); ++i)
        text += "\n" + lines[i];
    return text;
}

// How a character bears on a stack of combining marks.
enum MarkRole
{
    STACKED,
    // Invisible format characters (joiners, direction marks, tags) between marks: the marks
    // around them still stack on the same letter.
    WITHIN_STACK,
    BASE
};

MarkRole markRole(wxUniChar c)
{
    const uint32_t category = U_GET_GC_MASK(static_cast<UChar32>(c.GetValue()));
    if (category & U_GC_M_MASK)
        return STACKED;
    return (category & U_GC_CF_MASK) ? WITHIN_STACK : BASE;
}

// A stretch of text without blanks or line feeds, and how wide it is.
struct Run
{
    size_t start;
    size_t length;
    int width;
};

} // namespace

std::vector<wxString> wrappedLines(const wxString& text, int width, const TextMeasure& measure)
{
    return linesUpTo(text, width, measure, std::numeric_limits<size_t>::max() - 1);
}

std::vector<wxString> cutBetweenCharacters(const wxString& line, int width, const TextMeasure& measure)
{
    std::vector<wxString> pieces;
    for (size_t start = 0; start < line.length();) {
        const size_t fitting = fittingLength(line, start, line.length(), width, measure);
        pieces.push_back(line.substr(start, fitting));
        start += fitting;
    }
    if (pieces.empty())
        pieces.push_back(wxString());
    return pieces;
}

wxString shortenedInTheMiddle(const wxString& text, int width, const TextMeasure& measure)
{
    if (text.empty() || measure(text) <= width)
        return text;
    return keptAround(text, keptWithin(text, width, measure));
}

wxString shortenedToLines(const wxString& text, int width, size_t maxLines, const TextMeasure& measure)
{
    maxLines = std::max<size_t>(maxLines, 1);
    const auto fitsLines = [&](const wxString& candidate) {
        return linesUpTo(candidate, width, measure, maxLines).size() <= maxLines;
    };
    // No line holds more characters than it has pixels: a text far too long for any measure to
    // be cheap is cut by its length first.
    const size_t characterBound = maxLines * (static_cast<size_t>(std::max(width, 1)) + 1);
    const wxString whole = withLineFeedsOnly(text);
    const wxString source = whole.length() > characterBound ? keptAround(whole, characterBound) : whole;
    if (fitsLines(source))
        return source;

    std::vector<Run> runs;
    for (size_t start = 0; start < source.length();) {
        size_t end = source.find_first_of(" \n", start);
        if (end == wxString::npos)
            end = source.length();
        if (end > start)
            runs.push_back(Run{start, end - start, measure(source.substr(start, end - start))});
        start = end + 1;
    }
    // How many characters of a run are kept when it is shortened to so many lines' width; alike
    // runs (a name repeated) are searched once.
    std::map<std::pair<wxString, size_t>, size_t> keptCounts;
    const auto keptFor = [&](const Run& run, size_t lines) {
        const std::pair<wxString, size_t> key(source.substr(run.start, run.length), lines);
        std::map<std::pair<wxString, size_t>, size_t>::const_iterator known = keptCounts.find(key);
        if (known != keptCounts.end())
            return known->second;
        const size_t kept = keptWithin(key.first, static_cast<int>(lines) * width, measure);
        keptCounts[key] = kept;
        return kept;
    };
    // The text with each run wider than so many lines shortened to their width, and the grown
    // run, if any, to the count given.
    const auto shortenedTo = [&](size_t lines, const Run* grown, size_t grownKept) {
        wxString result;
        size_t copied = 0;
        for (const Run& run : runs) {
            if (&run != grown && run.width <= static_cast<int>(lines) * width)
                continue;
            result += source.substr(copied, run.start - copied);
            result += keptAround(source.substr(run.start, run.length), &run == grown ? grownKept : keptFor(run, lines));
            copied = run.start + run.length;
        }
        return result + source.substr(copied);
    };
    // The widest runs give way first, each down to a line at least: the most lines each may
    // keep with which the whole fits.
    const size_t lines = largestPassing(0, maxLines, [&](size_t count) {
        return fitsLines(shortenedTo(count, nullptr, 0));
    });
    // Even a line each is too much (or the width is narrower than the ellipsis itself): the
    // lines give way instead, and what is kept of the runs is kept whole.
    if (lines == 0)
        return linesAround(wrappedLines(source, width, measure), maxLines);
    // As much kept as the lines hold: the widest of the shortened runs takes what is left, up to
    // what all the lines together hold.
    const Run* widest = nullptr;
    for (const Run& run : runs)
        if (run.width > static_cast<int>(lines) * width && (widest == nullptr || run.width > widest->width))
            widest = &run;
    if (widest == nullptr)
        return shortenedTo(lines, nullptr, 0);
    const size_t kept = largestPassing(keptFor(*widest, lines), keptFor(*widest, maxLines), [&](size_t count) {
        return fitsLines(shortenedTo(lines, widest, count));
    });
    return shortenedTo(lines, widest, kept);
}

wxString withMarkRunsCut(const wxString& text)
{
    // Marks on the current letter so far: past the bound, what the letter still carries goes.
    size_t marks = 0;
    const auto kept = [&marks](wxUniChar c) {
        switch (markRole(c)) {
        case STACKED:
            return ++marks <= MAX_MARKS_IN_A_ROW;
        case WITHIN_STACK:
            return marks <= MAX_MARKS_IN_A_ROW;
        case BASE:
            break;
        }
        marks = 0;
        return true;
    };
    wxString::const_iterator c = text.begin();
    while (c != text.end() && kept(*c))
        ++c;
    if (c == text.end())
        return text;
    wxString result(text.begin(), c);
    for (++c; c != text.end(); ++c)
        if (kept(*c))
            result += *c;
    return result;
}

TextWrapper::TextWrapper() : m_canvas(1, 1), m_dc(m_canvas), m_width(0) {}

void TextWrapper::setFont(const wxFont& font)
{
    m_dc.SetFont(font);
}

std::vector<wxString> TextWrapper::lines(const wxString& text)
{
    return wrappedLines(text, m_width, measure());
}

wxString TextWrapper::shortened(const wxString& text, size_t maxLines)
{
    return shortenedToLines(withMarkRunsCut(text), m_width, maxLines, measure());
}

TextMeasure TextWrapper::measure()
{
    return [this](const wxString& line) { return m_dc.GetTextExtent(line).x; };
}
