// Widget logic that needs no display: button states, progress arithmetic, scrolling, tab places,
// text wrapping and shortening.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ui/wx/component/ButtonState.h"
#include "ui/wx/component/CustomTabbedPane.h"
#include "ui/wx/component/ProgressBarModel.h"
#include "ui/wx/component/ScrollModel.h"
#include "ui/wx/TextWrapper.h"
#include "ui/wx/wxTools.h"

TEST(ButtonStateTest, LookTablesOfBothKinds)
{
    struct Case
    {
        bool enabled, pressed, hover;
        ButtonLook shaped, transparent;
    };
    // Shaped and transparent looks differ only when the button is pressed without the pointer over
    // it: shaped shows the default look and transparent stays pressed. A disabled button shows
    // disabled whatever the other flags are.
    const Case cases[] = {
        {false, true, true, BUTTON_LOOK_DISABLED, BUTTON_LOOK_DISABLED},
        {true, true, true, BUTTON_LOOK_PRESSED, BUTTON_LOOK_PRESSED},
        {true, true, false, BUTTON_LOOK_DEFAULT, BUTTON_LOOK_PRESSED},
        {true, false, true, BUTTON_LOOK_HOVER, BUTTON_LOOK_HOVER},
        {true, false, false, BUTTON_LOOK_DEFAULT, BUTTON_LOOK_DEFAULT},
    };
    for (const Case& c : cases) {
        ShapedButtonState shaped;
        shaped.pressed = c.pressed;
        shaped.hover = c.hover;
        TransparentButtonState transparent;
        transparent.pressed = c.pressed;
        transparent.hover = c.hover;
        // The streamed flags name the failing row, for example "110" for enabled, pressed and not
        // hovered.
        EXPECT_EQ(c.shaped, shaped.look(c.enabled)) << c.enabled << c.pressed << c.hover;
        EXPECT_EQ(c.transparent, transparent.look(c.enabled)) << c.enabled << c.pressed << c.hover;
    }
}

TEST(ButtonStateTest, TransparentButtonClicksOnlyAfterAnUncancelledPress)
{
    TransparentButtonState button;
    // release returns true only after a press that leave has not cancelled.
    EXPECT_FALSE(button.release()) << "a release without a press";

    button.press();
    EXPECT_TRUE(button.release());

    button.press();
    button.leave();
    EXPECT_FALSE(button.release()) << "leaving with the button held cancels the click";

    button.press();
    button.leave();
    // After leave, enter(true, false) does not bring the press back; enter(true, true) does, and
    // the following release clicks.
    button.enter(true, false);
    EXPECT_FALSE(button.pressed) << "coming back without the focus";
    button.enter(true, true);
    EXPECT_TRUE(button.pressed) << "coming back with the focus";
    EXPECT_TRUE(button.release());
}

TEST(ButtonStateTest, ShapedButtonClicksOnEveryReleaseOverItsShapeAndHoversOverIt)
{
    ShapedButtonState button;
    // A release over the shape counts as a click without any press, while release(false) clears
    // the press and reports no click.
    EXPECT_TRUE(button.release(true)) << "even without a press";
    button.press();
    EXPECT_FALSE(button.release(false)) << "a press released outside the shape";
    EXPECT_FALSE(button.pressed);

    // move returns whether the look changed: the first move over the shape sets hover, and the
    // same move again changes nothing.
    EXPECT_TRUE(button.move(true, false, false));
    EXPECT_TRUE(button.hover);
    EXPECT_FALSE(button.move(true, false, false)) << "no change, no repaint";
    EXPECT_TRUE(button.move(false, true, true));
    EXPECT_FALSE(button.hover);
    EXPECT_TRUE(button.move(true, true, true));
    EXPECT_TRUE(button.pressed) << "entering the shape with the button held and the focus";
    // leave returns true once, while hover is still set, and false the second time; the pressed
    // flag survives both.
    EXPECT_TRUE(button.leave());
    EXPECT_TRUE(button.pressed) << "leaving keeps the pressed flag";
    EXPECT_FALSE(button.leave());
}

