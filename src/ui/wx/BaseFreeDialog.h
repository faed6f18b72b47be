#pragma once

#include <wx/dialog.h>

class wxBoxSizer;
class wxButton;
class wxStaticText;

// Generated form of the question dialog: a message, a hidden send-log button and a Help
// button; the choices are added at run time by the subclass.
class BaseFreeDialog : public wxDialog
{
public:
    BaseFreeDialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    virtual ~BaseFreeDialog();

protected:
    virtual void onClickSendLog(wxCommandEvent& event);
    virtual void onClickHelp(wxCommandEvent& event);

    wxStaticText* m_message;
    wxBoxSizer* m_buttonSizer;
    wxButton* m_btnSendLog;
    wxButton* m_btnHelp;
};
