/*
 * Builds the question dialog's widgets: a message above a button row that holds a hidden, disabled
 * send-log button, a stretching gap and Help. The row's sizer is kept in a member so more buttons
 * can be put into it later. Both buttons' clicks reach the virtual handlers, which here only skip
 * the event.
 */
#include "ui/wx/BaseFreeDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "i18n/Translator.h"
#include "ui/wx/FormSizers.h"

BaseFreeDialog::BaseFreeDialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                               long style)
{
    Create(parent, id, title, pos, size, style, "dialog");
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    wxFlexGridSizer* root = newFormGrid(2, 1);
    wxFlexGridSizer* messageGrid = newFormGrid(2, 2);
    messageGrid->AddGrowableCol(0);
    messageGrid->AddGrowableRow(0);
    m_message = new wxStaticText(this, wxID_ANY, wxGetTranslation("EMPTY_TEXT"), wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText");
    m_message->Wrap(-1);
    messageGrid->Add(m_message, 1, wxALL | wxEXPAND, 10);
    // The two spacers keep the message area at least 35 pixels high and 200 wide, however short
    // the text is.
    messageGrid->Add(0, 35, 1, wxEXPAND, 0);
    messageGrid->Add(200, 0, 1, wxEXPAND, 0);
    root->Add(messageGrid, 1, wxEXPAND, 0);

    m_buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    m_btnSendLog = new wxButton(this, wxID_ANY, trans_wx("I18N_BUTTON_SEND_LOG"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    // Hidden items take no room in a sizer, so until this button is shown, the proportion-1 spacer
    // pushes Help alone to the right end.
    m_btnSendLog->Enable(false);
    m_btnSendLog->Hide();
    m_buttonSizer->Add(m_btnSendLog, 1, wxLEFT | wxTOP | wxBOTTOM, 5);
    m_buttonSizer->Add(0, 1, 1, wxEXPAND, 0);
    m_btnHelp = new wxButton(this, wxID_ANY, trans_wx("I18N_HELP"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
    m_buttonSizer->Add(m_btnHelp, 0, wxALL, 5);
    // The toolkit refuses an alignment beside wxEXPAND; the row spans the width either way.
    root->Add(m_buttonSizer, 1, wxEXPAND, 0);

    SetSizer(root);
    Layout();
    root->Fit(this);
    // The lambdas call the virtual handlers only when an event arrives, after construction, so a
    // subclass's override is the one that runs.
    m_btnSendLog->Bind(wxEVT_COMMAND_BUTTON_CLICKED, [this](wxCommandEvent& e) { onClickSendLog(e); });
    m_btnHelp->Bind(wxEVT_COMMAND_BUTTON_CLICKED, [this](wxCommandEvent& e) { onClickHelp(e); });
}

BaseFreeDialog::~BaseFreeDialog() {}

void BaseFreeDialog::onClickSendLog(wxCommandEvent& event)
{
    event.Skip();
}

void BaseFreeDialog::onClickHelp(wxCommandEvent& event)
{
    event.Skip();
}
