/*
 * Implements the choice dialog with a help button. The caller adds buttons with addChoice, and
 * each button's window id is mapped to a value in m_choices. A click stores that value in m_choice
 * and ends the modal loop with CHOICE_RETURN_CODE, so the caller reads choice() once ShowModal has
 * returned.
 */
#include "ui/wx/wxGUIDialogFree.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "ui/wx/FormSizers.h"
#include "ui/wx/wxTools.h"

wxGUIDialogFreeWithHelp::wxGUIDialogFreeWithHelp(wxString message, wxString title, wxWindow* parent,
                                                 unsigned int helpId)
    : BaseFreeDialog(parent, wxID_ANY, str2wx(Tirovander::property(L"GAME_NAME")), wxDefaultPosition, wxDefaultSize,
                     wxDEFAULT_DIALOG_STYLE),
      m_helpId(helpId),
      m_choice(0)
{
    // The message is wrapped at 350 pixels by the shared helper before the dialog is sized.
    setMessageLabel(m_message, message, 350);
    SetTitle(title);
}

wxGUIDialogFreeWithHelp::~wxGUIDialogFreeWithHelp()
{
    TV_LOG(Tirovander::LOG_DEBUG, L"dtor du wxGUIDialogFree");
    m_choices.clear();
}

int wxGUIDialogFreeWithHelp::addChoice(wxString label, bool focus)
{
    wxButton* button = new wxButton(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    m_buttonSizer->Add(button, 0, wxALL, 5);
    button->Bind(wxEVT_COMMAND_BUTTON_CLICKED, &wxGUIDialogFreeWithHelp::onClick, this);
    if (focus)
        button->SetFocus();
    // The value is the button row's item count after the add, so it also counts any items the base
    // form already placed in that sizer; successive buttons still get increasing, distinct values.
    const int value = static_cast<int>(m_buttonSizer->GetItemCount());
    m_choices[button->GetId()] = value;
    return value;
}

void wxGUIDialogFreeWithHelp::onClick(wxCommandEvent& event)
{
    // The ids looked up here come from buttons registered in addChoice, which is also where this
    // handler is bound.
    m_choice = m_choices[event.GetId()];
    EndModal(CHOICE_RETURN_CODE);
    event.Skip();
}

void wxGUIDialogFreeWithHelp::onClickSendLog(wxCommandEvent& event)
{
    TV_LOG(Tirovander::LOG_INFO, L"Demande d'envoi du log");
    event.Skip();
}

void wxGUIDialogFreeWithHelp::onClickHelp(wxCommandEvent& event)
{
    // The page for the id given at construction goes through openWebLink, which refuses anything
    // but http and https.
    openWebLink(str2wx(getWebHelpUrl(m_helpId)));
    event.Skip();
}
