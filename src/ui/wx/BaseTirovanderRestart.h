#pragma once

#include <wx/dialog.h>

class wxButton;
class wxStaticBitmap;
class wxStaticText;

// Generated form of the restart notice: a picture, the notice and an OK button. The handlers
// only let their events go on.
class BaseTirovanderRestart : public wxDialog
{
public:
    BaseTirovanderRestart(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                          long style);
    virtual ~BaseTirovanderRestart();

protected:
    virtual void onClickClose(wxCloseEvent& event);
    virtual void onClickOK(wxCommandEvent& event);

    wxStaticBitmap* m_bitmap;
    wxStaticText* m_message;
    wxButton* m_btnOK;
};
