#pragma once

#include <list>
#include <map>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <wx/bitmap.h>
#include <wx/timer.h>

#include "core/AdvertImageData.h"
#include "core/ZorvanRssItem.h"
#include "i18n/i18n.h"
#include "ui/wx/GeneratedTestFrame.h"
#include "ui/wx/ListDataEventListener.h"

class CustomFlagsBar;
template <class T>
class CustomList;
class LogsData;
class NewsData;
class SysTrayIcon;
class TransparentBitmapButton;

namespace Tirovander {
class wxUICore;
}

// The launcher's main window: a borderless frame cut from its skin, dragged by a band along its
// top edge, with the progress bars, the tabbed pane, Play and Options, and the top-bar buttons.
// Requests to the core go through the application object. Abstract: the concrete skin gives the
// drag band's height. Window thread only.
class GenericSkinnedWindow : public GeneratedTestFrame,
                             public ListDataEventListener<NewsData>,
                             public ListDataEventListener<LogsData>
{
public:
    enum LogState_
    {
        LOG_STATE_NORMAL = 0,
        LOG_STATE_SUCCESS = 1,
        LOG_STATE_ERROR = 2
    };

    explicit GenericSkinnedWindow(Tirovander::wxUICore* core);
    virtual ~GenericSkinnedWindow();

    virtual int getDraggableRegionHeight() const = 0;
    virtual void SetInterfaceCountry(Tirovander::i18n::Country country);
    // Gives a News entry the skin's pictogram of its category.
    virtual void setNewsImage(Tirovander::ZorvanRssItem::NewsCategory category, boost::shared_ptr<NewsData>& item) = 0;
    // What the skin does with an advert image.
    virtual void setAdvertisement(const Tirovander::AdvertImageData& advert) = 0;
    // A click on a News entry opens its link in the browser.
    virtual void onDataClick(boost::shared_ptr<NewsData> item) override;
    // The Logs list has no listener: only logged.
    virtual void onDataClick(boost::shared_ptr<LogsData> item) override;

    // Replaces the News entries (the news pane fills the News tab).
    void displayNews(std::list<Tirovander::ZorvanRssItem> items);

    void enableLaunchBtn();
    void disableLaunchBtn();
    void enableGeneralProgressBar(bool show);
    void enableDetailsProgressBar(bool show);
    void disableGeneralProgressBar();
    void disableDetailsProgressBar();
    void setGeneralProgressionRatio(float ratio);
    void setDetailsProgressionRatio(float ratio);
    void setGeneralProgressionLabel(wxString label);
    void setDetailsProgressionLabel(wxString label);
    void requestUserAttention();

    void minimizeToTaskBar();
    void minimizeToSystray();
    bool restore();
    bool isInTray() const;
    bool addSystrayIcon();
    bool removeSystrayIcon();
    void showBalloon(wxString title, wxString message, unsigned int timeout) const;

    // Keyed log lines: a key's line is appended once and rewritten in place afterwards.
    int updateLog(wxString text, LogState_ state, wxString key);
    void updateMainInformation(wxString text, LogState_ state);
    void updateParts(wxString text, LogState_ state);
    void updateDownload(wxString text, LogState_ state);
    void updateUnflatting(wxString text, LogState_ state);
    void updateInstallation(wxString text, LogState_ state);
    int updateUnamedLog(wxString text, LogState_ state);
    wchar_t getNextGeneratedString();
    void eraseLog();

    CustomList<LogsData>* logsList() const { return m_logsList; }
    CustomList<NewsData>* newsList() const { return m_newsList; }
    CustomFlagsBar* flagsBar() const { return m_flagsBar; }
    SysTrayIcon* trayIcon() const { return m_trayIcon; }
    void OnSelectLang(Tirovander::i18n::Country country);

protected:
    virtual void OnClose(wxCloseEvent& event) override;
    virtual void OnEraseBackground(wxEraseEvent& event) override;
    virtual void OnPaint(wxPaintEvent& event) override;
    virtual void OnBtnMinimize(wxCommandEvent& event) override;
    virtual void OnBtnClose(wxCommandEvent& event) override;
    virtual void OnBtnOptions(wxCommandEvent& event) override;
    virtual void OnBtnPlay(wxCommandEvent& event) override;
    virtual void OnBtnFlags(wxCommandEvent& event) override;
    void OnBugReportClicked(wxCommandEvent& event);
    void OnMousePressed(wxMouseEvent& event);
    void OnMouseReleased(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnShown(wxShowEvent& event);

    wxBitmap m_bmpBackground;
    wxBitmap m_bmpCloseDefault, m_bmpCloseOver, m_bmpClosePressed;
    wxBitmap m_bmpMinimizeDefault, m_bmpMinimizeOver, m_bmpMinimizePressed;
    wxBitmap m_bmpPlayDefault, m_bmpPlayOver, m_bmpPlayPressed;
    wxBitmap m_bmpPlayDisabled;
    wxBitmap m_bmpOptionsDefault, m_bmpOptionsOver, m_bmpOptionsPressed, m_bmpOptionsDisabled;
    wxBitmap m_bmpBugReportDefault, m_bmpBugReportOver;
    boost::shared_ptr<wxBitmap> m_newsPictureQuesk, m_newsPictureVarnu, m_newsPictureZq, m_newsPictureZorvan;
    wxBitmap m_bmpFlag;
    std::map<int, wxBitmap> m_flagBitmaps;
    CustomList<NewsData>* m_newsList;
    CustomList<LogsData>* m_logsList;
    int m_newsTabIndex;
    int m_logsTabIndex;
    bool m_dragging;
    int m_dragOffsetX;
    int m_dragOffsetY;
    wxTimer m_dragTimer;
    std::map<LogState_, wxColour> m_logStateColours;
    CustomFlagsBar* m_flagsBar;
    // Null when the desktop has no tray.
    SysTrayIcon* m_trayIcon;
    Tirovander::wxUICore* m_core;
    boost::posix_time::ptime m_nextLaunchTime;
    wxString m_generalLabel;
    wxString m_detailsLabel;
    float m_generalRatio;
    float m_detailsRatio;
    std::map<wxString, int> m_logKeyIndex;
    std::map<int, wxString> m_logTexts;
    std::map<int, LogState_> m_logStates;
    wchar_t m_nextGeneratedKey;

private:
    void connectFlag(TransparentBitmapButton* button, Tirovander::i18n::Country country);
    void setBarRatio(CustomProgressBar* bar, float& stored, float ratio);
    void setBarLabel(CustomProgressBar* bar, wxString& stored, const wxString& label);
};
