#include "ui/wx/TextWrapper.h"

#include <algorithm>

#include <wx/arrstr.h>

namespace {

const wxUniChar ELLIPSIS(0x2026);

// The first kept - kept / 2 and the last kept / 2 characters around an ellipsis.
wxString keptAround(const wxString& text, size_t kept)
{
    return text.Left(kept - kept / 2) + ELLIPSIS + text.Right(kept / 2);
}

// The largest count up to high that passes the test, which smaller counts pass too (0 at worst).
size_t largestPassing(size_t high, const std::function<bool(size_t)>& passes)
{
    size_t low = 0;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (passes(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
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

} // namespace

std::vector<wxString> wrappedLines(const wxString& text, int width, const TextMeasure& measure)
{
    const auto fits = [&](const wxString& line) { return measure(line) <= width; };
    std::vector<wxString> result;
    const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        wxString line;
        const wxArrayString words = wxSplit(paragraphs[p], ' ', '\0');
        for (size_t w = 0; w < words.size(); ++w) {
            const wxString candidate = line.empty() ? words[w] : line + " " + words[w];
            if (fits(candidate)) {
                line = candidate;
                continue;
            }
            if (!line.empty())
                result.push_back(line);
            line.clear();
            for (wxString::const_iterator c = words[w].begin(); c != words[w].end(); ++c) {
                if (!line.empty() && !fits(line + *c)) {
                    result.push_back(line);
                    line.clear();
                }
                line += *c;
            }
        }
        result.push_back(line);
    }
    if (result.empty())
        result.push_back(wxString());
    return result;
}

wxString shortenedInTheMiddle(const wxString& text, int width, const TextMeasure& measure)
{
    if (text.empty() || measure(text) <= width)
        return text;
    const size_t kept = largestPassing(text.length() - 1, [&](size_t count) {
        return measure(keptAround(text, count)) <= width;
    });
    return keptAround(text, kept);
}

wxString shortenedToLines(const wxString& text, int width, size_t maxLines, const TextMeasure& measure)
{
    maxLines = std::max<size_t>(maxLines, 1);
    const auto fitsLines = [&](const wxString& candidate) {
        return wrappedLines(candidate, width, measure).size() <= maxLines;
    };
    // No line holds more characters than it has pixels: a text far too long for any measure to
    // be cheap is cut by its length first.
    const size_t characterBound = maxLines * (static_cast<size_t>(std::max(width, 1)) + 1);
    wxString result = text.length() > characterBound ? keptAround(text, characterBound) : text;
    for (;;) {
        if (fitsLines(result))
            return result;
        size_t runStart = 0;
        size_t runLength = 0;
        int runWidth = width;
        for (size_t start = 0; start < result.length();) {
            size_t end = result.find_first_of(" \n", start);
            if (end == wxString::npos)
                end = result.length();
            if (end > start) {
                const int runMeasure = measure(result.substr(start, end - start));
                if (runMeasure > runWidth) {
                    runStart = start;
                    runLength = end - start;
                    runWidth = runMeasure;
                }
            }
            start = end + 1;
        }
        // Only short runs left: the lines give way instead.
        if (runLength == 0)
            return linesAround(wrappedLines(result, width, measure), maxLines);
        const wxString run = result.substr(runStart, runLength);
        // At most what all the lines together hold, then the most with which the whole fits.
        const wxString widest = shortenedInTheMiddle(run, static_cast<int>(maxLines) * width, measure);
        const size_t kept = largestPassing(widest.length() - 1, [&](size_t count) {
            wxString candidate = result;
            candidate.replace(runStart, runLength, keptAround(run, count));
            return fitsLines(candidate);
        });
        const wxString shortened = keptAround(run, kept);
        // A width narrower than the ellipsis itself.
        if (shortened == run)
            return linesAround(wrappedLines(result, width, measure), maxLines);
        result.replace(runStart, runLength, shortened);
    }
}

TextWrapper::TextWrapper() : m_canvas(1, 1), m_dc(m_canvas), m_width(0) {}

void TextWrapper::setFont(const wxFont& font)
{
    m_dc.SetFont(font);
}

std::vector<wxString> TextWrapper::lines(const wxString& text)
{
    return wrappedLines(text, m_width, [this](const wxString& line) { return m_dc.GetTextExtent(line).x; });
}
