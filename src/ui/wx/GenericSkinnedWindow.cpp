/*
 * Turns the generated main window into the skinned launcher window. It loads the skin bitmaps,
 * hands them to the buttons and bars, cuts the window to the background's shape, and fills the
 * tabbed pane with a news list and a log list. The core drives the window through the progress,
 * log and news methods, and the window reports close, exit, options and paint back through m_core.
 * Log lines are kept by string key in three records indexed by list position, so an update
 * replaces a line in place. A timer moves the borderless window while the left button is held in
 * its top band.
 */
#include "ui/wx/GenericSkinnedWindow.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/utils.h>

#include "core/Log.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/Translator.h"
#include "ui/wx/BugReportGenerator.h"
#include "ui/wx/CustomList.h"
#include "ui/wx/ListData.h"
#include "ui/wx/LogsDataRenderer.h"
#include "ui/wx/NewsDataRenderer.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/SysTrayIcon.h"
#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/component/CustomFlagsBar.h"
#include "ui/wx/component/CustomProgressBar.h"
#include "ui/wx/component/CustomTabbedPane.h"
#include "ui/wx/wxScreenshotMaker.h"
#include "ui/wx/wxTools.h"
#include "ui/wx/wxUICore.h"

using Tirovander::LOG_DEBUG;
using Tirovander::LOG_ERROR;
using Tirovander::LOG_TRACE;

namespace {

// Play clicks that come sooner than this after the last launch are ignored (see OnBtnPlay).
const int MIN_TIME_BETWEEN_GAMES_LAUNCH_IN_SEC = 5;
// Drag timer period: the window follows the pointer about a hundred times a second.
const int DRAG_PERIOD_MS = 10;
// Options key that is set once the tray balloon has been shown, so the warning appears only on the
// first move to the tray.
const char* const SYSTRAY_NOTIFIED_OPTION = "Setup.systray_already_notified";

// Suffix of the Play bitmaps of a country; Dutch has none of its own.
const char* playSuffix(Tirovander::i18n::Country country)
{
    using namespace Tirovander::i18n;
    switch (country) {
    case COUNTRY_FR:
        return "FR";
    case COUNTRY_DE:
        return "DE";
    case COUNTRY_ES:
        return "ES";
    case COUNTRY_IT:
        return "IT";
    case COUNTRY_PT:
    // COUNTRY_BL falls through to the Portuguese Play bitmaps.
    case COUNTRY_BL:
        return "PT";
    case COUNTRY_JA:
        return "JP";
    // Dutch, English and any country not listed use the English Play bitmaps.
    default:
        return "EN";
    }
}

// The flag of a country the window knows; null for the others.
const char* flagName(Tirovander::i18n::Country country)
{
    using namespace Tirovander::i18n;
    switch (country) {
    case COUNTRY_FR:
        return "FLAG_FR";
    case COUNTRY_DE:
        return "FLAG_DE";
    case COUNTRY_ES:
        return "FLAG_ES";
    case COUNTRY_IT:
        return "FLAG_IT";
    case COUNTRY_PT:
        return "FLAG_PT";
    // COUNTRY_BL uses the FLAG_BR bitmap.
    case COUNTRY_BL:
        return "FLAG_BR";
    case COUNTRY_JA:
        return "FLAG_JP";
    case COUNTRY_NL:
        return "FLAG_NL";
    case COUNTRY_EN:
        return "FLAG_UK";
    // SetInterfaceCountry replaces null with the UK flag. connectFlag passes the result on
    // unchecked, but it is only called with countries listed above.
    default:
        return NULL;
    }
}

} // namespace

