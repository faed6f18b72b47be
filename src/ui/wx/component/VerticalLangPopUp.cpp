/*
 * Builds the language pop-up: nine flag buttons stacked in a one-column grid, with the frame
 * shrunk to fit them. Loss of focus is routed to OnKillFocus, including the frame's deactivation,
 * which is turned into a synthetic kill-focus event.
 */
#include "ui/wx/component/VerticalLangPopUp.h"

#include <wx/sizer.h>

#include "ui/wx/component/BitmapButton.h"

VerticalLangPopUp::VerticalLangPopUp(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, wxFrameNameStr)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // Nine rows, one column, no gaps. Rows follow the array's order from FR at the top to JP at
    // the bottom, which is the order the buttons are wired by.
    wxFlexGridSizer* column = new wxFlexGridSizer(9, 1, 0, 0);
    column->SetFlexibleDirection(wxBOTH);
    column->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    TransparentBitmapButton** const buttons[] = {&m_btnFlagFR, &m_btnFlagEN, &m_btnFlagDE, &m_btnFlagES, &m_btnFlagIT,
                                                 &m_btnFlagPT, &m_btnFlagBR, &m_btnFlagNL, &m_btnFlagJP};
    for (TransparentBitmapButton** button : buttons) {
        *button = new TransparentBitmapButton(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(26, 18), 0,
                                              wxDefaultValidator, wxEmptyString);
        column->Add(*button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 2);
    }
    SetSizer(column);
    Layout();
    // Shrinks the frame to the sizer's minimum size.
    column->Fit(this);
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { OnKillFocus(e); });
    // The focus sits on a flag button, and on GTK neither the frame nor the button hears of it
    // leaving for another window: the frame's deactivation stands for that loss.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
        // Skipped so the toolkit's default activation handling still runs.
        e.Skip();
        if (e.GetActive())
            return;
        wxFocusEvent lost(wxEVT_KILL_FOCUS, GetId());
        lost.SetEventObject(this);
        // Records the window that now holds focus; this is null when focus went to another
        // application.
        lost.SetWindow(wxWindow::FindFocus());
        OnKillFocus(lost);
    });
}

VerticalLangPopUp::~VerticalLangPopUp() {}

void VerticalLangPopUp::OnKillFocus(wxFocusEvent& event)
{
    // Skipped so default processing continues; subclasses override this to react to the loss.
    event.Skip();
}
