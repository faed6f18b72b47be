// The list template with a renderer of plain stripes, in a frame of its own under the session's
// display: cached heights, the hit bands of entries and separators, hover tracking only for
// renderers that want it, clicks to the listener, and the painted stripes and separators.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "UiSession.h"
#include "ui/wx/CustomList.h"
#include "ui/wx/ListData.h"
#include "ui/wx/LogsDataRenderer.h"
#include "ui/wx/NewsDataRenderer.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/wxUICore.h"

namespace {

// Pure blue and pure red match none of the three entry colours or the background set in SetUp, so
// one pixel of the screenshot tells a stripe, the hovered entry and a separator apart.
const wxColour HOVER(0, 0, 255);
const wxColour SEPARATOR(255, 0, 0);

// Fills an entry's rectangle with its colour, or with the hover colour.
class StripeRenderer final : public ListDataRenderer<LogsData>
{
public:
    // Every entry gets the same height, m_height, which is read again at each call, so a test can
    // change it and see whether the list measures again or keeps its cached sum.
    StripeRenderer(int height, bool usesMouseOver) : m_height(height), m_usesMouseOver(usesMouseOver) {}
    int getDataHeight(boost::shared_ptr<LogsData>) override { return m_height; }
    // The whole rectangle the list passes is filled with no outline, so every row of an entry
    // shows either its own colour or HOVER.
    void drawData(wxDC& dc, const wxRect& rect, boost::shared_ptr<LogsData> data, bool hovered) override
    {
        dc.SetBrush(wxBrush(hovered ? HOVER : data->m_colour));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect);
    }
    bool isUsingMouseOver() const override { return m_usesMouseOver; }

    // Public so that a test can change the height after the entries are added.
    int m_height;

private:
    bool m_usesMouseOver;
};

// Keeps every entry the list reports as clicked, in order. A null entry is kept too, and the click
// test turns it into "null".
class RecordingListener : public ListDataEventListener<LogsData>
{
public:
    void onDataClick(boost::shared_ptr<LogsData> data) override { clicked.push_back(data); }
    std::vector<boost::shared_ptr<LogsData> > clicked;
};

// The text given here is what the tests read back to tell which entry a click or hover reached.
boost::shared_ptr<LogsData> stripe(const char* name, const wxColour& colour)
{
    return boost::shared_ptr<LogsData>(new LogsData(name, colour));
}

// Only red, green and blue are compared, so alpha in the captured image does not matter.
bool isColour(const wxImage& image, int x, int y, const wxColour& colour)
{
    return image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
           image.GetBlue(x, y) == colour.Blue();
}

// Each test gets a borderless 300x200 frame at screen position (600, 500) with the list filling
// it. The tests read results right after runOnUi, so they rely on it returning only once the job
// has run on the window thread.
class CustomListTest : public UiSessionTest
{
protected:
    typedef CustomList<LogsData> List;

    void SetUp() override
    {
        UiSessionTest::SetUp();
        session->runOnUi([this] {
            frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(600, 500), wxSize(300, 200), wxBORDER_NONE);
            list = new List(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 200), 0);
            list->SetBackgroundColour(wxColour(10, 20, 30));
            // With entries 20 pixels high and 2-pixel separators, the rows are: a 0-19, separator
            // 20-21, b 22-41, separator 42-43, c 44-63, separator 64-65. The tests below rely on
            // these rows.
            list->setSeparatorHeight(2);
            list->setSeparatorColour(SEPARATOR);
            renderer.reset(new StripeRenderer(20, true));
            list->setRenderer(renderer);
            // The list keeps only the listener's address. The listener is a fixture member, so it
            // outlives the frame, which TearDown destroys first.
            list->setListener(&listener);
            items = {stripe("a", wxColour(0, 128, 0)), stripe("b", wxColour(128, 128, 0)), stripe("c", wxColour(0, 128, 128))};
            for (const boost::shared_ptr<LogsData>& item : items)
                list->addData(item);
            // Shown so that the list has a place on screen for the painting test's pointer and
            // screenshot.
            frame->Show();
        });
    }
    void TearDown() override
    {
        // Destroying the frame also destroys the list inside it. This is done on the window
        // thread, like all other access to the controls.
        session->runOnUi([this] { frame->Destroy(); });
        UiSessionTest::TearDown();
    }

    // A mouse event of that type at that row of the list (window thread).
    void mouse(wxEventType type, int y)
    {
        // The event is synthetic and sent straight to the list's handler at column 40, so the real
        // pointer does not move. It must be called from a job running on the window thread.
        wxMouseEvent event(type);
        event.m_x = 40;
        event.m_y = y;
        event.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(event);
    }

    wxFrame* frame = nullptr;
    List* list = nullptr;
    boost::shared_ptr<StripeRenderer> renderer;
    RecordingListener listener;
    std::vector<boost::shared_ptr<LogsData> > items;
};

} // namespace

