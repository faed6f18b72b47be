#pragma once

#include <vector>

#include <wx/font.h>

#include "ui/wx/ListData.h"
#include "ui/wx/ListDataRenderer.h"
#include "ui/wx/TextWrapper.h"

// A Logs entry: its text in its colour, line by line as it wraps at the line width; no hover,
// nothing cached. Window thread only.
class LogsDataRenderer final : public ListDataRenderer<LogsData>
{
public:
    LogsDataRenderer();

    virtual int getDataHeight(boost::shared_ptr<LogsData> data) override;
    virtual void drawData(wxDC& dc, const wxRect& rect, boost::shared_ptr<LogsData> data, bool hovered) override;
    virtual bool isUsingMouseOver() const override { return false; }

    // The font in normal weight at 11 skin points.
    void setFont(const wxFont& font);
    // The wrapping width of every later measure.
    void setLineWidth(int width) { m_wrapper.setWidth(width); }
    // The lines the text is drawn on.
    std::vector<wxString> lines(const wxString& text) { return m_wrapper.lines(text); }
    // The text as an entry keeps it: within a few lines, for outside text (a file name in an
    // error) may be of any length and each paint wraps it again.
    wxString kept(const wxString& text);

    // Pixels above and below each line.
    int m_margin;
    // Extra pixels between lines.
    int m_lineSpacing;

private:
    wxFont m_font;
    int m_lineHeight;
    TextWrapper m_wrapper;
};
