/*
 * Skinned progress bar whose numbers come from a ProgressBarModel and whose picture is composed in
 * an off-screen bitmap. Each paint copies the skin under the bar, then the bar picture, the filled
 * part of the filling picture, the percentage and the optional two-coloured label into the buffer,
 * and finally blits the buffer to the screen in one step. Setters refresh when the model or the
 * label changes; setParentBackground only stores.
 */
#include "ui/wx/component/CustomProgressBar.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "ui/wx/ResourcesManager.h"
#include "ui/wx/wxTools.h"

namespace {

const int TEXT_POINTS = 11;

} // namespace

CustomProgressBar::CustomProgressBar(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, wxPanelNameStr)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(getAppFont());
    m_background = skinBitmap("PROGRESSBAR_BACKGROUND");
    m_filling = skinBitmap("PROGRESSBAR_FILLING");
    // The model's range starts as the filling picture's width in pixels, when that picture loaded.
    if (m_filling.IsOk())
        m_model.setMaxRange(static_cast<unsigned int>(m_filling.GetWidth()));
    // Built at the construction size, with a minimum of 1 by 1 pixel.
    m_buffer = wxBitmap(size.GetWidth() > 0 ? size.GetWidth() : 1, size.GetHeight() > 0 ? size.GetHeight() : 1, -1);
    Bind(wxEVT_ERASE_BACKGROUND, &CustomProgressBar::OnEraseBackground, this);
    Bind(wxEVT_PAINT, &CustomProgressBar::OnPaint, this);
}

CustomProgressBar::~CustomProgressBar() {}

void CustomProgressBar::setRatio(float ratio)
{
    // The model reports whether anything shown changed; only then is a repaint queued.
    if (m_model.setRatio(ratio))
        Refresh(true, NULL);
}

void CustomProgressBar::setLabel(wxString label)
{
    m_label = label;
    Refresh(true, NULL);
}

void CustomProgressBar::clearLabel()
{
    m_label.clear();
    Refresh(true, NULL);
}

void CustomProgressBar::setParentBackground(wxBitmap& background)
{
    if (&background != &m_parentBackground)
        m_parentBackground = background;
}

void CustomProgressBar::setMaxRange(unsigned int maxRange)
{
    if (m_model.setMaxRange(maxRange))
        Refresh(true, NULL);
}

int CustomProgressBar::getFillingPosWidth() const
{
    // All of the bar's geometry is derived from the background picture's width, taken as 0 when
    // that picture is missing.
    return ProgressBarModel::fillingWidth(m_background.IsOk() ? m_background.GetWidth() : 0);
}

int CustomProgressBar::getTextPositionRight() const
{
    return (m_background.IsOk() ? m_background.GetWidth() : 0) - ProgressBarModel::TEXT_RIGHT_MARGIN;
}

int CustomProgressBar::getFilledWidth() const
{
    return m_model.filledWidth(m_background.IsOk() ? m_background.GetWidth() : 0);
}

void CustomProgressBar::OnEraseBackground(wxEraseEvent&) {}

void CustomProgressBar::OnPaint(wxPaintEvent&)
{
    const wxSize size = GetSize();
    const wxPoint position = GetPosition();
    const int backgroundWidth = m_background.IsOk() ? m_background.GetWidth() : 0;
    const int fillingWidth = ProgressBarModel::fillingWidth(backgroundWidth);
    const int filled = m_model.filledWidth(backgroundWidth);
    {
        wxMemoryDC dc(m_buffer);
        if (m_parentBackground.IsOk()) {
            wxMemoryDC source(m_parentBackground);
            // The parent's background is in the parent's coordinates, so the bar's position is the
            // source offset.
            dc.Blit(0, 0, size.x, size.y, &source, position.x, position.y, wxCOPY, false);
        }
        if (m_background.IsOk())
            dc.DrawBitmap(m_background, 0, 0, true);
        if (filled > 0 && m_filling.IsOk()) {
            // The drawn width is capped at the filling picture's width, and the height at the
            // model's filling height.
            const int width = filled < m_filling.GetWidth() ? filled : m_filling.GetWidth();
            const int height = ProgressBarModel::FILLING_HEIGHT < m_filling.GetHeight() ? ProgressBarModel::FILLING_HEIGHT
                                                                                         : m_filling.GetHeight();
            // The sub-bitmap is always taken from the picture's left edge, so the filling grows
            // rightwards from FILLING_X.
            dc.DrawBitmap(m_filling.GetSubBitmap(wxRect(0, 0, width, height)), ProgressBarModel::FILLING_X,
                          ProgressBarModel::FILLING_Y, true);
        }

        wxFont font = GetFont();
        setSkinFontSize(font, TEXT_POINTS);
        font.SetWeight(wxFONTWEIGHT_BOLD);
        dc.SetFont(font);
        // The percentage is shown as an integer, so a displayed percent of 42 prints as 42%.
        const wxString percent = wxGenericFormat("%i%%", static_cast<int>(m_model.displayedPercent()));
        const wxSize percentSize = dc.GetTextExtent(percent);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(percent, ProgressBarModel::percentTextX(backgroundWidth, percentSize.x),
                    ProgressBarModel::textY(percentSize.y));

        if (!m_label.empty()) {
            font.SetWeight(wxFONTWEIGHT_NORMAL);
            dc.SetFont(font);
            const wxSize labelSize = dc.GetTextExtent(m_label);
            const int x = ProgressBarModel::labelX(backgroundWidth, labelSize.x);
            const int y = ProgressBarModel::textY(labelSize.y);
            // The label is drawn twice through clip rectangles. With filled 30 and fillingWidth
            // 100, it is white across the 70 empty columns and black across the 30 filled ones, so
            // a label that straddles the edge changes colour there.
            if (filled < fillingWidth) {
                dc.SetTextForeground(*wxWHITE);
                dc.SetClippingRegion(filled + ProgressBarModel::FILLING_X, ProgressBarModel::FILLING_Y,
                                     fillingWidth - filled, ProgressBarModel::FILLING_HEIGHT);
                dc.DrawText(m_label, x, y);
            }
            if (filled > 0) {
                // The toolkit intersects a new clipping region with any existing one, so the white
                // region is removed before the black one is set.
                dc.DestroyClippingRegion();
                dc.SetTextForeground(*wxBLACK);
                dc.SetClippingRegion(ProgressBarModel::FILLING_X, ProgressBarModel::FILLING_Y, filled,
                                     ProgressBarModel::FILLING_HEIGHT);
                dc.DrawText(m_label, x, y);
            }
            dc.DestroyClippingRegion();
        }
    }
    // One blit to the screen shows the whole composed picture at once.
    wxPaintDC screen(this);
    PrepareDC(screen);
    wxMemoryDC buffer(m_buffer);
    screen.Blit(0, 0, size.x, size.y, &buffer, 0, 0, wxCOPY, false);
}
