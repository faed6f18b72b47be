// The bug-report zip, with a screenshot of the window under the test display, read back with
// unzip and pngcheck.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/image.h>

#include "UiSession.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "support/DocumentFilling.h"
#include "support/LogCapture.h"
#include "support/OptionsDocument.h"
#include "support/ScratchDir.h"
#include "support/Shell.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"
#include "ui/wx/BugReportGenerator.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/wxScreenshotMaker.h"
#include "ui/wx/wxTools.h"
#include "ui/wx/wxUICore.h"

using namespace Tirovander;
namespace fs = boost::filesystem;

namespace {

// The secrets searched for in every entry of the report, both in plain form and in
// Options::encrypt form.
const char PASSWORD[] = "pr0xy-S3cret";
const char TOKEN[] = "T0KEN-S3CRET";

// One line of unzip -v: the compression method column and the entry's name.
struct ZipEntry
{
    std::string method;
    std::string name;
};

// The entries as `unzip -v` lists them, in the archive's order.
std::vector<ZipEntry> listing(const fs::path& zip)
{
    std::vector<ZipEntry> entries;
    // awk keeps fields 2 and 8 (method and name) of the lines between the first and second dashed
    // rules, which are the entry rows only; each name is read back as one whitespace-separated
    // word.
    std::istringstream lines(run("unzip -v " + quote(zip.string()) + " | awk '/^--------/ {n++; next} n == 1 {print $2, $8}'"));
    std::string method, name;
    while (lines >> method >> name) {
        entries.push_back(ZipEntry{method, name});
    }
    return entries;
}

std::vector<std::string> names(const std::vector<ZipEntry>& entries)
{
    std::vector<std::string> result;
    for (const ZipEntry& entry : entries) {
        result.push_back(entry.name);
    }
    return result;
}

// unzip -p writes the entry's bytes to standard output with no listing around them.
std::string entry(const fs::path& zip, const std::string& name)
{
    return run("unzip -p " + quote(zip.string()) + " " + quote(name));
}

void setProperty(const std::wstring& name, const std::wstring& value)
{
    Singleton<TirovanderConfiguration>::getInstance()->setProperty(name, value);
}

// The password is stored encrypted, as the options file keeps it, so the report test can check
// that neither form reaches any entry.
std::string optionsWithPassword()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config><Proxy><proxy-enabled>1</proxy-enabled>"
           "<proxy-url>proxy.example</proxy-url><proxy-login>bob</proxy-login><proxy-password>" +
           Options::encrypt(PASSWORD) + "</proxy-password></Proxy><Setup><language>fr</language></Setup></Config>\n";
}

