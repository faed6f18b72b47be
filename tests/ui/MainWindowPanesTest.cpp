// The main window's News and Logs pages, the language pop-up and the Play guard, under the
// session's own display, with screenshots checked at the pixel places of the list layout.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "UiSession.h"
#include "core/ZorvanRssItem.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "support/FakeBrowser.h"
#include "support/LogCapture.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/CustomList.h"
#include "ui/wx/ListData.h"
#include "ui/wx/LogsDataRenderer.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/component/CustomFlagsBar.h"
#include "ui/wx/component/CustomTabbedPane.h"
#include "ui/wx/wxUICore.h"

using namespace Tirovander;

namespace {

// Adds nothing to UiSessionTest; each test works through its session member, which posts events,
// runs code on the window thread, takes screenshots and reads the captured log.
class MainWindowPanesTest : public UiSessionTest
{
};

// Drives the real pointer with an xdotool command in screen coordinates, so the toolkit sees
// genuine input rather than synthetic events; a failing command ends only this helper, and the
// calling test goes on.
void pointer(UiSession& session, const std::string& action)
{
    ASSERT_EQ(0, std::system(("xdotool " + action).c_str())) << action;
    // Five rounds of a 30 ms pause and an empty round trip through the window thread, about 150 ms
    // in all, so the events the command produced are handled before the caller reads any state.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        session.runOnUi([] {});
    }
}

void pointerTo(UiSession& session, const wxPoint& at)
{
    // For example, the point (140, 63) becomes the command "mousemove 140 63".
    pointer(session, "mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
}

ZorvanRssItem newsItem(const std::wstring& title, const std::wstring& category, const std::wstring& link)
{
    ZorvanRssItem item;
    item.setTitle(title);
    item.setCategory(category);
    item.setLink(link);
    // A readable date in RFC 822 form; the date test relies on it yielding a non-empty date line.
    item.setLocaleFormatedDate("Tue, 10 Jun 2025 04:00:00 GMT");
    return item;
}

void selectTab(CustomTabbedPane* pane, int index)
{
    // Builds the click that the tab's own button would send and hands it to the pane's handler
    // directly, so no pointer is needed; callers run this inside runOnUi because the pane belongs
    // to the window thread.
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, pane->tabs()[index].button->GetId());
    pane->OnButtonClicked(click);
}

bool samePixel(const wxImage& a, int ax, int ay, const wxImage& b, int bx, int by)
{
    // Compares red, green and blue only; alpha is ignored, so callers skip translucent picture
    // pixels themselves.
    return a.GetRed(ax, ay) == b.GetRed(bx, by) && a.GetGreen(ax, ay) == b.GetGreen(bx, by) &&
           a.GetBlue(ax, ay) == b.GetBlue(bx, by);
}

bool isColour(const wxImage& image, int x, int y, const wxColour& colour)
{
    return image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
           image.GetBlue(x, y) == colour.Blue();
}

} // namespace