// wxFRAME_SHAPED is needed for the SetShape call below to take effect. m_nextLaunchTime starts at
// the current time, so the first Play click is accepted at once.
GenericSkinnedWindow::GenericSkinnedWindow(Tirovander::wxUICore* core)
    : GeneratedTestFrame(NULL, wxID_ANY, str2wx(Tirovander::property(L"GAME_NAME")), wxDefaultPosition, wxSize(566, 409),
                         wxBORDER_NONE | wxTAB_TRAVERSAL | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxFRAME_SHAPED),
      m_newsList(NULL),
      m_logsList(NULL),
      m_newsTabIndex(-1),
      m_logsTabIndex(-1),
      m_dragging(false),
      m_dragOffsetX(0),
      m_dragOffsetY(0),
      m_flagsBar(NULL),
      m_trayIcon(NULL),
      m_core(core),
      m_nextLaunchTime(boost::posix_time::second_clock::universal_time()),
      m_generalRatio(0.0f),
      m_detailsRatio(0.0f),
      m_nextGeneratedKey(L'a')
{
    // Set before the renderers below copy GetFont(), so both lists draw in the application font.
    SetFont(getAppFont());
    // The background bitmap is also the source of the window's shape and is the parentBackground
    // given to every control.
    m_bmpBackground = skinBitmap("WND_SKIN_BACKGROUND");
    m_bmpCloseDefault = skinBitmap("BTN_CLOSE_DEFAULT");
    m_bmpCloseOver = skinBitmap("BTN_CLOSE_OVER");
    m_bmpClosePressed = skinBitmap("BTN_CLOSE_PRESSED");
    m_bmpMinimizeDefault = skinBitmap("BTN_MINIMIZE_DEFAULT");
    m_bmpMinimizeOver = skinBitmap("BTN_MINIMIZE_OVER");
    m_bmpMinimizePressed = skinBitmap("BTN_MINIMIZE_PRESSED");
    m_bmpPlayDisabled = skinBitmap("BTN_PLAY_DISABLED");
    m_bmpOptionsDefault = skinBitmap("BTN_OPTIONS_DEFAULT");
    m_bmpOptionsOver = skinBitmap("BTN_OPTIONS_OVER");
    m_bmpOptionsPressed = skinBitmap("BTN_OPTIONS_PRESSED");
    m_bmpOptionsDisabled = skinBitmap("BTN_OPTIONS_DISABLED");
    m_bmpBugReportDefault = skinBitmap("BTN_BUGREPORT_DEFAULT");
    m_bmpBugReportOver = skinBitmap("BTN_BUGREPORT_OVER");

    m_btnClose->setParentBackground(m_bmpBackground);
    m_btnClose->setDefaultBitmap(m_bmpCloseDefault);
    m_btnClose->setHoverBitmap(m_bmpCloseOver);
    m_btnClose->setPressedBitmap(m_bmpClosePressed);
    m_btnMinimize->setParentBackground(m_bmpBackground);
    m_btnMinimize->setDefaultBitmap(m_bmpMinimizeDefault);
    m_btnMinimize->setHoverBitmap(m_bmpMinimizeOver);
    m_btnMinimize->setPressedBitmap(m_bmpMinimizePressed);
    m_btnPlay->setParentBackground(m_bmpBackground);
    m_btnPlay->setDisabledBitmap(m_bmpPlayDisabled);
    // Play starts disabled until enableLaunchBtn is called. Its default, hover and pressed bitmaps
    // depend on the country and are set by SetInterfaceCountry at the end of this constructor.
    m_btnPlay->Enable(false);
    m_btnOptions->setParentBackground(m_bmpBackground);
    m_btnOptions->SetToolTip(trans_wx("I18N_OPTIONS"));
    m_btnOptions->setDefaultBitmap(m_bmpOptionsDefault);
    m_btnOptions->setHoverBitmap(m_bmpOptionsOver);
    m_btnOptions->setPressedBitmap(m_bmpOptionsPressed);
    m_btnOptions->setDisabledBitmap(m_bmpOptionsDisabled);
    m_generalProgressBar->setParentBackground(m_bmpBackground);
    m_detailsProgressBar->setParentBackground(m_bmpBackground);
    m_tabbedPane->setParentBackground(m_bmpBackground);
    m_btnFlags->setParentBackground(m_bmpBackground);
    m_btnBugReport->setParentBackground(m_bmpBackground);
    m_btnBugReport->setDefaultBitmap(m_bmpBugReportDefault);
    m_btnBugReport->setHoverBitmap(m_bmpBugReportOver);
    // Bound directly, because the generated form has no virtual handler for this button.
    m_btnBugReport->Bind(wxEVT_COMMAND_BUTTON_CLICKED, &GenericSkinnedWindow::OnBugReportClicked, this);

    // Created at the page area's size so that their content width is known at once.
    const wxSize pageSize = m_tabbedPane->m_contentPanel->GetSize();
    m_newsList = new CustomList<NewsData>(m_tabbedPane->m_contentPanel, wxID_ANY, wxPoint(0, 0), pageSize, 0);
    // The static_cast selects the NewsData listener base. The log list is given no listener, so
    // clicks on log lines reach no handler.
    m_newsList->setListener(static_cast<ListDataEventListener<NewsData>*>(this));
    // SetInterfaceCountry later uses the returned index to relabel this tab.
    m_newsTabIndex = m_tabbedPane->addTab(m_newsList, trans_wx("I18N_TAB_NEWS_LABEL"), true);
    m_newsList->SetBackgroundColour(Tirovander::UISkin::tabbedPaneContentBackgroundColor);
    m_newsList->setParentBackground(m_tabbedPane->m_contentBackground);
    m_newsList->setSeparatorHeight(1);
    m_newsList->setSeparatorColour(Tirovander::UISkin::scrollbarLinerBackgroundColor);
    boost::shared_ptr<NewsDataRenderer> newsRenderer(new NewsDataRenderer);
    newsRenderer->setFont(GetFont());
    newsRenderer->m_margin = 2;
    newsRenderer->m_lineSpacing = 0;
    // The line width comes from the list's content rectangle, which is already right because the
    // list was created at the page size.
    newsRenderer->setLineWidth(m_newsList->contentRect().width);
    m_newsList->setRenderer(newsRenderer);

    m_logsList = new CustomList<LogsData>(m_tabbedPane->m_contentPanel, wxID_ANY, wxPoint(0, 0), pageSize, 0);
    m_logsTabIndex = m_tabbedPane->addTab(m_logsList, trans_wx("I18N_TAB_LOG_LABEL"), true);
    m_logsList->SetBackgroundColour(Tirovander::UISkin::tabbedPaneContentBackgroundColor);
    m_logsList->setParentBackground(m_tabbedPane->m_contentBackground);
    // Log lines are drawn with no separator band between them.
    m_logsList->setSeparatorHeight(0);
    m_logsList->scrollToEnd();
    boost::shared_ptr<LogsDataRenderer> logsRenderer(new LogsDataRenderer);
    logsRenderer->setFont(GetFont());
    logsRenderer->m_margin = 0;
    logsRenderer->m_lineSpacing = 0;
    logsRenderer->setLineWidth(m_logsList->contentRect().width);
    m_logsList->setRenderer(logsRenderer);

    // wxBG_STYLE_PAINT tells the toolkit that the paint handler covers the whole window, so no
    // erase happens before OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (m_bmpBackground.IsOk()) {
        wxRegion shape;
        // Background pixels in the mask colour are left out of the region and become holes in the
        // window.
        shape.Union(m_bmpBackground, Tirovander::UISkin::maskColor, 0);
        SetShape(shape);
    }
    Bind(wxEVT_LEFT_DOWN, &GenericSkinnedWindow::OnMousePressed, this);
    Bind(wxEVT_LEFT_UP, &GenericSkinnedWindow::OnMouseReleased, this);
    // The timer gets a fresh id so that the binding below catches only this timer's events.
    m_dragTimer.SetOwner(this, wxNewId());
    Bind(wxEVT_TIMER, &GenericSkinnedWindow::OnTimer, this, m_dragTimer.GetId());
    Bind(wxEVT_SHOW, &GenericSkinnedWindow::OnShown, this);

    // Without a tray the icon stays null. isInTray, addSystrayIcon, removeSystrayIcon and
    // showBalloon each check for null before using it.
    if (wxTaskBarIcon::IsAvailable()) {
        m_trayIcon = new SysTrayIcon(core, wxTBI_DEFAULT_TYPE);
        // The icon starts hidden and appears only when the window moves to the tray.
        m_trayIcon->RemoveIcon();
    }
    // A separate window, placed in screen coordinates by OnBtnFlags. Each of its flag buttons
    // switches the language through OnSelectLang.
    m_flagsBar = new CustomFlagsBar(this, wxID_ANY, wxDefaultPosition);
    connectFlag(m_flagsBar->m_btnFlagFR, Tirovander::i18n::COUNTRY_FR);
    connectFlag(m_flagsBar->m_btnFlagEN, Tirovander::i18n::COUNTRY_EN);
    connectFlag(m_flagsBar->m_btnFlagDE, Tirovander::i18n::COUNTRY_DE);
    connectFlag(m_flagsBar->m_btnFlagES, Tirovander::i18n::COUNTRY_ES);
    connectFlag(m_flagsBar->m_btnFlagIT, Tirovander::i18n::COUNTRY_IT);
    connectFlag(m_flagsBar->m_btnFlagPT, Tirovander::i18n::COUNTRY_PT);
    connectFlag(m_flagsBar->m_btnFlagBR, Tirovander::i18n::COUNTRY_BL);
    connectFlag(m_flagsBar->m_btnFlagNL, Tirovander::i18n::COUNTRY_NL);
    connectFlag(m_flagsBar->m_btnFlagJP, Tirovander::i18n::COUNTRY_JA);

    // Only the exact value "0" hides the bug-report button; any other value leaves it shown.
    if (Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->property(L"ACTIVATE_BUG_REPORT") == L"0")
        m_btnBugReport->Hide();
    m_flagsBar->Hide();
    // Applies the current locale's flag, Play bitmaps, tab labels and title. The Play button has
    // no default bitmap before this call.
    SetInterfaceCountry(Tirovander::i18n::country());

    // One colour per state, used for every log line that is added or replaced.
    m_logStateColours[LOG_STATE_NORMAL] = *wxWHITE;
    m_logStateColours[LOG_STATE_SUCCESS] = wxColour(128, 255, 128);
    m_logStateColours[LOG_STATE_ERROR] = wxColour(255, 64, 64);
}