class BugReportButtonTest : public UiSessionTest
{
protected:
    // Waits (at most 10 s) for the window's message box, reads it and closes it with its OK button.
    void closeMessageBox()
    {
        // Reset first so a box seen by an earlier call does not count for this one.
        box = Box();
        // 500 tries of 20 ms give the 10 s limit; each try scans the top-level windows on the UI
        // thread.
        for (int i = 0; i < 500 && !box.shown; ++i) {
            session->runOnUi([this] {
                for (wxWindow* window : wxTopLevelWindows) {
                    wxGenericMessageDialog* dialog = dynamic_cast<wxGenericMessageDialog*>(window);
                    if (dialog == nullptr || !dialog->IsModal())
                        continue;
                    box.shown = true;
                    box.title = dialog->GetTitle();
                    box.message = dialog->GetMessage();
                    box.parent = dialog->GetParent();
                    wxWindow* ok = dialog->FindWindow(wxID_OK);
                    // The OK button gets a synthesized click processed by its own handler, which
                    // ends the box's modal loop.
                    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, ok->GetId());
                    click.SetEventObject(ok);
                    ok->GetEventHandler()->ProcessEvent(click);
                }
            });
            if (!box.shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The handler has returned once the window answers again.
        session->runOnUi([] {});
    }

    // A click of the pointer on the bug-report button.
    void clickButton()
    {
        wxPoint at;
        // The offset of 9 px puts the pointer inside the button rather than on its edge.
        session->runOnUi([&] { at = session->ui().mainWindow()->m_btnBugReport->GetScreenRect().GetPosition() + wxPoint(9, 9); });
        // From outside, as a player's pointer comes back to the button after a box.
        ASSERT_EQ(0, std::system("xdotool mousemove 5 5"));
        // The UI thread drains the first motion before the second move, so the pointer is seen
        // entering the button.
        session->runOnUi([] {});
        ASSERT_EQ(0, std::system(("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)).c_str()));
        // The short pause and the next runOnUi let the arrival over the button be handled before
        // the press.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        session->runOnUi([] {});
        ASSERT_EQ(0, std::system("xdotool click 1"));
    }

    // What the box showed; parent is checked against the main window so the box is known to belong
    // to it.
    struct Box
    {
        bool shown = false;
        wxString title;
        wxString message;
        wxWindow* parent = nullptr;
    } box;
};

} // namespace

TEST_F(BugReportButtonTest, WritesTheReportWithTheWindowsPictureAndTellsWhere)
{
    const fs::path zip = session->log().directory() / "updater_bug_report.zip";
    // Removing any earlier zip means the exists check below proves that this click wrote it.
    fs::remove(zip);
    wxSize windowSize;
    GenericSkinnedWindow* window = nullptr;
    session->runOnUi([&] {
        window = session->ui().mainWindow();
        windowSize = window->GetSize();
    });
    session->screenshot("before-bug-report");
    // Only the French table has the report's texts (the others show the key).
    session->runOnUi([] { i18n::setLocale(i18n::COUNTRY_FR); });
    clickButton();
    closeMessageBox();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ("Varnu", box.title);
    EXPECT_EQ(window, box.parent);
    // The expected text is the translated message formatted with the zip's wide path, so a wrong
    // path or template fails here.
    EXPECT_EQ(wxGenericFormat(trans_wx("I18N_BUGREPORT_GENERATED"), FilesystemUtility::toWide(zip).c_str()), box.message);
    EXPECT_NE(std::string::npos, box.message.utf8_string().find(zip.string())) << box.message;
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_NE(std::string::npos, run("unzip -t " + quote(zip.string())).find("No errors detected"));
    const std::vector<std::string> entries = names(listing(zip));
    // Only these four entries are required; the others depend on which option files exist in the
    // folder.
    for (const char* name : {"tirovander.log", "screen.png", "_properties.txt", "_system.txt"})
        EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), name)) << name;
    // The entry is written to a file because pngcheck reads files.
    const fs::path png = session->log().directory() / "button-screen.png";
    ScratchDir::writeFile(png, entry(zip, "screen.png"));
    const std::string check = run("pngcheck " + quote(png.string()));
    // pngcheck prints the dimensions as "(WxH,": a 640x480 window must give "(640x480,".
    EXPECT_NE(std::string::npos,
              check.find("(" + std::to_string(windowSize.x) + "x" + std::to_string(windowSize.y) + ","))
        << "the window's rectangle: " << check;
    EXPECT_TRUE(boost::algorithm::starts_with(entry(zip, "_system.txt"), "CPU freq: "));
    // A successful capture logs no screenshot failure.
    EXPECT_TRUE(session->log().linesContaining(u8"Impossible de récupérer un screenshot").empty());
    fs::remove(png);

    // A report that cannot be written says so.
    fs::remove(zip);
    // A folder with content in place of the zip keeps the report from being written there.
    fs::create_directories(zip / "inside");
    // Past the double-click time: the toolkit would report a second press there as a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    clickButton();
    closeMessageBox();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ("Varnu", box.title);
    EXPECT_EQ(trans_wx("I18N_BUGREPORT_ERROR"), box.message);
    EXPECT_NE(std::string::npos, box.message.utf8_string().find("rapport de bug")) << box.message;
    // Back to English so later tests see their usual texts.
    session->runOnUi([] { i18n::setLocale(i18n::COUNTRY_EN); });
    // remove_all, since the zip path is now a non-empty folder.
    fs::remove_all(zip);
}