TEST_F(MainWindowPanesTest, NewsEntriesShowTheirPictogramsAndOpenOnlyWebLinks)
{
    FakeBrowser browser;
    // One entry per case: a web address, a file address, no address, and a category the window
    // does not know.
    std::list<ZorvanRssItem> items = {
        newsItem(L"Patch 1.5.3", L"VARNU", L"https://www.varnu.example/news/153"),
        newsItem(L"Quesk returns", L"QUESK", L"file:///etc/passwd"),
        newsItem(L"Pelmar event", L"PELMAR", L""),
        newsItem(L"Unknown", L"nothing-known", L"http://www.varnu.example/4"),
    };
    session->post(EventPtr(new EventNewsReceived(EVENT_NEWS_RECEIVED, items)));

    int count = 0;
    wxPoint listOrigin, listScreen;
    wxRect content;
    int contentWidth = 0;
    std::vector<int> heights;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        selectTab(w->m_tabbedPane, 0);
        CustomList<NewsData>* list = w->newsList();
        count = list->dataCount();
        for (int i = 0; i < count; ++i)
            heights.push_back(list->dataHeight(list->data(i)));
        // The screenshots are indexed in window coordinates, so the list origin is kept relative
        // to the window, while listScreen stays in screen coordinates for xdotool.
        listOrigin = list->GetScreenPosition() - w->GetScreenPosition();
        listScreen = list->GetScreenPosition();
        content = list->GetClientRect();
        contentWidth = list->contentRect().width;
    });
    ASSERT_EQ(4, count);
    for (int height : heights)
        EXPECT_EQ(31, height) << "28 x 27 pictogram, two-pixel margins";

    const wxImage shot = session->screenshot("news-list");
    ASSERT_TRUE(shot.IsOk());
    // The expected pictogram for each entry in order; the unknown category is expected to fall
    // back to NEWS_ZORVAN.
    const char* pictograms[] = {"NEWS_VARNU", "NEWS_QUESK", "NEWS_ZQ", "NEWS_ZORVAN"};
    std::vector<wxImage> pictures;
    session->runOnUi([&] {
        for (const char* name : pictograms)
            pictures.push_back(skinBitmap(name).ConvertToImage());
    });
    for (int i = 0; i < 4; ++i) {
        const wxImage& picture = pictures[i];
        ASSERT_TRUE(picture.IsOk()) << pictograms[i];
        // Entries sit on a 32-pixel stride (31 for the entry, one separator row) and the pictogram
        // starts two pixels down, so entry 2's pictogram starts at origin y + 66.
        const int top = listOrigin.y + i * 32 + 2;
        int same = 0, opaque = 0;
        for (int y = 0; y < picture.GetHeight(); ++y) {
            for (int x = 0; x < picture.GetWidth(); ++x) {
                // Translucent pixels blend with the background, so only fully opaque ones are
                // compared.
                if (picture.HasAlpha() && picture.GetAlpha(x, y) < 255)
                    continue;
                ++opaque;
                same += samePixel(shot, listOrigin.x + x, top + y, picture, x, y) ? 1 : 0;
            }
        }
        // The first check keeps a mostly transparent picture from passing on a handful of pixels;
        // the second needs 90 % of the opaque pixels to match, e.g. 630 of 700.
        EXPECT_GT(opaque, 100) << pictograms[i];
        EXPECT_GE(same * 10, opaque * 9) << pictograms[i] << " drawn at entry " << i << " (y " << top << ")";
        // Row 31 of each 32-pixel slot must be the separator colour, sampled 100 pixels in.
        EXPECT_TRUE(isColour(shot, listOrigin.x + 100, listOrigin.y + i * 32 + 31, UISkin::scrollbarLinerBackgroundColor))
            << "separator row under entry " << i << " (the last one too)";
    }

    // A click on the first entry opens its address; the second one's file address is refused and
    // the third one has none.
    // The separator row between two entries belongs to neither: no hover, a click there opens nothing.
    pointerTo(*session, listScreen + wxPoint(120, 31));
    // Starts true so the expectation fails if the window thread never answers.
    bool hoveredAtSeparator = true;
    session->runOnUi([&] { hoveredAtSeparator = bool(session->ui().mainWindow()->newsList()->hoveredData()); });
    EXPECT_FALSE(hoveredAtSeparator);
    // This click lands on the separator between entries 0 and 1 and must open nothing.
    pointer(*session, "click 1");
    for (int i = 0; i < 3; ++i) {
        // y = i * 32 + 15 is the middle row of entries 0, 1 and 2; the loop leaves the pointer
        // over entry 2, which the hover checks below read.
        pointerTo(*session, listScreen + wxPoint(120, i * 32 + 15));
        pointer(*session, "click 1");
    }
    bool hoveredThird = false;
    session->runOnUi([&] {
        CustomList<NewsData>* list = session->ui().mainWindow()->newsList();
        hoveredThird = list->hoveredData() == list->data(2);
    });
    EXPECT_TRUE(hoveredThird);
    // The entry under the pointer on the hover colour, its neighbours not.
    const wxImage hover = session->screenshot("news-list-hover");
    // Sampled three pixels inside the content's right edge so the pixel reads the row background
    // rather than text.
    const int blankX = listOrigin.x + contentWidth - 3;
    // Rows 0, 15 and 30 are the top, middle and bottom rows of a 31-pixel entry.
    for (int row : {0, 15, 30}) {
        EXPECT_TRUE(isColour(hover, blankX, listOrigin.y + 2 * 32 + row, UISkin::tabHoverBackgroundColor)) << "row " << row;
        EXPECT_TRUE(isColour(hover, blankX, listOrigin.y + 1 * 32 + row, UISkin::tabbedPaneContentBackgroundColor))
            << "row " << row;
        EXPECT_TRUE(isColour(hover, blankX, listOrigin.y + 3 * 32 + row, UISkin::tabbedPaneContentBackgroundColor))
            << "row " << row;
    }
    EXPECT_TRUE(isColour(hover, blankX, listOrigin.y + 2 * 32 + 31, UISkin::scrollbarLinerBackgroundColor))
        << "the separator stays out of the highlight";
    // Waits up to 3000 ms; of the three clicked entries only the https address may reach the
    // browser.
    const std::vector<std::string> opened = browser.waitForOpened(1, 3000);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ("https://www.varnu.example/news/153", opened[0]);
    EXPECT_FALSE(session->log().linesContaining("file:///etc/passwd").empty()) << "the refused address is logged";
    // Moves the pointer to a far corner so no hover carries into later screenshots.
    pointer(*session, "mousemove 5 5");

    // A second list replaces the first; an empty one leaves it.
    session->post(EventPtr(new EventNewsReceived(EVENT_NEWS_RECEIVED, std::list<ZorvanRssItem>(1, items.back()))));
    // Posted after the one-item list; the count of 1 and the title "Unknown" show the empty list
    // left the previous one in place.
    session->post(EventPtr(new EventNewsReceived(EVENT_NEWS_RECEIVED, std::list<ZorvanRssItem>())));
    wxString title;
    session->runOnUi([&] {
        CustomList<NewsData>* list = session->ui().mainWindow()->newsList();
        count = list->dataCount();
        title = list->data(0)->m_title;
    });
    EXPECT_EQ(1, count);
    EXPECT_EQ("Unknown", title);
}

