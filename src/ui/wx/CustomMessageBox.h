#pragma once

#include <map>

#include <wx/dialog.h>

class wxBoxSizer;
class wxStaticText;

namespace Tirovander {

// Modal message with a row of buttons added at run time: value buttons end the dialog with
// their window id (value() maps it back), link buttons open a web page and leave it open.
// Window thread only.
class CustomMessageBox : public wxDialog
{
public:
    CustomMessageBox(wxWindow* parent, const wxString& title);
    virtual ~CustomMessageBox();

    // Wrapped at 400 pixels and kept within the display's height, not resized: the caller fits
    // the dialog after adding the buttons.
    void setMessage(const wxString& message);
    // Returns the button's window id (a fresh one for wxID_ANY).
    int addButton(const wxString& label, int value, bool focus, int windowId);
    int addLink(const wxString& label, const wxString& url);
    // The value of the button with that id, -1 for any other id.
    int value(int windowId) const;
    bool hasValueButton() const { return !m_values.empty(); }

    void onClick(wxCommandEvent& event);
    void onClickUrl(wxCommandEvent& event);

private:
    wxStaticText* m_message;
    wxBoxSizer* m_buttonSizer;
    std::map<int, int> m_values;
    std::map<int, wxString> m_urls;
};

} // namespace Tirovander
