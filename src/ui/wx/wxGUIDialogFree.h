#pragma once

#include <map>

#include "ui/wx/BaseFreeDialog.h"

// The question dialog of the blocking prompts: a message wrapped at 350 pixels (and kept within
// the display's height), a Help button that opens the help page of the situation, and the
// choices added by the caller. A choice ends the dialog with code 4; choice() tells which.
// Window thread only.
class wxGUIDialogFreeWithHelp : public BaseFreeDialog
{
public:
    // Every choice button ends the dialog with this code.
    static const int CHOICE_RETURN_CODE = 4;

    wxGUIDialogFreeWithHelp(wxString message, wxString title, wxWindow* parent, unsigned int helpId);
    virtual ~wxGUIDialogFreeWithHelp();

    // Appends a choice button and returns its value: 4 for the first, then 5, 6...
    int addChoice(wxString label, bool focus);
    int choice() const { return m_choice; }

    void onClick(wxCommandEvent& event);

protected:
    virtual void onClickSendLog(wxCommandEvent& event) override;
    virtual void onClickHelp(wxCommandEvent& event) override;

private:
    unsigned int m_helpId;
    int m_choice;
    std::map<int, int> m_choices;
};