TEST(ProgressBarModelTest, FillingAndPercentFollowTheRatio)
{
    ProgressBarModel bar;
    // With the ratio still 0, a new range changes nothing that is drawn.
    ASSERT_TRUE(bar.setMaxRange(400) == false) << "a range change with nothing filled repaints nothing";
    EXPECT_TRUE(bar.setRatio(0.5f));
    EXPECT_EQ(200u, bar.fillingValue());
    EXPECT_EQ(50u, bar.displayedPercent());
    // 450 wide leaves a filling of 400, as 532 leaves 482 below, and half of that is 200.
    EXPECT_EQ(200, bar.filledWidth(450));
    EXPECT_FALSE(bar.setRatio(0.5f)) << "the same ratio twice repaints once";
    // 0.5001 of 400 is 200.04, still 200 as a value, 50 as a percent and 200 pixels, so no
    // repaint.
    EXPECT_FALSE(bar.setRatio(0.5001f)) << "too small to move a pixel or a point";
}

TEST(ProgressBarModelTest, TheSkinBarHalfFull)
{
    // The skin's filling picture is 483 wide and the bar picture 532: 241 of its 482 pixels.
    ProgressBarModel bar;
    bar.setMaxRange(483);
    bar.setRatio(0.5f);
    // 483 * 0.5 = 241.5 gives a filling value of 242, while half of the 482 filling pixels is 241.
    EXPECT_EQ(242u, bar.fillingValue());
    EXPECT_EQ(482, ProgressBarModel::fillingWidth(532));
    EXPECT_EQ(241, bar.filledWidth(532));
    bar.setRatio(1.0f);
    EXPECT_EQ(482, bar.filledWidth(532));
}

TEST(ProgressBarModelTest, RatiosOutsideTheRangeAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float in, stored;
    };
    // NaN and negative infinity become 0, positive infinity becomes 1, values are clamped into
    // 0..1, and 0.25 is kept as given.
    const Case cases[] = {{-0.5f, 0.0f}, {1.5f, 1.0f}, {nan, 0.0f}, {inf, 1.0f}, {-inf, 0.0f}, {0.25f, 0.25f}};
    for (const Case& c : cases) {
        ProgressBarModel bar;
        bar.setMaxRange(483);
        bar.setRatio(c.in);
        EXPECT_EQ(c.stored, bar.ratio()) << c.in;
        EXPECT_LE(bar.displayedPercent(), 100u);
    }
}

TEST(ProgressBarModelTest, TextPlaces)
{
    // 496: the bar's right edge less 6, less the text's 30.
    EXPECT_EQ(532 - 6 - 30, ProgressBarModel::percentTextX(532, 30));
    // Centred in the 482 filling pixels and moved 4 right: (482 - 100) / 2 + 4 = 195.
    EXPECT_EQ((482 - 100) / 2 + 4, ProgressBarModel::labelX(532, 100));
    // (482 - 600) / 2 + 4 = -59 + 4 = -55, so a label wider than the bar starts left of it.
    EXPECT_EQ((482 - 600) / 2 + 4, ProgressBarModel::labelX(532, 600)) << "a wide label is still centred";
    // C++ division truncates toward zero, so (13 - 14) / 2 is 0 and the text sits at y = 2.
    EXPECT_EQ((13 - 14) / 2 + 2, ProgressBarModel::textY(14));
}

namespace {

// A panel of 200 x 100 with 12 x 10 arrows and a 10 x 21 thumb, as the skin has them.
ScrollModel skinScroll(int contentHeight)
{
    ScrollModel model;
    model.setPartSizes(12, 10, 10, 21);
    model.layout(200, 100);
    model.setContentHeight(contentHeight);
    return model;
}

} // namespace

TEST(ScrollModelTest, Layout)
{
    // The expected numbers fit 188 = 200 - 12, downArrowY 87 = 100 - 3 - 10, a track from 16 of
    // height 68 (up to 83), the thumb at 189 = 188 + (12 - 10) / 2, and a 15-wide scrollbar beside
    // 185 pixels of content.
    const ScrollModel model = skinScroll(0);
    EXPECT_EQ(188, model.upArrowX());
    EXPECT_EQ(3, model.upArrowY());
    EXPECT_EQ(87, model.downArrowY());
    EXPECT_EQ(188, model.trackRect().x);
    EXPECT_EQ(16, model.trackRect().y);
    EXPECT_EQ(68, model.trackRect().height);
    EXPECT_EQ(189, model.thumbX());
    EXPECT_EQ(16, model.thumbY());
    EXPECT_EQ(185, model.contentRect().width);
    EXPECT_EQ(185, model.scrollbarRect().x);
    EXPECT_EQ(15, model.scrollbarRect().width);
}