TEST_F(CustomListTest, ContentHeightIsCachedUntilTheSeparatorChangesOrTheListIsEmptied)
{
    std::vector<int> heights;
    session->runOnUi([&] {
        // 3 * 20 + 2 * 2 = 64: the sum has one separator between each pair of entries and none
        // after the last.
        heights.push_back(list->contentHeight());
        // The list is not told about this change, so the next call still returns the cached 64.
        renderer->m_height = 30;
        heights.push_back(list->contentHeight());
        // Setting the same separator height again keeps the cache, so the result is still 64.
        list->setSeparatorHeight(2);
        heights.push_back(list->contentHeight());
        // A different separator height makes the list sum again, now with the new entry height: 3
        // * 30 + 2 * 3 = 96.
        list->setSeparatorHeight(3);
        heights.push_back(list->contentHeight());
        // What addData adds meanwhile does not count: the height is summed again.
        list->removeAllData();
        list->addData(items[0]);
        list->addData(items[1]);
        heights.push_back(list->contentHeight());
        list->addData(items[2]);
        // Adding an entry to a non-empty list extends the cached sum by one separator and the new
        // height: 63 + 3 + 30 = 96.
        heights.push_back(list->contentHeight());
        list->removeAllData();
        // An emptied list measures 0.
        heights.push_back(list->contentHeight());
    });
    EXPECT_EQ((std::vector<int>{3 * 20 + 2 * 2, 64, 64, 3 * 30 + 2 * 3, 30 + 3 + 30, 63 + 3 + 30, 0}), heights);
}

TEST_F(CustomListTest, ClicksReachTheListenerOnlyInsideAnEntrysBand)
{
    std::vector<std::string> clicked;
    session->runOnUi([&] {
        // Entry a: rows 0-19, separator 20-21; each band's last row (21, 43, 65) hits nothing.
        for (int y : {0, 19, 20, 21, 22, 43, 44, 65, 66, 150})
            mouse(wxEVT_LEFT_DOWN, y);
        // Each band is 22 rows: an entry plus its separator. Rows 0, 19 and 20 reach a, row 22
        // reaches b and row 44 reaches c. Rows 21, 43 and 65 and everything below the entries (66,
        // 150) reach nothing, which leaves five clicks.
        for (const boost::shared_ptr<LogsData>& data : listener.clicked)
            clicked.push_back(data ? data->m_text.utf8_string() : "null");
        listener.clicked.clear();
        // With no listener, a click at row 5, inside a's band, must record nothing.
        list->setListener(nullptr);
        mouse(wxEVT_LEFT_DOWN, 5);
    });
    EXPECT_EQ((std::vector<std::string>{"a", "a", "a", "b", "c"}), clicked);
    EXPECT_TRUE(listener.clicked.empty()) << "a list without listener ignores clicks";
}

TEST_F(CustomListTest, HoverFollowsThePointerOnlyForRenderersThatWantIt)
{
    std::vector<std::string> hovered;
    // Reads the entry the list marks as hovered, or "-" when there is none.
    const auto record = [&] { hovered.push_back(list->hoveredData() ? list->hoveredData()->m_text.utf8_string() : "-"); };
    session->runOnUi([&] {
        // Row 25 is in b's band.
        mouse(wxEVT_MOTION, 25);
        record();
        // Row 21 ends a's band and hits no entry, so the hover is cleared.
        mouse(wxEVT_MOTION, 21);
        record();
        mouse(wxEVT_MOTION, 50);
        record();
        // Leaving the window clears the hover even though row 50 is in c's band.
        mouse(wxEVT_LEAVE_WINDOW, 50);
        record();
        // With a renderer that does not use mouse-over, motion over b no longer sets a hovered
        // entry.
        list->setRenderer(boost::shared_ptr<StripeRenderer>(new StripeRenderer(20, false)));
        mouse(wxEVT_MOTION, 25);
        record();
    });
    EXPECT_EQ((std::vector<std::string>{"b", "-", "c", "-", "-"}), hovered);
}

