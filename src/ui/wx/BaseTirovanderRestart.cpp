/*
 * Builds the restart notice: a picture beside the message, above one centred OK button. It then
 * connects the window's close event and the button's click to virtual handlers that only skip
 * them, and the destructor disconnects both.
 */
#include "ui/wx/BaseTirovanderRestart.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "i18n/Translator.h"
#include "ui/wx/FormSizers.h"

BaseTirovanderRestart::BaseTirovanderRestart(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                             const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style, "dialog");
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    wxFlexGridSizer* root = newFormGrid(2, 1);

    wxFlexGridSizer* top = newFormGrid(2, 2);
    // Starts with no bitmap.
    m_bitmap = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    top->Add(m_bitmap, 0, wxALL | wxALIGN_CENTER_VERTICAL | wxEXPAND, 5);
    m_message = new wxStaticText(this, wxID_ANY, trans_wx("I18N_RESTART_NEEDED"), wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText");
    m_message->Wrap(-1);
    top->Add(m_message, 1, wxALL | wxALIGN_CENTER_VERTICAL | wxEXPAND, 5);
    root->Add(top, 1, wxALL | wxEXPAND, 5);

    // A one-cell grid, so the button can be centred horizontally inside it.
    wxGridSizer* buttons = new wxGridSizer(1, 1, 0, 0);
    m_btnOK = new wxButton(this, wxID_ANY, trans_wx("I18N_OK"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "button");
    // SetDefault makes Enter press OK.
    m_btnOK->SetDefault();
    buttons->Add(m_btnOK, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    root->Add(buttons, 1, wxEXPAND | wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 5);

    SetSizer(root);
    Layout();
    root->Fit(this);

    // No sink is given, so the handler runs on this dialog; the destructor removes it with the
    // same arguments.
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(BaseTirovanderRestart::onClickClose));
    m_btnOK->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseTirovanderRestart::onClickOK), NULL, this);
}

BaseTirovanderRestart::~BaseTirovanderRestart()
{
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(BaseTirovanderRestart::onClickClose));
    m_btnOK->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseTirovanderRestart::onClickOK), NULL,
                        this);
}

void BaseTirovanderRestart::onClickClose(wxCloseEvent& event)
{
    // Skipping lets the toolkit's default close handling run after this handler.
    event.Skip();
}

void BaseTirovanderRestart::onClickOK(wxCommandEvent& event)
{
    // Skipping passes the click on; because the button's id comes from wxID_ANY, the dialog's own
    // OK handling does not match it.
    event.Skip();
}
