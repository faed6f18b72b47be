/*
 * Runs the options dialog. The constructor removes notebook pages 2 and 1 and hides the statistics
 * and bitrate panels, then loadAndSetFields copies the stored proxy and report answers into the
 * controls. While the player types, onTextChangeProxyPort keeps the port field to digits by
 * restoring m_lastValidPort. OK first checks portIsValid; getFieldsAndSave then builds a NetProxy
 * from the fields, saves it and writes the two report options.
 */
#include "ui/wx/wxGUIOptions.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/Log.h"
#include "core/Options.h"
#include "i18n/Translator.h"
#include "net/NetProxy.h"
#include "system/StringHelper.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/wxTools.h"

using Tirovander::Options;
using Tirovander::Singleton;
using Tirovander::system::NetProxy;

namespace {

const unsigned int DEFAULT_PORT = 8080;
const unsigned long MAX_PORT = 65535;

// An empty string counts as all digits, which is what lets the port field be cleared while typing.
bool allDigits(const wxString& text)
{
    for (wxString::const_iterator c = text.begin(); c != text.end(); ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// The whole text as a decimal number; false when empty or not only digits.
bool parsePort(const wxString& text, unsigned long& port)
{
    // Empty text fails here so that callers can tell a blank field from a typed number.
    if (text.empty() || !allDigits(text))
        return false;
    port = 0;
    // Accumulation stops once the value passes 65535, so a long run of digits cannot overflow. For
    // example, "700000" reaches 70000 after five digits and stops there, leaving a value that the
    // callers' upper bound rejects.
    for (wxString::const_iterator c = text.begin(); c != text.end() && port <= MAX_PORT; ++c)
        port = port * 10 + static_cast<unsigned long>(*c - '0');
    return true;
}

wxString fromUtf8(const std::string& text)
{
    // Stored proxy strings are UTF-8; they are turned into a wide string before becoming a
    // wxString.
    return str2wx(StringHelper::fromUtf8Str(text));
}

} // namespace

wxGUIOptions::wxGUIOptions(wxWindow* parent)
    : BaseOptionsDialog(parent, wxID_ANY, trans_wx("I18N_OPTIONS_DIALOG_TITLE"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE)
{
    if (g_iconApp && g_iconApp->IsOk())
        SetIcon(*g_iconApp);
    // The dialog's own font only, never applied: on GTK applying it would reach every control,
    // which keep their own.
    if (parent != NULL)
        m_font = parent->GetFont();
    // The font is made 11-point bold only when the parent supplied a usable one, and it is kept in
    // m_font without being set on any control here.
    if (m_font.IsOk()) {
        m_font.SetPointSize(11);
        m_font.SetWeight(wxFONTWEIGHT_BOLD);
    }
    // Page 2 is removed before page 1 so that both indices still point at the intended pages;
    // removing 1 first would shift the old page 2 down to index 1.
    m_notebook->RemovePage(2);
    m_notebook->RemovePage(1);
    m_panelStatistics->Show(false);
    m_panelBitrates->Show(false);
    // OK is made the default button, so the dialog's default action goes through onClickOK and its
    // port check.
    m_btnOK->SetDefault();
    loadAndSetFields();
}

wxGUIOptions::~wxGUIOptions()
{
    m_lastValidPort.clear();
}

bool wxGUIOptions::showPanel(int page)
{
    m_notebook->ChangeSelection(page);
    return true;
}

void wxGUIOptions::loadAndSetFields()
{
    const NetProxy proxy = NetProxy::get();
    m_chkActivateProxy->SetValue(proxy.enabled);
    // Any stored type other than SOCKS4A or SOCKS5 selects HTTP, so an unknown type is shown as
    // HTTP.
    if (proxy.type == NetProxy::PROXY_TYPE_SOCKS4A)
        m_rbSocks4->SetValue(true);
    else if (proxy.type == NetProxy::PROXY_TYPE_SOCKS5)
        m_rbSocks5->SetValue(true);
    else
        m_rbHttp->SetValue(true);
    m_txtProxyHost->SetValue(fromUtf8(proxy.host));
    // Port 0 is shown as an empty field, which portIsValid accepts as "no port".
    m_txtProxyPort->SetValue(proxy.port != 0 ? wxString::Format("%u", static_cast<unsigned>(proxy.port)) : wxString());
    m_txtProxyLogin->SetValue(fromUtf8(proxy.login));
    m_txtProxyPassword->SetValue(fromUtf8(proxy.password));

    Options* options = Singleton<Options>::getInstance();
    if (options->get<bool>("Report.reportAllowed", false))
        m_rbYes->SetValue(true);
    else
        m_rbNo->SetValue(true);
    m_chkRememberAnswer->SetValue(options->get<bool>("Report.reportAnswerStored", false));
}

bool wxGUIOptions::portIsValid() const
{
    unsigned long port = 0;
    if (!parsePort(m_txtProxyPort->GetValue(), port))
        return m_txtProxyPort->GetValue().empty();
    // Zero parses but is refused here, and a value that parsePort stopped above 65535 fails the
    // upper bound.
    return port >= 1 && port <= MAX_PORT;
}

void wxGUIOptions::getFieldsAndSave()
{
    NetProxy proxy;
    proxy.enabled = m_chkActivateProxy->GetValue();
    if (m_rbHttp->GetValue())
        proxy.type = NetProxy::PROXY_TYPE_HTTP;
    else if (m_rbSocks4->GetValue())
        proxy.type = NetProxy::PROXY_TYPE_SOCKS4A;
    else
        proxy.type = NetProxy::PROXY_TYPE_SOCKS5;
    proxy.host = wx2str_narrow(m_txtProxyHost->GetValue());
    unsigned long port = 0;
    const wxString portText = m_txtProxyPort->GetValue();
    // parsePort can return a value above 65535 when it stopped early, so the bound is checked
    // again. An empty or rejected field saves port 8080, and the log records what was typed.
    if (parsePort(portText, port) && port <= MAX_PORT) {
        proxy.port = static_cast<uint32_t>(port);
        // After a save, the typing fallback becomes the text that was stored.
        m_lastValidPort = portText;
    } else {
        TV_LOG(Tirovander::LOG_ERROR, L"Unable to understand port given : %s. Default 8080 given instead",
               portText.wc_str());
        proxy.port = DEFAULT_PORT;
        m_lastValidPort = "8080";
    }
    proxy.login = wx2str_narrow(m_txtProxyLogin->GetValue());
    proxy.password = wx2str_narrow(m_txtProxyPassword->GetValue());
    proxy.save();

    Options* options = Singleton<Options>::getInstance();
    // Yes checked stores true; any other state of the radio pair stores false.
    options->set<bool>("Report.reportAllowed", m_rbYes->GetValue());
    options->set<bool>("Report.reportAnswerStored", m_chkRememberAnswer->GetValue());
}

void wxGUIOptions::doActivateProxyPanel()
{
    // Disabling the panel disables its child controls too, so the proxy fields cannot be edited
    // while the box is unchecked.
    m_panelProxySettings->Enable(m_chkActivateProxy->GetValue());
}

void wxGUIOptions::onCkeckActivateProxy(wxCommandEvent&)
{
    doActivateProxyPanel();
}

void wxGUIOptions::onTextChangeProxyPort(wxCommandEvent&)
{
    const wxString text = m_txtProxyPort->GetValue();
    // Each edit that leaves only digits (or nothing) becomes the new fallback, and any other edit
    // is undone. For example, typing a letter after "80" puts "80" back; that SetValue raises this
    // event again, which now finds only digits and stops.
    if (allDigits(text))
        m_lastValidPort = text;
    else
        m_txtProxyPort->SetValue(m_lastValidPort);
}

void wxGUIOptions::onClickCancel(wxCommandEvent& event)
{
    // The click is passed on to the default button handling, and nothing is written.
    event.Skip();
}

void wxGUIOptions::onClickOK(wxCommandEvent& event)
{
    if (!portIsValid()) {
        // Refused: a port is 1 to 65535. The dialog stays open on the field.
        TV_LOG(Tirovander::LOG_WARN, L"Port de proxy refuse : %s", m_txtProxyPort->GetValue().wc_str());
        // Page 0 holds the port field, so it is shown before the field takes the focus.
        showPanel(0);
        m_txtProxyPort->SetFocus();
        m_txtProxyPort->SelectAll();
        wxBell();
        return;
    }
    getFieldsAndSave();
    // The event is skipped only after the save, so the default OK handling closes the dialog once
    // the fields are stored.
    event.Skip();
}