TEST_F(CustomListTest, StripesSeparatorsAndTheHoveredEntryArePainted)
{
    wxPoint origin;
    // The screen origin is read on the window thread so that the real pointer can be placed over
    // the list.
    session->runOnUi([&] { origin = list->GetScreenPosition(); });
    // The real pointer is placed at x 40, y 30, inside b's stripe, because the screenshot shows
    // only what the list paints after real pointer motion.
    ASSERT_EQ(0, std::system(("xdotool mousemove " + std::to_string(origin.x + 40) + " " + std::to_string(origin.y + 30))
                                 .c_str()));
    // Five rounds of 30 ms, each followed by an empty job on the window thread, give the list time
    // to take the motion and repaint before the capture.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        session->runOnUi([] {});
    }
    // Only the list window is captured, so the pixel coordinates below are the list's own rows.
    const wxImage shot = session->screenshot("custom-list", [this]() -> wxWindow* { return list; });
    ASSERT_TRUE(shot.IsOk());
    // Column 100 lies inside every stripe, away from the column 40 under the pointer.
    const int x = 100;
    EXPECT_TRUE(isColour(shot, x, 0, items[0]->m_colour));
    EXPECT_TRUE(isColour(shot, x, 19, items[0]->m_colour));
    EXPECT_TRUE(isColour(shot, x, 20, SEPARATOR));
    EXPECT_TRUE(isColour(shot, x, 21, SEPARATOR));
    // Rows 22-41 are b, painted in HOVER because the pointer rests at row 30.
    EXPECT_TRUE(isColour(shot, x, 22, HOVER)) << "the entry under the pointer";
    EXPECT_TRUE(isColour(shot, x, 41, HOVER));
    EXPECT_TRUE(isColour(shot, x, 42, SEPARATOR));
    EXPECT_TRUE(isColour(shot, x, 44, items[2]->m_colour));
    EXPECT_TRUE(isColour(shot, x, 64, SEPARATOR)) << "under the last entry too";
    EXPECT_TRUE(isColour(shot, x, 65, SEPARATOR));
    EXPECT_TRUE(isColour(shot, x, 66, wxColour(10, 20, 30))) << "the background below the entries";
    // The pointer is sent back to a screen corner so that later tests do not start over a window.
    ASSERT_EQ(0, std::system("xdotool mousemove 5 5"));
}

TEST_F(CustomListTest, RenderersMeasureEntriesFromPictureBodyLinesMarginsAndSpacing)
{
    struct Heights
    {
        int noPicture = 0, picture = 0, cached = 0, wrappedBody = 0, remeasured = 0;
        int logLine = 0, logWrapped = 0, logLines = 0, logSpaced = 0;
    } h;
    session->runOnUi([&] {
        // Entries are measured against a 200-pixel line in the application font.
        NewsDataRenderer news;
        news.setFont(getAppFont());
        news.setLineWidth(200);
        boost::shared_ptr<NewsData> bare(new NewsData);
        bare->setTitle("A title much longer than the two hundred pixels of the line, drawn on one line all the same");
        // The title is far wider than 200 pixels. The expected 22 + 2 shows it still counts as a
        // single line.
        h.noPicture = news.getDataHeight(bare);
        boost::shared_ptr<NewsData> pictured(new NewsData);
        pictured->m_picture.reset(new wxBitmap(skinBitmap("NEWS_VARNU")));
        h.picture = news.getDataHeight(pictured);
        // The margin is raised after the pictured entry was measured once, so a kept height shows
        // as an unchanged 29.
        news.m_margin = 5;
        h.cached = news.getDataHeight(pictured);
        // A body that wraps at 200 pixels must add height. The expectation needs more than 8
        // pixels over the kept 29.
        pictured->setBody("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen");
        h.wrappedBody = news.getDataHeight(pictured);
        // Resetting the body drops the kept height. The new measure uses margin 5: 27 + 2 * 5 =
        // 37.
        pictured->setBody("");
        h.remeasured = news.getDataHeight(pictured);

        LogsDataRenderer logs;
        logs.setFont(getAppFont());
        logs.setLineWidth(200);
        // With no margin and no spacing, one log line measures exactly the 11-pixel line height.
        logs.m_margin = 0;
        logs.m_lineSpacing = 0;
        h.logLine = logs.getDataHeight(boost::shared_ptr<LogsData>(new LogsData("short", *wxWHITE)));
        const wxString longLine = "Telechargement de la partie 1/2 de Varnu depuis le miroir principal du serveur";
        // lines splits the text at the 200-pixel width. The long line must give at least two lines
        // for the spacing check to mean anything.
        h.logLines = static_cast<int>(logs.lines(longLine).size());
        h.logWrapped = logs.getDataHeight(boost::shared_ptr<LogsData>(new LogsData(longLine, *wxWHITE)));
        logs.m_margin = 1;
        logs.m_lineSpacing = 2;
        // With margin 1 and spacing 2, each line counts 11 + 2 and each gap between lines counts 2
        // more. Two lines give 2 * 13 + 2 = 28.
        h.logSpaced = logs.getDataHeight(boost::shared_ptr<LogsData>(new LogsData(longLine, *wxWHITE)));
    });
    // Defaults: margin 1, spacing 1; one body line gives (1 + 1) * 11 + 1 - 1 = 22 pixels of text.
    EXPECT_EQ(22 + 2, h.noPicture) << "no picture counts as 15 pixels, the text is taller; the title never wraps";
    EXPECT_EQ(27 + 2, h.picture) << "the 27-pixel pictogram is taller than the text";
    EXPECT_EQ(29, h.cached) << "measured once, kept in the entry";
    EXPECT_GT(h.wrappedBody, 29 + 8) << "a body wrapping at 200 pixels makes the entry taller";
    EXPECT_EQ(27 + 10, h.remeasured) << "a new body forgets the kept height";
    EXPECT_EQ(11, h.logLine);
    ASSERT_GE(h.logLines, 2);
    EXPECT_EQ(11 * h.logLines, h.logWrapped);
    EXPECT_EQ(h.logLines * (11 + 2) + (h.logLines - 1) * 2, h.logSpaced);
}
