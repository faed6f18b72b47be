#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>
#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/pen.h>
#include <wx/utils.h>

#include "ui/wx/ListDataEventListener.h"
#include "ui/wx/ListDataRenderer.h"
#include "ui/wx/component/ScrollingPanel.h"

// A scrolling list of shared entries of type T, measured and drawn by its renderer, each entry
// followed by a separator band. The entry under the pointer is drawn hovered when the renderer
// wants it; clicks on an entry go to the listener. Window thread only.
template <class T>
class CustomList : public ScrollingPanel
{
public:
    typedef ListDataRenderer<T> Renderer;
    typedef ListDataEventListener<T> Listener;

    CustomList(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
        : ScrollingPanel(parent, id, pos, size, style),
          m_contentHeightStale(false),
          m_contentHeight(0),
          m_separatorHeight(1),
          m_separatorColour(*wxBLACK),
          m_listener(NULL)
    {
    }
    virtual ~CustomList() {}

    // Neither repaints nor scrolls: the caller does what it needs.
    void addData(boost::shared_ptr<T> data)
    {
        m_items.push_back(data);
        int height = dataHeight(data);
        if (m_separatorHeight > 0 && m_items.size() >= 2)
            height += m_separatorHeight;
        m_contentHeight += height;
    }

    // The entry keeps its place; an index outside the list does nothing.
    void replaceData(int index, boost::shared_ptr<T> data)
    {
        if (index < 0 || index >= dataCount())
            return;
        m_contentHeight -= dataHeight(m_items[index]);
        m_items[index] = data;
        m_contentHeight += dataHeight(data);
        updateFromThumbPositionPercent();
        Refresh();
    }

    // No repaint. The hovered entry stays referenced until the pointer moves or leaves.
    void removeAllData()
    {
        m_contentHeightStale = true;
        m_items.clear();
    }

    // Pointer tracking follows the renderer's wish.
    void setRenderer(boost::shared_ptr<Renderer> renderer)
    {
        m_renderer = renderer;
        enableMouseMoveEvents(m_renderer && m_renderer->isUsingMouseOver());
    }

    void setSeparatorHeight(int height)
    {
        if (height != m_separatorHeight)
            m_contentHeightStale = true;
        m_separatorHeight = height;
    }
    void setSeparatorColour(const wxColour& colour) { m_separatorColour = colour; }
    // Not owned; null ignores clicks.
    void setListener(Listener* listener) { m_listener = listener; }

    int dataCount() const { return static_cast<int>(m_items.size()); }
    boost::shared_ptr<T> data(int index) const { return m_items[index]; }
    boost::shared_ptr<T> hoveredData() const { return m_hoveredItem; }
    boost::shared_ptr<Renderer> renderer() const { return m_renderer; }
    int separatorHeight() const { return m_separatorHeight; }
    int dataHeight(const boost::shared_ptr<T>& data) { return m_renderer ? m_renderer->getDataHeight(data) : 0; }
    int contentHeight() { return getContentHeight(); }

protected:
    virtual void drawContent(wxDC& dc, const wxRect& area) override
    {
        const wxPoint pointer = ScreenToClient(wxGetMousePosition());
        const wxRect content = contentRect();
        dc.SetBrush(wxBrush(GetBackgroundColour()));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(content);
        if (!m_renderer)
            return;
        const wxBrush separator(m_separatorColour);
        wxRect rect(content.x, -offset(), content.width, 0);
        for (size_t i = 0; i < m_items.size(); ++i) {
            rect.height = m_renderer->getDataHeight(m_items[i]);
            if (rect.Intersects(area)) {
                m_renderer->drawData(dc, rect, m_items[i], rect.Contains(pointer));
                if (m_separatorHeight > 0) {
                    dc.SetBrush(separator);
                    dc.SetPen(*wxTRANSPARENT_PEN);
                    dc.DrawRectangle(rect.x, rect.GetBottom() + 1, rect.width, m_separatorHeight);
                }
            }
            rect.y += rect.height + m_separatorHeight;
        }
    }

    virtual int getContentHeight() override
    {
        if (!m_contentHeightStale)
            return m_contentHeight;
        int height = 0;
        for (size_t i = 0; i < m_items.size(); ++i)
            height += dataHeight(m_items[i]);
        if (m_separatorHeight > 0 && m_items.size() >= 2)
            height += m_separatorHeight * static_cast<int>(m_items.size() - 1);
        m_contentHeight = height;
        m_contentHeightStale = false;
        return m_contentHeight;
    }

    virtual void onContentClick(wxMouseEvent& event) override
    {
        if (m_listener == NULL)
            return;
        const boost::shared_ptr<T> hit = dataAt(event.GetY());
        if (hit)
            m_listener->onDataClick(hit);
    }

    virtual void onContentMouseMove(wxMouseEvent& event) override
    {
        const boost::shared_ptr<T> hit = dataAt(event.GetY());
        if (hit != m_hoveredItem) {
            m_hoveredItem = hit;
            Refresh();
        }
    }

    virtual void onContentMouseLeave(wxMouseEvent&) override
    {
        if (m_hoveredItem) {
            m_hoveredItem.reset();
            Refresh();
        }
    }

private:
    // The entry whose band holds that panel row: its rows and the separator rows below it, less
    // the band's last row, which holds none.
    boost::shared_ptr<T> dataAt(int panelY)
    {
        const int y = panelY + offset() - contentRect().y;
        int top = 0;
        for (size_t i = 0; i < m_items.size(); ++i) {
            const int end = top + dataHeight(m_items[i]) + m_separatorHeight - 1;
            if (top <= y && y < end)
                return m_items[i];
            top = end + 1;
        }
        return boost::shared_ptr<T>();
    }

    std::vector<boost::shared_ptr<T> > m_items;
    boost::shared_ptr<Renderer> m_renderer;
    bool m_contentHeightStale;
    int m_contentHeight;
    int m_separatorHeight;
    wxColour m_separatorColour;
    boost::shared_ptr<T> m_hoveredItem;
    Listener* m_listener;
};
