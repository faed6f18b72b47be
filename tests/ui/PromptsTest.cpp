// Every prompt as the player meets it: opened by the window the way the launcher opens it, over
// the shown main window, with a window manager running, in English, German and Japanese, and
// checked from the screen.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>

#include "UiSession.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "net/NetDownloaderResult.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "ui/wx/CustomList.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/GenericSkinnedWindow.h"
#include "ui/wx/LogsDataRenderer.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/RidevuSkinnedWindow.h"
#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/component/CustomFlagsBar.h"
#include "ui/wx/component/CustomProgressBar.h"
#include "ui/wx/wxGUIDialogFree.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxTools.h"
#include "ui/wx/wxUICore.h"
#include "update/ActionBadCRCError.h"
#include "update/DownloadUpdateError.h"
#include "update/MissingFileUpdateError.h"
#include "update/UpdateError.h"

using namespace Tirovander;

namespace {

// Names the reporter type whose notifyError, notifyErrorImpl, formatError and CHOICE_ constants
// the tests below use; session->ui() is handed to it as the reporter.
typedef AbstractUpdateErrorNotifier Notifier;

// Every prompt test that takes all languages goes through this list in this order. The locale
// stays at the last one until TearDown sets English again.
const i18n::Language LANGUAGES[] = {i18n::EN, i18n::DE, i18n::JA};

std::string languageCode(i18n::Language language)
{
    // Turns the ISO code into a narrow std::string through wxString. The result goes into
    // screenshot names and failure traces, such as "error-bad-crc-" followed by the code.
    return wx2str_narrow(str2wx(i18n::languageIsoCode(language)));
}

// A file name as a server may send it, and what the box keeps of the message that holds it.
struct FileName
{
    // Accents past a letter's 30th aside.
    enum Kept
    {
        // The message on screen is the one built from the name, apart from breaks, blanks and
        // accents; withoutBreaks drops those before the two are compared.
        WHOLE,
        // The message is shortened: it keeps its start and its end, with exactly one ellipsis
        // between them.
        AROUND_AN_ELLIPSIS
    };
    // Short name for the case, used in screenshot names and traces.
    const char* name;
    wxString file;
    Kept kept;
    // Characters of the message's end (blanks and breaks aside) kept after the ellipsis.
    size_t endKept = 8;
};

// A fixture shared by every prompt test. The UI session, its core and the options file belong to
// the whole process, so SetUp empties the core's queue before each test and TearDown sets English
// again after it.
class PromptsTest : public ::testing::Test
{
protected:
    // Setup must finish with the main window placed, because every dialog check measures the
    // dialog against that window.
    void SetUp() override
    {
        // The folder is static, so every test in the process uses one scratch folder and one
        // options file.
        static ScratchDir folder("tv-prompts");
        Singleton<Options>::getInstance()->setFile(folder / "options.xml");
        // screenSize() is virtual, so the small-screen fixture can ask for a different size; see
        // the check at the top of its test.
        session = &UiSession::get(UiSession::DESKTOP_WITH_WINDOW_MANAGER, screenSize());
        session->core().clear();
        // The window manager has placed the main window.
        settled([] { return wxGetApp().mainWindow(); });
    }
    // Sets English again, so a test that stops midway through the languages does not leave its
    // locale to the next test.
    void TearDown() override
    {
        // The count is checked after every test, so a toolkit assertion during any prompt fails
        // the test that was running when it happened.
        i18n::setLocale(i18n::EN);
        EXPECT_EQ(0u, toolkitAssertions()) << "see the log for the toolkit's assertions";
    }

