/*
 * Declares the options dialog's form: protected pointers to every page, group control and button,
 * so a subclass can fill and read them, plus the four virtual handlers the constructor connects.
 * The pointed-to windows are children of the dialog and are destroyed with it by the toolkit, not
 * by this class.
 */
#pragma once

#include <wx/dialog.h>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxHyperlinkCtrl;
class wxNotebook;
class wxPanel;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxStdDialogButtonSizer;
class wxTextCtrl;

// Generated form of the options dialog: a notebook with the proxy, bitrates and statistics
// pages, and OK and Cancel. The handlers only let their events go on; the subclass gives them
// their meaning.
class BaseOptionsDialog : public wxDialog
{
public:
    BaseOptionsDialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                      long style);
    virtual ~BaseOptionsDialog();

protected:
    // Connected to the activate-proxy box's click; an override must keep this exact name to
    // replace it.
    virtual void onCkeckActivateProxy(wxCommandEvent& event);
    // Connected to every text change in the port field.
    virtual void onTextChangeProxyPort(wxCommandEvent& event);
    virtual void onClickCancel(wxCommandEvent& event);
    virtual void onClickOK(wxCommandEvent& event);

    wxNotebook* m_notebook;
    wxPanel* m_panelProxy;
    wxStaticText* m_lblProxyNote;
    wxCheckBox* m_chkActivateProxy;
    // Child of m_panelProxy that holds the protocol, address and identification groups.
    wxPanel* m_panelProxySettings;
    wxRadioButton* m_rbHttp;
    wxRadioButton* m_rbSocks4;
    wxRadioButton* m_rbSocks5;
    wxStaticText* m_lblProxyHost;
    wxTextCtrl* m_txtProxyHost;
    wxStaticText* m_lblProxyPort;
    wxTextCtrl* m_txtProxyPort;
    wxStaticText* m_lblProxyLogin;
    wxTextCtrl* m_txtProxyLogin;
    wxStaticText* m_lblProxyPassword;
    wxTextCtrl* m_txtProxyPassword;
    // Starts disabled and hidden, as does m_panelStatistics.
    wxPanel* m_panelBitrates;
    wxStaticText* m_lblBitratesNote;
    wxPanel* m_panelBitratesSettings;
    wxStaticText* m_lblGlobalDownload;
    wxSpinCtrl* m_spinGlobalDownload;
    wxStaticText* m_lblGlobalUpload;
    wxSpinCtrl* m_spinGlobalUpload;
    wxStaticText* m_lblP2pDownload;
    wxSpinCtrl* m_spinP2pDownload;
    wxStaticText* m_lblP2pUpload;
    wxSpinCtrl* m_spinP2pUpload;
    wxPanel* m_panelStatistics;
    wxStaticText* m_lblStatsNote;
    wxPanel* m_panelStatisticsSettings;
    wxStaticText* m_lblStatsQuestion;
    wxRadioButton* m_rbYes;
    wxRadioButton* m_rbNo;
    wxCheckBox* m_chkRememberAnswer;
    wxStaticText* m_lblReportMoreInfo;
    wxHyperlinkCtrl* m_linkSupport;
    wxStdDialogButtonSizer* m_stdButtons;
    wxButton* m_btnOK;
    wxButton* m_btnCancel;

private:
    // Called from the constructor in this order, after m_notebook exists; each one sets the page
    // panel pointer that the constructor then adds to the notebook.
    void buildProxyPage();
    void buildBitratesPage();
    void buildStatisticsPage();
};
