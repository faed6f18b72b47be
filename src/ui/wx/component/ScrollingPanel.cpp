/*
 * Connects ScrollModel to the toolkit for a list drawn by a subclass. Clicks, wheel turns and
 * timer ticks first call refreshModel so the model sees the subclass's current content height.
 * They then ask the model to move, and only when it reports a change do they move the thumb button
 * and repaint. Painting draws the content and the scroll bar's strip into m_buffer, then copies
 * the damaged box to the screen. Pressing an arrow or the thumb starts a repeating timer that
 * polls the mouse button and stops itself once the button is up.
 */
#include "ui/wx/component/ScrollingPanel.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/utils.h>

#include "ui/wx/ResourcesManager.h"
#include "ui/wx/component/BitmapButton.h"

namespace {

// While an arrow is held, each tick scrolls m_arrowStep pixels, 5 by default, which makes 100
// pixels per second.
const int ARROW_PERIOD_MS = 50;
// Thumb drags are followed by polling the pointer on this period rather than through motion
// events.
const int THUMB_PERIOD_MS = 20;

wxRect toWx(const ScrollRect& r)
{
    return wxRect(r.x, r.y, r.width, r.height);
}

} // namespace

ScrollingPanel::ScrollingPanel(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, wxPanelNameStr),
      m_upButton(NULL),
      m_downButton(NULL),
      m_thumb(NULL),
      m_arrowStep(ScrollModel::ARROW_STEP),
      m_repeatedArrow(NULL),
      m_mouseMoveEventsEnabled(false),
      m_scrollbarVisible(true)
{
    // Together with the empty erase handler, this leaves all drawing to OnPaint, which covers the
    // damaged area from the buffer.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_upBitmap = skinBitmap("BTN_SCROLLBAR_UP_DEFAULT");
    m_downBitmap = skinBitmap("BTN_SCROLLBAR_DOWN_DEFAULT");
    m_thumbBitmap = skinBitmap("THUMB_TABBEDPANE");
    // The strip's size comes from the down arrow's picture; a missing picture gives zero sizes and
    // a strip only 3 pixels wide.
    const wxSize arrowSize = m_downBitmap.IsOk() ? m_downBitmap.GetSize() : wxSize(0, 0);
    const wxSize thumbSize = m_thumbBitmap.IsOk() ? m_thumbBitmap.GetSize() : wxSize(0, 0);
    m_model.setPartSizes(arrowSize.x, arrowSize.y, thumbSize.x, thumbSize.y);
    m_upButton = new TransparentBitmapButton(this, wxID_ANY, m_upBitmap, wxDefaultPosition,
                                             m_upBitmap.IsOk() ? m_upBitmap.GetSize() : wxDefaultSize, 0,
                                             wxDefaultValidator, wxEmptyString);
    m_downButton = new TransparentBitmapButton(this, wxID_ANY, m_downBitmap, wxDefaultPosition,
                                               m_downBitmap.IsOk() ? m_downBitmap.GetSize() : wxDefaultSize, 0,
                                               wxDefaultValidator, wxEmptyString);
    m_thumb = new TransparentBitmapButton(this, wxID_ANY, m_thumbBitmap, wxDefaultPosition,
                                          m_thumbBitmap.IsOk() ? m_thumbBitmap.GetSize() : wxDefaultSize, 0,
                                          wxDefaultValidator, wxEmptyString);
    // Must follow the button creation, since computeLayout moves all three buttons and allocates
    // the buffer.
    computeLayout();
    // Each timer gets its own id so the shared OnScrollTimer can tell them apart.
    m_arrowTimer.SetOwner(this, wxNewId());
    m_thumbTimer.SetOwner(this, wxNewId());

    Bind(wxEVT_ERASE_BACKGROUND, &ScrollingPanel::OnEraseBackground, this);
    Bind(wxEVT_PAINT, &ScrollingPanel::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ScrollingPanel::OnMouseClick, this);
    Bind(wxEVT_SIZE, &ScrollingPanel::OnSize, this);
    Bind(wxEVT_TIMER, &ScrollingPanel::OnScrollTimer, this);
    Bind(wxEVT_MOUSEWHEEL, &ScrollingPanel::OnMouseWheel, this);
    Bind(wxEVT_ENTER_WINDOW, &ScrollingPanel::OnMouseEnter, this);
    // Bound later than the buttons' own handlers, so these run first and end the event.
    for (TransparentBitmapButton* arrow : {m_downButton, m_upButton}) {
        arrow->Bind(wxEVT_LEFT_DOWN, &ScrollingPanel::OnBtnPressed, this);
        arrow->Bind(wxEVT_LEFT_UP, &ScrollingPanel::OnBtnReleased, this);
    }
    // A thumb press only starts the polling timer; the drag itself happens in OnScrollTimer.
    m_thumb->Bind(wxEVT_LEFT_DOWN, &ScrollingPanel::OnThumbPressed, this);
    m_thumb->Bind(wxEVT_LEFT_UP, &ScrollingPanel::OnThumbReleased, this);
}

