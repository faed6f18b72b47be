/*
 * Builds a dialog with a message, a remember-answer check box and Yes and No buttons, then
 * connects closing and the two buttons to handlers. Each handler only calls Skip, so the event
 * goes on to any other or default handling. The destructor undoes each connection made in the
 * constructor.
 */
#include "ui/wx/BaseAcceptReport.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "i18n/Translator.h"
#include "ui/wx/FormSizers.h"

BaseAcceptReport::BaseAcceptReport(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style)
{
    // The base is default-constructed, so Create makes the window here, before any child is given
    // it as parent.
    Create(parent, id, title, pos, size, style, "dialog");
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // One column: the rows follow the items.
    wxFlexGridSizer* root = newFormGrid(0, 1);

    wxFlexGridSizer* text = newFormGrid(2, 2);
    m_message = new wxStaticText(this, wxID_ANY, trans_wx("I18N_SEND_INFORMATIONS_SHORT"), wxDefaultPosition,
                                 wxDefaultSize, 0, "staticText");
    wrapLabel(m_message, 340);
    text->Add(m_message, 1, wxALL | wxEXPAND, 2);
    // A spacer 0 wide and 25 high next to the message.
    text->Add(0, 25, 1, wxEXPAND, 0);
    root->Add(text, 1, wxALL | wxEXPAND, 5);

    wxFlexGridSizer* answer = newFormGrid(3, 1);
    // Column 0 and row 0, the check box row, take the extra space when the dialog grows.
    answer->AddGrowableCol(0);
    answer->AddGrowableRow(0);
    wxGridSizer* remember = new wxGridSizer(1, 1, 0, 0);
    m_chkRememberAnswer = new wxCheckBox(this, wxID_ANY, trans_wx("I18N_REMAIN_ANSWER"), wxDefaultPosition,
                                         wxDefaultSize, 0, wxDefaultValidator, "check");
    remember->Add(m_chkRememberAnswer, 0, wxALL, 5);
    answer->Add(remember, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    m_stdButtons = new wxStdDialogButtonSizer();
    m_btnYes = new wxButton(this, wxID_YES, trans_wx("I18N_YES"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    m_stdButtons->AddButton(m_btnYes);
    m_btnNo = new wxButton(this, wxID_NO, trans_wx("I18N_NO"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                           "button");
    m_stdButtons->AddButton(m_btnNo);
    // Realize places the added buttons in the platform's order.
    m_stdButtons->Realize();
    answer->Add(m_stdButtons, 1, wxALL | wxEXPAND, 5);
    answer->Add(10, 0, 0, 0, 0);
    root->Add(answer, 1, wxEXPAND, 0);
    root->Add(0, 0, 1, wxEXPAND, 0);

    SetSizer(root);
    Layout();
    // Fit sizes the dialog to the minimum the sizers need.
    root->Fit(this);

    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(BaseAcceptReport::onClickNotNow));
    m_btnNo->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseAcceptReport::onClickNo), NULL, this);
    m_btnYes->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseAcceptReport::onClickYes), NULL, this);
}

BaseAcceptReport::~BaseAcceptReport()
{
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(BaseAcceptReport::onClickNotNow));
    // The buttons still exist here: child windows are destroyed by the base class destructor,
    // which runs after this one.
    m_btnNo->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseAcceptReport::onClickNo), NULL, this);
    m_btnYes->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseAcceptReport::onClickYes), NULL, this);
}

void BaseAcceptReport::onClickNotNow(wxCloseEvent& event)
{
    event.Skip();
}

void BaseAcceptReport::onClickNo(wxCommandEvent& event)
{
    event.Skip();
}

void BaseAcceptReport::onClickYes(wxCommandEvent& event)
{
    event.Skip();
}