TEST_F(BugReportButtonTest, AWindowOffTheDisplayStillGetsItsReportWithoutPicture)
{
    const fs::path zip = session->log().directory() / "updater_bug_report.zip";
    fs::remove(zip);
    wxPoint place;
    session->runOnUi([&] {
        GenericSkinnedWindow* window = session->ui().mainWindow();
        place = window->GetPosition();
        // Display width plus 20 puts the window wholly past the right edge, so the capture has
        // nothing to grab.
        window->Move(wxGetDisplaySize().x + 20, 0);
    });
    // The click is posted rather than waited on, because the handler stays in the modal box until
    // closeMessageBox clicks OK.
    session->ui().CallAfter([this] {
        wxWindow* button = session->ui().mainWindow()->m_btnBugReport;
        wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    });
    closeMessageBox();
    // The window is moved back before the assertions, so a failure does not leave it off the
    // display for later tests.
    session->runOnUi([&] { session->ui().mainWindow()->Move(place); });
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(wxGenericFormat(trans_wx("I18N_BUGREPORT_GENERATED"), FilesystemUtility::toWide(zip).c_str()), box.message);
    const std::vector<std::string> failed = session->log().linesContaining(u8"Impossible de récupérer un screenshot");
    // Exactly one failed-capture line, logged at error level, while the report itself is still
    // written.
    ASSERT_EQ(1u, failed.size());
    EXPECT_NE(std::string::npos, failed[0].find("ERROR"));
    const std::vector<std::string> entries = names(listing(zip));
    // The picture is left out, but the rest of the report, such as the system summary, is kept.
    EXPECT_EQ(entries.end(), std::find(entries.begin(), entries.end(), "screen.png"));
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), "_system.txt"));
    fs::remove(zip);
}

TEST(BugReport, ZipOfTheWindowInTheOrderOfItsEntries)
{
    UiSession& session = UiSession::get();
    const fs::path folder = session.log().directory();
    // The options and components files go into the log folder, where the report collects them.
    ScratchDir::writeFile(folder / "tirovander.xml", optionsWithPassword());
    ScratchDir::writeFile(folder / "tirovanderComponents.xml", "<components><component name=\"core\"/></components>\n");
    // A token property is set so the test can check that its value is emptied in the properties
    // entry.
    setProperty(L"VARNU_CONNECTION_TOKEN", StringHelper::fromUtf8Str(TOKEN));

    // The display's screenshot serves as the reference; its size must equal the grab's (asserted
    // below) before pixels are compared.
    const wxImage reference = session.screenshot("bug-report-reference");
    wxImage grabbed;
    bool outside = true;
    bool made = false;
    std::wstring path;
    session.runOnUi([&] {
        const wxRect rect = session.ui().mainWindow()->GetScreenRect();
        wxImage image;
        wxImage untouched;
        // A 50x50 rectangle starting 10 px past the right edge must both fail and leave the image
        // not Ok; outside turns true if either does not hold.
        outside = wxScreenshotMaker(wxGetDisplaySize(), wxRect(wxGetDisplaySize().x + 10, 0, 50, 50))
                      .GetScreenshot(untouched) || untouched.IsOk();
        wxScreenshotMaker maker(wxGetDisplaySize(), rect);
        ASSERT_TRUE(maker.GetScreenshot(image));
        // The copy keeps the grabbed pixels whatever create does with image.
        grabbed = image.Copy();
        made = BugReportGenerator::create(image, path);
    });
    EXPECT_FALSE(outside) << "a rectangle off the display gives no picture";
    ASSERT_TRUE(made);
    const fs::path zip = folder / "updater_bug_report.zip";
    EXPECT_EQ(FilesystemUtility::toWide(zip), path);

    const std::vector<ZipEntry> entries = listing(zip);
    // The exact order of entries is checked, not just which entries are present.
    EXPECT_EQ((std::vector<std::string>{"tirovander.log", "tirovander.xml", "tirovanderComponents.xml", "screen.png",
                                        "_properties.txt", "_system.txt"}),
              names(entries));
    for (const ZipEntry& e : entries) {
        // "Defl:N" means each entry is deflated at normal compression, none stored raw.
        EXPECT_EQ("Defl:N", e.method) << e.name;
    }
    EXPECT_NE(std::string::npos, run("unzip -t " + quote(zip.string())).find("No errors detected"));

    // The screenshot: a valid PNG of the window's size, with the window's pixels.
    const fs::path png = folder / "screen-from-zip.png";
    ScratchDir::writeFile(png, entry(zip, "screen.png"));
    const std::string check = run("pngcheck " + quote(png.string()));
    EXPECT_NE(std::string::npos, check.find("OK:")) << check;
    ASSERT_EQ(reference.GetSize(), grabbed.GetSize());
    EXPECT_NE(std::string::npos,
              check.find("(" + std::to_string(grabbed.GetWidth()) + "x" + std::to_string(grabbed.GetHeight()) + ","))
        << check;
    // Counts pixels equal in all three channels; more than 98% must match, e.g. above 117600 of a
    // 400x300 window.
    long same = 0;
    for (int y = 0; y < grabbed.GetHeight(); ++y) {
        for (int x = 0; x < grabbed.GetWidth(); ++x) {
            same += grabbed.GetRed(x, y) == reference.GetRed(x, y) && grabbed.GetGreen(x, y) == reference.GetGreen(x, y) &&
                    grabbed.GetBlue(x, y) == reference.GetBlue(x, y);
        }
    }
    EXPECT_GT(same, 0.98 * grabbed.GetWidth() * grabbed.GetHeight());

    // No secret in any entry; the options otherwise kept.
    for (const std::string& name : names(entries)) {
        const std::string bytes = entry(zip, name);
        // Each entry is checked for the plain password, its encrypted form and the token.
        for (const std::string& secret : {std::string(PASSWORD), Options::encrypt(PASSWORD), std::string(TOKEN)}) {
            EXPECT_EQ(std::string::npos, bytes.find(secret)) << name;
        }
    }
    const std::string options = entry(zip, "tirovander.xml");
    EXPECT_NE(std::string::npos, options.find("<proxy-login>bob</proxy-login>")) << options;
    // The password element stays but is printed empty.
    EXPECT_NE(std::string::npos, options.find("<proxy-password />")) << options;
    // The components file goes in byte for byte.
    EXPECT_EQ(ScratchDir::readFile(folder / "tirovanderComponents.xml"), entry(zip, "tirovanderComponents.xml"));

    const std::string properties = entry(zip, "_properties.txt");
    // The leading line feed means the token line is not the first line, and its value is empty.
    EXPECT_NE(std::string::npos, properties.find("\nVARNU_CONNECTION_TOKEN = \n"));
    EXPECT_NE(std::string::npos, properties.find("\nGAME_INTERNAL_NAME = varnu2\n"));
    std::vector<std::string> lines;
    // A trailing line feed leaves an empty last piece; once that piece is popped, the lines must
    // be in sorted order.
    boost::algorithm::split(lines, properties, boost::algorithm::is_any_of("\n"));
    EXPECT_EQ("", lines.back()) << "every line ends with a line feed";
    lines.pop_back();
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));

    const std::string system = entry(zip, "_system.txt");
    std::vector<std::string> summary;
    boost::algorithm::split(summary, system, boost::algorithm::is_any_of("\n"));
    // Exactly four pieces means four lines and no trailing line feed.
    ASSERT_EQ(4u, summary.size()) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[0], "CPU freq: ")) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[1], "Memory: ")) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[2], "Disk: ")) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[3], "OS: MACOS / ")) << system;

    // The log folder is shared, so these files are removed for the tests that follow.
    for (const char* file : {"tirovander.xml", "tirovanderComponents.xml", "updater_bug_report.zip", "screen-from-zip.png"}) {
        fs::remove(folder / file);
    }
}