ScrollingPanel::~ScrollingPanel()
{
    // Stops both repeat timers so no further tick is delivered to this panel.
    m_arrowTimer.Stop();
    m_thumbTimer.Stop();
}

void ScrollingPanel::setParentBackground(wxBitmap& background)
{
    // Skipping self-assignment lets a subclass pass its own m_parentBackground.
    if (&background != &m_parentBackground)
        m_parentBackground = background;
    const wxRect strip = toWx(m_model.scrollbarRect());
    // The strip is sliced from the current layout only when the picture covers it entirely;
    // otherwise the earlier slice stays, or OnPaint falls back to a plain fill.
    if (m_parentBackground.IsOk() && wxRect(m_parentBackground.GetSize()).Contains(strip))
        m_scrollbarBackground = m_parentBackground.GetSubBitmap(strip);
}

void ScrollingPanel::enableMouseMoveEvents(bool enable)
{
    // The flag keeps repeated enable or disable calls from binding or unbinding the handlers
    // twice.
    if (enable && !m_mouseMoveEventsEnabled) {
        Bind(wxEVT_MOTION, &ScrollingPanel::OnMouseMove, this);
        Bind(wxEVT_LEAVE_WINDOW, &ScrollingPanel::OnMouseLeave, this);
    } else if (!enable && m_mouseMoveEventsEnabled) {
        Unbind(wxEVT_MOTION, &ScrollingPanel::OnMouseMove, this);
        Unbind(wxEVT_LEAVE_WINDOW, &ScrollingPanel::OnMouseLeave, this);
    }
    m_mouseMoveEventsEnabled = enable;
}

void ScrollingPanel::refreshModel()
{
    // Called before every model operation so content the subclass added or removed is taken into
    // account.
    m_model.setContentHeight(getContentHeight());
}

void ScrollingPanel::placeThumb()
{
    m_thumb->Move(m_model.thumbX(), m_model.thumbY());
}

void ScrollingPanel::scrollDown(int pixels)
{
    refreshModel();
    // Moves the thumb and repaints only when the model reports that the offset changed.
    if (m_model.scrollDown(pixels)) {
        placeThumb();
        Refresh(true, NULL);
    }
}

void ScrollingPanel::scrollUp(int pixels)
{
    refreshModel();
    if (m_model.scrollUp(pixels)) {
        placeThumb();
        Refresh(true, NULL);
    }
}

void ScrollingPanel::scrollToEnd()
{
    // Through the model this sets the offset to content minus view, e.g. 300 for content 500 in a
    // 200-pixel view. The repaint comes from setScrollbarVisibility.
    m_model.setPercent(100);
    updateFromThumbPositionPercent();
}

void ScrollingPanel::updateFromOffset()
{
    refreshModel();
    // Does not repaint; the caller is expected to refresh.
    m_model.updateFromOffset();
    placeThumb();
}

void ScrollingPanel::updateFromThumbPositionPercent()
{
    // Also refreshes the model's content height before the percentage is read.
    adaptScollbarVisibilityToContent();
    const int thumbBefore = m_model.thumbY();
    m_model.updateFromThumbPositionPercent();
    // Moves the thumb window only when the model actually placed it elsewhere.
    if (m_model.thumbY() != thumbBefore)
        placeThumb();
    if (m_model.scrollbarNeeded())
        adaptScollbarVisibilityToContent();
}