// The tray icon is owned here. The timer is stopped so that no tick reaches a window being
// destroyed.
GenericSkinnedWindow::~GenericSkinnedWindow()
{
    delete m_trayIcon;
    m_dragTimer.Stop();
}

void GenericSkinnedWindow::SetInterfaceCountry(Tirovander::i18n::Country country)
{
    // When called from OnSelectLang, setLocale has already switched the translator, so these
    // labels come out in the new language.
    m_tabbedPane->setTabLabel(m_newsTabIndex, trans_wx("I18N_TAB_NEWS_LABEL"));
    m_tabbedPane->setTabLabel(m_logsTabIndex, trans_wx("I18N_TAB_LOG_LABEL"));
    const char* flag = flagName(country);
    if (flag == NULL) {
        TV_LOG(LOG_ERROR, L"Country %i pas encore traitée dans l'interface", static_cast<int>(country));
        // Shown in English rather than with an empty flag and Play button.
        flag = "FLAG_UK";
    }
    m_bmpFlag = skinBitmap(flag);
    m_btnFlags->setDefaultBitmap(m_bmpFlag);
    // For example, COUNTRY_BL gives the suffix PT and loads BTN_PLAY_DEFAULT_PT, BTN_PLAY_OVER_PT
    // and BTN_PLAY_PRESSED_PT.
    const std::string suffix = playSuffix(country);
    m_bmpPlayDefault = skinBitmap(("BTN_PLAY_DEFAULT_" + suffix).c_str());
    m_bmpPlayOver = skinBitmap(("BTN_PLAY_OVER_" + suffix).c_str());
    m_bmpPlayPressed = skinBitmap(("BTN_PLAY_PRESSED_" + suffix).c_str());
    m_btnPlay->setDefaultBitmap(m_bmpPlayDefault);
    m_btnPlay->setHoverBitmap(m_bmpPlayOver);
    m_btnPlay->setPressedBitmap(m_bmpPlayPressed);
    SetTitle(trans_wx("I18N_TASKBAR_NAME"));
}