// Without a display: missing files and an empty picture leave their entries out.
TEST(BugReport, EntriesLeftOutAndReplacement)
{
    // A fresh capture folder, with the logging file pointed at a file that does not exist, so the
    // log entry is left out.
    LogCapture log("tv-bug-report");
    setProperty(L"TIROVANDER_LOGGING_FILE", L"absent.log");
    std::wstring path;
    // An empty image yields no picture entry, yet create still succeeds.
    ASSERT_TRUE(BugReportGenerator::create(wxImage(), path));
    const fs::path zip = log.directory() / "updater_bug_report.zip";
    EXPECT_EQ(FilesystemUtility::toWide(zip), path);
    EXPECT_EQ((std::vector<std::string>{"_properties.txt", "_system.txt"}), names(listing(zip)));

    // A second report replaces the first; an options file we cannot read is left out.
    ScratchDir::writeFile(log.directory() / "tirovanderComponents.xml", "<components/>\n");
    // A truncated options file cannot be read; it is left out and logged once.
    ScratchDir::writeFile(log.directory() / "tirovander.xml", "<Config><Proxy><proxy-password>x");
    ASSERT_TRUE(BugReportGenerator::create(wxImage(), path));
    EXPECT_EQ((std::vector<std::string>{"tirovanderComponents.xml", "_properties.txt", "_system.txt"}),
              names(listing(zip)));
    EXPECT_EQ(1u, log.linesContaining("Options file left out of the bug report").size());

    // A zip that cannot be replaced: false, and the path still given.
    fs::remove(zip);
    // A folder with content where the zip goes makes create return false, yet the path is still
    // filled in.
    fs::create_directories(zip / "inside");
    path.clear();
    EXPECT_FALSE(BugReportGenerator::create(wxImage(), path));
    EXPECT_EQ(FilesystemUtility::toWide(zip), path);
}

