#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/string.h>

// Where a text wraps at a width in a font, as the lists draw it: at blanks where a line would
// pass the width, else between characters; line feeds start a line. Measured on a hidden memory
// context, never shown. Window thread only.
class TextWrapper
{
public:
    TextWrapper();
    TextWrapper(const TextWrapper&) = delete;
    TextWrapper& operator=(const TextWrapper&) = delete;

    void setFont(const wxFont& font);
    void setWidth(int width) { m_width = width; }
    int width() const { return m_width; }
    // At least one line (an empty text is one empty line); each holds at least one character.
    std::vector<wxString> lines(const wxString& text);

private:
    bool fits(const wxString& line);

    wxBitmap m_canvas;
    wxMemoryDC m_dc;
    int m_width;
};