void GenericSkinnedWindow::connectFlag(TransparentBitmapButton* button, Tirovander::i18n::Country country)
{
    // The bitmap is kept in m_flagBitmaps by country. The lambda captures the country by value, so
    // each button selects its own language.
    button->setDefaultBitmap(m_flagBitmaps[country] = skinBitmap(flagName(country)));
    button->Bind(wxEVT_COMMAND_BUTTON_CLICKED, [this, country](wxCommandEvent&) { OnSelectLang(country); });
}

void GenericSkinnedWindow::OnBtnFlags(wxCommandEvent&)
{
    TV_LOG(LOG_DEBUG, L"Bouton Drapeaux clique");
    // The bar is moved on every toggle, 3 pixels left of the flags button and 2 pixels below its
    // bottom. The position is converted to screen coordinates each time, so the bar follows a
    // window that has been dragged.
    const wxPoint place = m_btnFlags->GetPosition();
    m_flagsBar->Move(ClientToScreen(wxPoint(place.x - 3, place.y + m_btnFlags->GetSize().GetHeight() + 2)));
    if (m_flagsBar->IsShown()) {
        m_flagsBar->Hide();
        SetFocus();
    } else {
        m_flagsBar->Show();
        m_flagsBar->SetFocus();
    }
}

void GenericSkinnedWindow::OnSelectLang(Tirovander::i18n::Country country)
{
    TV_LOG(LOG_DEBUG, L"OnSelectLang : %s", Tirovander::i18n::countryIsoCode(country).c_str());
    // The locale is switched before SetInterfaceCountry reads any translation.
    Tirovander::i18n::setLocale(country);
    m_flagsBar->Hide();
    SetInterfaceCountry(country);
}

