/*
 * Builds the options dialog: a notebook whose proxy, bitrates and statistics pages are made by
 * three private builders, then a standard OK/Cancel row. Each builder nests a settings panel
 * inside its page panel and fits each panel to its sizer before the parent adds it, so sizes
 * settle from the inside out. The bitrates and statistics pages start disabled. Four controls are
 * connected to virtual handlers in the constructor and disconnected in the destructor. The
 * handlers only skip their events, so default processing, such as the dialog closing on OK or
 * Cancel, still runs.
 */
#include "ui/wx/BaseOptionsDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "i18n/Translator.h"
#include "ui/wx/FormSizers.h"
#include "ui/wx/wxTools.h"

namespace {

// Widths in pixels at which the page notes and the statistics question wrap; the question sits
// inside a group box held to at least 340 pixels.
const int NOTE_WRAP = 330;
const int QUESTION_WRAP = 310;

// Wraps at the given width when it is positive; any other value goes to Wrap unchanged, and the
// default -1 turns wrapping off.
wxStaticText* newLabel(wxWindow* parent, const wxString& text, int wrap = -1)
{
    wxStaticText* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0);
    if (wrap > 0)
        wrapLabel(label, wrap);
    else
        label->Wrap(wrap);
    return label;
}

// A spin box of fixed 65-pixel width with range 0 to max, starting at initial; the height stays
// the default.
wxSpinCtrl* newSpin(wxWindow* parent, int max, int initial)
{
    return new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(65, -1), wxSP_ARROW_KEYS, 0, max,
                          initial, "wxSpinCtrl");
}

// A radio button followed by a stretch spacer, in a row of its own.
wxBoxSizer* radioRow(wxRadioButton* button, int spacerWidth)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(button, 0, wxALL, 5);
    // The spacer has proportion 1, so it takes whatever width the row gets beyond the button's,
    // and spacerWidth is its minimum.
    row->Add(spacerWidth, 0, 1, wxEXPAND, 5);
    return row;
}

// Fit sets the panel to the sizer's minimum size, so a parent sizer that adds the panel afterwards
// sees its real size.
void fitPanel(wxPanel* panel, wxSizer* sizer)
{
    panel->SetSizer(sizer);
    panel->Layout();
    sizer->Fit(panel);
}

} // namespace

BaseOptionsDialog::BaseOptionsDialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    // Two-step creation: children can be parented to this only after Create.
    Create(parent, id, title, pos, size, style);
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    wxFlexGridSizer* root = newFormGrid(3, 1);
    root->AddGrowableCol(0);
    // Only the notebook's row grows; the button row and the 3-pixel spacer below it keep their
    // height.
    root->AddGrowableRow(0);

    m_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    // The builders parent their panels to m_notebook, so they must run after it is made and before
    // the pages are added.
    buildProxyPage();
    buildBitratesPage();
    buildStatisticsPage();
    m_notebook->AddPage(m_panelProxy, trans_wx("I18N_PROXY_LABEL_PAGE"), false);
    m_notebook->AddPage(m_panelBitrates, trans_wx("I18N_BITRATES_LABEL_PAGE"), false);
    // Passing true selects this page, so the statistics page is the one shown when the dialog
    // opens, even though its panel was built disabled.
    m_notebook->AddPage(m_panelStatistics, trans_wx("I18N_STAT_LABEL_PAGE"), true);
    root->Add(m_notebook, 1, wxEXPAND | wxALL, 2);

    m_stdButtons = new wxStdDialogButtonSizer();
    // With wxID_OK and wxID_CANCEL, Realize places the buttons in the platform's order, and the
    // dialog ends with these ids once the handlers skip the clicks.
    m_btnOK = new wxButton(this, wxID_OK, trans_wx("I18N_OK"));
    m_stdButtons->AddButton(m_btnOK);
    m_btnCancel = new wxButton(this, wxID_CANCEL, trans_wx("I18N_CANCEL"));
    m_stdButtons->AddButton(m_btnCancel);
    m_stdButtons->Realize();
    root->Add(m_stdButtons, 1, wxEXPAND | wxALL, 5);
    root->Add(0, 3, 1, wxEXPAND, 5);

    SetSizer(root);
    Layout();
    root->Fit(this);

    // Connect takes pointers to virtual members, so a subclass's override is called; each call
    // here is matched by a Disconnect in the destructor.
    m_chkActivateProxy->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED,
                                wxCommandEventHandler(BaseOptionsDialog::onCkeckActivateProxy), NULL, this);
    m_txtProxyPort->Connect(wxEVT_COMMAND_TEXT_UPDATED, wxCommandEventHandler(BaseOptionsDialog::onTextChangeProxyPort),
                            NULL, this);
    m_btnCancel->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseOptionsDialog::onClickCancel), NULL,
                         this);
    m_btnOK->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseOptionsDialog::onClickOK), NULL, this);
}

