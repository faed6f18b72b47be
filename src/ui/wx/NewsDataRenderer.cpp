/*
 * Measures and draws one News entry for a list control. getDataHeight wraps the body at the
 * wrapper's width and caches the result in the entry. drawData paints the hover background, the
 * bold title, an optional date line and the picture. Both methods share m_font, and each sets the
 * weight it needs before use, so the size chosen by setFont applies to measuring and drawing
 * alike. A cached height is not recomputed when the font or the width changes later.
 */
#include "ui/wx/NewsDataRenderer.h"

#include <algorithm>

#include "i18n/Translator.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/wxTools.h"

namespace {

// Skin points for the title. The date line uses one point less.
const int FONT_POINTS = 11;
const int LINE_HEIGHT = 11;
const int DATE_OFFSET = 12;
const int NO_PICTURE_HEIGHT = 15;
const int PICTURE_GAP = 2;

} // namespace

NewsDataRenderer::NewsDataRenderer()
    : m_margin(1), m_lineSpacing(1), m_font(*wxNORMAL_FONT), m_lineHeight(LINE_HEIGHT), m_dateOffset(DATE_OFFSET)
{
    m_wrapper.setFont(m_font);
}

void NewsDataRenderer::setFont(const wxFont& font)
{
    m_font = font;
    setSkinFontSize(m_font, FONT_POINTS);
    m_lineHeight = LINE_HEIGHT;
    m_dateOffset = DATE_OFFSET;
    m_wrapper.setFont(m_font);
}

int NewsDataRenderer::getDataHeight(boost::shared_ptr<NewsData> data)
{
    // A negative m_height means the entry has not been measured yet.
    if (data->m_height >= 0)
        return data->m_height;
    // drawData leaves m_font bold, so the weight is reset to normal before the wrapper measures
    // with it.
    m_font.SetWeight(wxFONTWEIGHT_NORMAL);
    m_wrapper.setFont(m_font);
    const int lines = static_cast<int>(m_wrapper.lines(data->m_body).size());
    // For example, 2 wrapped lines with line height 11 and spacing 1 give (2 + 1) * 11 + 2 * 1 - 1
    // = 34 pixels.
    const int textHeight = (lines + 1) * m_lineHeight + lines * m_lineSpacing - 1;
    const int pictureHeight = data->m_picture && data->m_picture->IsOk() ? data->m_picture->GetHeight() : NO_PICTURE_HEIGHT;
    // With no picture the floor is 15 pixels. With margin 1, the 34-pixel text above yields
    // max(15, 34) + 2 = 36.
    data->m_height = std::max(pictureHeight, textHeight) + 2 * m_margin;
    return data->m_height;
}

void NewsDataRenderer::drawData(wxDC& dc, const wxRect& rect, boost::shared_ptr<NewsData> data, bool hovered)
{
    const int y = rect.y + m_margin;
    dc.SetTextForeground(*wxWHITE);
    m_font.SetWeight(wxFONTWEIGHT_BOLD);
    dc.SetFont(m_font);
    if (hovered) {
        dc.SetBrush(wxBrush(Tirovander::UISkin::tabHoverBackgroundColor));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect);
    }
    if (!data->m_picture || !data->m_picture->IsOk())
        return;
    // The text starts 2 pixels to the right of the picture, so the picture's width must be known
    // first.
    const int x = rect.x + data->m_picture->GetWidth() + PICTURE_GAP;
    dc.DrawText(data->m_title, x, y);
    if (!data->m_date.empty()) {
        wxFont dateFont = m_font;
        dateFont.SetWeight(wxFONTWEIGHT_NORMAL);
        // The date line is drawn with a copy of the font, normal weight and one skin point
        // smaller, so m_font is left unchanged.
        setSkinFontSize(dateFont, FONT_POINTS - 1);
        dc.SetFont(dateFont);
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(wxGenericFormat(trans_wx("I18N_NEWS_POSTED_ON"), data->m_date.wc_str()), x, y + m_dateOffset);
    }
    // The picture is drawn last, at the stripe's left edge, using its mask.
    dc.DrawBitmap(*data->m_picture, rect.x, y, true);
}
