#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>
#include <wx/icon.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

class wxNotificationMessage;

namespace Tirovander {
class wxUICore;
}

// The notification-area icon of the main window: shown while the window is in the tray; a left
// click or Maximize brings the window back; its menu also offers Play, Options and Exit; it can
// blink between two images. Window thread only.
class SysTrayIcon : public wxTaskBarIcon
{
public:
    enum MenuId_
    {
        MENU_PLAY = 1,
        MENU_OPTIONS = 2,
        MENU_MAXIMIZE = 3,
        MENU_EXIT = 4
    };

    SysTrayIcon(Tirovander::wxUICore* core, wxTaskBarIconType type);
    virtual ~SysTrayIcon();

    bool show();
    void hide();
    bool isVisible() const { return m_visible; }
    bool isBlinking() const { return m_blinkTimer.IsRunning(); }
    void setIcon(const boost::shared_ptr<wxIcon>& icon);
    void blinkUntilUserPayAttention();
    // A desktop notice, closed after the timeout.
    void showBalloon(wxString title, wxString text, unsigned int timeout);

    void OnMenuPlay(wxCommandEvent& event);
    void OnMenuOptions(wxCommandEvent& event);
    void OnMenuMaximize(wxCommandEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void OnIconLeftClicked(wxTaskBarIconEvent& event);
    // Built afresh each time the toolkit opens the menu: labels in the current language, Play
    // enabled exactly when the game can be launched.
    virtual wxMenu* CreatePopupMenu() override;

private:
    void OnBlinkTimer(wxTimerEvent& event);
    void leaveTray();

    boost::shared_ptr<wxIcon> m_icon;
    boost::shared_ptr<wxIcon> m_alternateIcon;
    boost::shared_ptr<wxIcon> m_currentIcon;
    bool m_visible;
    Tirovander::wxUICore* m_core;
    wxTimer m_blinkTimer;
    // The last notice, kept until the next one or the icon's end.
    std::unique_ptr<wxNotificationMessage> m_notice;
};