void GenericSkinnedWindow::displayNews(std::list<Tirovander::ZorvanRssItem> items)
{
    // An empty list keeps the news already shown instead of clearing it.
    if (items.empty()) {
        TV_LOG(LOG_DEBUG, L"No news to display...");
        return;
    }
    // Clears the old entries and marks the content height for recounting; the new entries are
    // measured as they are added.
    m_newsList->removeAllData();
    for (std::list<Tirovander::ZorvanRssItem>::const_iterator it = items.begin(); it != items.end(); ++it) {
        boost::shared_ptr<NewsData> entry(new NewsData);
        entry->setBody(wxString());
        entry->setTitle(str2wx(it->getTitle()));
        entry->m_link = str2wx(it->getLink());
        setNewsImage(it->getZorvanCategory(), entry);
        // An item whose date did not read has no date line.
        if (!it->getDate().is_not_a_date())
            entry->m_date = str2wx(it->getLocaleFormatedDate());
        m_newsList->addData(entry);
    }
    // The bar appears once the entries pass the page.
    m_newsList->updateFromThumbPositionPercent();
    m_newsList->Refresh();
}

void GenericSkinnedWindow::onDataClick(boost::shared_ptr<NewsData> item)
{
    // An entry without a link does nothing when clicked.
    if (!item->m_link.empty())
        openWebLink(item->m_link);
}

void GenericSkinnedWindow::onDataClick(boost::shared_ptr<LogsData> item)
{
    TV_LOG(LOG_DEBUG, L"Clic sur le log %s", item->toString().wc_str());
}

void GenericSkinnedWindow::enableLaunchBtn()
{
    m_btnPlay->Enable(true);
}

void GenericSkinnedWindow::disableLaunchBtn()
{
    m_btnPlay->Enable(false);
}

void GenericSkinnedWindow::enableGeneralProgressBar(bool show)
{
    // Show is called only when the visibility actually changes.
    if (m_generalProgressBar->IsShown() != show)
        m_generalProgressBar->Show(show);
}

void GenericSkinnedWindow::enableDetailsProgressBar(bool show)
{
    if (m_detailsProgressBar->IsShown() != show)
        m_detailsProgressBar->Show(show);
}

void GenericSkinnedWindow::disableGeneralProgressBar()
{
    if (m_generalProgressBar->IsShown())
        enableGeneralProgressBar(false);
}

void GenericSkinnedWindow::disableDetailsProgressBar()
{
    if (m_detailsProgressBar->IsShown())
        enableDetailsProgressBar(false);
}

// The bar is touched only when the value changes, so repeated updates with the same ratio cost
// nothing. Because the stored value starts at 0, a first ratio of 0 is never passed to the bar.
void GenericSkinnedWindow::setBarRatio(CustomProgressBar* bar, float& stored, float ratio)
{
    if (ratio == stored)
        return;
    bar->setRatio(ratio);
    stored = ratio;
}

// The stored label starts empty, so a first empty label is never passed to the bar.
void GenericSkinnedWindow::setBarLabel(CustomProgressBar* bar, wxString& stored, const wxString& label)
{
    if (label == stored)
        return;
    bar->setLabel(label);
    stored = label;
}

void GenericSkinnedWindow::setGeneralProgressionRatio(float ratio)
{
    setBarRatio(m_generalProgressBar, m_generalRatio, ratio);
}

void GenericSkinnedWindow::setDetailsProgressionRatio(float ratio)
{
    setBarRatio(m_detailsProgressBar, m_detailsRatio, ratio);
}

void GenericSkinnedWindow::setGeneralProgressionLabel(wxString label)
{
    setBarLabel(m_generalProgressBar, m_generalLabel, label);
}

