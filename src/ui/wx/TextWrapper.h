#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/string.h>

// A text's width in pixels, in whatever font the caller draws it.
typedef std::function<int(const wxString&)> TextMeasure;

// The text cut into lines at most that wide: at blanks where a line would pass the width, else
// between characters; every line separator the toolkit breaks at starts a line (a carriage
// return, a line feed or both, U+2028, U+2029). At least one line (an empty text is one empty
// line); each holds at least one character. The measure is asked about a few times a line,
// never once a character.
std::vector<wxString> wrappedLines(const wxString& text, int width, const TextMeasure& measure);

// The line (no separator in it) cut between characters into pieces at most that wide, each as
// long as fits (at least one character).
std::vector<wxString> cutBetweenCharacters(const wxString& line, int width, const TextMeasure& measure);

// The text as it is when it is at most that wide, else as much of its start and end as fits
// around an ellipsis.
wxString shortenedInTheMiddle(const wxString& text, int width, const TextMeasure& measure);

// The text as it is when it wraps into at most maxLines lines (its line separators as line
// feeds). Else its widest runs without blanks (a file name, a Japanese sentence) are shortened
// in the middle, each down to a line at least, and when even a line each is too much its middle
// lines give way to one ellipsis instead. Only a bounded part of a text of any length is
// measured.
wxString shortenedToLines(const wxString& text, int width, size_t maxLines, const TextMeasure& measure);

// The text with no more than 30 combining marks in a row, as Unicode's stream-safe form keeps
// them: past a letter's 30th mark, what it still carries up to the next letter (more marks, and
// the invisible format characters that may stand between them) is dropped. A taller stack shows
// nothing more, while each measure of it costs the toolkit more than its height (some 40 ms for
// 4,800 marks on a letter). A text without such a stack comes back as it is.
wxString withMarkRunsCut(const wxString& text);

// Where a text wraps at a width in a font, as the lists draw it (wrappedLines). Measured on a
// hidden memory context, never shown. Window thread only.
class TextWrapper
{
public:
    TextWrapper();
    TextWrapper(const TextWrapper&) = delete;
    TextWrapper& operator=(const TextWrapper&) = delete;

    void setFont(const wxFont& font);
    void setWidth(int width) { m_width = width; }
    int width() const { return m_width; }
    std::vector<wxString> lines(const wxString& text);
    // The text within so many lines (shortenedToLines), its stacks of marks cut (withMarkRunsCut).
    wxString shortened(const wxString& text, size_t maxLines);

private:
    // Widths on the hidden context, in its font.
    TextMeasure measure();

    wxBitmap m_canvas;
    wxMemoryDC m_dc;
    int m_width;
};