TEST_F(MainWindowPanesTest, AnEntryWhoseDateDidNotReadHasNoDateLine)
{
    // Three cases: a readable date, an unreadable one and none set; only the first should keep a
    // date line.
    ZorvanRssItem undated;
    undated.setTitle(L"Unreadable date");
    undated.setCategory(L"VARNU");
    undated.setLocaleFormatedDate("not-a-date");
    ZorvanRssItem unset;
    unset.setTitle(L"No date at all");
    unset.setCategory(L"VARNU");
    session->post(EventPtr(new EventNewsReceived(
        EVENT_NEWS_RECEIVED, {newsItem(L"Dated", L"VARNU", L""), undated, unset})));

    std::vector<wxString> dates;
    wxPoint listOrigin;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        selectTab(w->m_tabbedPane, 0);
        CustomList<NewsData>* list = w->newsList();
        for (int i = 0; i < list->dataCount(); ++i)
            dates.push_back(list->data(i)->m_date);
        listOrigin = list->GetScreenPosition() - w->GetScreenPosition();
    });
    ASSERT_EQ(3u, dates.size());
    EXPECT_FALSE(dates[0].empty());
    EXPECT_TRUE(dates[1].empty());
    EXPECT_TRUE(dates[2].empty());

    // The date line is drawn in black under the title, right of the 28-pixel pictogram; nothing
    // else there is dark.
    const wxImage shot = session->screenshot("news-list-dates");
    ASSERT_TRUE(shot.IsOk());
    for (int i = 0; i < 3; ++i) {
        int dark = 0;
        // Scans slot rows 14 to 29, under the two-pixel margin and the title, and columns 30 to
        // 229, right of the pictogram; a pixel counts as dark when all three channels are below
        // 60.
        for (int y = listOrigin.y + i * 32 + 2 + 12; y < listOrigin.y + i * 32 + 30; ++y) {
            for (int x = listOrigin.x + 30; x < listOrigin.x + 230; ++x)
                dark += shot.GetRed(x, y) < 60 && shot.GetGreen(x, y) < 60 && shot.GetBlue(x, y) < 60 ? 1 : 0;
        }
        if (i == 0)
            EXPECT_GT(dark, 20) << "the dated entry shows its date line";
        else
            EXPECT_EQ(0, dark) << "entry " << i << " has no date line";
    }
}