void GenericSkinnedWindow::setDetailsProgressionLabel(wxString label)
{
    setBarLabel(m_detailsProgressBar, m_detailsLabel, label);
}

// While in the tray the icon blinks. Otherwise the task bar entry is flashed only when the window
// is not active.
void GenericSkinnedWindow::requestUserAttention()
{
    if (isInTray())
        m_trayIcon->blinkUntilUserPayAttention();
    else if (!IsActive())
        RequestUserAttention(wxUSER_ATTENTION_INFO);
}

void GenericSkinnedWindow::minimizeToTaskBar()
{
    // An already iconized window is left alone and nothing is logged.
    if (IsIconized())
        return;
    TV_LOG(LOG_DEBUG, L"Miniaturisation de la fenetre");
    Iconize(true);
}

void GenericSkinnedWindow::minimizeToSystray()
{
    if (isInTray())
        return;
    if (!addSystrayIcon()) {
        // No tray to hide into: the window goes to the task bar instead.
        minimizeToTaskBar();
        return;
    }
    // The window is hidden only after the icon is visible, so there is always a way to bring it
    // back.
    Show(false);
    Tirovander::Options* options = Tirovander::Singleton<Tirovander::Options>::getInstance();
    // The flag is recorded in the options, so later moves to the tray show no balloon. The balloon
    // stays up for 5000 ms.
    if (!options->get<bool>(SYSTRAY_NOTIFIED_OPTION, false)) {
        showBalloon(trans_wx("I18N_SYSTRAY_WARNING_TITLE"), trans_wx("I18N_SYSTRAY_WARNING_MESSAGE"), 5000);
        options->set<bool>(SYSTRAY_NOTIFIED_OPTION, true);
    }
}

// Returns false only when the window was not in the tray. Otherwise it hides the icon and shows
// the window again.
bool GenericSkinnedWindow::restore()
{
    if (!isInTray())
        return false;
    if (removeSystrayIcon())
        Show(true);
    return true;
}

// A map notice of the window manager that arrives after the window was hidden marks it shown
// again although nothing is on screen (and a later Show(true) would then do nothing): while in
// the tray the window stays hidden.
void GenericSkinnedWindow::OnShown(wxShowEvent& event)
{
    // Skipped first so that the default handling runs whatever happens next.
    event.Skip();
    if (event.IsShown() && isInTray()) {
        TV_LOG(LOG_DEBUG, L"Fenetre re-affichee alors qu'elle est dans le systray : masquee");
        Show(false);
    }
}

bool GenericSkinnedWindow::isInTray() const
{
    return m_trayIcon != NULL && m_trayIcon->isVisible();
}

bool GenericSkinnedWindow::addSystrayIcon()
{
    if (m_trayIcon == NULL) {
        TV_LOG(LOG_DEBUG, L"SysTray not active in this version");
        return false;
    }
    // Both must hold: show() reports success and isInTray then finds the icon visible.
    if (!m_trayIcon->show()) {
        TV_LOG(LOG_DEBUG, L"SysTray not showable");
        return false;
    }
    if (!isInTray()) {
        TV_LOG(LOG_DEBUG, L"Unable to put application in SysTray");
        return false;
    }
    return true;
}

bool GenericSkinnedWindow::removeSystrayIcon()
{
    if (m_trayIcon == NULL) {
        TV_LOG(LOG_DEBUG, L"SysTray not active in this version");
        return false;
    }
    if (isInTray()) {
        m_trayIcon->hide();
        return true;
    }
    TV_LOG(LOG_DEBUG, L"Unable to show application from SysTray : not in SysTray");
    return false;
}

void GenericSkinnedWindow::showBalloon(wxString title, wxString message, unsigned int timeout) const
{
    if (m_trayIcon != NULL)
        m_trayIcon->showBalloon(title, message, timeout);
}

