#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "ui/wx/component/ScrollModel.h"

class TransparentBitmapButton;

// Abstract base of the custom-drawn lists: a content drawn by the subclass, scrolled by a skinned
// scroll bar (arrows, thumb and track on a strip along the right edge) and the mouse wheel.
// Painted through an off-screen buffer. Window thread only; the two repeat timers are
// toolkit timers delivered on that thread.
class ScrollingPanel : public wxPanel
{
public:
    ScrollingPanel(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);
    virtual ~ScrollingPanel();

    // In the panel's own coordinates. No repaint.
    void setParentBackground(wxBitmap& background);
    void enableMouseMoveEvents(bool enable);

    void scrollDown(int pixels);
    void scrollUp(int pixels);
    void scrollToEnd();
    void updateFromOffset();
    void updateFromThumbPositionPercent();
    void adaptScollbarVisibilityToContent();
    void setScrollbarVisibility(bool visible);
    void computeLayout();

    int offset() const { return m_model.offset(); }
    int percent() const { return m_model.percent(); }
    bool scrollbarVisible() const { return m_scrollbarVisible; }
    // Where the content is drawn: the panel less the scroll bar's strip.
    wxRect contentRect() const;

protected:
    virtual void drawContent(wxDC& dc, const wxRect& area) = 0;
    virtual int getContentHeight() = 0;
    virtual void onContentClick(wxMouseEvent& event);
    virtual void onContentMouseMove(wxMouseEvent& event);
    virtual void onContentMouseLeave(wxMouseEvent& event);

    wxBitmap m_parentBackground;
    wxBitmap m_buffer;
    wxBitmap m_scrollbarBackground;

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnMouseClick(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnScrollTimer(wxTimerEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnMouseEnter(wxMouseEvent& event);
    void OnBtnPressed(wxMouseEvent& event);
    void OnBtnReleased(wxMouseEvent& event);
    void OnThumbPressed(wxMouseEvent& event);
    void OnThumbReleased(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void stopTimer(wxTimer& timer);
    void refreshModel();
    void placeThumb();

    wxBitmap m_upBitmap;
    wxBitmap m_downBitmap;
    wxBitmap m_thumbBitmap;
    TransparentBitmapButton* m_upButton;
    TransparentBitmapButton* m_downButton;
    TransparentBitmapButton* m_thumb;
    ScrollModel m_model;
    int m_arrowStep;
    wxTimer m_arrowTimer;
    wxTimer m_thumbTimer;
    // The arrow that the running arrow timer repeats.
    wxWindow* m_repeatedArrow;
    bool m_mouseMoveEventsEnabled;
    bool m_scrollbarVisible;
};