TEST(ScrollModelTest, ScrollingStopsAtBothEnds)
{
    // A range of 100: 90 + 15 stops at 100 and 100%, and a further step reports no change.
    ScrollModel model = skinScroll(200); // 100 pixels taller than the view
    model.setOffset(90);
    EXPECT_TRUE(model.scrollDown(15));
    EXPECT_EQ(100, model.offset());
    EXPECT_EQ(100, model.percent());
    EXPECT_FALSE(model.scrollDown(15));

    model.setOffset(10);
    // 10 - 15 stops at 0, and a further step up reports no change.
    EXPECT_TRUE(model.scrollUp(15));
    EXPECT_EQ(0, model.offset());
    EXPECT_FALSE(model.scrollUp(15));
}

TEST(ScrollModelTest, OffsetGivesPercentAndThumbPlace)
{
    ScrollModel model = skinScroll(400); // range 300
    model.setOffset(150);
    model.updateFromOffset();
    EXPECT_EQ(50, model.percent());
    // 150 of 300 is 50%, and the thumb's top is 16 + 47 * 50 / 100 = 16 + 23 = 39.
    EXPECT_EQ(16 + (68 - 21) * 50 / 100, model.thumbY());
}

TEST(ScrollModelTest, ShortContentNeverScrolls)
{
    ScrollModel model = skinScroll(80);
    model.setOffset(30);
    // Content of 80 in a view of 100 gives no range, so the offset of 30 goes back to 0 and the
    // wheel and track do nothing.
    model.updateFromThumbPositionPercent();
    EXPECT_EQ(0, model.offset());
    EXPECT_FALSE(model.scrollbarNeeded());
    EXPECT_FALSE(model.wheel(-120, 120));
    EXPECT_FALSE(model.trackClick(80));
}

TEST(ScrollModelTest, ShrunkContentMovesTheOffsetToItsEndAndLeavesTheThumb)
{
    ScrollModel model = skinScroll(400);
    model.setPercent(100);
    model.updateFromThumbPositionPercent();
    EXPECT_EQ(300, model.offset());
    const int thumb = model.thumbY();
    // The percent stays 100, so the offset follows to the new end, 250 - 100 = 150, while the
    // thumb does not move.
    model.setContentHeight(250);
    model.updateFromThumbPositionPercent();
    EXPECT_EQ(150, model.offset());
    EXPECT_EQ(thumb, model.thumbY());
}

TEST(ScrollModelTest, TrackClickAtTheThumbsTopEdgeScrollsUp)
{
    ScrollModel model = skinScroll(400);
    model.setOffset(150);
    model.updateFromOffset();
    const int top = model.thumbY();
    // A click on the thumb's top edge scrolls up by 15 (150 to 135); a click one pixel lower
    // scrolls down by 15 back to 150.
    EXPECT_TRUE(model.trackClick(top));
    EXPECT_EQ(135, model.offset());
    EXPECT_TRUE(model.trackClick(model.thumbY() + 1));
    EXPECT_EQ(150, model.offset());
}

TEST(ScrollModelTest, WheelMovesTenPixelsWhateverItsSize)
{
    ScrollModel model = skinScroll(400);
    // -360 is three notches of 120 but moves only 10 pixels; a negative rotation scrolls down.
    EXPECT_TRUE(model.wheel(-360, 120));
    EXPECT_EQ(10, model.offset());
    EXPECT_TRUE(model.wheel(120, 120));
    EXPECT_EQ(0, model.offset());
    // 60 is half of a 120 notch and moves nothing.
    EXPECT_FALSE(model.wheel(60, 120)) << "less than a notch";
}

TEST(ScrollModelTest, ThumbDragSetsThePercentage)
{
    ScrollModel model = skinScroll(400);
    // Track 16..83, thumb 21: the centre travels from 26 to 73.
    EXPECT_TRUE(model.dragThumbTo(1000));
    EXPECT_EQ(100, model.percent());
    EXPECT_EQ(300, model.offset());
    EXPECT_TRUE(model.dragThumbTo(0));
    EXPECT_EQ(0, model.percent());
    EXPECT_EQ(0, model.offset());
    EXPECT_FALSE(model.dragThumbTo(0)) << "already there";

    ScrollModel flat;
    flat.setPartSizes(12, 10, 10, 80);
    flat.layout(200, 100);
    flat.setContentHeight(400);
    // An 80-tall thumb in a 68-tall track leaves it no travel, so dragging changes nothing.
    EXPECT_FALSE(flat.dragThumbTo(50)) << "a track no taller than the thumb";
}