// Each key names one log line. The first call with a key appends an entry and records its index;
// later calls with that key change the same entry in place. When the renderer is a
// LogsDataRenderer, the text first goes through its kept. Returns the line's index in the list.
int GenericSkinnedWindow::updateLog(wxString text, LogState_ state, wxString key)
{
    if (const boost::shared_ptr<LogsDataRenderer> renderer =
            boost::dynamic_pointer_cast<LogsDataRenderer>(m_logsList->renderer()))
        text = renderer->kept(text);
    const std::map<wxString, int>::const_iterator known = m_logKeyIndex.find(key);
    if (known != m_logKeyIndex.end()) {
        const int index = known->second;
        const bool changed = m_logTexts[index] != text;
        if (changed)
            m_logTexts[index] = text;
        // Nothing is replaced, and so nothing is repainted, when both the text and the state are
        // unchanged.
        if (m_logStates[index] == state && !changed)
            return index;
        m_logStates[index] = state;
        // replaceData keeps the entry's position, adjusts the content height and repaints.
        m_logsList->replaceData(index, boost::shared_ptr<LogsData>(new LogsData(text, m_logStateColours[state])));
        return index;
    }
    m_logsList->addData(boost::shared_ptr<LogsData>(new LogsData(text, m_logStateColours[state])));
    // addData neither recomputes the scroll range nor repaints, so both are done here.
    m_logsList->updateFromThumbPositionPercent();
    m_logsList->Refresh();
    // The new entry is last, so its index is count - 1. m_logTexts, m_logStates and m_logKeyIndex
    // all use this same index.
    const int index = m_logsList->dataCount() - 1;
    m_logTexts[index] = text;
    m_logStates[index] = state;
    m_logKeyIndex[key] = index;
    TV_LOG(LOG_TRACE, L"Log UI ajoute [%u] '%s'", static_cast<unsigned>(index), text.wc_str());
    return index;
}

// These five methods each use a fixed key, so each keeps a single line that its next call
// rewrites.
void GenericSkinnedWindow::updateMainInformation(wxString text, LogState_ state)
{
    updateLog(text, state, "maininfo");
}

void GenericSkinnedWindow::updateParts(wxString text, LogState_ state)
{
    updateLog(text, state, "parts");
}

void GenericSkinnedWindow::updateDownload(wxString text, LogState_ state)
{
    updateLog(text, state, "download");
}

void GenericSkinnedWindow::updateUnflatting(wxString text, LogState_ state)
{
    updateLog(text, state, "unflat");
}

void GenericSkinnedWindow::updateInstallation(wxString text, LogState_ state)
{
    updateLog(text, state, "install");
}

// Cycles through a to z and goes back to a after z. The 27th unnamed log since the last eraseLog
// therefore gets key "keya" again and updates that line instead of adding a new one.
wchar_t GenericSkinnedWindow::getNextGeneratedString()
{
    const wchar_t current = m_nextGeneratedKey;
    m_nextGeneratedKey = m_nextGeneratedKey <= L'y' ? static_cast<wchar_t>(m_nextGeneratedKey + 1) : L'a';
    return current;
}

int GenericSkinnedWindow::updateUnamedLog(wxString text, LogState_ state)
{
    const wxString key = wxString("key") + wxUniChar(getNextGeneratedString());
    TV_LOG(LOG_TRACE, L"chaine cree %s", key.wc_str());
    return updateLog(text, state, key);
}

void GenericSkinnedWindow::eraseLog()
{
    // Resets the key counter and all three records together with the list, so indexes start again
    // at 0.
    m_logsList->removeAllData();
    m_logsList->updateFromThumbPositionPercent();
    m_logsList->Refresh();
    m_nextGeneratedKey = L'a';
    m_logTexts.clear();
    m_logStates.clear();
    m_logKeyIndex.clear();
}

void GenericSkinnedWindow::OnClose(wxCloseEvent& event)
{
    TV_LOG(LOG_DEBUG, L"Envoie d'une commande de fermeture au wxCore");
    // The drag is stopped before the close is handed to the core. Skip lets the default close
    // handling go on.
    m_dragTimer.Stop();
    m_core->onClose();
    event.Skip();
}

// Overrides the base's Skip, so no default erase runs before OnPaint draws the background.
void GenericSkinnedWindow::OnEraseBackground(wxEraseEvent&) {}

void GenericSkinnedWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    PrepareDC(dc);
    if (m_bmpBackground.IsOk())
        dc.DrawBitmap(m_bmpBackground, 0, 0, true);
    // Called on every paint, not only the first one.
    m_core->onMainWindowDrawn();
}

void GenericSkinnedWindow::OnBtnMinimize(wxCommandEvent&)
{
    TV_LOG(LOG_DEBUG, L"Appui du bouton miniaturiser");
    // A configuration property chooses the target; any value other than SYSTRAY means the task
    // bar.
    if (Tirovander::property(L"ON_MINIMIZE_BUTON_CLICKED") == L"SYSTRAY")
        minimizeToSystray();
    else
        minimizeToTaskBar();
}