    // Waits until the window is on screen where the window manager put it: shown, and at the
    // same place and size on a few readings in a row. Its place, empty when it never settled.
    wxRect settled(const std::function<wxWindow*()>& target)
    {
        // On the first pass `last` is empty, so the count can only start at the second equal
        // reading. Four identical non-empty readings in a row are needed, at 20 ms apart, within
        // 250 tries (about 5 s).
        wxRect last;
        int same = 0;
        for (int i = 0; i < 250 && same < 3; ++i) {
            wxRect now;
            session->runOnUi([&] {
                wxWindow* window = target();
                if (window != nullptr && window->IsShownOnScreen())
                    now = UiSession::shownRect(window);
            });
            // An empty reading, when the window is missing or hidden, sets the count back to zero
            // as well.
            same = !now.IsEmpty() && now == last ? same + 1 : 0;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Callers treat an empty rect as "never settled"; promptFaults reports it as "no dialog on
        // screen".
        return same >= 3 ? last : wxRect();
    }

    // The screen the window tests run on, as Xvfb takes it.
    virtual std::string screenSize() const { return "1280x1024"; }

    // What the player sees of the modal dialog, as readable faults; its screenshot is saved as
    // prompt-<name>.png.
    std::vector<std::string> promptFaults(const std::string& name);

    // Each file name in the error box and in the file-access box, in each language, checked on
    // the screen; the table stops at the first case that fails. The screenshots' names begin
    // with the prefix.
    void showFileNames(const std::vector<FileName>& names, const std::vector<i18n::Language>& languages,
                       const std::string& shotPrefix = std::string());

    // The modal dialog's buttons' labels, left to right.
    std::vector<wxString> buttonLabels()
    {
        std::vector<wxString> labels;
        session->runOnUi([&] {
            std::vector<wxButton*> buttons = controls<wxButton>(modalDialog<wxDialog>());
            // Buttons are ordered by their screen x, so the expected lists in the tests are in the
            // order the player reads them, left to right.
            std::sort(buttons.begin(), buttons.end(),
                      [](wxButton* a, wxButton* b) { return a->GetScreenPosition().x < b->GetScreenPosition().x; });
            for (wxButton* button : buttons)
                if (button->IsShown())
                    labels.push_back(button->GetLabelText());
        });
        return labels;
    }

    // find runs on the UI thread with the current modal dialog and returns the control to click.
    void clickModal(const std::function<wxWindow*(wxDialog*)>& find)
    {
        session->runOnUi([&] {
            wxWindow* button = find(modalDialog<wxDialog>());
            // ASSERT_NE inside the lambda returns only from the lambda. The caller then goes on to
            // waitNoModal, which fails after its timeout.
            ASSERT_NE(nullptr, button);
            click(button);
        });
    }

    // Until the prompt is gone: its dialog destroyed, so that the code that showed it has
    // returned (a prompt ended but still on the window's stack would see the next event).
    bool waitNoModal()
    {
        // Up to 500 checks, 20 ms apart (about 10 s). It looks for any wxDialog among the
        // top-level windows, not only the one that was clicked.
        for (int i = 0; i < 500; ++i) {
            bool open = false;
            session->runOnUi([&] {
                for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext())
                    open = open || dynamic_cast<wxDialog*>(node->GetData()) != nullptr;
            });
            if (!open)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Set in SetUp. It points at the process-wide session returned by UiSession::get.
    UiSession* session = nullptr;
};

// A button's label and its place, kept for the pixel checks after the UI thread has been left.
struct ButtonPlace
{
    wxString label;
    wxRect rect; // in the screenshot
};

// Brightness from 0 to 255 with the Rec. 601 weights 30/59/11. Example: white gives 255, pure red
// (255,0,0) gives 76, pure blue gives 28.
int luminance(const wxImage& image, int x, int y)
{
    return (image.GetRed(x, y) * 30 + image.GetGreen(x, y) * 59 + image.GetBlue(x, y) * 11) / 100;
}

// A label's dark text pixels inside the button's place in the image, clear of its frame.
int inkOnButton(const wxImage& image, const wxRect& button)
{
    // The rect is shrunk by 4 pixels on each side, so the button's own frame is not counted.
    // Example: an 80x30 button becomes 72x22. The intersection keeps the loops inside the image
    // when the rect reaches past its edge.
    const wxRect inner = button.Deflate(4, 4).Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    int ink = 0;
    // Every pixel darker than 110 counts as ink; a white pixel (255) or a light grey (say 200)
    // does not.
    for (int y = inner.y; y < inner.GetBottom(); ++y)
        for (int x = inner.x; x < inner.GetRight(); ++x)
            if (luminance(image, x, y) < 110)
                ++ink;
    return ink;
}

// Collects faults rather than asserting, so one screenshot and one failure message can list every
// problem of a box at once. The geometry is read on the UI thread; the screenshot checks run
// afterwards on the test thread.
std::vector<std::string> PromptsTest::promptFaults(const std::string& name)
{
    std::vector<std::string> faults;
    // A dialog that never settles gives no geometry to check, so nothing else is tried.
    if (settled([] { return modalDialog<wxDialog>(); }).IsEmpty()) {
        faults.push_back("no dialog on screen");
        return faults;
    }
    wxRect box, main, client;
    std::vector<ButtonPlace> buttons;
    session->runOnUi([&] {
        wxDialog* dialog = modalDialog<wxDialog>();
        main = UiSession::shownRect(session->ui().mainWindow());
        box = UiSession::shownRect(dialog);
        client = wxRect(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize());
        // The sizer's minimum size is what the content needs. A dialog without a sizer falls back
        // to its best size.
        const wxSize content = dialog->GetSizer() != nullptr ? dialog->GetSizer()->GetMinSize() : dialog->GetBestSize();
        // Example: a client area of 400x180 under a sizer that needs 400x200 is reported as
        // "content cut: client 400x180 < 400x200".
        if (client.width < content.x || client.height < content.y)
            faults.push_back("content cut: client " + std::to_string(client.width) + "x" +
                             std::to_string(client.height) + " < " + std::to_string(content.x) + "x" +
                             std::to_string(content.y));
        for (wxButton* button : controls<wxButton>(dialog)) {
            if (!button->IsShownOnScreen())
                continue;
            const wxString label = button->GetLabelText();
            const wxRect rect = button->GetScreenRect();
            // A button must be at least one line of its font tall, and at least as tall as its
            // label measured in that font.
            if (rect.height < button->GetCharHeight() || rect.height < button->GetTextExtent(label).y)
                faults.push_back("button " + label.utf8_string() + " " + std::to_string(rect.height) +
                                 " pixels tall, a line of its font is " + std::to_string(button->GetCharHeight()));
            if (rect.width < button->GetTextExtent(label).x)
                faults.push_back("button " + label.utf8_string() + " narrower than its label");
            if (!client.Contains(rect))
                faults.push_back("button " + label.utf8_string() + " outside the dialog");
            // The place is stored relative to the dialog's top-left corner, because the screenshot
            // below is taken of the dialog alone.
            buttons.push_back(ButtonPlace{label, wxRect(rect.GetPosition() - box.GetPosition(), rect.GetSize())});
        }
        for (wxStaticText* text : controls<wxStaticText>(dialog)) {
            if (!text->IsShownOnScreen() || text->GetLabel().empty())
                continue;
            const wxRect rect = text->GetScreenRect();
            const wxSize best = text->GetBestSize();
            if (rect.width < best.x || rect.height < best.y)
                faults.push_back("text cut " + text->GetLabel().utf8_string());
            // Each line between explicit breaks is measured alone. A label can be wide enough for
            // its best size and still have one line wider than its rect.
            wxStringTokenizer lines(text->GetLabel(), "\n");
            while (lines.HasMoreTokens()) {
                const wxString line = lines.GetNextToken();
                if (text->GetTextExtent(line).x > rect.width)
                    faults.push_back("line cut: " + line.utf8_string());
            }
            if (!client.Contains(rect))
                faults.push_back("text outside the dialog: " + text->GetLabel().utf8_string());
        }
    });
    // 700 pixels is the widest box accepted on any screen this suite runs on.
    if (box.width > 700)
        faults.push_back("wider than 700 pixels: " + std::to_string(box.width));
    // Over the main window: centred on it (the frame the window manager adds shifts it a little).
    const wxPoint centre(box.x + box.width / 2, box.y + box.height / 2);
    const wxPoint mainCentre(main.x + main.width / 2, main.y + main.height / 2);
    // Example: a main window at 100,100 of 800x600 has its centre at 500,400. A 300x200 box at
    // 351,330 has its centre at 501,430, off by 1 and 30, so it passes. Vertical drift is allowed
    // up to 40 pixels and horizontal up to 8, to leave room for the title bar.
    if (!main.Contains(centre) || std::abs(centre.x - mainCentre.x) > 8 || std::abs(centre.y - mainCentre.y) > 40)
        faults.push_back("not over the main window: box at " + std::to_string(box.x) + "," + std::to_string(box.y) +
                         " " + std::to_string(box.width) + "x" + std::to_string(box.height) + ", window at " +
                         std::to_string(main.x) + "," + std::to_string(main.y));
    // Each label drawn: dark text pixels inside the button, clear of its frame (a box just
    // mapped may take a moment to be painted).
    std::vector<std::string> undrawn;
    // Up to 25 screenshots. The loop stops at the first one in which every button shows at least
    // 15 ink pixels; the last attempt's misses are the ones reported.
    for (int attempt = 0; attempt < 25; ++attempt) {
        // The screenshot is limited to the modal dialog, which is why the button rects were made
        // relative to the box.
        const wxImage shot = session->screenshot("prompt-" + name, [] { return modalDialog<wxDialog>(); });
        undrawn.clear();
        for (const ButtonPlace& button : buttons)
            if (inkOnButton(shot, button.rect) < 15)
                undrawn.push_back("no label drawn on " + button.label.utf8_string());
        if (undrawn.empty())
            break;
    }
    faults.insert(faults.end(), undrawn.begin(), undrawn.end());
    return faults;
}

// A failed download to a local port with the given state, curl code and HTTP status. Each download
// case differs only in these three values.
NetDownloaderResult failedDownload(int32_t state, int32_t curlCode, uint16_t status)
{
    return NetDownloaderResult{L"http://127.0.0.1:1/games/varnu2/arch/core_1.0.zip", state, curlCode, status};
}

// Wraps the result in the error the updater raises for a patch archive it could not download, with
// the result's URL as the source.
boost::shared_ptr<AbstractUpdateError> downloadError(const NetDownloaderResult& result)
{
    return boost::make_shared<DownloadUpdateError>(result, result.url, L".tirovander/core_1.0.zip", 0,
                                                   DOWNLOAD_DATA_PATCH_ARCHIVE);
}

} // namespace

// Each case is raised through the same calls the updater makes. The box it opens is checked for
// layout, for its buttons in reading order and for a message, and Cancel must come back through
// the callback as CHOICE_CANCEL.
TEST_F(PromptsTest, EveryUpdateErrorBoxLiesOverTheWindowWithItsAnswersInThePlayersLanguage)
{
    // One way of raising an error. The lambdas below build one for each kind of error object.
    typedef std::function<void(Notifier&, Notifier::AnswerCallback)> Report;
    const auto component = [](boost::shared_ptr<AbstractUpdateError> error) -> Report {
        return [error](Notifier& notifier, Notifier::AnswerCallback answer) {
            notifier.notifyError(error, answer, nullptr, 0);
        };
    };
    const auto definitions = [](PatchDefinitionsLoadingResult result) -> Report {
        return [result](Notifier& notifier, Notifier::AnswerCallback answer) { notifier.notifyError(result, answer, 0); };
    };
    // choices is the flag set the box is expected to offer. Help and Cancel are always expected;
    // the bits tested below add Reinstall and Set proxy.
    const struct
    {
        const char* name;
        Report report;
        int choices;
    } cases[] = {
        {"definition-unusable", definitions(LOADING_DEFINITION_UNUSABLE), 9},
        {"definitions-inconsistent", definitions(LOADING_INCONSISTENT), 11},
        {"manifest-missing", component(boost::make_shared<MissingFileUpdateError>(L".tirovander/core_1.0/manifest.xml")), 9},
        {"installed-file-missing",
         component(boost::make_shared<MissingFileUpdateError>(L"data/level.dat", MissingFileUpdateError::PLACE_INSTALLATION)),
         11},
        {"bad-crc", component(boost::make_shared<ActionBadCRCError>(L"data/level.dat", 1u, 2u)), 11},
        {"proxy-refused", component(downloadError(failedDownload(NETDL_HTTP_STATUS_ERROR, 22, 407))), 13},
        {"unreachable", component(downloadError(failedDownload(NETDL_TRANSFER_ERROR, CURLE_COULDNT_CONNECT, 0))), 13},
        {"file-not-written", component(downloadError(failedDownload(NETDL_OUTPUT_FILE_NOT_OPENED, 0, 0))), 9},
        {"past-its-bound", component(downloadError(failedDownload(NETDL_TRANSFER_ERROR, CURLE_FILESIZE_EXCEEDED, 200))), 9},
        {"launcher-refused", component(boost::make_shared<UpdateError>(UpdateError::CAUSE_LAUNCHER_REFUSED)), 9},
        {"no-mirror-left", component(boost::make_shared<UpdateError>(UpdateError::CAUSE_NO_MIRROR_LEFT)), 9},
        {"update-failed", component(boost::make_shared<UpdateError>()), 9},
        // A version the server does not have (its 404 is told apart by a test download).
        {"unsupported-version",
         [](Notifier& notifier, Notifier::AnswerCallback answer) {
             Notifier::FormattedError error;
             error.message = trans("I18N_UNSUPPORTED_VERSION");
             error.helpUrl = getWebHelpUrl(WEB_HELP_REINSTALLATION_PROPOSED_BECAUSE_OF_VERSION_UNKNOWN);
             error.choices = 11;
             notifier.notifyErrorImpl(error, answer);
         },
         11},
    };
    for (i18n::Language language : LANGUAGES) {
        i18n::setLocale(language);
        const std::string code = languageCode(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + code);
            // The callback keeps a shared pointer, so the counter stays alive even if the answer
            // comes after this case has ended. A value of 0 means no answer yet.
            std::shared_ptr<std::atomic<int> > answer(new std::atomic<int>(0));
            c.report(session->ui(), [answer](int value) { *answer = value; });
            // Stops the whole test if the box never shows, because every later step needs that
            // box.
            ASSERT_TRUE(waitForModal<CustomMessageBox>(*session));
            const std::vector<std::string> faults = promptFaults(std::string("error-") + c.name + "-" + code);
            EXPECT_TRUE(faults.empty()) << joined(faults);

            // The labels come from trans_wx under the locale of this pass, so the check also
            // proves that the buttons follow the locale that is set.
            std::vector<wxString> expected = {trans_wx("I18N_HELP"), trans_wx("I18N_CANCEL")};
            if (c.choices & Notifier::CHOICE_REINSTALL)
                expected.push_back(trans_wx("I18N_REINSTALL"));
            if (c.choices & Notifier::CHOICE_SET_PROXY)
                expected.push_back(trans_wx("I18N_SET_PROXY"));
            EXPECT_EQ(expected, buttonLabels());
            wxString message;
            session->runOnUi([&] {
                message = controls<wxStaticText>(modalDialog<wxDialog>()).front()->GetLabel();
                message.Replace("\n", " ");
            });
            EXPECT_FALSE(message.empty());

            // Clicks the button with the standard Cancel id. Its answer then goes back to the
            // reporter's callback.
            clickModal([](wxDialog* box) { return box->FindWindow(wxID_CANCEL); });
            ASSERT_TRUE(waitNoModal());
            // The answer can come after the dialog has gone, so it is polled for up to about 5 s.
            for (int i = 0; i < 250 && answer->load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(Notifier::CHOICE_CANCEL, answer->load()) << "Cancel reaches the reporter";
        }
    }
}

// Shows a download as under way, then raises an error. The detail progress bar must be hidden
// while the error box is up, and the log must carry the text the player reads.
TEST_F(PromptsTest, AnUpdateErrorStopsShowingTheStepAsUnderWay)
{
    DisplayData data;
    data.componentName = L"Varnu";
    data.versionBeforePatch = Version(L"1.0");
    data.versionAfterPatch = Version(L"1.1");
    data.patches = 1;
    data.step = 1; // downloading
    data.componentsToUpdate = 1;
    session->post(EventPtr(new EventPatchFullDescription(data)));
    bool detailsBefore = false;
    // Makes sure the bar is shown before the error, so the check that it is hidden afterwards
    // means something.
    session->runOnUi([&] { detailsBefore = session->ui().mainWindow()->m_detailsProgressBar->IsShown(); });
    ASSERT_TRUE(detailsBefore);

    // An empty callback: this test only looks at the window and the log, not at the answer.
    session->ui().notifyError(boost::make_shared<UpdateError>(UpdateError::CAUSE_NO_MIRROR_LEFT),
                              Notifier::AnswerCallback(), nullptr, 0);
    ASSERT_TRUE(waitForModal<CustomMessageBox>(*session));
    bool detailsShown = true;
    session->runOnUi([&] { detailsShown = session->ui().mainWindow()->m_detailsProgressBar->IsShown(); });
    EXPECT_FALSE(detailsShown) << "the interrupted download is no longer shown as running";
    const wxString text = trans_wx("I18N_NETWORK_NET_PROBLEM");
    // Only the first line of the message is looked for, because the log is searched one line at a
    // time.
    EXPECT_FALSE(session->log().linesContaining("Erreur affichee : " + wx2str_narrow(text.BeforeFirst('\n'))).empty())
        << "the log tells what the player reads";
    clickModal([](wxDialog* box) { return box->FindWindow(wxID_CANCEL); });
    ASSERT_TRUE(waitNoModal());
}

// For each language, both yes/no questions are checked. No on the exit question must queue
// nothing; No on the restart question must still end with the launcher quitting.
TEST_F(PromptsTest, YesNoQuestionsAnswerInThePlayersLanguage)
{
    for (i18n::Language language : LANGUAGES) {
        i18n::setLocale(language);
        const std::string code = languageCode(language);
        // Both label lists are sorted before the comparison, so the test accepts either order of
        // Yes and No.
        const std::vector<wxString> yesNo = {trans_wx("I18N_NO"), trans_wx("I18N_YES")};

        session->core().clear();
        session->ui().postEvent(EventPtr(new EventTemplate<int>(EVENT_ASK_EXIT_CONFIRMATION, 3)));
        // These questions are toolkit generic message dialogs, not the launcher's own box.
        ASSERT_TRUE(waitForModal<wxGenericMessageDialog>(*session));
        std::vector<std::string> faults = promptFaults("exit-" + code);
        EXPECT_TRUE(faults.empty()) << code << "\n" << joined(faults);
        std::vector<wxString> labels = buttonLabels();
        std::sort(labels.begin(), labels.end());
        std::vector<wxString> expected = yesNo;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, labels) << code;
        clickModal([](wxDialog* box) { return box->FindWindow(wxID_NO); });
        ASSERT_TRUE(waitNoModal());
        // One round trip through the UI thread before the core's queue is read, so that an empty
        // queue means No sent nothing.
        session->runOnUi([] {});
        EXPECT_TRUE(session->core().queuedTypes().empty()) << "No leaves the launcher running";

        session->ui().postEvent(EventPtr(new Event(EVENT_SYSTEM_REBOOT_NEEDED)));
        ASSERT_TRUE(waitForModal<wxGenericMessageDialog>(*session));
        faults = promptFaults("restart-" + code);
        EXPECT_TRUE(faults.empty()) << code << "\n" << joined(faults);
        labels = buttonLabels();
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(expected, labels) << code;
        clickModal([](wxDialog* box) { return box->FindWindow(wxID_NO); });
        ASSERT_TRUE(waitNoModal());
        // Waits up to 5000 for the quit event. Any answer to the restart question ends the
        // launcher.
        EXPECT_TRUE(session->core().waitFor(EVENT_QUIT_APPLICATION, 5000)) << "the launcher closes after the question";
    }
}

// For each language, the low-disk warning must offer Help, Cancel and Continue in that order, with
// Continue queuing nothing. The already-running notice must show its whole text, and OK must end
// the launcher.
TEST_F(PromptsTest, LowDiskSpaceAndAlreadyRunningLieOverTheWindowUncut)
{
    for (i18n::Language language : LANGUAGES) {
        i18n::setLocale(language);
        const std::string code = languageCode(language);

        session->core().clear();
        // The amount handed to the warning is 3 << 30, that is 3 × 2^30.
        session->ui().postEvent(EventPtr(new EventTemplate<unsigned long long>(EVENT_LOW_DISK_SPACE, 3ull << 30)));
        ASSERT_TRUE(waitForModal<wxGUIDialogFreeWithHelp>(*session));
        std::vector<std::string> faults = promptFaults("low-disk-" + code);
        EXPECT_TRUE(faults.empty()) << code << "\n" << joined(faults);
        // Compared without sorting: the order on screen must match the reading order.
        EXPECT_EQ((std::vector<wxString>{trans_wx("I18N_HELP"), trans_wx("I18N_CANCEL"), trans_wx("I18N_CONTINUE")}),
                  buttonLabels());
        clickModal([](wxDialog* box) { return buttonLabelled(box, trans_wx("I18N_CONTINUE")); });
        ASSERT_TRUE(waitNoModal());
        session->runOnUi([] {});
        EXPECT_TRUE(session->core().queuedTypes().empty()) << "Continue goes on";

        session->ui().postEvent(EventPtr(new Event(EVENT_UPDATER_ALREADY_RUNNING)));
        ASSERT_TRUE(waitForModal<wxGUIDialogFreeWithHelp>(*session));
        faults = promptFaults("already-running-" + code);
        EXPECT_TRUE(faults.empty()) << code << "\n" << joined(faults);
        wxString message;
        session->runOnUi([&] {
            message = controls<wxStaticText>(modalDialog<wxDialog>()).front()->GetLabel();
            message.Replace("\n", "");
        });
        wxString whole = trans_wx("I18N_UPDATER_ALREADY_LAUNCHED");
        // Blanks are removed from both sides as well as breaks, so wrapping that drops or moves a
        // blank at a line end still compares equal.
        whole.Replace(" ", "");
        message.Replace(" ", "");
        EXPECT_EQ(whole, message) << "the whole text, only wrapped";
        clickModal([](wxDialog* box) { return buttonLabelled(box, trans_wx("I18N_OK")); });
        ASSERT_TRUE(waitNoModal());
        EXPECT_TRUE(session->core().waitFor(EVENT_QUIT_APPLICATION, 5000));
    }
}

namespace {

// Builds long test strings. The reserve makes a million-character name one allocation.
wxString repeated(const wxString& piece, size_t times)
{
    wxString text;
    // Example: piece "ab" with times 3 reserves 6 and returns "ababab". A times of 0 gives an
    // empty string.
    text.reserve(piece.length() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// U+0301, the combining acute accent, and U+200C, the zero-width non-joiner.
const wxUniChar ACCENT(0x301);
const wxUniChar NON_JOINER(0x200C);

// The text without what the wrapping may add or drop between lines, nor the accents and the
// invisible non-joiners between them, which go past a letter's 30th accent.
wxString withoutBreaks(const wxString& text)
{
    // Example: "ab \ncd" becomes "abcd", and "e" followed by three accents becomes "e". Both the
    // expected message and the shown one go through here, so only their letters are compared.
    wxString result;
    for (wxString::const_iterator c = text.begin(); c != text.end(); ++c)
        if (*c != ' ' && *c != '\n' && *c != '\r' && *c != wxUniChar(0x2028) && *c != wxUniChar(0x2029) &&
            *c != ACCENT && *c != NON_JOINER)
            result += *c;
    return result;
}

// The lines of the text, a line starting at every separator the toolkit breaks at.
size_t linesAtEverySeparator(const wxString& text)
{
    // The count starts at one line, and each LF, U+2028 (line separator), U+2029 (paragraph
    // separator) or lone CR adds one. A CR followed by LF counts once, through the LF. Example:
    // "a\r\nb\rc" gives 3.
    size_t lines = 1;
    for (size_t i = 0; i < text.length(); ++i)
        if (text[i] == '\n' || text[i] == 0x2028 || text[i] == 0x2029 ||
            (text[i] == '\r' && (i + 1 == text.length() || text[i + 1] != '\n')))
            ++lines;
    return lines;
}

// The most accents on one letter in the text, the invisible non-joiners between them aside.
size_t tallestAccentStack(const wxString& text)
{
    // Example: "e", two accents, a non-joiner, then three accents gives 5, because the non-joiner
    // does not reset the stack. Any other character sets it back to 0.
    size_t tallest = 0;
    size_t stack = 0;
    for (wxString::const_iterator c = text.begin(); c != text.end(); ++c) {
        if (*c == ACCENT)
            tallest = std::max(tallest, ++stack);
        else if (*c != NON_JOINER)
            stack = 0;
    }
    return tallest;
}

} // namespace

// For each language, each name and both prompts: the prompt is raised, timed, checked by
// promptFaults and then measured further. That covers its place in the work area, its line and
// accent counts, the Logs list entries, what the label was given, the text kept, and the buttons
// drawn on the whole screen. The box is then closed before the next case.
void PromptsTest::showFileNames(const std::vector<FileName>& names, const std::vector<i18n::Language>& languages,
                                const std::string& shotPrefix)
{
    // The two prompts that show a file name. report raises the prompt, message builds the full
    // expected text for the same file, and button picks what closes it.
    const struct
    {
        const char* name;
        std::function<void(const std::wstring&)> report;
        std::function<wxString(const std::wstring&)> message;
        // Escape, where the box has an answer for it; else a click on that button.
        std::function<wxWindow*(wxDialog*)> button;
    } prompts[] = {
        {"error",
         [&](const std::wstring& file) {
             session->ui().notifyError(boost::make_shared<MissingFileUpdateError>(file), Notifier::AnswerCallback(),
                                       nullptr, 0);
         },
         [](const std::wstring& file) {
             return str2wx(Notifier::formatError(boost::make_shared<MissingFileUpdateError>(file)).message);
         },
         nullptr},
        // The question dialog gives no button a standard id: Escape does nothing there.
        {"file-access",
         [&](const std::wstring& file) {
             session->ui().postEvent(EventPtr(new EventText(EVENT_FILE_ACCESS_ERROR, file)));
         },
         [](const std::wstring& file) {
             return wxGenericFormat(trans_wx("I18N_CANT_ACCESS_FILE_WITH_FILENAME"), file.c_str());
         },
         [](wxDialog* box) { return buttonLabelled(box, trans_wx("I18N_OK")); }},
    };
    // The order is language, then name, then prompt, so a failure names the first language and
    // case that broke.
    for (i18n::Language language : languages) {
        i18n::setLocale(language);
        const std::string code = languageCode(language);
        for (const FileName& name : names) {
            const std::wstring file = name.file.ToStdWstring();
            for (const auto& prompt : prompts) {
                const std::string shot = shotPrefix + name.name + "-" + prompt.name + "-" + code;
                SCOPED_TRACE(shot);
                session->core().clear();
                // Clears what the toolkit recorded of earlier label texts, so longestLabelText
                // below measures only this box.
                forgetLabelTexts();
                const std::chrono::steady_clock::time_point posted = std::chrono::steady_clock::now();
                prompt.report(file);
                bool shown = false;
                // Polled every 5 ms, up to 1000 times, so a box that shows late is still caught
                // and its delay is measured rather than lost.
                for (int i = 0; i < 1000 && !shown; ++i) {
                    session->runOnUi([&] {
                        wxDialog* dialog = modalDialog<wxDialog>();
                        shown = dialog != nullptr && dialog->IsShownOnScreen();
                    });
                    if (!shown)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // Measured from the report to the first on-screen reading. The test then asks for
                // under 1000 ms.
                const long shownAfter = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              std::chrono::steady_clock::now() - posted)
                                                              .count());
                ASSERT_TRUE(shown);
                EXPECT_LT(shownAfter, 1000) << "milliseconds from the report to the box on screen";
                const std::vector<std::string> faults = promptFaults(shot);
                EXPECT_TRUE(faults.empty()) << joined(faults);

                wxRect area, box;
                std::vector<ButtonPlace> buttons;
                wxString message;
                int drawn = 0;
                size_t entryLines = 0, entryAccents = 0;
                session->runOnUi([&] {
                    CustomList<LogsData>* logs = session->ui().mainWindow()->logsList();
                    const boost::shared_ptr<LogsDataRenderer> renderer =
                        boost::dynamic_pointer_cast<LogsDataRenderer>(logs->renderer());
                    for (int i = 0; i < logs->dataCount(); ++i) {
                        entryLines = std::max(entryLines, renderer->lines(logs->data(i)->m_text).size());
                        entryAccents = std::max(entryAccents, tallestAccentStack(logs->data(i)->m_text));
                    }
                    wxDialog* dialog = modalDialog<wxDialog>();
                    area = wxDisplay(session->ui().mainWindow()).GetClientArea();
                    box = UiSession::shownRect(dialog);
                    for (wxButton* button : controls<wxButton>(dialog))
                        if (button->IsShownOnScreen())
                            buttons.push_back(ButtonPlace{button->GetLabelText(), button->GetScreenRect()});
                    wxStaticText* label = controls<wxStaticText>(dialog).front();
                    message = label->GetLabel();
                    drawn = drawnLines(label);
                });
                // The box, not only its centre, must fit in the display's work area, the screen
                // less any panels.
                EXPECT_TRUE(area.Contains(box)) << "box " << box.x << "," << box.y << " " << box.width << "x"
                                                << box.height << " in a work area of " << area.width << "x"
                                                << area.height;
                // Twelve is the line limit. It is checked three ways: the separators in the
                // label's text, the lines the toolkit actually drew, and every entry of the Logs
                // list through its renderer.
                EXPECT_LE(linesAtEverySeparator(message), 12u) << "lines of the label's text";
                EXPECT_LE(drawn, 12) << "lines drawn";
                EXPECT_LE(entryLines, 12u) << "lines of the error in the Logs list";
                EXPECT_LE(tallestAccentStack(message), 30u) << "accents on a letter";
                EXPECT_LE(entryAccents, 30u) << "accents on a letter in the Logs list";
                // The toolkit lays out all a label is given, however long, before the box shows (a
                // mnemonic's sign may double in the toolkit's text).
                const size_t shownLength = message.utf8_string().length();
                // The label must have been given at least the text it shows, and at most twice
                // that in UTF-8 bytes. The doubling leaves room for mnemonic signs.
                EXPECT_GE(longestLabelText(), shownLength) << "the message's label was seen";
                EXPECT_LE(longestLabelText(), 2 * shownLength) << "a label of the box was given more than it shows";
                // Both sides go through withoutBreaks, so only the letters kept are compared, not
                // where the lines wrap.
                const wxString whole = withoutBreaks(prompt.message(file));
                const wxString kept = withoutBreaks(message);
                const wxUniChar ellipsis(0x2026);
                switch (name.kept) {
                case FileName::WHOLE:
                    EXPECT_EQ(whole, kept) << "the whole message, only wrapped";
                    break;
                case FileName::AROUND_AN_ELLIPSIS:
                    // Example with endKept 8: the shown text starts with the first 20 characters
                    // of the message, ends with its last 8, and has exactly one ellipsis (U+2026).
                    // The text before the ellipsis is a start of the message and the text after it
                    // is an end of the message. With endKept 0, whole.Right(0) is empty and the
                    // end test always holds.
                    EXPECT_TRUE(kept.StartsWith(whole.Left(20)) && whole.StartsWith(kept.BeforeFirst(ellipsis)) &&
                                kept.EndsWith(whole.Right(name.endKept)) && whole.EndsWith(kept.AfterFirst(ellipsis)) &&
                                kept.Freq(ellipsis) == 1)
                        << "both ends of the message around an ellipsis:\n" << message.utf8_string();
                    break;
                }

                // Every button drawn where the player can reach it.
                const wxImage screen = session->screenshotOfScreen("prompt-" + shot + "-screen");
                // Here the button rects are in screen coordinates, as read by GetScreenRect, and
                // the screenshot covers the whole screen from 0,0, so no offset is needed.
                const wxRect wholeScreen(0, 0, screen.GetWidth(), screen.GetHeight());
                ASSERT_GE(buttons.size(), 2u);
                // A box needs at least two drawn buttons here. Each must lie within both the
                // screenshot and the work area, and must show at least 15 ink pixels.
                for (const ButtonPlace& button : buttons) {
                    EXPECT_TRUE(wholeScreen.Contains(button.rect) && area.Contains(button.rect))
                        << button.label << " at " << button.rect.x << "," << button.rect.y;
                    EXPECT_GE(inkOnButton(screen, button.rect), 15) << "no label drawn on " << button.label;
                }

                // The error box answers Escape, while the file-access question needs a click on
                // its OK button. Either way the box must be gone before the next case is raised.
                if (prompt.button)
                    clickModal(prompt.button);
                else
                    session->runOnUi([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
                ASSERT_TRUE(waitNoModal());
                // Stops the table at the first case that failed, so one bad layout does not fill
                // the run with many more boxes that fail the same way.
                if (HasFailure())
                    return;
            }
        }
    }
}

// Every name is shortened around an ellipsis. Each kind of very long name must leave the buttons
// on the screen within a second, in all three languages.
TEST_F(PromptsTest, VeryLongFileNamesLeaveEveryButtonOnTheScreenWithinASecond)
{
    // "first", then 200 runs of 100 digits each followed by the separator, then "last.dat". With
    // "\n" that is 5 + 200 × 101 + 8 = 20213 characters and 201 lines.
    const auto linesEndedBy = [](const wxString& separator) {
        return "first" + repeated(repeated("0123456789", 10) + separator, 200) + "last.dat";
    };
    // The sizes work out as follows: "begin-" (6) + 7986 + "-end.dat" (8) = 8000, and "begin-" +
    // 999980 digits + "012345" + "-end.dat" = 1000000.
    const std::vector<FileName> names = {
        // 8,000 characters without a blank, as a server may name a file.
        {"long-name", "begin-" + wxString('x', 7986) + "-end.dat", FileName::AROUND_AN_ELLIPSIS},
        // Runs wider than a line, each of which the window once shortened on its own.
        {"many-runs", repeated(repeated("W", 50) + " ", 159) + repeated("W", 50), FileName::AROUND_AN_ELLIPSIS},
        {"lines-lf", linesEndedBy("\n"), FileName::AROUND_AN_ELLIPSIS},
        {"lines-cr", linesEndedBy("\r"), FileName::AROUND_AN_ELLIPSIS},
        {"lines-crlf", linesEndedBy("\r\n"), FileName::AROUND_AN_ELLIPSIS},
        {"lines-u2028", linesEndedBy(wxUniChar(0x2028)), FileName::AROUND_AN_ELLIPSIS},
        {"lines-u2029", linesEndedBy(wxUniChar(0x2029)), FileName::AROUND_AN_ELLIPSIS},
        {"million", "begin-" + repeated("0123456789", 99998) + "012345-end.dat", FileName::AROUND_AN_ELLIPSIS},
    };
    // Checks the lengths that the names' comments claim: 159 runs of 51 plus a final 50 is 8159.
    ASSERT_EQ(8159u, names[1].file.length());
    ASSERT_EQ(1000000u, names[7].file.length());
    showFileNames(names, std::vector<i18n::Language>(std::begin(LANGUAGES), std::end(LANGUAGES)));
}

// The screens of small laptops, where a box of twelve lines takes more than a third of the height.
class PromptsOnSmallScreensTest : public PromptsTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // Each instance runs on the screen size named by its parameter.
    std::string screenSize() const override { return GetParam(); }
};

TEST_P(PromptsOnSmallScreensTest, BlanksKerningAndStackedAccentsLeaveEveryButtonOnTheScreenWithinASecond)
{
    wxSize screen;
    session->runOnUi([&] { screen = wxGetDisplaySize(); });
    // The session is created once for the process, with the size asked for by whichever window
    // test ran first. This test's screen is right only when it is run alone.
    ASSERT_EQ(GetParam(), std::to_string(screen.x) + "x" + std::to_string(screen.y))
        << "the screen is the first window test's of the process: run this one alone";
    // 3000 accents on one letter, far more than the 30 that the checks below allow on a letter.
    const wxString accents = repeated(ACCENT, 3000);
    const std::vector<FileName> names = {
        // What is kept of the end is blanks.
        {"blank-runs", "level.dat" + wxString(' ', 20000) + "x" + wxString(' ', 1000000), FileName::AROUND_AN_ELLIPSIS,
         0},
        {"blanks-between-letters", "a" + wxString(' ', 5000) + "b", FileName::AROUND_AN_ELLIPSIS, 1},
        // Letters that kern or join (AV, fi): a line measured whole is narrower than its pieces.
        {"kerned", repeated("AV fi xx ", 600), FileName::AROUND_AN_ELLIPSIS},
        // Within the lines whole, by a line or so: a second wrap would take it past them.
        {"kerned-fitting", repeated("AV fi xx ", 56), FileName::WHOLE},
        {"stacked-accents", repeated("e" + accents, 40) + ".dat", FileName::WHOLE},
        {"stacked-accent-words", repeated("e" + accents + " ", 400) + "end.dat", FileName::AROUND_AN_ELLIPSIS},
        // Invisible characters between the accents leave them on the same letter.
        {"accents-between-non-joiners", repeated("e" + repeated(wxString(ACCENT) + NON_JOINER, 2000), 20) + ".dat",
         FileName::WHOLE},
    };
    // Only English and Japanese are run here, and each screenshot name starts with the screen
    // size.
    showFileNames(names, {i18n::EN, i18n::JA}, std::string(GetParam()) + "-");
}

// The test names become screen1366x768 and screen1280x800.
INSTANTIATE_TEST_SUITE_P(Screens, PromptsOnSmallScreensTest, ::testing::Values("1366x768", "1280x800"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("screen") + info.param;
                         });

// The options dialog opened over the main window must lay out like a parentless copy of itself. If
// its controls took the main window's font, their best sizes would differ.
TEST_F(PromptsTest, OptionsOverTheWindowKeepTheControlsFonts)
{
    // The same dialog without a parent: the sizes its controls want with their own fonts.
    std::vector<wxSize> alone;
    // Built and destroyed on the stack on the UI thread, and never shown; only the best sizes of
    // its controls are read.
    session->runOnUi([&] {
        wxGUIOptions options(nullptr);
        for (wxWindow* control : controls<wxWindow>(&options))
            alone.push_back(control->GetBestSize());
    });
    for (i18n::Language language : LANGUAGES) {
        i18n::setLocale(language);
        const std::string code = languageCode(language);
        // Queued on the UI thread's loop and not waited for, so the test thread can go on to wait
        // for the dialog.
        session->ui().CallAfter([this] { session->ui().showOptions(); });
        ASSERT_TRUE(waitForModal<wxGUIOptions>(*session));
        const std::vector<std::string> faults = promptFaults("options-" + code);
        EXPECT_TRUE(faults.empty()) << code << "\n" << joined(faults);
        std::vector<wxSize> shown;
        session->runOnUi([&] {
            wxDialog* dialog = modalDialog<wxDialog>();
            for (wxWindow* control : controls<wxWindow>(dialog))
                shown.push_back(control->GetBestSize());
        });
        // Only English is compared: the parentless copy was built under the locale set before the
        // loop, so other languages' labels would change the sizes.
        if (language == i18n::EN) {
            EXPECT_EQ(alone, shown) << "the main window's font reached the controls";
        }
        clickModal([](wxDialog* dialog) { return dialog->FindWindow(wxID_CANCEL); });
        ASSERT_TRUE(waitNoModal());
    }
}

// Uses real mouse presses with a window manager running. Opening the pop-up gives it the focus, a
// click on the main window's drag band must close it, and the flag button must close a pop-up it
// opened without opening it again.
TEST_F(PromptsTest, TheLanguagePopUpClosesWhenTheFocusReallyLeavesIt)
{
    // flags is a point 13,9 inside the flag button. neutral is a point on the band along the top
    // of the window.
    wxPoint flags, neutral;
    session->runOnUi([&] {
        GenericSkinnedWindow* window = session->ui().mainWindow();
        window->Raise();
        flags = window->m_btnFlags->GetScreenRect().GetPosition() + wxPoint(13, 9);
        // The band along the top that drags the window: a click there does nothing else.
        neutral = window->ClientToScreen(wxPoint(150, 12));
    });
    // Reads on the UI thread whether the pop-up is shown and whether it is the active window.
    const auto popUp = [this](bool& shown, bool& active) {
        session->runOnUi([&] {
            CustomFlagsBar* bar = session->ui().mainWindow()->flagsBar();
            shown = bar->IsShown();
            active = bar->IsActive();
        });
    };
    // A press held until the window manager has moved the focus, as a hand holds it.
    const auto clickAt = [this](const wxPoint& point) {
        // Each step runs in its own UI call, so the pointer has moved before the button goes down.
        session->runOnUi([&] { wxUIActionSimulator().MouseMove(point); });
        session->runOnUi([&] { wxUIActionSimulator().MouseDown(); });
        // Holds the button down for up to 250 × 20 ms, until the main window is active and the
        // pop-up is not. The press is released at that limit even if the focus never moved.
        for (int i = 0; i < 250; ++i) {
            bool mainActive = false, barActive = false;
            session->runOnUi([&] {
                mainActive = session->ui().mainWindow()->IsActive();
                barActive = session->ui().mainWindow()->flagsBar()->IsActive();
            });
            if (mainActive && !barActive)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        session->runOnUi([&] { wxUIActionSimulator().MouseUp(); });
    };
    // Counts the log lines the flag button writes when it is clicked, so each click can be told
    // from the last.
    const auto flagClicks = [this] { return session->log().linesContaining("Bouton Drapeaux clique").size(); };
    const auto waitForClick = [&](std::size_t count) {
        for (int i = 0; i < 500 && flagClicks() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return flagClicks() >= count;
    };
    // With wantActive false, only the shown state is compared; with it true, the pop-up must also
    // hold the focus.
    const auto waitFor = [&](bool wantShown, bool wantActive) {
        for (int i = 0; i < 500; ++i) {
            bool shown = false, active = false;
            popUp(shown, active);
            if (shown == wantShown && (!wantActive || active))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };

    // Opened by a real click on the flag button: it takes the focus.
    std::size_t clicks = flagClicks();
    // Opens the pop-up with a real click on the flag button.
    clickAt(flags);
    ASSERT_TRUE(waitForClick(++clicks));
    ASSERT_TRUE(waitFor(true, true)) << "the pop-up opens with the focus";
    const std::size_t lossesBefore = session->log().linesContaining("OnKillFocus").size();
    session->screenshot("flags-pop-up-open");

    // A click elsewhere on the main window: the window manager moves the focus there.
    clickAt(neutral);
    // The pop-up must be hidden after the focus moved to the main window.
    ASSERT_TRUE(waitFor(false, false)) << "the pop-up stays open after the focus left it";
    EXPECT_GT(session->log().linesContaining("OnKillFocus").size(), lossesBefore) << "its focus loss is logged";

    // The flag button toggles: a second press closes what the first opened, although that press
    // takes the focus from the pop-up first.
    clickAt(flags);
    ASSERT_TRUE(waitForClick(++clicks));
    ASSERT_TRUE(waitFor(true, true));
    // This press first takes the focus from the pop-up. The toggle must still read it as the
    // closing half, not as a new open.
    clickAt(flags);
    EXPECT_TRUE(waitFor(false, false)) << "the flag button closes the pop-up it opened";
    // One more UI round trip and a direct read, so that a reopen after the close would be seen.
    session->runOnUi([] {});
    bool shown = true, active = false;
    popUp(shown, active);
    EXPECT_FALSE(shown) << "and does not open it again";
}

namespace {

// A second main window built as the launcher builds its own, with a property and a start-up
// country of the test's choosing; destroyed at the end.
struct StartedWindow
{
    // Starts true, so a window that never reported is not read as hidden.
    bool bugReportShown = true;
    wxImage flag;
    bool playHasBitmap = false;
};

// Builds a main window on the UI thread under the given bug-report property and country, reads its
// bug-report button, flag bitmap and Play bitmap, and destroys it. The property is then set back.
StartedWindow startWindow(UiSession& session, const wchar_t* bugReport, i18n::Country country)
{
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    // Kept so that the property can be set back after the window is read; the locale is not set
    // back.
    const std::wstring previous = configuration->property(L"ACTIVATE_BUG_REPORT");
    configuration->setProperty(L"ACTIVATE_BUG_REPORT", std::wstring(bugReport));
    // Sets the locale from a country rather than a language; the window picks its flag from it.
    i18n::setLocale(country);
    StartedWindow started;
    session.runOnUi([&] {
        RidevuSkinnedWindow* window = new RidevuSkinnedWindow(&session.ui());
        started.bugReportShown = window->m_btnBugReport->IsShown();
        started.flag = window->m_btnFlags->getDefaultBitmap().ConvertToImage();
        started.playHasBitmap = window->m_btnPlay->getDefaultBitmap().IsOk();
        // Destroyed in the same UI call that built it, so the session's own main window is the
        // only one left for later tests.
        window->Destroy();
    });
    // Set back on the test thread once the window is gone.
    configuration->setProperty(L"ACTIVATE_BUG_REPORT", previous);
    return started;
}

// Two images count as the same only when both are valid, the same size, and every RGB byte is
// equal. Alpha is not compared.
bool sameImage(const wxImage& a, const wxImage& b)
{
    // width × height × 3 is the length of the RGB buffer; the sizes were checked equal first, so b
    // has as many bytes.
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

} // namespace

// The bug-report property decides whether that button shows. The start country decides the flag: a
// country without its own flag is logged once and shown with the English flag and Play button.
TEST_F(PromptsTest, TheBugReportPropertyAndTheStartCountryShapeTheWindow)
{
    StartedWindow shown = startWindow(*session, L"1", i18n::COUNTRY_DE);
    EXPECT_TRUE(shown.bugReportShown);
    // "0" hides the button; the flag is read from this second German window.
    StartedWindow hidden = startWindow(*session, L"0", i18n::COUNTRY_DE);
    EXPECT_FALSE(hidden.bugReportShown) << "\"0\" hides the bug-report button";
    wxImage german, english;
    session->runOnUi([&] {
        // The skin's flag bitmaps, read on the UI thread, serve as the expected images.
        german = skinBitmap("FLAG_DE").ConvertToImage();
        english = skinBitmap("FLAG_UK").ConvertToImage();
    });
    EXPECT_TRUE(sameImage(german, hidden.flag));

    // A start-up country the window has no flag of: logged, and shown as English.
    const char* const unhandled = "Country 9 pas encore traitée dans l'interface";
    // Counted before and after, so lines from earlier windows do not count. Exactly one more line
    // must come from this window.
    const std::size_t before = session->log().linesContaining(unhandled).size();
    StartedWindow american = startWindow(*session, L"1", i18n::COUNTRY_US);
    EXPECT_EQ(before + 1, session->log().linesContaining(unhandled).size());
    EXPECT_TRUE(sameImage(english, american.flag)) << "the English flag";
    EXPECT_TRUE(american.playHasBitmap) << "the English Play button";
}
