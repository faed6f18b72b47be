#pragma once

#include <vector>

#include <wx/colour.h>

#include "ui/wx/component/ScrollingPanel.h"

// The Logs page: coloured entries, each wrapped at the page's width (at blanks where it can, else
// between characters), scrolled with the skinned scroll bar.
// Window thread only.
class LogLinesPanel : public ScrollingPanel
{
public:
    LogLinesPanel(wxWindow* parent, const wxPoint& pos, const wxSize& size);

    void addLine(const wxString& text, const wxColour& colour);
    // Ignores an index outside the list.
    void replaceLine(int index, const wxString& text, const wxColour& colour);
    void removeAllLines();
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    const wxString& lineText(int index) const { return m_lines[index].text; }
    // The rows the entry takes on screen.
    int rowCount(int index);

protected:
    virtual void drawContent(wxDC& dc, const wxRect& area) override;
    virtual int getContentHeight() override;

private:
    struct Line
    {
        wxString text;
        wxColour colour;
        std::vector<wxString> rows;
    };

    int lineHeight();
    const std::vector<wxString>& rows(Line& line);

    std::vector<Line> m_lines;
    int m_lineHeight;
};
