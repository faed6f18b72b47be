#include "ui/wx/TextWrapper.h"

#include <wx/arrstr.h>

TextWrapper::TextWrapper() : m_canvas(1, 1), m_dc(m_canvas), m_width(0) {}

void TextWrapper::setFont(const wxFont& font)
{
    m_dc.SetFont(font);
}

bool TextWrapper::fits(const wxString& line)
{
    return m_dc.GetTextExtent(line).x <= m_width;
}

std::vector<wxString> TextWrapper::lines(const wxString& text)
{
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