// The options go in as the store saves them, the password emptied; a file whose printed copy the
// store would not save (nestings 250 deep, as many as it reads in a file of 1 MiB) is left out,
// with why.
TEST(BugReport, OptionsGoInAsTheStoreSavesThemOrAreLeftOut)
{
    LogCapture log("tv-bug-report");
    setProperty(L"TIROVANDER_LOGGING_FILE", L"absent.log");
    const fs::path options = log.directory() / "tirovander.xml";
    ScratchDir::writeFile(options, "<Config><Proxy><proxy-login>bob</proxy-login><proxy-password>x</proxy-password></Proxy>"
                                   "</Config>");
    std::wstring path;
    ASSERT_TRUE(BugReportGenerator::create(wxImage(), path));
    const fs::path zip = log.directory() / "updater_bug_report.zip";
    EXPECT_EQ("<Config>\n    <Proxy>\n        <proxy-login>bob</proxy-login>\n        <proxy-password />\n    </Proxy>\n"
              "</Config>\n",
              entry(zip, "tirovander.xml"));

    using namespace options_document;
    const std::size_t size = 1024 * 1024;
    // Finds the most nestings that fit in 1 MiB and that the store still reads; each probe
    // rewrites the options file.
    const std::size_t count = document_filling::mostAccepted(mostThatFit(NESTINGS, size), [&](std::size_t n) {
        ScratchDir::writeFile(options, ofSize(NESTINGS, size, n));
        return readWhole(options);
    });
    // Rewritten because the search's last probe may have been a larger, refused count.
    ScratchDir::writeFile(options, ofSize(NESTINGS, size, count));
    // The store reads this file, yet its printed copy is refused, and that refusal is what leaves
    // it out.
    ASSERT_TRUE(readWhole(options));
    ASSERT_TRUE(BugReportGenerator::create(wxImage(), path));
    EXPECT_EQ((std::vector<std::string>{"_properties.txt", "_system.txt"}), names(listing(zip)));
    EXPECT_EQ(1u, log.linesContaining("Options file left out of the bug report: printed copy refused (Larger than the "
                                      "size bound)")
                      .size())
        << log.contents();
}

// A picture the encoder refuses (wider than a PNG writer accepts) is left out; the report keeps
// every other entry.
TEST(BugReport, EntryThatCannotBeMadeIsLeftOut)
{
    LogCapture log("tv-bug-report");
    setProperty(L"TIROVANDER_LOGGING_FILE", L"absent.log");
    ScratchDir::writeFile(log.directory() / "tirovanderComponents.xml", "<components/>\n");
    // 1000001 pixels wide and 1 high.
    const wxImage tooWide(1000001, 1);
    ASSERT_TRUE(tooWide.IsOk());
    std::wstring path;
    EXPECT_TRUE(BugReportGenerator::create(tooWide, path));
    const fs::path zip = log.directory() / "updater_bug_report.zip";
    EXPECT_EQ(FilesystemUtility::toWide(zip), path);
    EXPECT_EQ((std::vector<std::string>{"tirovanderComponents.xml", "_properties.txt", "_system.txt"}),
              names(listing(zip)));
    // Leaving out an entry must not damage the archive.
    EXPECT_NE(std::string::npos, run("unzip -t " + quote(zip.string())).find("No errors detected"));
}

TEST(BugReport, SystemSummary)
{
    // Fixed facts make the summary predictable; 1234 is passed as the free disk space and appears
    // as "(free: 1234)".
    HardwareInformationProxy facts;
    facts.setCPUfreq(2400.0f);
    facts.setCPUcoreNb(8);
    facts.setMainMemory(25274544128ULL);
    facts.setMainDiskSize(270553174016ULL);
    facts.setOsName("MACOS");
    facts.setOsSubVersion("Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)");
    // The frequency prints with no decimals, and the empty field between the two slashes is kept.
    EXPECT_EQ("CPU freq: 2400 cores: 8 \t(0)\nMemory: 25274544128\nDisk: 270553174016 (free: 1234)\n"
              "OS: MACOS /  / Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)",
              BugReportGenerator::systemSummary(facts, 1234));
}
