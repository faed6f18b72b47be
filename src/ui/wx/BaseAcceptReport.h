#pragma once

#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxStdDialogButtonSizer;

// Generated form of the report-consent question: the question, a remember-my-answer box and
// Yes and No. The handlers only let their events go on.
class BaseAcceptReport : public wxDialog
{
public:
    BaseAcceptReport(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style);
    virtual ~BaseAcceptReport();

protected:
    virtual void onClickNotNow(wxCloseEvent& event);
    virtual void onClickNo(wxCommandEvent& event);
    virtual void onClickYes(wxCommandEvent& event);

    wxStaticText* m_message;
    wxCheckBox* m_chkRememberAnswer;
    wxStdDialogButtonSizer* m_stdButtons;
    wxButton* m_btnYes;
    wxButton* m_btnNo;
};
