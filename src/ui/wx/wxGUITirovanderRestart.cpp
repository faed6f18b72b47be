/*
 * Shows a restart notice that counts down on the OK label. A one-second repeating timer, owned by
 * the dialog and routed through its static event table, calls OnCountDownTimer. When the count
 * runs out, or on OK or close, action stops the timer and ends the dialog with RETURN_CODE.
 */
#include "ui/wx/wxGUITirovanderRestart.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/Translator.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/wxTools.h"

// Chained to the plain event handler's table, not the dialog's: no standard dialog handling.
wxBEGIN_EVENT_TABLE(wxGUITirovanderRestart, wxEvtHandler)
    EVT_TIMER(wxGUITirovanderRestart::TIMER_ID, wxGUITirovanderRestart::OnCountDownTimer)
wxEND_EVENT_TABLE()

wxGUITirovanderRestart::wxGUITirovanderRestart(wxWindow* parent)
    : BaseTirovanderRestart(parent, wxID_ANY, str2wx(Tirovander::property(L"GAME_NAME")), wxDefaultPosition,
                            wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_countDown(5)
{
    if (g_iconApp && g_iconApp->IsOk()) {
        m_bitmap->SetIcon(*g_iconApp);
        // The picture's cell was sized empty.
        m_bitmap->InvalidateBestSize();
        // The bitmap is measured again once the icon is set so its cell fits the picture, and the
        // dialog is then refitted around it.
        m_bitmap->SetMinSize(m_bitmap->GetBestSize());
        Layout();
        GetSizer()->Fit(this);
    }
    // The table below leaves out the dialog's own layout on resize: done here.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Layout();
        event.Skip();
    });
    // The owner and id must match the table's EVT_TIMER entry, or the ticks reach no handler.
    m_timer.SetOwner(this, TIMER_ID);
    m_timer.Start(1000, wxTIMER_CONTINUOUS);
}

wxGUITirovanderRestart::~wxGUITirovanderRestart()
{
    TV_LOG(Tirovander::LOG_DEBUG, L"dtor du wxGUITirovanderRestart");
    m_timer.Stop();
}

void wxGUITirovanderRestart::action()
{
    m_timer.Stop();
    // Outside a modal loop only the return code is recorded, since EndModal needs a running modal
    // loop.
    if (IsModal())
        EndModal(RETURN_CODE);
    else
        SetReturnCode(RETURN_CODE);
}

void wxGUITirovanderRestart::OnCountDownTimer(wxTimerEvent&)
{
    // With the count at 5, ticks one to five show 5, 4, 3, 2 and 1; the sixth finds zero and falls
    // through to end the dialog. A tick that arrives when the timer is no longer running falls
    // through as well.
    if (m_countDown > 0 && m_timer.IsRunning()) {
        m_btnOK->SetLabel(wxGenericFormat("%s (%d)", trans_wx("I18N_OK").wc_str(), m_countDown));
        --m_countDown;
        Layout();
        return;
    }
    // The dialog is disabled first so that no click reaches OK while it is ending.
    Enable(false);
    m_btnOK->SetLabel(trans_wx("I18N_OK"));
    Layout();
    action();
}

void wxGUITirovanderRestart::onClickClose(wxCloseEvent& event)
{
    action();
    event.Skip();
}

void wxGUITirovanderRestart::onClickOK(wxCommandEvent& event)
{
    action();
    event.Skip();
}