void ScrollingPanel::adaptScollbarVisibilityToContent()
{
    refreshModel();
    setScrollbarVisibility(m_model.scrollbarNeeded());
}

void ScrollingPanel::setScrollbarVisibility(bool visible)
{
    // m_scrollbarVisible tells OnPaint whether to draw the track or a plain fill over the strip.
    m_thumb->Show(visible);
    m_upButton->Show(visible);
    m_downButton->Show(visible);
    m_scrollbarVisible = visible;
    Refresh(true, NULL);
}

void ScrollingPanel::computeLayout()
{
    const wxSize size = GetSize();
    // layout puts the thumb at the track's top; its position only follows the offset again after
    // the next update call.
    m_model.layout(size.x, size.y);
    m_upButton->Move(m_model.upArrowX(), m_model.upArrowY());
    m_downButton->Move(m_model.downArrowX(), m_model.downArrowY());
    placeThumb();
    // The bitmap is at least 1 by 1, since a zero-sized bitmap cannot be created; depth -1 means
    // screen depth.
    m_buffer = wxBitmap(size.x > 0 ? size.x : 1, size.y > 0 ? size.y : 1, -1);
}

wxRect ScrollingPanel::contentRect() const
{
    return toWx(m_model.contentRect());
}

// The three content hooks do nothing by default; subclasses override the ones they need.
void ScrollingPanel::onContentClick(wxMouseEvent&) {}

void ScrollingPanel::onContentMouseMove(wxMouseEvent&) {}

void ScrollingPanel::onContentMouseLeave(wxMouseEvent&) {}

// Left empty on purpose: skipping the erase avoids flicker, since OnPaint covers the area.
void ScrollingPanel::OnEraseBackground(wxEraseEvent&) {}

void ScrollingPanel::OnPaint(wxPaintEvent&)
{
    const wxRegion update = GetUpdateRegion();
    // An empty update region yields an empty box, so nothing is copied to the screen.
    const wxRect box = update.IsEmpty() ? wxRect() : update.GetBox();
    {
        wxMemoryDC dc(m_buffer);
        // Clips the subclass's drawing to the damaged region; clipping is lifted before the strip
        // so the strip is drawn whole.
        dc.SetDeviceClippingRegion(update);
        drawContent(dc, box);
        dc.DestroyClippingRegion();
        const wxRect strip = toWx(m_model.scrollbarRect());
        // The strip is redrawn only when the damaged box touches it. The arrows and thumb are
        // child windows that paint themselves over it.
        if (box.Intersects(strip)) {
            if (m_scrollbarVisible) {
                if (m_scrollbarBackground.IsOk()) {
                    dc.DrawBitmap(m_scrollbarBackground, strip.x, strip.y, false);
                } else {
                    dc.SetBrush(wxBrush(Tirovander::UISkin::tabbedPaneContentBackgroundColor));
                    dc.SetPen(*wxTRANSPARENT_PEN);
                    dc.DrawRectangle(strip);
                }
                dc.SetPen(wxPen(Tirovander::UISkin::scrollbarLinerBorderColor, 1));
                dc.SetBrush(wxBrush(Tirovander::UISkin::scrollbarLinerBackgroundColor));
                // Draws the track as a rounded liner with a 3-pixel corner radius.
                dc.DrawRoundedRectangle(toWx(m_model.trackRect()), 3.0);
            } else {
                dc.SetBrush(wxBrush(Tirovander::UISkin::tabbedPaneContentBackgroundColor));
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.DrawRectangle(strip);
            }
        }
    }
    wxPaintDC screen(this);
    PrepareDC(screen);
    // The earlier DC's block has ended, which releases m_buffer, because a bitmap can be selected
    // into only one memory DC at a time.
    wxMemoryDC buffer(m_buffer);
    screen.Blit(box.x, box.y, box.width, box.height, &buffer, box.x, box.y, wxCOPY, false);
}