TEST_F(MainWindowPanesTest, KeyedLogLinesChangeInPlaceAndWrap)
{
    const wxString longText = "Telechargement de la partie 1/2 de Varnu 1.5.3 depuis le miroir principal, "
                              "reprise a 48 % apres une coupure du reseau";
    std::vector<wxString> texts;
    std::vector<int> rows;
    std::vector<int> heights;
    int reused = -1, afterErase = -1;
    wxRect logsOnWindow;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        selectTab(w->m_tabbedPane, 1);
        // Clears earlier lines so only this test's entries are counted.
        w->eraseLog();
        w->updateLog("Varnu 1.4.2", GenericSkinnedWindow::LOG_STATE_NORMAL, "maininfo");
        w->updateLog("Partie 1/2", GenericSkinnedWindow::LOG_STATE_NORMAL, "parts");
        // Same key as the first line, so it replaces that entry's text and state instead of adding
        // a third entry.
        w->updateLog(longText, GenericSkinnedWindow::LOG_STATE_ERROR, "maininfo");
        CustomList<LogsData>* list = w->logsList();
        // The renderer is cast to reach its line-wrapping, which gives the number of drawn rows
        // for a text.
        boost::shared_ptr<LogsDataRenderer> renderer = boost::dynamic_pointer_cast<LogsDataRenderer>(list->renderer());
        for (int i = 0; i < list->dataCount(); ++i) {
            texts.push_back(list->data(i)->m_text);
            rows.push_back(static_cast<int>(renderer->lines(list->data(i)->m_text).size()));
            heights.push_back(list->dataHeight(list->data(i)));
        }
        logsOnWindow = wxRect(w->logsList()->GetScreenPosition() - w->GetScreenPosition(), w->logsList()->GetSize());
    });
    ASSERT_EQ(2u, texts.size()) << "the known key is rewritten in place";
    EXPECT_EQ(longText, texts[0]);
    EXPECT_EQ("Partie 1/2", texts[1]);
    EXPECT_GE(rows[0], 2) << "a line longer than the page wraps";
    EXPECT_EQ(1, rows[1]);
    // For example, three wrapped rows give a height of 33 pixels.
    EXPECT_EQ(11 * rows[0], heights[0]) << "11 pixels per wrapped line";
    EXPECT_EQ(11, heights[1]);

    const wxImage shot = session->screenshot("logs-wrapped");
    ASSERT_TRUE(shot.IsOk());
    // Red text on the rows of the first entry, none below its wrapped rows but the next entry's white.
    int redRows = 0;
    // Counts the rows of the top 60 that hold at least one red pixel; the break stops at the first
    // one found, and the rightmost 20 pixels are left out.
    for (int y = logsOnWindow.y; y < logsOnWindow.y + 60; ++y) {
        for (int x = logsOnWindow.x; x < logsOnWindow.x + logsOnWindow.width - 20; ++x) {
            if (shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) < 110 && shot.GetBlue(x, y) < 110) {
                ++redRows;
                break;
            }
        }
    }
    // More than 12 red rows means the error colour spans more than one 11-pixel line.
    EXPECT_GT(redRows, 12) << "the error colour on more than one row of text";
    // The second entry starts right under the first one's wrapped lines, in white.
    int whiteBelow = 0, redBelow = 0;
    // The 11 rows right after the first entry's height hold the second entry's only line.
    for (int y = logsOnWindow.y + heights[0]; y < logsOnWindow.y + heights[0] + 11; ++y) {
        for (int x = logsOnWindow.x; x < logsOnWindow.x + 80; ++x) {
            whiteBelow += shot.GetRed(x, y) > 230 && shot.GetGreen(x, y) > 230 && shot.GetBlue(x, y) > 230 ? 1 : 0;
            redBelow += shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) < 110 ? 1 : 0;
        }
    }
    EXPECT_GT(whiteBelow, 10);
    EXPECT_EQ(0, redBelow);

    // The Logs list has no listener: a click on a line reaches nobody; the window's own handler
    // only logs.
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        // A synthetic left press at (20, 3), on the first line, sent through the list's own
        // handler.
        wxMouseEvent click(wxEVT_LEFT_DOWN);
        click.m_x = 20;
        click.m_y = 3;
        click.SetEventObject(w->logsList());
        w->logsList()->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_TRUE(session->log().linesContaining("Clic sur le log").empty());
    // Calls the window's handler directly with entry 1, which logs the line's text after "Clic sur
    // le log".
    session->runOnUi([&] { session->ui().mainWindow()->onDataClick(session->ui().mainWindow()->logsList()->data(1)); });
    EXPECT_EQ(1u, session->log().linesContaining("Clic sur le log Partie 1/2").size());

    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        w->eraseLog();
        // Only the last return value is kept; the test expects the 27th unnamed line to come back
        // to index 0.
        for (int i = 0; i < 27; ++i)
            reused = w->updateUnamedLog(wxString::Format("ligne %d", i), GenericSkinnedWindow::LOG_STATE_NORMAL);
        w->eraseLog();
        // After an erase, the next unnamed line is expected at index 0 again.
        afterErase = w->updateUnamedLog("encore", GenericSkinnedWindow::LOG_STATE_SUCCESS);
    });
    EXPECT_EQ(0, reused) << "the 27th unnamed line rewrites the first";
    EXPECT_EQ(0, afterErase);
}

