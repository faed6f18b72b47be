// The bug-report zip, with a screenshot of the window under the test display, read back with
// unzip and pngcheck.
#include <algorithm>
#include <sstream>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "UiSession.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "support/Shell.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"
#include "ui/wx/BugReportGenerator.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/wxScreenshotMaker.h"
#include "ui/wx/wxUICore.h"

using namespace Tirovander;
namespace fs = boost::filesystem;

namespace {

const char PASSWORD[] = "pr0xy-S3cret";
const char TOKEN[] = "T0KEN-S3CRET";

struct ZipEntry
{
    std::string method;
    std::string name;
};

// The entries as `unzip -v` lists them, in the archive's order.
std::vector<ZipEntry> listing(const fs::path& zip)
{
    std::vector<ZipEntry> entries;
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

std::string entry(const fs::path& zip, const std::string& name)
{
    return run("unzip -p " + quote(zip.string()) + " " + quote(name));
}

void setProperty(const std::wstring& name, const std::wstring& value)
{
    Singleton<TirovanderConfiguration>::getInstance()->setProperty(name, value);
}

std::string optionsWithPassword()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config><Proxy><proxy-enabled>1</proxy-enabled>"
           "<proxy-url>proxy.example</proxy-url><proxy-login>bob</proxy-login><proxy-password>" +
           Options::encrypt(PASSWORD) + "</proxy-password></Proxy><Setup><language>fr</language></Setup></Config>\n";
}

} // namespace

TEST(BugReport, ZipOfTheWindowInTheOrderOfItsEntries)
{
    UiSession& session = UiSession::get();
    const fs::path folder = session.log().directory();
    ScratchDir::writeFile(folder / "tirovander.xml", optionsWithPassword());
    ScratchDir::writeFile(folder / "tirovanderComponents.xml", "<components><component name=\"core\"/></components>\n");
    setProperty(L"VARNU_CONNECTION_TOKEN", StringHelper::fromUtf8Str(TOKEN));

    const wxImage reference = session.screenshot("bug-report-reference");
    wxImage grabbed;
    bool outside = true;
    bool made = false;
    std::wstring path;
    session.runOnUi([&] {
        const wxRect rect = session.ui().mainWindow()->GetScreenRect();
        wxImage image;
        wxImage untouched;
        outside = wxScreenshotMaker(wxGetDisplaySize(), wxRect(wxGetDisplaySize().x + 10, 0, 50, 50))
                      .GetScreenshot(untouched) || untouched.IsOk();
        wxScreenshotMaker maker(wxGetDisplaySize(), rect);
        ASSERT_TRUE(maker.GetScreenshot(image));
        grabbed = image.Copy();
        made = BugReportGenerator::create(image, path);
    });
    EXPECT_FALSE(outside) << "a rectangle off the display gives no picture";
    ASSERT_TRUE(made);
    const fs::path zip = folder / "updater_bug_report.zip";
    EXPECT_EQ(FilesystemUtility::toWide(zip), path);

    const std::vector<ZipEntry> entries = listing(zip);
    EXPECT_EQ((std::vector<std::string>{"tirovander.log", "tirovander.xml", "tirovanderComponents.xml", "screen.png",
                                        "_properties.txt", "_system.txt"}),
              names(entries));
    for (const ZipEntry& e : entries) {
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
        for (const std::string& secret : {std::string(PASSWORD), Options::encrypt(PASSWORD), std::string(TOKEN)}) {
            EXPECT_EQ(std::string::npos, bytes.find(secret)) << name;
        }
    }
    const std::string options = entry(zip, "tirovander.xml");
    EXPECT_NE(std::string::npos, options.find("<proxy-login>bob</proxy-login>")) << options;
    EXPECT_NE(std::string::npos, options.find("<proxy-password />")) << options;
    EXPECT_EQ(ScratchDir::readFile(folder / "tirovanderComponents.xml"), entry(zip, "tirovanderComponents.xml"));

    const std::string properties = entry(zip, "_properties.txt");
    EXPECT_NE(std::string::npos, properties.find("\nVARNU_CONNECTION_TOKEN = \n"));
    EXPECT_NE(std::string::npos, properties.find("\nGAME_INTERNAL_NAME = varnu2\n"));
    std::vector<std::string> lines;
    boost::algorithm::split(lines, properties, boost::algorithm::is_any_of("\n"));
    EXPECT_EQ("", lines.back()) << "every line ends with a line feed";
    lines.pop_back();
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));

    const std::string system = entry(zip, "_system.txt");
    std::vector<std::string> summary;
    boost::algorithm::split(summary, system, boost::algorithm::is_any_of("\n"));
    ASSERT_EQ(4u, summary.size()) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[0], "CPU freq: ")) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[1], "Memory: ")) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[2], "Disk: ")) << system;
    EXPECT_TRUE(boost::algorithm::starts_with(summary[3], "OS: MACOS / ")) << system;

    for (const char* file : {"tirovander.xml", "tirovanderComponents.xml", "updater_bug_report.zip", "screen-from-zip.png"}) {
        fs::remove(folder / file);
    }
}

// Without a display: missing files and an empty picture leave their entries out.
TEST(BugReport, EntriesLeftOutAndReplacement)
{
    LogCapture log("tv-bug-report");
    setProperty(L"TIROVANDER_LOGGING_FILE", L"absent.log");
    std::wstring path;
    ASSERT_TRUE(BugReportGenerator::create(wxImage(), path));
    const fs::path zip = log.directory() / "updater_bug_report.zip";
    EXPECT_EQ(FilesystemUtility::toWide(zip), path);
    EXPECT_EQ((std::vector<std::string>{"_properties.txt", "_system.txt"}), names(listing(zip)));

    // A second report replaces the first; an options file we cannot read is left out.
    ScratchDir::writeFile(log.directory() / "tirovanderComponents.xml", "<components/>\n");
    ScratchDir::writeFile(log.directory() / "tirovander.xml", "<Config><Proxy><proxy-password>x");
    ASSERT_TRUE(BugReportGenerator::create(wxImage(), path));
    EXPECT_EQ((std::vector<std::string>{"tirovanderComponents.xml", "_properties.txt", "_system.txt"}),
              names(listing(zip)));
    EXPECT_EQ(1u, log.linesContaining("Options file left out of the bug report").size());

    // A zip that cannot be replaced: false, and the path still given.
    fs::remove(zip);
    fs::create_directories(zip / "inside");
    path.clear();
    EXPECT_FALSE(BugReportGenerator::create(wxImage(), path));
    EXPECT_EQ(FilesystemUtility::toWide(zip), path);
}

TEST(BugReport, SystemSummary)
{
    HardwareInformationProxy facts;
    facts.setCPUfreq(2400.0f);
    facts.setCPUcoreNb(8);
    facts.setMainMemory(25274544128ULL);
    facts.setMainDiskSize(270553174016ULL);
    facts.setOsName("MACOS");
    facts.setOsSubVersion("Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)");
    EXPECT_EQ("CPU freq: 2400 cores: 8 \t(0)\nMemory: 25274544128\nDisk: 270553174016 (free: 1234)\n"
              "OS: MACOS /  / Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)",
              BugReportGenerator::systemSummary(facts, 1234));
}
