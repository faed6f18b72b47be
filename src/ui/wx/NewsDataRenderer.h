#pragma once

#include <wx/font.h>

#include "ui/wx/ListData.h"
#include "ui/wx/ListDataRenderer.h"
#include "ui/wx/TextWrapper.h"

// A News entry: pictogram on the left, bold title, then the date line; the hovered entry on the
// hover colour. Heights are measured once and kept in the entry. Window thread only.
class NewsDataRenderer final : public ListDataRenderer<NewsData>
{
public:
    NewsDataRenderer();

    virtual int getDataHeight(boost::shared_ptr<NewsData> data) override;
    virtual void drawData(wxDC& dc, const wxRect& rect, boost::shared_ptr<NewsData> data, bool hovered) override;
    virtual bool isUsingMouseOver() const override { return true; }

    // The font at 11 skin points.
    void setFont(const wxFont& font);
    // The wrapping width of every later measure.
    void setLineWidth(int width) { m_wrapper.setWidth(width); }

    // Pixels above the content and again below it.
    int m_margin;
    // Extra pixels between measured lines.
    int m_lineSpacing;

private:
    wxFont m_font;
    int m_lineHeight;
    int m_dateOffset;
    TextWrapper m_wrapper;
};
