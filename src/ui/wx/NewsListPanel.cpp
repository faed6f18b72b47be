/*
 * Lists News entries as stacked stripes in a scrolling panel. itemHeight sizes each stripe from
 * its picture and two text rows. getContentHeight, itemAt and drawContent all walk the entries
 * with that height plus a one-pixel separator between stripes, so they stay in step with one
 * another. Mouse moves track the hovered entry and repaint only when it changes, and clicks hand
 * the hit entry to the listener.
 */
#include "ui/wx/NewsListPanel.h"

#include <algorithm>

#include <wx/dc.h>

#include "i18n/Translator.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/wxTools.h"

namespace {

const int FONT_POINTS = 11;
const int TEXT_LINE_HEIGHT = 11;
const int DATE_OFFSET = 12;

} // namespace

NewsListPanel::NewsListPanel(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : ScrollingPanel(parent, wxID_ANY, pos, size, 0), m_font(getAppFont())
{
    // This sets the size in ordinary points, unlike the renderer, which sizes its font in skin
    // pixels.
    m_font.SetPointSize(FONT_POINTS);
    SetFont(m_font);
    SetBackgroundColour(Tirovander::UISkin::tabbedPaneContentBackgroundColor);
    enableMouseMoveEvents(true);
}

void NewsListPanel::addData(boost::shared_ptr<NewsData> item)
{
    m_items.push_back(item);
}

void NewsListPanel::removeAllData()
{
    m_items.clear();
}

int NewsListPanel::itemHeight(const NewsData& item) const
{
    const int picture = item.m_picture && item.m_picture->IsOk() ? item.m_picture->GetHeight() : 0;
    // The text needs 12 + 11 - 2 = 21 pixels. A 32-pixel picture gives 32 + 2 * 2 = 36, and no
    // picture gives 21 + 4 = 25.
    return std::max(picture, DATE_OFFSET + TEXT_LINE_HEIGHT - 2) + 2 * MARGIN;
}

int NewsListPanel::getContentHeight()
{
    int height = 0;
    for (size_t i = 0; i < m_items.size(); ++i)
        height += itemHeight(*m_items[i]) + (i > 0 ? SEPARATOR_HEIGHT : 0);
    return height;
}

boost::shared_ptr<NewsData> NewsListPanel::itemAt(const wxPoint& point) const
{
    const wxRect content = contentRect();
    if (!content.Contains(point))
        return boost::shared_ptr<NewsData>();
    // Stripes are laid out from the content top, shifted up by the scroll offset, so the hit test
    // matches what is drawn.
    int top = content.y - offset();
    for (size_t i = 0; i < m_items.size(); ++i) {
        const int height = itemHeight(*m_items[i]);
        // A point on a separator row lies past this stripe and before the next one, so it matches
        // no entry.
        if (point.y >= top && point.y < top + height)
            return m_items[i];
        top += height + SEPARATOR_HEIGHT;
    }
    return boost::shared_ptr<NewsData>();
}

void NewsListPanel::drawContent(wxDC& dc, const wxRect& area)
{
    const wxRect content = contentRect();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.DrawRectangle(content);
    // Clipping to the overlap of content and dirty area keeps partly scrolled stripes inside the
    // content rectangle.
    dc.SetClippingRegion(content.Intersect(area));
    wxRect stripe(content.x, content.y - offset(), content.width, 0);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const NewsData& item = *m_items[i];
        stripe.height = itemHeight(item);
        // Only stripes that touch the dirty area are painted, but stripe.y still advances for
        // every entry.
        if (stripe.Intersects(area)) {
            if (m_items[i] == m_hovered) {
                dc.SetBrush(wxBrush(Tirovander::UISkin::tabHoverBackgroundColor));
                dc.DrawRectangle(stripe);
            }
            const int y = stripe.y + MARGIN;
            int x = stripe.x;
            if (item.m_picture && item.m_picture->IsOk()) {
                dc.DrawBitmap(*item.m_picture, x, y, true);
                x += item.m_picture->GetWidth();
            }
            // The 2-pixel gap before the text is kept even when there is no picture.
            x += 2;
            wxFont font = m_font;
            font.SetWeight(wxFONTWEIGHT_BOLD);
            dc.SetFont(font);
            dc.SetTextForeground(*wxWHITE);
            dc.DrawText(item.m_title, x, y);
            font.SetWeight(wxFONTWEIGHT_NORMAL);
            font.SetPointSize(FONT_POINTS - 1);
            dc.SetFont(font);
            dc.SetTextForeground(*wxBLACK);
            dc.DrawText(wxGenericFormat(trans_wx("I18N_NEWS_POSTED_ON"), item.m_date.wc_str()), x, y + DATE_OFFSET);
            // A separator follows every stripe but the last, matching getContentHeight.
            if (i + 1 < m_items.size()) {
                dc.SetBrush(wxBrush(Tirovander::UISkin::scrollbarLinerBackgroundColor));
                dc.DrawRectangle(stripe.x, stripe.GetBottom() + 1, stripe.width, SEPARATOR_HEIGHT);
            }
        }
        stripe.y += stripe.height + SEPARATOR_HEIGHT;
    }
    dc.DestroyClippingRegion();
}

void NewsListPanel::onContentClick(wxMouseEvent& event)
{
    // Clicks that hit no stripe, or arrive while no listener is set, are ignored.
    const boost::shared_ptr<NewsData> hit = itemAt(event.GetPosition());
    if (hit && m_listener)
        m_listener(hit);
}

void NewsListPanel::onContentMouseMove(wxMouseEvent& event)
{
    const boost::shared_ptr<NewsData> hit = itemAt(event.GetPosition());
    // Repainting happens only when the hovered entry actually changes, not on every move.
    if (hit != m_hovered) {
        m_hovered = hit;
        Refresh();
    }
}

void NewsListPanel::onContentMouseLeave(wxMouseEvent&)
{
    if (m_hovered) {
        m_hovered.reset();
        Refresh();
    }
}