void ScrollingPanel::OnMouseClick(wxMouseEvent& event)
{
    // Takes the focus so the panel receives wheel events.
    SetFocusIgnoringChildren();
    // Presses on the arrows or thumb reach their own windows, not this handler. Presses in the
    // strip outside the track are ignored.
    if (m_model.trackRect().contains(event.GetX(), event.GetY())) {
        refreshModel();
        if (m_model.trackClick(event.GetY())) {
            placeThumb();
            Refresh(true, NULL);
        }
    } else if (m_model.contentRect().contains(event.GetX(), event.GetY())) {
        // A press in the content area is passed to the subclass in panel coordinates.
        onContentClick(event);
    }
}

void ScrollingPanel::OnSize(wxSizeEvent&)
{
    // Relayout only; the strip's background slice is not cut again here.
    computeLayout();
}

void ScrollingPanel::stopTimer(wxTimer& timer)
{
    timer.Stop();
    // Takes the focus back from the pressed button so the wheel keeps scrolling the panel.
    SetFocusIgnoringChildren();
}

void ScrollingPanel::OnScrollTimer(wxTimerEvent& event)
{
    if (event.GetTimer().GetId() == m_arrowTimer.GetId()) {
        // Polling the button state stops the repeat even when the release happened outside the
        // button and no left-up event arrived.
        if (!wxGetMouseState().LeftIsDown()) {
            stopTimer(m_arrowTimer);
        } else if (m_repeatedArrow == m_upButton) {
            scrollUp(m_arrowStep);
        } else if (m_repeatedArrow == m_downButton) {
            scrollDown(m_arrowStep);
        } else {
            stopTimer(m_arrowTimer);
        }
        return;
    }
    if (event.GetTimer().GetId() != m_thumbTimer.GetId())
        return;
    if (!wxGetMouseState().LeftIsDown()) {
        stopTimer(m_thumbTimer);
        return;
    }
    // The pointer is converted to panel coordinates, and dragThumbTo clamps its y to the track.
    const wxPoint pointer = ScreenToClient(wxGetMousePosition());
    refreshModel();
    if (m_model.dragThumbTo(pointer.y)) {
        placeThumb();
        Refresh(true, NULL);
    }
}

void ScrollingPanel::OnMouseWheel(wxMouseEvent& event)
{
    refreshModel();
    if (m_model.wheel(event.GetWheelRotation(), event.GetWheelDelta())) {
        placeThumb();
        Refresh(true, NULL);
    }
}

void ScrollingPanel::OnMouseEnter(wxMouseEvent&)
{
    // Taking the focus on entry lets the wheel work without a click first.
    SetFocusIgnoringChildren();
}

void ScrollingPanel::OnBtnPressed(wxMouseEvent& event)
{
    // Any id other than the down button's is treated as the up arrow.
    m_repeatedArrow = event.GetId() == m_downButton->GetId() ? static_cast<wxWindow*>(m_downButton)
                                                               : static_cast<wxWindow*>(m_upButton);
    // The first step comes with the first tick, 50 ms after the press, not on the press itself.
    m_arrowTimer.Start(ARROW_PERIOD_MS, wxTIMER_CONTINUOUS);
}

void ScrollingPanel::OnBtnReleased(wxMouseEvent&)
{
    stopTimer(m_arrowTimer);
}

void ScrollingPanel::OnThumbPressed(wxMouseEvent&)
{
    m_thumbTimer.Start(THUMB_PERIOD_MS, wxTIMER_CONTINUOUS);
}

void ScrollingPanel::OnThumbReleased(wxMouseEvent&)
{
    stopTimer(m_thumbTimer);
}

void ScrollingPanel::OnMouseMove(wxMouseEvent& event)
{
    // Only called while enableMouseMoveEvents is on, and only moves inside the content area are
    // forwarded.
    if (m_model.contentRect().contains(event.GetX(), event.GetY()))
        onContentMouseMove(event);
}

void ScrollingPanel::OnMouseLeave(wxMouseEvent& event)
{
    // A leave is forwarded wherever the pointer was last.
    onContentMouseLeave(event);
}
