#pragma once

#include "ui/wx/BaseOptionsDialog.h"

// The options dialog: the proxy page of the form, filled from the stored proxy settings.
// OK writes the fields back into the options store (in memory; the core writes the file when
// it is told the options changed), Cancel and the close box store nothing. The two report
// answers of the form's hidden statistics page travel through unchanged. Window thread only.
class wxGUIOptions : public BaseOptionsDialog
{
public:
    explicit wxGUIOptions(wxWindow* parent);
    virtual ~wxGUIOptions();

    // Selects a notebook page without page-change events.
    bool showPanel(int page);
    void loadAndSetFields();
    void getFieldsAndSave();
    void doActivateProxyPanel();

    // True when the port field holds no port (left to the default) or one from 1 to 65535.
    bool portIsValid() const;

protected:
    virtual void onCkeckActivateProxy(wxCommandEvent& event) override;
    virtual void onTextChangeProxyPort(wxCommandEvent& event) override;
    virtual void onClickCancel(wxCommandEvent& event) override;
    virtual void onClickOK(wxCommandEvent& event) override;

private:
    wxString m_lastValidPort;
};
