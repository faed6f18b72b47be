/*
 * Runs the notification-area icon of the main window. Menu and left-click events, bound in the
 * constructor, call into wxUICore to play, show options, restore the window or exit. Blinking uses
 * a 500 ms repeating timer that swaps between two icons. The timer is stopped by opening the menu,
 * a left click, hide and the destructor. show installs the current image and records in m_visible
 * whether the installation worked.
 */
#include "ui/wx/SysTrayIcon.h"

#include <wx/menu.h>
#include <wx/notifmsg.h>

#include "core/Log.h"
#include "i18n/Translator.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/wxUICore.h"

using Tirovander::LOG_DEBUG;
using Tirovander::LOG_ERROR;

namespace {

const int BLINK_TIMER_ID = 42;
const int BLINK_PERIOD_MS = 500;

} // namespace

SysTrayIcon::SysTrayIcon(Tirovander::wxUICore* core, wxTaskBarIconType type)
    : wxTaskBarIcon(type),
      m_icon(g_iconApp ? g_iconApp : boost::shared_ptr<wxIcon>(new wxIcon(skinIcon("GAME_ICON")))),
      m_alternateIcon(new wxIcon(skinIcon("GAME_ICON_ALTERNATE"))),
      m_currentIcon(m_icon),
      m_visible(false),
      m_core(core),
      m_blinkTimer(this, BLINK_TIMER_ID)
{
    Bind(wxEVT_COMMAND_MENU_SELECTED, &SysTrayIcon::OnMenuExit, this, MENU_EXIT);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &SysTrayIcon::OnMenuOptions, this, MENU_OPTIONS);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &SysTrayIcon::OnMenuMaximize, this, MENU_MAXIMIZE);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &SysTrayIcon::OnMenuPlay, this, MENU_PLAY);
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &SysTrayIcon::OnIconLeftClicked, this);
    // The timer's id routes its ticks to OnBlinkTimer.
    Bind(wxEVT_TIMER, &SysTrayIcon::OnBlinkTimer, this, BLINK_TIMER_ID);
}

SysTrayIcon::~SysTrayIcon()
{
    TV_LOG(LOG_DEBUG, L"Destructeur du SysTrayIcon");
    // The timer is stopped before the icon is removed, so no tick can set an icon afterwards.
    m_blinkTimer.Stop();
    if (IsIconInstalled())
        RemoveIcon();
}

bool SysTrayIcon::show()
{
    setIcon(m_currentIcon);
    if (IsIconInstalled()) {
        m_visible = true;
        return true;
    }
    TV_LOG(LOG_ERROR, L"Unable to install SysTrayIcon");
    // Failure path: the icon is removed, m_visible stays unchanged, and false is returned.
    RemoveIcon();
    return false;
}

void SysTrayIcon::hide()
{
    if (IsIconInstalled())
        RemoveIcon();
    m_blinkTimer.Stop();
    m_visible = false;
}

void SysTrayIcon::setIcon(const boost::shared_ptr<wxIcon>& icon)
{
    SetIcon(wxBitmapBundle(*icon), trans_wx("I18N_TASKBAR_NAME"));
}

void SysTrayIcon::blinkUntilUserPayAttention()
{
    m_blinkTimer.Start(BLINK_PERIOD_MS, wxTIMER_CONTINUOUS);
}

void SysTrayIcon::showBalloon(wxString title, wxString text, unsigned int timeout)
{
    m_notice.reset(new wxNotificationMessage(title, text));
    // The timeout is rounded up from milliseconds to seconds: 1500 becomes 2, and 1000 stays 1.
    m_notice->Show(static_cast<int>((timeout + 999) / 1000));
}

wxMenu* SysTrayIcon::CreatePopupMenu()
{
    // Opening the menu counts as the user's attention, so blinking stops.
    m_blinkTimer.Stop();
    wxMenu* menu = new wxMenu;
    menu->Append(MENU_PLAY, trans_wx("I18N_SYSTRAY_PLAY"), wxEmptyString);
    menu->AppendSeparator();
    menu->Append(MENU_OPTIONS, trans_wx("I18N_SYSTRAY_OPTIONS"), wxEmptyString);
    menu->Append(MENU_MAXIMIZE, trans_wx("I18N_SYSTRAY_MAXIMIZE"), wxEmptyString);
    menu->Append(MENU_EXIT, trans_wx("I18N_SYSTRAY_EXIT"), wxEmptyString);
    menu->Enable(MENU_PLAY, m_core->gameCanBeLanch());
    return menu;
}

void SysTrayIcon::OnMenuPlay(wxCommandEvent&)
{
    // The launch condition is checked again because it may change while the menu is open.
    if (m_core->gameCanBeLanch())
        Tirovander::wxUICore::launchGame();
}

void SysTrayIcon::OnMenuOptions(wxCommandEvent&)
{
    TV_LOG(LOG_DEBUG, L"Menu Options");
    m_core->showOptions();
}

void SysTrayIcon::leaveTray()
{
    // The window is restored before the icon is removed, and m_visible is cleared to match.
    m_core->restore();
    m_visible = false;
    RemoveIcon();
}

void SysTrayIcon::OnMenuMaximize(wxCommandEvent&)
{
    TV_LOG(LOG_DEBUG, L"Menu Maximize");
    leaveTray();
}

void SysTrayIcon::OnMenuExit(wxCommandEvent&)
{
    TV_LOG(LOG_DEBUG, L"Menu Exit");
    m_core->requestApplicationExit(false);
}

void SysTrayIcon::OnIconLeftClicked(wxTaskBarIconEvent&)
{
    leaveTray();
    // A left click also stops any blinking, which leaveTray alone does not do.
    m_blinkTimer.Stop();
}

void SysTrayIcon::OnBlinkTimer(wxTimerEvent&)
{
    // Each tick shows one icon and records the other in m_currentIcon, so consecutive ticks
    // alternate the two images.
    if (m_currentIcon == m_icon) {
        m_currentIcon = m_alternateIcon;
        setIcon(m_icon);
    } else if (m_currentIcon == m_alternateIcon) {
        m_currentIcon = m_icon;
        setIcon(m_alternateIcon);
    }
}
