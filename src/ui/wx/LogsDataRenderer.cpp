/*
 * Measures and draws Logs entries by having TextWrapper wrap each text at the set font and width.
 * Both the height and the drawing wrap the text again on every call, so a new width or font takes
 * effect at once.
 */
#include "ui/wx/LogsDataRenderer.h"

#include "ui/wx/ResourcesManager.h"

namespace {

const int FONT_POINTS = 11;
// A fixed row height in pixels, not taken from the font; setFont resets to it.
const int LINE_HEIGHT = 11;
// As many as a prompt's message.
const size_t MAX_ENTRY_LINES = 12;

} // namespace

LogsDataRenderer::LogsDataRenderer() : m_margin(1), m_lineSpacing(1), m_font(*wxNORMAL_FONT), m_lineHeight(LINE_HEIGHT)
{
    m_wrapper.setFont(m_font);
}

void LogsDataRenderer::setFont(const wxFont& font)
{
    m_font = font;
    m_font.SetWeight(wxFONTWEIGHT_NORMAL);
    setSkinFontSize(m_font, FONT_POINTS);
    m_lineHeight = LINE_HEIGHT;
    m_wrapper.setFont(m_font);
}

wxString LogsDataRenderer::kept(const wxString& text)
{
    // Cuts the text to at most 12 wrapped lines.
    return m_wrapper.shortened(text, MAX_ENTRY_LINES);
}

int LogsDataRenderer::getDataHeight(boost::shared_ptr<LogsData> data)
{
    const int count = static_cast<int>(m_wrapper.lines(data->m_text).size());
    // Three lines with a margin and spacing of 1 give 3 * (11 + 2) + 2 * 1 = 41 pixels.
    return count * (m_lineHeight + 2 * m_margin) + (count - 1) * m_lineSpacing;
}

void LogsDataRenderer::drawData(wxDC& dc, const wxRect& rect, boost::shared_ptr<LogsData> data, bool)
{
    dc.SetFont(m_font);
    dc.SetTextForeground(data->m_colour);
    int y = rect.y + m_margin;
    const std::vector<wxString> wrapped = m_wrapper.lines(data->m_text);
    for (size_t i = 0; i < wrapped.size(); ++i) {
        dc.DrawText(wrapped[i], rect.x, y);
        // The hovered flag is ignored, since isUsingMouseOver returns false.
        y += m_lineHeight + m_lineSpacing;
    }
}
