#pragma once

#include <wx/dialog.h>

class wxButton;
class wxHyperlinkCtrl;
class wxStaticBitmap;
class wxStaticText;

// Generated form of an error notice: a picture, the message, a link under a short code text
// and OK. OK and Escape close it.
class BaseErrorMessage : public wxDialog
{
public:
    BaseErrorMessage(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style);
    virtual ~BaseErrorMessage();

protected:
    wxStaticBitmap* m_bitmap;
    wxStaticText* m_message;
    wxHyperlinkCtrl* m_hyperlink;
    wxButton* m_btnOK;
};
