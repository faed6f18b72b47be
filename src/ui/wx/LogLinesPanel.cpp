/*
 * Draws the Logs page as coloured entries wrapped to the panel's width. Each entry keeps its text,
 * colour and a cache of wrapped rows. The rows are built on first measure or draw and dropped by
 * replaceLine, so the next pass wraps the new text again. getContentHeight and drawContent walk
 * the same cached rows at one fixed line height, so the measured height and the painted layout
 * agree.
 */
#include "ui/wx/LogLinesPanel.h"

#include <wx/arrstr.h>
#include <wx/dcclient.h>

#include "ui/wx/ResourcesManager.h"

namespace {

// Pixels of padding above, below and left of the text; it is also taken off both sides of the
// wrapping width.
const int TEXT_MARGIN = 4;

// Splits at blanks where a row would pass the width, else between characters; explicit line
// feeds start a row.
std::vector<wxString> wrapRows(wxDC& dc, const wxString& text, int width)
{
    std::vector<wxString> rows;
    wxString row;
    // Measures with the dc's current font, so callers set the font before wrapping.
    const auto fits = [&](const wxString& candidate) { return dc.GetTextExtent(candidate).x <= width; };
    const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        row.clear();
        const wxArrayString words = wxSplit(paragraphs[p], ' ', '\0');
        for (size_t w = 0; w < words.size(); ++w) {
            const wxString candidate = row.empty() ? words[w] : row + " " + words[w];
            if (fits(candidate)) {
                row = candidate;
                continue;
            }
            // A word that does not fit closes the current row and is then laid out character by
            // character, so a word wider than the width breaks across rows: if only "abc" fits,
            // "abcdef" becomes "abc" and "def".
            if (!row.empty())
                rows.push_back(row);
            row.clear();
            for (wxString::const_iterator c = words[w].begin(); c != words[w].end(); ++c) {
                // The non-empty check puts at least one character on each row, so a character
                // wider than the width still lands and the loop moves on.
                if (!row.empty() && !fits(row + *c)) {
                    rows.push_back(row);
                    row.clear();
                }
                row += *c;
            }
        }
        // Each paragraph closes its own row, even when empty, so a blank line in the text keeps a
        // blank row.
        rows.push_back(row);
    }
    // Empty text still yields one row, so every entry takes at least one line of height.
    if (rows.empty())
        rows.push_back(wxString());
    return rows;
}

} // namespace

LogLinesPanel::LogLinesPanel(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : ScrollingPanel(parent, wxID_ANY, pos, size, 0), m_lineHeight(0)
{
    SetFont(getAppFont());
    SetBackgroundColour(Tirovander::UISkin::tabbedPaneContentBackgroundColor);
}

int LogLinesPanel::lineHeight()
{
    // Measured once, on first use: the font's character height plus 2 pixels.
    if (m_lineHeight == 0) {
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        m_lineHeight = dc.GetCharHeight() + 2;
    }
    return m_lineHeight;
}

void LogLinesPanel::addLine(const wxString& text, const wxColour& colour)
{
    Line line = {text, colour, std::vector<wxString>()};
    m_lines.push_back(line);
}

void LogLinesPanel::replaceLine(int index, const wxString& text, const wxColour& colour)
{
    if (index < 0 || index >= lineCount())
        return;
    m_lines[index].text = text;
    m_lines[index].colour = colour;
    // Clearing the cached rows makes rows() wrap the new text, whose row count may differ.
    m_lines[index].rows.clear();
    updateFromThumbPositionPercent();
    Refresh(true, NULL);
}

void LogLinesPanel::removeAllLines()
{
    m_lines.clear();
}

const std::vector<wxString>& LogLinesPanel::rows(Line& line)
{
    // An empty cache means not yet wrapped; wrapRows never returns an empty list, so a wrapped
    // entry is never wrapped again.
    if (line.rows.empty()) {
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        line.rows = wrapRows(dc, line.text, contentRect().width - 2 * TEXT_MARGIN);
    }
    return line.rows;
}

int LogLinesPanel::rowCount(int index)
{
    return static_cast<int>(rows(m_lines[index]).size());
}

int LogLinesPanel::getContentHeight()
{
    int count = 0;
    for (int i = 0; i < lineCount(); ++i)
        count += rowCount(i);
    // Three entries of 1, 2 and 1 rows at a line height of 16 give 4 * 16 + 8 = 72 pixels.
    return count * lineHeight() + 2 * TEXT_MARGIN;
}

void LogLinesPanel::drawContent(wxDC& dc, const wxRect& area)
{
    const wxRect content = contentRect();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(Tirovander::UISkin::tabbedPaneContentBackgroundColor));
    dc.DrawRectangle(content.Intersect(area));
    dc.SetClippingRegion(content.Intersect(area));
    dc.SetFont(GetFont());
    const int height = lineHeight();
    // Every row advances y even when it is not drawn, so rows below the repainted area keep their
    // positions.
    int y = TEXT_MARGIN - offset();
    for (int i = 0; i < lineCount(); ++i) {
        dc.SetTextForeground(m_lines[i].colour);
        const std::vector<wxString>& lineRows = rows(m_lines[i]);
        for (size_t r = 0; r < lineRows.size(); ++r, y += height) {
            if (y + height >= area.y && y <= area.GetBottom())
                dc.DrawText(lineRows[r], TEXT_MARGIN, y);
        }
    }
    dc.DestroyClippingRegion();
}
