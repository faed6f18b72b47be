#include "ui/wx/LogLinesPanel.h"

#include <wx/dcclient.h>

#include "ui/wx/ResourcesManager.h"

namespace {

const int TEXT_MARGIN = 4;

} // namespace

LogLinesPanel::LogLinesPanel(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : ScrollingPanel(parent, wxID_ANY, pos, size, 0), m_lineHeight(0)
{
    SetFont(getAppFont());
    SetBackgroundColour(Tirovander::UISkin::tabbedPaneContentBackgroundColor);
}

int LogLinesPanel::lineHeight()
{
    if (m_lineHeight == 0) {
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        m_lineHeight = dc.GetCharHeight() + 2;
    }
    return m_lineHeight;
}

void LogLinesPanel::addLine(const wxString& text, const wxColour& colour)
{
    Line line = {text, colour};
    m_lines.push_back(line);
}

void LogLinesPanel::replaceLine(int index, const wxString& text, const wxColour& colour)
{
    if (index < 0 || index >= lineCount())
        return;
    m_lines[index].text = text;
    m_lines[index].colour = colour;
    updateFromThumbPositionPercent();
    Refresh(true, NULL);
}

void LogLinesPanel::removeAllLines()
{
    m_lines.clear();
}

int LogLinesPanel::getContentHeight()
{
    return lineCount() * lineHeight() + 2 * TEXT_MARGIN;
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
    for (int i = 0; i < lineCount(); ++i) {
        const int y = TEXT_MARGIN + i * height - offset();
        if (y + height < area.y || y > area.GetBottom())
            continue;
        dc.SetTextForeground(m_lines[i].colour);
        dc.DrawText(m_lines[i].text, TEXT_MARGIN, y);
    }
    dc.DestroyClippingRegion();
}
