#pragma once

#include <wx/frame.h>

class TransparentBitmapButton;

// Generated form of the language pop-up: a borderless frame with one column of nine flag
// buttons. The main window wires the buttons by position and gives them their bitmaps.
class VerticalLangPopUp : public wxFrame
{
public:
    VerticalLangPopUp(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                      long style);
    virtual ~VerticalLangPopUp();

    TransparentBitmapButton* m_btnFlagFR;
    TransparentBitmapButton* m_btnFlagEN;
    TransparentBitmapButton* m_btnFlagDE;
    TransparentBitmapButton* m_btnFlagES;
    TransparentBitmapButton* m_btnFlagIT;
    TransparentBitmapButton* m_btnFlagPT;
    TransparentBitmapButton* m_btnFlagBR;
    TransparentBitmapButton* m_btnFlagNL;
    TransparentBitmapButton* m_btnFlagJP;

protected:
    virtual void OnKillFocus(wxFocusEvent& event);
};
