/*
 * Skinned push buttons built on a panel that paints itself. Each paint copies the piece of the
 * parent's background that lies under the button, or fills with the parent's colour, then draws
 * the bitmap the subclass picks and centres the text on top. Mouse events reach virtual handlers
 * that the two subclasses override. Each subclass keeps its pointer state in a ButtonState struct,
 * asks that struct which look to draw, and queues a click through generateClickEvent when a
 * release counts as one. The bitmap setters store the bitmap and repaint.
 */
#include "ui/wx/component/BitmapButton.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "ui/wx/ResourcesManager.h"

namespace {

// Point size of the bold font set at construction for the centred text.
const int BUTTON_TEXT_POINTS = 11;

} // namespace

// The name argument is ignored, and the panel always gets an empty name.
BitmapButton::BitmapButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size,
                           long style, const wxString& /*name*/)
    : wxPanel(parent, id, pos, size, style, wxEmptyString)
{
    // Together with the empty erase handler, this leaves every pixel to OnPaint, so the toolkit
    // does not erase the window first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(getAppFont(BUTTON_TEXT_POINTS, wxFONTWEIGHT_BOLD));
    Bind(wxEVT_ERASE_BACKGROUND, &BitmapButton::OnEraseBackground, this);
    Bind(wxEVT_PAINT, &BitmapButton::OnPaint, this);
    // Through lambdas so that the subclasses' overrides run.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnMousePressed(e); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnMouseReleased(e); });
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) { OnMouseEnter(e); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) { OnMouseLeave(e); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { OnMouseMove(e); });
    // Stored directly, with no repaint and no call to a subclass's setDefaultBitmap.
    m_defaultBitmap = bitmap;
}

BitmapButton::~BitmapButton() {}

// Copies unless the caller passed the field itself, then queues a repaint so the new bitmap shows.
void BitmapButton::store(wxBitmap& field, wxBitmap& bitmap)
{
    if (&field != &bitmap)
        field = bitmap;
    repaint();
}

void BitmapButton::setDefaultBitmap(wxBitmap& bitmap)
{
    store(m_defaultBitmap, bitmap);
}

void BitmapButton::setHoverBitmap(wxBitmap& bitmap)
{
    store(m_hoverBitmap, bitmap);
}

void BitmapButton::setPressedBitmap(wxBitmap& bitmap)
{
    store(m_pressedBitmap, bitmap);
}

void BitmapButton::setDisabledBitmap(wxBitmap& bitmap)
{
    store(m_disabledBitmap, bitmap);
}

void BitmapButton::setParentBackground(wxBitmap& background)
{
    store(m_parentBackground, background);
}

void BitmapButton::setText(wxString text)
{
    m_text = text;
}

wxString BitmapButton::getText() const
{
    return m_text;
}

// Repaints whether or not the state changed. wxPanel's result is true only when the enabled state
// actually changed.
bool BitmapButton::Enable(bool enable)
{
    const bool changed = wxPanel::Enable(enable);
    repaint();
    return changed;
}

// Queued rather than processed, so handlers run after the current mouse handler has returned. The
// command has the same type and id as an ordinary button's, so parents can bind it the usual way.
void BitmapButton::generateClickEvent()
{
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, GetId());
    GetEventHandler()->AddPendingEvent(click);
}

// Each base handler only skips, which passes the event on to default processing.
void BitmapButton::OnMousePressed(wxMouseEvent& event)
{
    event.Skip();
}

void BitmapButton::OnMouseReleased(wxMouseEvent& event)
{
    event.Skip();
}

void BitmapButton::OnMouseLeave(wxMouseEvent& event)
{
    event.Skip();
}

void BitmapButton::OnMouseEnter(wxMouseEvent& event)
{
    event.Skip();
}

void BitmapButton::OnMouseMove(wxMouseEvent& event)
{
    event.Skip();
}

wxBitmap& BitmapButton::bitmapFor(ButtonLook look)
{
    wxBitmap* candidate = &m_defaultBitmap;
    switch (look) {
    case BUTTON_LOOK_HOVER:
        candidate = &m_hoverBitmap;
        break;
    case BUTTON_LOOK_PRESSED:
        candidate = &m_pressedBitmap;
        break;
    case BUTTON_LOOK_DISABLED:
        candidate = &m_disabledBitmap;
        break;
    case BUTTON_LOOK_DEFAULT:
        break;
    }
    // The default bitmap may itself be not Ok; OnPaint checks before drawing it.
    return candidate->IsOk() ? *candidate : m_defaultBitmap;
}

// True only when this panel itself holds the keyboard focus, not one of its children.
bool BitmapButton::hasFocus() const
{
    return wxWindow::FindFocus() == this;
}

void BitmapButton::OnEraseBackground(wxEraseEvent&) {}

