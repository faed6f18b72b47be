/*
 * Builds the error notice's widgets: a picture beside a message and a link in the upper part, with
 * the OK button centred beneath. Link clicks go to the shared web opener instead of the control's
 * default action. OK is wired as both the affirmative and the escape button, so the dialog closes
 * without any handler of its own.
 */
#include "ui/wx/BaseErrorMessage.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "i18n/Translator.h"
#include "ui/wx/FormSizers.h"
#include "ui/wx/wxTools.h"

BaseErrorMessage::BaseErrorMessage(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style)
{
    // Two-step creation: the base wxDialog is default-built, so Create must run before any child
    // is parented to this.
    Create(parent, id, title, pos, size, style, "dialog");
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    wxFlexGridSizer* root = newFormGrid(2, 1);
    root->AddGrowableCol(0);
    // Only the upper part grows when the dialog is resized; the OK row keeps its natural height.
    root->AddGrowableRow(0);

    wxFlexGridSizer* top = newFormGrid(1, 2);
    top->AddGrowableCol(0);
    m_bitmap = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    // The toolkit refuses centring in both directions beside wxEXPAND: the cells stretch.
    top->Add(m_bitmap, 0, wxALL | wxEXPAND, 10);
    wxFlexGridSizer* text = newFormGrid(1, 2);
    text->AddGrowableCol(0);
    text->AddGrowableRow(0);
    m_message = new wxStaticText(this, wxID_ANY, wxGetTranslation("label"), wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText");
    // Wrap(-1) turns wrapping off, so a long message widens the dialog instead of breaking into
    // lines.
    m_message->Wrap(-1);
    text->Add(m_message, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    m_hyperlink = new wxHyperlinkCtrl(this, wxID_ANY, wxGetTranslation("[code]"), "https://www.example.com",
                                      wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE, "hyperlink");
    // Through the one web opener, not the control's own.
    m_hyperlink->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& event) { openWebLink(event.GetURL()); });
    text->Add(m_hyperlink, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);
    top->Add(text, 1, wxEXPAND, 0);
    root->Add(top, 1, wxEXPAND | wxALIGN_CENTER_HORIZONTAL, 0);

    // Made with wxID_ANY rather than wxID_OK, so the dialog would not close on it by itself; the
    // two ids set at the end make it the OK and Escape button.
    m_btnOK = new wxButton(this, wxID_ANY, trans_wx("I18N_OK"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "button");
    m_btnOK->SetDefault();
    root->Add(m_btnOK, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    SetSizer(root);
    Layout();
    // Fit sizes the dialog to the sizer's minimum size.
    root->Fit(this);
    // The notice offers no answer: OK (and Escape) close it.
    SetAffirmativeId(m_btnOK->GetId());
    SetEscapeId(m_btnOK->GetId());
}

BaseErrorMessage::~BaseErrorMessage() {}