void GenericSkinnedWindow::OnBtnClose(wxCommandEvent&)
{
    TV_LOG(LOG_DEBUG, L"Demande de fermeture envoyée au parent UICore");
    m_core->requestApplicationExit(false);
}

void GenericSkinnedWindow::OnBtnOptions(wxCommandEvent&)
{
    m_core->showOptions();
}

void GenericSkinnedWindow::OnBugReportClicked(wxCommandEvent&)
{
    // Captures the window's own rectangle in screen coordinates. The maker lives in an inner scope
    // and is destroyed before the zip is written. If the capture fails, the empty image is still
    // passed on, and create leaves screen.png out.
    int x = 0, y = 0, width = 0, height = 0;
    GetPosition(&x, &y);
    GetSize(&width, &height);
    wxImage screenshot;
    {
        wxScreenshotMaker maker(wxGetDisplaySize(), wxRect(x, y, width, height));
        if (!maker.GetScreenshot(screenshot))
            TV_LOG(LOG_ERROR, L"Impossible de récupérer un screenshot");
    }
    std::wstring path;
    // create fills path even when it fails, but only the success message shows the path.
    if (Tirovander::BugReportGenerator::create(screenshot, path))
        m_core->messageBox(wxGenericFormat(trans_wx("I18N_BUGREPORT_GENERATED"), path.c_str()), wxICON_INFORMATION);
    else
        m_core->messageBox(trans_wx("I18N_BUGREPORT_ERROR"), wxICON_INFORMATION);
}

void GenericSkinnedWindow::OnBtnPlay(wxCommandEvent&)
{
    TV_LOG(LOG_DEBUG, L"Bouton Play cliqué");
    // second_clock has one-second resolution, so the minimum gap is measured in whole seconds.
    const boost::posix_time::ptime now = boost::posix_time::second_clock::universal_time();
    TV_LOG(LOG_DEBUG, L"Moment du clic %ls - Prochain lancement possible à %ls",
           wxString::FromUTF8(boost::posix_time::to_simple_string(now)).wc_str(),
           wxString::FromUTF8(boost::posix_time::to_simple_string(m_nextLaunchTime)).wc_str());
    // Example: a launch at second t allows the next one at t+5. A click at t+4 is dropped and
    // leaves that time at t+5.
    if (now < m_nextLaunchTime) {
        TV_LOG(LOG_DEBUG, L"Clic trop rapide. On ne lance pas le jeu");
        return;
    }
    TV_LOG(LOG_DEBUG, L"Lancement du jeu");
    m_nextLaunchTime = now + boost::posix_time::seconds(MIN_TIME_BETWEEN_GAMES_LAUNCH_IN_SEC);
    Tirovander::wxUICore::launchGame();
}

void GenericSkinnedWindow::OnMousePressed(wxMouseEvent& event)
{
    // Only a press within the top band, getDraggableRegionHeight pixels tall, starts a drag.
    if (event.GetY() > getDraggableRegionHeight())
        return;
    m_dragging = true;
    const wxPoint pointer = wxGetMousePosition();
    const wxPoint position = GetPosition();
    // The pointer's offset from the window's corner is kept so the window moves with the pointer
    // without jumping.
    m_dragOffsetX = pointer.x - position.x;
    m_dragOffsetY = pointer.y - position.y;
    // The timer reads the global pointer position, which is available wherever the pointer is, not
    // only while it is over the window.
    m_dragTimer.Start(DRAG_PERIOD_MS, wxTIMER_CONTINUOUS);
}

void GenericSkinnedWindow::OnMouseReleased(wxMouseEvent&)
{
    m_dragging = false;
    if (m_dragTimer.IsRunning())
        m_dragTimer.Stop();
}

void GenericSkinnedWindow::OnTimer(wxTimerEvent&)
{
    // Each tick also checks the button state itself, so the drag ends even when the release never
    // reached OnMouseReleased.
    if (!m_dragging || !wxGetMouseState().LeftIsDown()) {
        m_dragging = false;
        m_dragTimer.Stop();
    }
    const wxPoint pointer = wxGetMousePosition();
    // Example: with the press made 40,10 from the window's corner, a pointer at 500,300 puts the
    // window at 460,290.
    Move(pointer.x - m_dragOffsetX, pointer.y - m_dragOffsetY);
}