TEST_F(MainWindowPanesTest, FlagPopUpRelabelsTheWholeWindow)
{
    wxPoint flags, french;
    // A point inside the flag button, 13 pixels right and 9 down from its corner.
    session->runOnUi([&] { flags = session->ui().mainWindow()->m_btnFlags->GetScreenRect().GetPosition() + wxPoint(13, 9); });
    pointerTo(*session, flags);
    pointer(*session, "click 1");
    bool shown = false;
    session->runOnUi([&] {
        CustomFlagsBar* bar = session->ui().mainWindow()->flagsBar();
        shown = bar->IsShown();
        french = bar->m_btnFlagFR->GetScreenRect().GetPosition() + wxPoint(10, 8);
    });
    ASSERT_TRUE(shown) << "the flag button opens the pop-up";
    // Kept for inspection only; nothing is checked on this screenshot.
    session->screenshot("flags-open");
    pointerTo(*session, french);
    pointer(*session, "click 1");

    wxString news, logs, title;
    session->runOnUi([&] {
        GenericSkinnedWindow* w = session->ui().mainWindow();
        shown = w->flagsBar()->IsShown();
        news = w->m_tabbedPane->tabs()[0].tabLabel;
        logs = w->m_tabbedPane->tabs()[1].tabLabel;
        title = w->GetTitle();
    });
    EXPECT_FALSE(shown) << "a choice closes the pop-up";
    EXPECT_EQ(i18n::COUNTRY_FR, i18n::country());
    EXPECT_EQ(trans_wx("I18N_TAB_NEWS_LABEL"), news);
    EXPECT_EQ(trans_wx("I18N_TAB_LOG_LABEL"), logs);
    EXPECT_EQ(trans_wx("I18N_TASKBAR_NAME"), title);
    // Enables launching so the Play button shows its default picture in the screenshot.
    session->post(EventPtr(new Event(EVENT_ENABLE_LAUNCH)));
    const wxImage shot = session->screenshot("french");
    wxImage play, english;
    session->runOnUi([&] {
        play = skinBitmap("BTN_PLAY_DEFAULT_FR").ConvertToImage();
        english = skinBitmap("BTN_PLAY_DEFAULT_EN").ConvertToImage();
    });
    int frenchLike = 0, differing = 0;
    for (int y = 0; y < play.GetHeight(); ++y) {
        for (int x = 0; x < play.GetWidth(); ++x) {
            // Compares only the opaque pixels where the French and English pictures differ, so a
            // match can only come from the French one.
            if (samePixel(play, x, y, english, x, y) || (play.HasAlpha() && play.GetAlpha(x, y) < 255))
                continue;
            ++differing;
            frenchLike += samePixel(shot, 462 + x, 207 + y, play, x, y) ? 1 : 0;
        }
    }
    ASSERT_GT(differing, 20);
    // The Play picture is expected at window position (462, 207); 90 % of the differing pixels
    // must match.
    EXPECT_GE(frenchLike * 10, differing * 9) << "the French Play picture at (462, 207)";
    // Restores English so later tests in the same process start from it.
    session->runOnUi([] { i18n::setLocale(i18n::COUNTRY_EN); });
}

TEST_F(MainWindowPanesTest, PlayLaunchesOnceWithinItsGuardAndOnlyOnAReleaseInside)
{
    session->post(EventPtr(new Event(EVENT_ENABLE_LAUNCH)));
    wxPoint play;
    session->runOnUi([&] { play = session->ui().mainWindow()->m_btnPlay->GetScreenRect().GetPosition() + wxPoint(44, 42); });
    pointerTo(*session, play);
    // Press inside the button, then release 120 pixels below it, outside; no launch may follow
    // within 300 ms.
    pointer(*session, "mousedown 1");
    pointerTo(*session, play + wxPoint(0, 120));
    pointer(*session, "mouseup 1");
    EXPECT_FALSE(session->core().waitFor(EVENT_LAUNCH_GAME, 300)) << "released outside the button";

    pointerTo(*session, play);
    pointer(*session, "click 1");
    // Two quick clicks in a row; the second falls inside the button's guard time and must not
    // launch again.
    pointer(*session, "click 1");
    EXPECT_TRUE(session->core().waitFor(EVENT_LAUNCH_GAME, 2000));
    // An empty round trip so the second click is fully handled before the queued events are
    // counted.
    session->runOnUi([] {});
    int launches = 0;
    for (EventType type : session->core().queuedTypes())
        launches += type == EVENT_LAUNCH_GAME ? 1 : 0;
    EXPECT_EQ(1, launches) << "the second click comes within five seconds";
    // The guard logs this line when it refuses the second click.
    EXPECT_FALSE(session->log().linesContaining("Clic trop rapide. On ne lance pas le jeu").empty());
    pointer(*session, "mousemove 5 5");
}