void BaseOptionsDialog::buildProxyPage()
{
    m_panelProxy = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxFlexGridSizer* page = newFormGrid(3, 1);
    page->AddGrowableCol(0);
    m_lblProxyNote = newLabel(m_panelProxy, trans_wx("I18N_PROXY_NOTE"), NOTE_WRAP);
    page->Add(m_lblProxyNote, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxEXPAND, 5);
    wxBoxSizer* activation = new wxBoxSizer(wxVERTICAL);
    m_chkActivateProxy = new wxCheckBox(m_panelProxy, wxID_ANY, trans_wx("I18N_PROXY_LABEL_ACTIVATE"));
    activation->Add(m_chkActivateProxy, 0, wxALL, 5);
    page->Add(activation, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

    // Disabling this child panel disables every control in the protocol, address and
    // identification groups, while the activate box on the page panel stays usable.
    m_panelProxySettings = new wxPanel(m_panelProxy, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel* settings = m_panelProxySettings;
    wxFlexGridSizer* groups = newFormGrid(3, 1);
    groups->AddGrowableCol(0);

    wxStaticBoxSizer* protocol = new wxStaticBoxSizer(
        new wxStaticBox(settings, wxID_ANY, trans_wx("I18N_PROXY_LABEL_RUB_PROTOCOL")), wxHORIZONTAL);
    m_rbHttp = new wxRadioButton(settings, wxID_ANY, wxGetTranslation("HTTP"));
    // HTTP starts selected.
    m_rbHttp->SetValue(true);
    protocol->Add(radioRow(m_rbHttp, 40), 1, wxEXPAND, 5);
    m_rbSocks4 = new wxRadioButton(settings, wxID_ANY, wxGetTranslation("SOCKS4"));
    protocol->Add(radioRow(m_rbSocks4, 40), 1, wxEXPAND, 5);
    m_rbSocks5 = new wxRadioButton(settings, wxID_ANY, wxGetTranslation("SOCKS5"));
    protocol->Add(radioRow(m_rbSocks5, 40), 1, wxEXPAND, 5);
    groups->Add(protocol, 1, wxEXPAND | wxALL, 5);

    wxStaticBoxSizer* address =
        new wxStaticBoxSizer(new wxStaticBox(settings, wxID_ANY, trans_wx("I18N_PROXY_LABEL_RUB_NAME")), wxHORIZONTAL);
    m_lblProxyHost = newLabel(settings, trans_wx("I18N_PROXY_NAME"));
    address->Add(m_lblProxyHost, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_txtProxyHost = new wxTextCtrl(settings, wxID_ANY, wxGetTranslation("proxy.example.com"));
    address->Add(m_txtProxyHost, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_lblProxyPort = newLabel(settings, trans_wx("I18N_PROXY_PORT"));
    address->Add(m_lblProxyPort, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_txtProxyPort = new wxTextCtrl(settings, wxID_ANY, wxGetTranslation("8080"), wxDefaultPosition, wxSize(42, -1));
    // SetMaxLength caps the typed length at five characters; it does not restrict which characters
    // are typed.
    m_txtProxyPort->SetMaxLength(5);
    // 42 pixels, or more where the theme's entry padding would hide part of five digits (one
    // more digit: the theme's padding is not known in full before the field is shown).
    const int fiveDigits = m_txtProxyPort->GetSizeFromTextSize(m_txtProxyPort->GetTextExtent("999999").x).x;
    // Example: if the measured width is 56, the field's minimum becomes 56 wide; if it is 40, the
    // 42 given in the constructor stays.
    if (fiveDigits > 42)
        m_txtProxyPort->SetMinSize(wxSize(fiveDigits, -1));
    address->Add(m_txtProxyPort, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    groups->Add(address, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxEXPAND, 5);

    wxStaticBoxSizer* identification = new wxStaticBoxSizer(
        new wxStaticBox(settings, wxID_ANY, trans_wx("I18N_PROXY_LABEL_RUB_IDENTIFICATION")), wxHORIZONTAL);
    wxFlexGridSizer* credentials = newFormGrid(1, 4);
    // Cells are added in order, so column 3 is the password field, and it is the only column that
    // widens with the box.
    credentials->AddGrowableCol(3);
    credentials->AddGrowableRow(0);
    m_lblProxyLogin = newLabel(settings, trans_wx("I18N_PROXY_LOGIN"));
    credentials->Add(m_lblProxyLogin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_txtProxyLogin = new wxTextCtrl(settings, wxID_ANY, wxEmptyString);
    credentials->Add(m_txtProxyLogin, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_lblProxyPassword = newLabel(settings, trans_wx("I18N_PROXY_PASS"));
    credentials->Add(m_lblProxyPassword, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // wxTE_PASSWORD masks the typed password.
    m_txtProxyPassword =
        new wxTextCtrl(settings, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    credentials->Add(m_txtProxyPassword, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    identification->Add(credentials, 1, wxEXPAND | wxALL, 0);
    groups->Add(identification, 1, wxEXPAND | wxALL, 5);

    fitPanel(settings, groups);
    page->Add(settings, 1, wxEXPAND | wxALL, 0);
    fitPanel(m_panelProxy, page);
}

void BaseOptionsDialog::buildBitratesPage()
{
    m_panelBitrates = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // The whole page starts disabled and hidden; a subclass must enable it before its spin boxes
    // take input.
    m_panelBitrates->Enable(false);
    m_panelBitrates->Show(false);
    wxFlexGridSizer* page = newFormGrid(3, 1);
    m_lblBitratesNote = newLabel(m_panelBitrates, trans_wx("I18N_BITRATES_NOTE"), NOTE_WRAP);
    page->Add(m_lblBitratesNote, 0, wxALL, 5);

    m_panelBitratesSettings = new wxPanel(m_panelBitrates, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel* settings = m_panelBitratesSettings;
    wxFlexGridSizer* groups = newFormGrid(2, 1);
    groups->AddGrowableCol(0);

    wxStaticBoxSizer* global = new wxStaticBoxSizer(
        new wxStaticBox(settings, wxID_ANY, trans_wx("I18N_BITRATES_LABEL_RUB_GLOBAL")), wxHORIZONTAL);
    m_lblGlobalDownload = newLabel(settings, trans_wx("I18N_BITRATES_LABEL_DOWNLOAD"));
    global->Add(m_lblGlobalDownload, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Download spins run from 0 to 9999 and start at 40; upload spins run from 0 to 500 and start
    // at 4. The peer-to-peer box repeats these ranges.
    m_spinGlobalDownload = newSpin(settings, 9999, 40);
    global->Add(m_spinGlobalDownload, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_lblGlobalUpload = newLabel(settings, trans_wx("I18N_BITRATES_LABEL_UPLOAD"));
    global->Add(m_lblGlobalUpload, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_spinGlobalUpload = newSpin(settings, 500, 4);
    global->Add(m_spinGlobalUpload, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    groups->Add(global, 1, wxEXPAND | wxALL, 5);

    wxStaticBoxSizer* p2p =
        new wxStaticBoxSizer(new wxStaticBox(settings, wxID_ANY, trans_wx("I18N_BITRATES_LABEL_RUB_P2P")), wxHORIZONTAL);
    m_lblP2pDownload = newLabel(settings, trans_wx("I18N_BITRATES_LABEL_DOWNLOAD"));
    p2p->Add(m_lblP2pDownload, 0, wxALL, 5);
    m_spinP2pDownload = newSpin(settings, 9999, 40);
    p2p->Add(m_spinP2pDownload, 0, wxALL, 5);
    m_lblP2pUpload = newLabel(settings, trans_wx("I18N_BITRATES_LABEL_UPLOAD"));
    p2p->Add(m_lblP2pUpload, 0, wxALL, 5);
    m_spinP2pUpload = newSpin(settings, 500, 4);
    p2p->Add(m_spinP2pUpload, 0, wxALL, 5);
    groups->Add(p2p, 1, wxEXPAND | wxALL, 5);

    fitPanel(settings, groups);
    page->Add(settings, 1, wxEXPAND | wxALL, 5);
    fitPanel(m_panelBitrates, page);
}

void BaseOptionsDialog::buildStatisticsPage()
{
    m_panelStatistics = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // Disabled and hidden like the bitrates page, yet this is the page the constructor selects.
    m_panelStatistics->Enable(false);
    m_panelStatistics->Show(false);
    wxFlexGridSizer* page = newFormGrid(3, 1);
    page->AddGrowableCol(0);
    m_lblStatsNote = newLabel(m_panelStatistics, trans_wx("I18N_STATS_NOTE_LONG"), NOTE_WRAP);
    page->Add(m_lblStatsNote, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxEXPAND, 5);

    m_panelStatisticsSettings =
        new wxPanel(m_panelStatistics, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel* settings = m_panelStatisticsSettings;
    wxFlexGridSizer* groups = newFormGrid(1, 1);
    groups->AddGrowableCol(0);
    wxStaticBoxSizer* report =
        new wxStaticBoxSizer(new wxStaticBox(settings, wxID_ANY, trans_wx("I18N_STATS_REPORT")), wxVERTICAL);
    m_lblStatsQuestion = newLabel(settings, trans_wx("I18N_STATS_QUESTION_LONG"), QUESTION_WRAP);
    report->Add(m_lblStatsQuestion, 0, wxALL, 5);
    wxFlexGridSizer* answers = newFormGrid(1, 3);
    // Column 2 gets no item, so all extra width goes there, and the Yes and No rows keep their own
    // width.
    answers->AddGrowableCol(2);
    answers->AddGrowableRow(0);
    m_rbYes = new wxRadioButton(settings, wxID_ANY, trans_wx("I18N_YES"));
    // Yes starts selected.
    m_rbYes->SetValue(true);
    answers->Add(radioRow(m_rbYes, 20), 1, wxEXPAND, 5);
    m_rbNo = new wxRadioButton(settings, wxID_ANY, trans_wx("I18N_NO"));
    answers->Add(radioRow(m_rbNo, 20), 1, wxEXPAND, 5);
    report->Add(answers, 1, wxEXPAND, 5);
    m_chkRememberAnswer = new wxCheckBox(settings, wxID_ANY, trans_wx("I18N_REMAIN_ANSWER"));
    report->Add(m_chkRememberAnswer, 0, wxALL, 5);
    // A 340-pixel spacer holds the report box at least that wide, wider than the question's
    // 310-pixel wrap.
    report->Add(340, 0, 0, 0, 5);
    groups->Add(report, 1, wxEXPAND | wxALL, 5);
    // The settings panel is fitted here, before the link row is built, because that row belongs to
    // the page panel rather than the settings panel.
    fitPanel(settings, groups);
    page->Add(settings, 1, wxEXPAND | wxALL, 5);

    wxFlexGridSizer* moreInfo = newFormGrid(1, 2);
    m_lblReportMoreInfo = newLabel(m_panelStatistics, trans_wx("I18N_REPORT_MORE_INFO"));
    moreInfo->Add(m_lblReportMoreInfo, 0, wxTOP | wxBOTTOM | wxLEFT, 5);
    // Both the link's label and its target come from translation keys.
    m_linkSupport = new wxHyperlinkCtrl(m_panelStatistics, wxID_ANY, trans_wx("I18N_ZORVAN_WEBSITE"),
                                        trans_wx("I18N_ZORVAN_SUPPORT_LINK"), wxDefaultPosition, wxDefaultSize,
                                        wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER, "hyperlink");
    // Through the one web opener, not the control's own.
    m_linkSupport->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& event) { openWebLink(event.GetURL()); });
    moreInfo->Add(m_linkSupport, 0, wxALL, 5);
    page->Add(moreInfo, 1, wxEXPAND, 5);
    // Fitted last, once both the settings panel and the link row are in the page sizer.
    fitPanel(m_panelStatistics, page);
}

BaseOptionsDialog::~BaseOptionsDialog()
{
    // Disconnect must name the same event type, handler and sink as the Connect call, or the entry
    // is not removed.
    m_chkActivateProxy->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED,
                                   wxCommandEventHandler(BaseOptionsDialog::onCkeckActivateProxy), NULL, this);
    m_txtProxyPort->Disconnect(wxEVT_COMMAND_TEXT_UPDATED,
                               wxCommandEventHandler(BaseOptionsDialog::onTextChangeProxyPort), NULL, this);
    m_btnCancel->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseOptionsDialog::onClickCancel), NULL,
                            this);
    m_btnOK->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(BaseOptionsDialog::onClickOK), NULL, this);
}

void BaseOptionsDialog::onCkeckActivateProxy(wxCommandEvent& event)
{
    event.Skip();
}

// Called for every change to the text, including changes made from code with SetValue.
void BaseOptionsDialog::onTextChangeProxyPort(wxCommandEvent& event)
{
    event.Skip();
}

// Skipping the click lets the dialog's standard wxID_CANCEL handling run after this handler.
void BaseOptionsDialog::onClickCancel(wxCommandEvent& event)
{
    event.Skip();
}

// Skipping the click lets the dialog's standard wxID_OK handling run after this handler.
void BaseOptionsDialog::onClickOK(wxCommandEvent& event)
{
    event.Skip();
}
