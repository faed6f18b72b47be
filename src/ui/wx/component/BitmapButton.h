#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/validate.h>

#include "ui/wx/component/ButtonState.h"

// Push buttons drawn over the piece of the window's skin under them. A click becomes an
// ordinary button-click command event with the button's id, queued after the mouse handler.
// Window thread only.
class BitmapButton : public wxPanel
{
public:
    BitmapButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size, long style,
                 const wxString& name);
    virtual ~BitmapButton();

    virtual void setDefaultBitmap(wxBitmap& bitmap);
    const wxBitmap& getDefaultBitmap() const { return m_defaultBitmap; }
    void setHoverBitmap(wxBitmap& bitmap);
    void setPressedBitmap(wxBitmap& bitmap);
    void setDisabledBitmap(wxBitmap& bitmap);
    // The parent's background, in the parent's client coordinates.
    void setParentBackground(wxBitmap& background);

    // Stored only; the caller repaints.
    void setText(wxString text);
    wxString getText() const;

    virtual bool Enable(bool enable = true) override;
    void generateClickEvent();

protected:
    virtual void OnMousePressed(wxMouseEvent& event);
    virtual void OnMouseReleased(wxMouseEvent& event);
    virtual void OnMouseLeave(wxMouseEvent& event);
    virtual void OnMouseEnter(wxMouseEvent& event);
    virtual void OnMouseMove(wxMouseEvent& event);
    virtual wxBitmap& getBitmapToDraw() = 0;

    // The bitmap of a look, or the default one when that bitmap is missing.
    wxBitmap& bitmapFor(ButtonLook look);
    bool hasFocus() const;
    void repaint() { Refresh(true, NULL); }

    wxBitmap m_parentBackground;
    wxBitmap m_defaultBitmap;
    wxBitmap m_hoverBitmap;
    wxBitmap m_pressedBitmap;
    wxBitmap m_disabledBitmap;
    wxString m_text;

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void store(wxBitmap& field, wxBitmap& bitmap);
};

// Hover area: the pixels of the default bitmap that are not the mask colour (Play, Options).
class ShapedBitmapButton : public BitmapButton
{
public:
    ShapedBitmapButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size,
                       long style, const wxValidator& validator, const wxString& name);
    virtual ~ShapedBitmapButton();

    virtual void setDefaultBitmap(wxBitmap& bitmap) override;

    const ShapedButtonState& state() const { return m_state; }
    const wxRegion& region() const { return m_region; }

protected:
    virtual void OnMousePressed(wxMouseEvent& event) override;
    virtual void OnMouseReleased(wxMouseEvent& event) override;
    virtual void OnMouseLeave(wxMouseEvent& event) override;
    virtual void OnMouseMove(wxMouseEvent& event) override;
    virtual wxBitmap& getBitmapToDraw() override;

private:
    ShapedButtonState m_state;
    wxRegion m_region;
};

// Hover follows the pointer over the button's rectangle (top bar, flags, tabs, scroll bar).
class TransparentBitmapButton : public BitmapButton
{
public:
    TransparentBitmapButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size,
                            long style, const wxValidator& validator, const wxString& name);
    virtual ~TransparentBitmapButton();

    const TransparentButtonState& state() const { return m_state; }

protected:
    virtual void OnMousePressed(wxMouseEvent& event) override;
    virtual void OnMouseReleased(wxMouseEvent& event) override;
    virtual void OnMouseLeave(wxMouseEvent& event) override;
    virtual void OnMouseEnter(wxMouseEvent& event) override;
    virtual wxBitmap& getBitmapToDraw() override;

private:
    TransparentButtonState m_state;
};