void BitmapButton::OnPaint(wxPaintEvent&)
{
    const wxSize size = GetSize();
    const wxPoint position = GetPosition();
    // The subclass picks the bitmap from its pointer state and the enabled flag.
    wxBitmap& bitmap = getBitmapToDraw();

    wxPaintDC dc(this);
    PrepareDC(dc);
    // Drawing is limited to the part that needs repainting, inside the button's own rectangle.
    wxRegion clip = GetUpdateRegion();
    clip.Intersect(wxRect(0, 0, size.x, size.y));
    dc.SetDeviceClippingRegion(clip);

    if (m_parentBackground.IsOk()) {
        // The background is in the parent's client coordinates, so the button's position is the
        // source offset. For example, a button at x 100 that is 40 wide, over a background 120
        // wide, copies only 20 columns.
        const int width = std::min(size.x, m_parentBackground.GetWidth() - position.x);
        const int height = std::min(size.y, m_parentBackground.GetHeight() - position.y);
        // A button partly off the background's top or left edge gets no copy at all.
        if (width > 0 && height > 0 && position.x >= 0 && position.y >= 0) {
            wxMemoryDC source(m_parentBackground);
            dc.Blit(0, 0, width, height, &source, position.x, position.y, wxCOPY, false);
        }
    } else {
        const wxWindow* parent = GetParent();
        // Without a background bitmap the button uses the parent's colour, or its own when it has
        // no parent.
        dc.SetBrush(wxBrush(parent != NULL ? parent->GetBackgroundColour() : GetBackgroundColour()));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, 0, 0, true);
    if (!m_text.empty()) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(*wxBLACK);
        const wxSize text = dc.GetTextExtent(m_text);
        // Centred on the button. Text wider than the button gets a negative offset and is clipped
        // on both sides: 100 pixels of text on an 80-pixel button starts at x -10.
        dc.DrawText(m_text, (size.x - text.x) / 2, (size.y - text.y) / 2);
    }
}

namespace {

void fitToBitmap(wxWindow* button, const wxBitmap& bitmap, const wxSize& size)
{
    // Only when the caller asked for the default size. The button then takes the bitmap's size and
    // keeps its position.
    if (size == wxDefaultSize && bitmap.IsOk())
        button->SetSize(-1, -1, bitmap.GetWidth(), bitmap.GetHeight(), wxSIZE_USE_EXISTING);
}

} // namespace

ShapedBitmapButton::ShapedBitmapButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos,
                                       const wxSize& size, long style, const wxValidator& /*validator*/,
                                       const wxString& name)
    : BitmapButton(parent, id, bitmap, pos, size, style, name)
{
    fitToBitmap(this, bitmap, size);
}

ShapedBitmapButton::~ShapedBitmapButton() {}

void ShapedBitmapButton::setDefaultBitmap(wxBitmap& bitmap)
{
    BitmapButton::setDefaultBitmap(bitmap);
    // Cleared first so the old shape does not linger, and stays empty when the new bitmap is not
    // Ok.
    m_region = wxRegion();
    if (bitmap.IsOk())
        m_region.Union(bitmap, Tirovander::UISkin::maskColor, 0);
}

void ShapedBitmapButton::OnMousePressed(wxMouseEvent&)
{
    // The press counts anywhere in the rectangle; the shape matters only on move and release. The
    // event is not skipped.
    m_state.press();
    repaint();
}

void ShapedBitmapButton::OnMouseReleased(wxMouseEvent& event)
{
    // Clicks only when the release point lies inside the shape, wherever the press began.
    if (m_state.release(m_region.Contains(event.GetX(), event.GetY()) != wxOutRegion))
        generateClickEvent();
    repaint();
}

void ShapedBitmapButton::OnMouseLeave(wxMouseEvent& event)
{
    // Repaints only when the pointer had been over the shape.
    if (m_state.leave())
        repaint();
    event.Skip();
}

void ShapedBitmapButton::OnMouseMove(wxMouseEvent& event)
{
    // Hover is tracked by motion events because the toolkit's enter and leave events follow the
    // rectangle, not the shape.
    const bool inside = m_region.Contains(event.GetX(), event.GetY()) != wxOutRegion;
    if (m_state.move(inside, event.LeftIsDown(), hasFocus()))
        repaint();
    event.Skip();
}

wxBitmap& ShapedBitmapButton::getBitmapToDraw()
{
    return bitmapFor(m_state.look(IsEnabled()));
}

TransparentBitmapButton::TransparentBitmapButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos,
                                                 const wxSize& size, long style, const wxValidator& /*validator*/,
                                                 const wxString& name)
    : BitmapButton(parent, id, bitmap, pos, size, style, name)
{
    fitToBitmap(this, bitmap, size);
}

TransparentBitmapButton::~TransparentBitmapButton() {}

void TransparentBitmapButton::OnMousePressed(wxMouseEvent&)
{
    m_state.press();
    repaint();
}

void TransparentBitmapButton::OnMouseReleased(wxMouseEvent&)
{
    // Clicks only when the press was not cancelled by leaving the rectangle.
    if (m_state.release())
        generateClickEvent();
    repaint();
}

void TransparentBitmapButton::OnMouseLeave(wxMouseEvent& event)
{
    // Leaving cancels any press, so a later release elsewhere does not click.
    m_state.leave();
    repaint();
    event.Skip();
}

void TransparentBitmapButton::OnMouseEnter(wxMouseEvent& event)
{
    // Entering with the left button held restores the pressed look only when this button has the
    // focus.
    m_state.enter(event.LeftIsDown(), hasFocus());
    repaint();
    event.Skip();
}

wxBitmap& TransparentBitmapButton::getBitmapToDraw()
{
    return bitmapFor(m_state.look(IsEnabled()));
}
