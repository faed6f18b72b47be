#pragma once

#include <wx/timer.h>

#include "ui/wx/BaseTirovanderRestart.h"

// Notice that the launcher restarts: the OK label counts 5 to 1, one second apart, and the
// dialog ends by itself at the sixth tick. OK, the close box and the end of the count all end
// it with code 4. Only its own table handles events: the Escape key and the other standard
// dialog keys do nothing. Window thread only.
class wxGUITirovanderRestart : public BaseTirovanderRestart
{
public:
    static constexpr int RETURN_CODE = 4;
    static constexpr int TIMER_ID = 61000;

    explicit wxGUITirovanderRestart(wxWindow* parent);
    virtual ~wxGUITirovanderRestart();

    // Stops the count and ends the modal dialog with code 4.
    void action();
    void OnCountDownTimer(wxTimerEvent& event);

protected:
    virtual void onClickClose(wxCloseEvent& event) override;
    virtual void onClickOK(wxCommandEvent& event) override;

private:
    wxTimer m_timer;
    int m_countDown;

    wxDECLARE_EVENT_TABLE();
};