TEST(TabbedPaneLayoutTest, TabsAndContentPanel)
{
    EXPECT_EQ(wxPoint(11, 3), CustomTabbedPane::tabButtonPosition(0, 100));
    // With tabs 100 wide the step is 102: 11 + 2 * 102 = 215.
    EXPECT_EQ(wxPoint(215, 3), CustomTabbedPane::tabButtonPosition(2, 100));
    // The expected panel fits 421 - 11 = 410 wide and 190 - 29 = 161 tall, placed at (6, 28).
    EXPECT_EQ(wxRect(6, 28, 410, 161), CustomTabbedPane::contentPanelRect(wxSize(421, 190)));
}

TEST(WebLinkTest, OnlyWebAddressesWithAHostOpen)
{
    struct Case
    {
        const char* address;
        bool openable;
    };
    // Only http and https, in either case, with a host are openable, user information included.
    // Other schemes, bare paths, an empty host, a port without a host, a blank or a line feed in
    // the address, and the empty text are refused.
    const Case cases[] = {
        {"https://support.example.com/en/faq/1276", true},
        {"http://www.example.com", true},
        {"HTTPS://example.com/a?b=c#d", true},
        {"https://user@example.com/", true},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"http://:80/", false},
        {"https://example.com/a b", false},
        {"https://example.com/\nx", false},
        {"ftp://example.com/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.openable, isOpenableWebLink(wxString::FromUTF8(c.address))) << c.address;
}

namespace {

// A font as the prompts' arithmetic sees it: Latin characters 7 pixels, CJK ones 14, combining
// accents none.
int sevenOrFourteen(const wxString& text)
{
    int width = 0;
    for (wxString::const_iterator c = text.begin(); c != text.end(); ++c)
        width += *c >= 0x2E80 ? 14 : *c >= 0x300 && *c < 0x370 ? 0 : 7;
    return width;
}

wxString repeated(const wxString& piece, int times)
{
    wxString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(TextWrappingTest, BlanksThenCharactersAndEveryLineSeparatorTheToolkitBreaksAt)
{
    // The vertical tab is drawn by the toolkit, not broken at, so the last case stays one line.
    const wxString vt(wxUniChar(0x0B));
    // At width 35 five Latin characters fit. The cases: a break at a blank, a cut after five
    // characters when there is no blank, leading blanks dropped, a trailing blank making an empty
    // last line, one character per line below a character's width, and CR LF counting as one
    // break.
    const struct
    {
        wxString text;
        int width;
        std::vector<wxString> lines;
    } cases[] = {
        {"abc de", 35, {"abc", "de"}},
        {"abcdefghij", 35, {"abcde", "fghij"}},
        {"abcdefg hi", 35, {"abcde", "fg hi"}},
        {"a b c d e f", 35, {"a b c", "d e f"}},
        {"ab  cd", 35, {"ab ", "cd"}},
        {"  ab", 35, {"ab"}},
        {"abcde ", 35, {"abcde", ""}},
        {"", 35, {""}},
        {"ab c", 3, {"a", "b", "c"}},
        {"ab\n\ncd", 35, {"ab", "", "cd"}},
        {"a\n", 35, {"a", ""}},
        {"a\rb\r\nc" + wxString(wxUniChar(0x2028)) + "d" + wxUniChar(0x2029) + "e", 35, {"a", "b", "c", "d", "e"}},
        {"a" + vt + "b", 35, {"a" + vt + "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, wrappedLines(c.text, c.width, sevenOrFourteen)) << c.text << " at " << c.width;

    // A few measures a line, none a character: 100,000 characters unbroken, then in words.
    for (const wxString& text : {repeated("x", 100000), repeated("word ", 20000)}) {
        size_t characters = 0, calls = 0;
        const std::vector<wxString> lines = wrappedLines(text, 400, [&](const wxString& line) {
            characters += line.length();
            ++calls;
            return sevenOrFourteen(line);
        });
        EXPECT_LT(calls, 20 * lines.size());
        EXPECT_LT(characters, 10 * text.length());
    }
}

TEST(MessageShorteningTest, LongTextsKeepBothEndsWithinTheLinesAndOrdinaryOnesStayWhole)
{
    // 400 pixels hold 57 Latin characters (399) or 28 CJK ones.
    const int width = 400;
    const size_t maxLines = 12;
    const wxString ellipsis(wxUniChar(0x2026));
    const wxString sentence = "A file needed by the update is missing or cannot be read. There may be a problem with the "
                              "update server: please try again later.\nFile: ";
    const wxString japanese = wxString::FromUTF8("アップデートに必要なファイルが見つからないか、読み込めません。"
                                                 "アップデートサーバーに問題が発生している可能性があります。"
                                                 "しばらくしてから再度お試しください。\nファイル: ");
    const wxString unbroken = "begin-" + repeated("x", 7986) + "-end.dat";
    // "begin-" + 7986 + "-end.dat": 6 + 7986 + 8 = 8000.
    ASSERT_EQ(8000u, unbroken.length());
    // The file names of the reports that froze the window or pushed its buttons off the screen.
    const wxString manyRuns = repeated(repeated("W", 50) + " ", 159) + repeated("W", 50);
    // 159 runs of 50 W, each with a blank, plus a last run of 50: 159 * 51 + 50 = 8159. Each run
    // is 350 pixels and fits a line.
    ASSERT_EQ(8159u, manyRuns.length());
    // Each run of 50 wide characters is 700 pixels, wider than a line.
    const wxString manyWideRuns = repeated(repeated(wxString::FromUTF8("デ"), 50) + " ", 159) + "end";
    // Alike runs cost one search: these differ.
    wxString differentWideRuns;
    // Three digits followed by 47 to 66 wide characters, so no two neighbouring runs are alike.
    for (int i = 0; i < 160; ++i)
        differentWideRuns += wxString::Format("%03d", i) + repeated(wxString::FromUTF8("デ"), 47 + i % 20) + " ";
    differentWideRuns += "end";
    // 200 lines of 100 digits, each 700 pixels, so every line wraps too.
    const auto linesEndedBy = [](const wxString& separator) {
        return "first" + repeated(repeated("0123456789", 10) + separator, 200) + "last";
    };
    const wxString vt(wxUniChar(0x0B)), ff(wxUniChar(0x0C)), nel(wxUniChar(0x85));
    struct Case
    {
        const char* name;
        wxString text;
        bool shortened;
        wxString start, end; // kept whole at either end
        // 11 of the 12 lines must be used. The accent-only and blank cases lower this to 1, since
        // their lines hold thousands of characters.
        size_t leastLines = 11; // as much kept as the lines hold
    };
    const Case cases[] = {
        {"8,000 characters unbroken", sentence + unbroken, true, sentence + "begin-", "-end.dat"},
        {"a long path with separators", sentence + "games/varnu2/" + repeated("folder/", 400) + "level.dat", true,
         sentence + "games/varnu2/", "/level.dat"},
        {"Japanese", japanese + repeated(wxString::FromUTF8("データ"), 1000) + ".dat", true, japanese,
         wxString::FromUTF8("データ.dat")},
        {"a million characters", repeated("0123456789", 100000), true, "0123", "6789"},
        {"many short words", repeated("word ", 3000) + "last", true, "word word", "word last"},
        {"many lines", repeated("line\n", 100) + "last", true, "line\nline\n", "line\nlast"},
        // Where the middle lines give way, the first line stays whole.
        {"160 runs of 50 W", sentence + manyRuns, true, "A file needed by the update", repeated("W", 50)},
        {"160 runs wider than a line", sentence + manyWideRuns, true, "A file needed by the update",
         wxString::FromUTF8("デデ end")},
        {"160 different runs wider than a line", sentence + differentWideRuns, true, "A file needed by the update",
         wxString::FromUTF8("デデ end")},
        {"200 unbroken lines", linesEndedBy("\n"), true, "first0123", "6789\nlast"},
        {"200 lines ended by carriage returns", linesEndedBy("\r"), true, "first0123", "6789\nlast"},
        {"200 lines ended by both", linesEndedBy("\r\n"), true, "first0123", "6789\nlast"},
        {"200 lines ended by U+2028", linesEndedBy(wxUniChar(0x2028)), true, "first0123", "6789\nlast"},
        {"200 lines ended by U+2029", linesEndedBy(wxUniChar(0x2029)), true, "first0123", "6789\nlast"},
        // The toolkit draws these, it does not break at them: one run.
        {"200 lines ended by characters drawn as boxes", linesEndedBy(vt + ff + nel), true, "first0123",
         "6789" + vt + ff + nel + "last"},
        {"a million line feeds", repeated("\n", 1000000), true, "\n\n", "\n\n"},
        {"a million characters of short words", repeated("a ", 500000) + "b", true, "a a a", "a a b"},
        // Lines that hold thousands of characters: the text is cut by its length alone.
        {"words of accents only", repeated(repeated(wxUniChar(0x301), 40) + " ", 25000), true,
         repeated(wxUniChar(0x301), 40) + " ", repeated(wxUniChar(0x301), 40) + " ", 1},
        {"runs of every width", [] {
             wxString text;
             for (int length = 1; length <= 300; ++length)
                 text += repeated("x", length) + " ";
             return text + "end";
         }(), true, "x xx xxx", "xxxx end"},
        // Blanks that open a line are not drawn: they take no room.
        {"a name followed by 20,000 blanks, a letter and a million blanks",
         sentence + "level.dat" + wxString(' ', 20000) + "x" + wxString(' ', 1000000), true, sentence + "level.dat",
         " ", 1},
        {"5,000 blanks between two letters", sentence + "a" + wxString(' ', 5000) + "b", true, sentence + "a", "b", 1},
        {"an ordinary message", sentence + ".tirovander/core_1.0/data/levels/level_12.dat", false, "", ""},
        {"an ordinary Japanese message", japanese + wxString::FromUTF8("データ/レベル.dat"), false, "", ""},
        {"an empty message", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window's measure costs about a microsecond a character and ten a call: a tenth of a
        // second of each at most.
        size_t characters = 0, calls = 0;
        // Wraps the measure to count every call and every character measured.
        const TextMeasure counted = [&characters, &calls](const wxString& text) {
            characters += text.length();
            ++calls;
            return sevenOrFourteen(text);
        };
        const wxString shown = shortenedToLines(c.text, width, maxLines, counted);
        EXPECT_LT(characters, 500000u) << "characters measured";
        EXPECT_LT(calls, 10000u) << "measures";
        // The result is wrapped again with the same measure to check the line count and each
        // line's width.
        const std::vector<wxString> lines = wrappedLines(shown, width, sevenOrFourteen);
        EXPECT_LE(lines.size(), maxLines);
        for (const wxString& line : lines)
            EXPECT_LE(sevenOrFourteen(line), width) << line;
        // Each separator the toolkit breaks at starts a line, whatever the wrapping thinks.
        size_t paragraphs = 1;
        // Separators at which the toolkit breaks: LF, U+2028, U+2029, and a CR not followed by LF,
        // so CR LF counts once.
        for (size_t i = 0; i < shown.length(); ++i)
            if (shown[i] == '\n' || shown[i] == 0x2028 || shown[i] == 0x2029 ||
                (shown[i] == '\r' && (i + 1 == shown.length() || shown[i + 1] != '\n')))
                ++paragraphs;
        EXPECT_LE(paragraphs, maxLines);
        if (!c.shortened) {
            EXPECT_EQ(c.text, shown);
            continue;
        }
        // A shortened text holds exactly one ellipsis.
        EXPECT_EQ(1u, shown.Freq(ellipsis.GetChar(0)));
        EXPECT_TRUE(shown.StartsWith(c.start)) << shown.utf8_string();
        EXPECT_TRUE(shown.EndsWith(c.end)) << shown.utf8_string();
        EXPECT_GE(lines.size(), c.leastLines) << "as much kept as the lines hold";
        // A text that changes on a round trip through UTF-8 holds a broken character.
        EXPECT_EQ(shown, wxString::FromUTF8(shown.utf8_string().c_str())) << "whole characters only";
    }
}

TEST(MessageShorteningTest, MarksPastALettersThirtiethGoAndOrdinaryTextsStayAsTheyAre)
{
    const wxUniChar acute(0x301), nonJoiner(0x200C);
    const wxString thirty = repeated(acute, 30);
    const wxString withNonJoiners = repeated(wxString(acute) + nonJoiner, 30);
    // A space of no width, a byte-order mark, a direction mark and a tag.
    const wxString formats = wxString(wxUniChar(0x200B)) + wxUniChar(0xFEFF) + wxUniChar(0x200E) + wxUniChar(0xE0041);
    // At most 30 marks stay on one letter. A blank or a line feed starts a new stack, while format
    // characters between marks do not. 10 + 10 + 15 marks keep 30, cutting 5 of the last kind, and
    // format characters alone are not marks, so all of them stay.
    const struct
    {
        const char* name;
        wxString text;
        wxString shown;
    } cases[] = {
        {"30 accents", "e" + thirty + "x", "e" + thirty + "x"},
        {"31 accents", "e" + repeated(acute, 31) + "x", "e" + thirty + "x"},
        {"a million accents", "e" + repeated(acute, 1000000) + "x", "e" + thirty + "x"},
        {"accents that open the text", repeated(acute, 31), thirty},
        {"each letter its own stack", repeated("e" + repeated(acute, 40), 3), repeated("e" + thirty, 3)},
        {"a blank carries a stack of its own", "e" + thirty + " " + thirty, "e" + thirty + " " + thirty},
        {"a line feed too", "e" + thirty + "\n" + thirty, "e" + thirty + "\n" + thirty},
        // Invisible format characters between the marks leave them on the same letter: what
        // follows the 30th goes with the marks.
        {"non-joiners between the accents", "e" + repeated(wxString(acute) + nonJoiner, 40) + "x",
         "e" + withNonJoiners + "x"},
        {"format characters of every kind", "e" + repeated(acute + formats, 40), "e" + repeated(acute + formats, 30)},
        {"format characters alone", "x" + repeated(wxUniChar(0x200B), 1000), "x" + repeated(wxUniChar(0x200B), 1000)},
        // Non-spacing, spacing and enclosing marks alike, beyond the first plane too.
        {"every kind of mark",
         "x" + repeated(acute, 10) + repeated(wxUniChar(0x93E), 10) + repeated(wxUniChar(0x20DD), 15),
         "x" + repeated(acute, 10) + repeated(wxUniChar(0x93E), 10) + repeated(wxUniChar(0x20DD), 10)},
        {"marks past the first plane", "x" + repeated(wxUniChar(0x1D167), 31), "x" + repeated(wxUniChar(0x1D167), 30)},
        {"Vietnamese, decomposed", wxString::FromUTF8("Tie\xCC\x82\xCC\x81ng Vie\xCC\xA3\xCC\x82t"),
         wxString::FromUTF8("Tie\xCC\x82\xCC\x81ng Vie\xCC\xA3\xCC\x82t")},
        {"Hindi", wxString::FromUTF8("हिन्दी में"), wxString::FromUTF8("हिन्दी में")},
        {"Thai", wxString::FromUTF8("น้ำใจ"), wxString::FromUTF8("น้ำใจ")},
        {"Japanese with a combining voiced mark", wxString::FromUTF8("か\xE3\x82\x99ーム"),
         wxString::FromUTF8("か\xE3\x82\x99ーム")},
        {"an empty text", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, withMarkRunsCut(c.text)) << c.name;
}

TEST(MessageShorteningTest, TheMiddleGivesWayFirst)
{
    const wxString ellipsis(wxUniChar(0x2026));
    // 6 * 7 = 42 fits as it is.
    EXPECT_EQ("abcdef", shortenedInTheMiddle("abcdef", 42, sevenOrFourteen)) << "it fits";
    // The ellipsis counts 7, so 35 leaves 28 pixels, four letters split two and two.
    EXPECT_EQ("ab" + ellipsis + "gh", shortenedInTheMiddle("abcdefgh", 35, sevenOrFourteen));
    // 42 leaves 35 pixels, five letters: the start gets three and the end two.
    EXPECT_EQ("abc" + ellipsis + "gh", shortenedInTheMiddle("abcdefgh", 42, sevenOrFourteen))
        << "the start keeps the odd one";
    // Three pixels do not even hold the ellipsis, and only the ellipsis is returned.
    EXPECT_EQ(ellipsis, shortenedInTheMiddle("abcdefgh", 3, sevenOrFourteen)) << "nothing fits beside it";
    // 35 leaves 28 pixels, one 14-wide character at each end.
    EXPECT_EQ(wxString::FromUTF8("デ") + ellipsis + wxString::FromUTF8("ト"),
              shortenedInTheMiddle(wxString::FromUTF8("データセット"), 35, sevenOrFourteen));
}
