#pragma once

#include <functional>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <wx/bitmap.h>
#include <wx/font.h>

#include "ui/wx/component/ScrollingPanel.h"

// One News entry: category pictogram, bold title, date line, and the address a click opens.
struct NewsData
{
    wxString m_title;
    wxString m_link;
    wxString m_date;
    boost::shared_ptr<wxBitmap> m_picture;
};

// The News page: one stripe per entry separated by one-pixel lines, the entry under the pointer
// highlighted; a click on an entry goes to the listener. Window thread only.
class NewsListPanel : public ScrollingPanel
{
public:
    static const int MARGIN = 2;
    static const int SEPARATOR_HEIGHT = 1;

    NewsListPanel(wxWindow* parent, const wxPoint& pos, const wxSize& size);

    void setListener(const std::function<void(boost::shared_ptr<NewsData>)>& listener) { m_listener = listener; }
    void addData(boost::shared_ptr<NewsData> item);
    void removeAllData();
    int itemCount() const { return static_cast<int>(m_items.size()); }
    boost::shared_ptr<NewsData> item(int index) const { return m_items[index]; }
    int itemHeight(const NewsData& item) const;
    // The entry whose rows hold that point of the panel (the separator row below an entry holds
    // none), or null.
    boost::shared_ptr<NewsData> itemAt(const wxPoint& point) const;

protected:
    virtual void drawContent(wxDC& dc, const wxRect& area) override;
    virtual int getContentHeight() override;
    virtual void onContentClick(wxMouseEvent& event) override;
    virtual void onContentMouseMove(wxMouseEvent& event) override;
    virtual void onContentMouseLeave(wxMouseEvent& event) override;

private:
    std::vector<boost::shared_ptr<NewsData> > m_items;
    boost::shared_ptr<NewsData> m_hovered;
    std::function<void(boost::shared_ptr<NewsData>)> m_listener;
    wxFont m_font;
};
