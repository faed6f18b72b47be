#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

#include "ui/wx/component/ProgressBarModel.h"

// The skinned progress bar: the skin under it, the bar's picture, the filled part of the
// filling picture, the percentage at the right and an optional label centred over the filling
// (white over the empty part, black over the filled part). Painted off-screen. Window thread only.
class CustomProgressBar : public wxPanel
{
public:
    CustomProgressBar(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);
    virtual ~CustomProgressBar();

    // Repaints only when the filling or the percentage changed.
    void setRatio(float ratio);
    void setLabel(wxString label);
    void clearLabel();
    // Stored only; shown at the next repaint.
    void setParentBackground(wxBitmap& background);
    void setMaxRange(unsigned int maxRange);

    float getRatio() const { return m_model.ratio(); }
    unsigned int getMaxRange() const { return m_model.maxRange(); }
    unsigned int getFillingValue() const { return m_model.fillingValue(); }
    void setFillingValue(unsigned int value) { m_model.setFillingValue(value); }
    unsigned int getDisplayedPercent() const { return m_model.displayedPercent(); }
    void setDisplayedPercent(unsigned int value) { m_model.setDisplayedPercent(value); }
    float getRatioDisplayPrecision() const { return m_model.ratioDisplayPrecision(); }
    const wxString& getLabel() const { return m_label; }
    int getFillingPosWidth() const;
    int getTextPositionRight() const;
    // Width in pixels of the drawn filling.
    int getFilledWidth() const;

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);

    ProgressBarModel m_model;
    wxString m_label;
    wxBitmap m_background;
    wxBitmap m_filling;
    wxBitmap m_parentBackground;
    wxBitmap m_buffer;
};
