/*
 * Builds a modal dialog with a message in a two-by-two grid above a row of buttons that are added
 * later. addButton records a caller's value under the button's window id and sends its click to
 * onClick, which ends the modal loop with that id; value() maps the id back to the value. addLink
 * records a URL under the button's id, and onClickUrl opens it without closing the dialog.
 * setMessage leaves wrapping and the height limit to setMessageLabel.
 */
#include "ui/wx/CustomMessageBox.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/wx/FormSizers.h"
#include "ui/wx/wxTools.h"

namespace Tirovander {

namespace {

const int MESSAGE_WIDTH = 400;

} // namespace

CustomMessageBox::CustomMessageBox(wxWindow* parent, const wxString& title) : m_message(NULL), m_buttonSizer(NULL)
{
    Create(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog");
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    wxFlexGridSizer* root = newFormGrid(2, 1);
    wxFlexGridSizer* messageGrid = newFormGrid(2, 2);
    messageGrid->AddGrowableCol(0);
    messageGrid->AddGrowableRow(0);
    m_message = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    m_message->Wrap(-1);
    messageGrid->Add(m_message, 1, wxALL | wxEXPAND, 10);
    // These spacers set two minimums: row 0 is at least 35 pixels tall and column 0 at least 200
    // pixels wide, so even a short message gives a box of usable size.
    messageGrid->Add(0, 35, 1, wxEXPAND, 0);
    messageGrid->Add(200, 0, 1, wxEXPAND, 0);
    root->Add(messageGrid, 1, wxEXPAND, 5);
    m_buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    // The toolkit refuses an alignment beside wxEXPAND; the row spans the width either way.
    root->Add(m_buttonSizer, 1, wxEXPAND, 5);
    SetSizer(root);
    Layout();
    root->Fit(this);
}

CustomMessageBox::~CustomMessageBox()
{
    m_urls.clear();
    m_values.clear();
}

void CustomMessageBox::setMessage(const wxString& message)
{
    // A long line would make the box as wide as the screen, a long text as tall.
    setMessageLabel(m_message, message, MESSAGE_WIDTH);
}

int CustomMessageBox::addButton(const wxString& label, int value, bool focus, int windowId)
{
    wxButton* button = new wxButton(this, windowId, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    m_buttonSizer->Add(button, 0, wxALL, 5);
    button->Bind(wxEVT_COMMAND_BUTTON_CLICKED, &CustomMessageBox::onClick, this);
    if (focus)
        button->SetFocus();
    // The key is the id the button actually got, so a wxID_ANY button is covered too; a repeated
    // id overwrites the earlier value.
    m_values[button->GetId()] = value;
    return button->GetId();
}

int CustomMessageBox::addLink(const wxString& label, const wxString& url)
{
    wxButton* button = new wxButton(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    m_buttonSizer->Add(button, 0, wxALL, 5);
    button->Bind(wxEVT_COMMAND_BUTTON_CLICKED, &CustomMessageBox::onClickUrl, this);
    m_urls[button->GetId()] = url;
    return button->GetId();
}

int CustomMessageBox::value(int windowId) const
{
    const std::map<int, int>::const_iterator found = m_values.find(windowId);
    return found == m_values.end() ? -1 : found->second;
}

void CustomMessageBox::onClick(wxCommandEvent& event)
{
    const wxWindow* button = dynamic_cast<wxWindow*>(event.GetEventObject());
    // The dialog ends with the button's id, not its value, and the caller turns that id back into
    // a value with value(). The event's own id is used only when the source is not a window.
    EndModal(button != NULL ? button->GetId() : event.GetId());
    event.Skip();
}

void CustomMessageBox::onClickUrl(wxCommandEvent& event)
{
    // Only link buttons are bound here, so the id is always one that addLink recorded.
    openWebLink(m_urls[event.GetId()]);
    event.Skip();
}

} // namespace Tirovander
