// The dialogs of the window under its own display: what they show, where, in two languages,
// and what their answers store or post.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "UiSession.h"
#include "core/Options.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "net/NetProxy.h"
#include "support/FakeBrowser.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "ui/wx/BaseErrorMessage.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/wxGUIAcceptReport.h"
#include "ui/wx/wxGUIDialogFree.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUITirovanderRestart.h"
#include "ui/wx/wxTools.h"
#include "ui/wx/wxUICore.h"
#include "update/AbstractUpdateErrorNotifier.h"

using namespace Tirovander;
using Tirovander::system::NetProxy;

namespace {

// The options of this test process, in a scratch folder of their own.
ScratchDir& optionsFolder()
{
    // A function-local static: one scratch folder for the whole process, made on first use. Every
    // test reads and writes the same options file in it.
    static ScratchDir folder("tv-dialogs");
    return folder;
}

// The process-wide Options instance. The tests and the dialogs read and write the same object.
Options* options()
{
    return Singleton<Options>::getInstance();
}

// Reads the file as it is on disk, so a test sees only values that were saved, not values merely
// set in memory.
std::string optionsFile()
{
    return ScratchDir::readFile(optionsFolder() / "options.xml");
}

class DialogsTest : public ::testing::Test
{
protected:
    // Each test re-points the options at the scratch file and reloads them, so it starts from the
    // last saved state. Clearing the core's recorded events keeps waitFor from matching an event
    // left over from an earlier test.
    void SetUp() override
    {
        options()->setFile(optionsFolder() / "options.xml");
        options()->load();
        session = &UiSession::get();
        session->core().clear();
    }
    void TearDown() override
    {
        // Switching back to English undoes any locale a test changed. The check then fails the
        // test if the toolkit raised assertions while it ran.
        i18n::setLocale(i18n::EN);
        EXPECT_EQ(0u, toolkitAssertions()) << "see the log for the toolkit's assertions";
    }

    UiSession* session = nullptr;
};

// A dialog shown modally on the window thread, as the window's prompts show theirs.
struct ModalRun
{
    // The fields are atomic because the job queued by showModal sets them on the window thread
    // while the test thread reads them. code is what ShowModal returned. choice is what the after
    // function returned, or 0 when there is none.
    std::atomic<bool> done{false};
    std::atomic<int> code{0};
    std::atomic<int> choice{0};

    // Polls every 20 ms and runs an empty job on the window thread each round. It returns false if
    // the dialog has not ended in time; a 5000 ms timeout allows 250 rounds.
    bool waitDone(UiSession& session, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs && !done; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            session.runOnUi([] {});
        }
        return done;
    }
};

// The dialog is created and shown in a job queued with CallAfter, so the call returns at once.
// ShowModal blocks inside its own event loop, and the test drives the dialog meanwhile through
// runOnUi. The run record is shared with the job so it outlives this call.
template <class Dialog>
std::shared_ptr<ModalRun> showModal(UiSession& session, const std::function<Dialog*()>& make,
                                    const std::function<int(Dialog&)>& after = nullptr)
{
    std::shared_ptr<ModalRun> run(new ModalRun);
    session.ui().CallAfter([run, make, after] {
        // The dialog is deleted when the job ends. That is after ShowModal returned and after the
        // after function read from it, so that function can still look at the dialog's controls.
        std::unique_ptr<Dialog> dialog(make());
        // Fit before showing, so that the layout checks and the screenshots see the size the
        // sizers ask for.
        dialog->Fit();
        dialog->Centre(wxBOTH | wxCENTRE_ON_SCREEN);
        run->code = dialog->ShowModal();
        if (after)
            run->choice = after(*dialog);
        run->done = true;
    });
    return run;
}

// Text that does not fit its control, or visible controls that overlap, as readable lines.
std::vector<std::string> layoutFaults(wxWindow* dialog)
{
    std::vector<std::string> faults;
    // Dialogs wider than 640 pixels count as a fault, whatever their content.
    if (dialog->GetSize().x > 640)
        faults.push_back("wider than 640 pixels: " + std::to_string(dialog->GetSize().x));
    std::vector<wxWindow*> shown;
    // Panels, notebooks and static boxes are skipped too: their rectangles enclose other controls,
    // which the overlap pass would report.
    for (wxWindow* child : controls<wxWindow>(dialog)) {
        // Entries scroll their text: their width is checked where it matters.
        if (!child->IsShownOnScreen() || dynamic_cast<wxPanel*>(child) != nullptr ||
            dynamic_cast<wxTextCtrl*>(child) != nullptr ||
            dynamic_cast<wxNotebook*>(child) != nullptr || dynamic_cast<wxStaticBox*>(child) != nullptr)
            continue;
        // Only the controls kept here take part in the overlap pass below.
        shown.push_back(child);
        const wxSize best = child->GetBestSize();
        const wxSize size = child->GetSize();
        // A control smaller than its best size in either direction counts as clipped. The line
        // gives the actual size and the best size, for example "clipped OK 60x20 < 75x23".
        if (size.x < best.x || size.y < best.y)
            faults.push_back("clipped " + child->GetLabel().utf8_string() + " " + std::to_string(size.x) + "x" +
                             std::to_string(size.y) + " < " + std::to_string(best.x) + "x" + std::to_string(best.y));
        const wxRect screen = child->GetScreenRect();
        // Compared in screen coordinates, so that controls nested in panels are measured against
        // the dialog's own rectangle.
        if (!dialog->GetScreenRect().Contains(screen))
            faults.push_back("outside the dialog " + child->GetLabel().utf8_string());
    }
    // Each pair is checked once, because j starts after i. Six shown controls give 15 comparisons.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->GetScreenRect().Intersects(shown[j]->GetScreenRect()))
                faults.push_back("overlap " + shown[i]->GetLabel().utf8_string() + " / " +
                                 shown[j]->GetLabel().utf8_string());
        }
    }
    return faults;
}

} // namespace

TEST_F(DialogsTest, OptionsShowTheStoredProxyAndOkStoresTheFieldsInTheOptionsFile)
{
    // The stored proxy has a non-ASCII login and password in UTF-8 and is saved before the dialog
    // opens. The fields must show what was read back from storage.
    NetProxy stored;
    stored.enabled = true;
    stored.host = "proxy.lan";
    stored.port = 3128;
    stored.login = "j\xc3\xbcrgen";
    stored.password = "s3cr\xc3\xa9t pass";
    stored.type = NetProxy::PROXY_TYPE_SOCKS5;
    stored.save();
    // These answers have no field in the dialog. They are set so that the test can check that OK
    // leaves them as they were.
    options()->set<bool>("Report.reportAllowed", true);
    options()->set<bool>("Report.reportAnswerStored", false);

    // The options are opened the way the window opens them, queued on the window thread.
    session->ui().CallAfter([this] { session->ui().showOptions(); });
    ASSERT_TRUE(waitForModal<wxGUIOptions>(*session));
    struct Shown
    {
        wxString title;
        int pages = 0;
        wxString pageLabel;
        bool enabled = false;
        bool socks5 = false;
        wxString host, port, login, password;
        bool masked = false;
        int portWidth = 0;
        int fiveDigitsWidth = 0;
        int portMaxDigits = 0;
    } shown;
    session->runOnUi([&] {
        wxGUIOptions* dialog = modalDialog<wxGUIOptions>();
        shown.title = dialog->GetTitle();
        wxNotebook* notebook = controls<wxNotebook>(dialog).front();
        shown.pages = static_cast<int>(notebook->GetPageCount());
        shown.pageLabel = notebook->GetPageText(0);
        shown.enabled = controls<wxCheckBox>(dialog).front()->GetValue();
        // The third radio button is read as the SOCKS5 choice, in the order the dialog creates its
        // radios. Likewise the text fields are taken in order: host, port, login, password.
        shown.socks5 = controls<wxRadioButton>(dialog)[2]->GetValue();
        const std::vector<wxTextCtrl*> fields = controls<wxTextCtrl>(dialog);
        shown.host = fields[0]->GetValue();
        shown.port = fields[1]->GetValue();
        shown.login = fields[2]->GetValue();
        shown.password = fields[3]->GetValue();
        shown.masked = fields[3]->HasFlag(wxTE_PASSWORD);
        shown.portWidth = fields[1]->GetSize().x;
        // The width the port field would need to show "99999" whole. The field must be at least
        // that wide.
        shown.fiveDigitsWidth = fields[1]->GetSizeFromTextSize(fields[1]->GetTextExtent("99999").x).x;
        // "1234" plus two appended digits leaves five characters, so the port field holds at most
        // five.
        fields[1]->SetValue("1234");
        fields[1]->AppendText("5");
        fields[1]->AppendText("6");
        shown.portMaxDigits = static_cast<int>(fields[1]->GetValue().length());
        // New host and port values are entered before OK, so the saved file must show them rather
        // than the stored ones.
        fields[0]->SetValue("cache.example.org");
        fields[1]->SetValue("8081");
        click(dialog->FindWindow(wxID_OK));
    });
    EXPECT_EQ(trans_wx("I18N_OPTIONS_DIALOG_TITLE"), shown.title);
    EXPECT_EQ(1, shown.pages) << "only the proxy page";
    EXPECT_EQ(trans_wx("I18N_PROXY_LABEL_PAGE"), shown.pageLabel);
    EXPECT_TRUE(shown.enabled);
    EXPECT_TRUE(shown.socks5);
    EXPECT_EQ("proxy.lan", shown.host);
    EXPECT_EQ("3128", shown.port);
    EXPECT_EQ(wxString::FromUTF8("j\xc3\xbcrgen"), shown.login);
    EXPECT_EQ(wxString::FromUTF8("s3cr\xc3\xa9t pass"), shown.password);
    EXPECT_TRUE(shown.masked);
    EXPECT_GE(shown.portWidth, 42);
    EXPECT_GE(shown.portWidth, shown.fiveDigitsWidth) << "five digits show whole";
    EXPECT_EQ(5, shown.portMaxDigits);

    // OK only announces the change to the core. The test saves the options itself, as the core
    // would.
    ASSERT_TRUE(session->core().waitFor(EVENT_OPTIONS_CHANGED, 5000)) << "OK tells the core";
    ASSERT_TRUE(options()->save()); // what the core does on that event
    const std::string file = optionsFile();
    EXPECT_NE(std::string::npos, file.find("<proxy-port>8081</proxy-port>")) << file;
    EXPECT_NE(std::string::npos, file.find("<proxy-url>cache.example.org</proxy-url>")) << file;
    EXPECT_NE(std::string::npos, file.find("<proxy-type>3</proxy-type>")) << file;
    EXPECT_NE(std::string::npos, file.find("<proxy-enabled>1</proxy-enabled>")) << file;
    // The password must not appear in the file as typed, yet reading the proxy back returns it
    // unchanged.
    EXPECT_EQ(std::string::npos, file.find("s3cr")) << "the password is stored scrambled";
    EXPECT_EQ("s3cr\xc3\xa9t pass", NetProxy::get().password);
    EXPECT_TRUE(options()->get<bool>("Report.reportAllowed", false)) << "the hidden answers travel unchanged";
    EXPECT_FALSE(options()->get<bool>("Report.reportAnswerStored", true));
    EXPECT_TRUE(session->log().linesContaining("s3cr").empty()) << "the password is never logged";
}

TEST_F(DialogsTest, OptionsPortRuleAndPortsOutsideTheRangeRefused)
{
    // Port 0 and type 0 are stored, so each case starts with an empty port field and HTTP
    // selected.
    NetProxy stored;
    stored.port = 0;
    stored.type = 0;
    stored.save();
    struct Case
    {
        const char* typed;
        const char* shown;
        bool accepted;
        unsigned stored;
    };
    // The cases: letters after digits are dropped ("80a" shows "80"). Leading zeros stay on screen
    // but store 80. A lone "x" leaves the field empty and stores the default 8080. 0 and anything
    // above 65535 keep the dialog open.
    const Case cases[] = {
        {"80a", "80", true, 80},          {"00080", "00080", true, 80}, {"x", "", true, 8080},
        {"65535", "65535", true, 65535}, {"65536", "65536", false, 0}, {"99999", "99999", false, 0},
        {"0", "0", false, 0},
    };
    for (const Case& c : cases) {
        // Each case clears the core's events and opens a fresh dialog, so no state carries over
        // from the previous case.
        session->core().clear();
        std::shared_ptr<ModalRun> run = showModal<wxGUIOptions>(*session, [] { return new wxGUIOptions(nullptr); });
        ASSERT_TRUE(waitForModal<wxGUIOptions>(*session));
        wxString shown, typeShown;
        bool http = false;
        session->runOnUi([&] {
            wxGUIOptions* dialog = modalDialog<wxGUIOptions>();
            http = controls<wxRadioButton>(dialog)[0]->GetValue();
            wxTextCtrl* port = controls<wxTextCtrl>(dialog)[1];
            typeShown = port->GetValue();
            // Typing: the digits first, then the rest at once.
            const std::string typed(c.typed);
            // The digits come first, then the whole text. For "80a" the prefix ends at 2, so "80"
            // is set and then "80a". For "x" the prefix is empty. All-digit text has no non-digit
            // (npos), so it is set whole twice.
            const std::size_t digits = typed.find_first_not_of("0123456789");
            port->SetValue(typed.substr(0, digits == std::string::npos ? typed.size() : digits));
            port->SetValue(typed);
            shown = port->GetValue();
            click(dialog->FindWindow(wxID_OK));
        });
        EXPECT_TRUE(http) << "a stored type 0 selects HTTP";
        EXPECT_EQ("", typeShown) << "a stored port 0 shows nothing";
        EXPECT_EQ(c.shown, shown) << c.typed;
        // An extra round on the window thread before checking whether the OK click ended the
        // dialog.
        session->runOnUi([] {});
        bool stillOpen = false;
        session->runOnUi([&] { stillOpen = modalDialog<wxGUIOptions>() != nullptr; });
        EXPECT_EQ(!c.accepted, stillOpen) << c.typed;
        // A refused port stores nothing, so the stored 0 remains. Cancel then ends the dialog.
        if (stillOpen) {
            EXPECT_EQ(0u, NetProxy::get().port) << c.typed << " refused, nothing stored";
            session->runOnUi([&] { click(modalDialog<wxGUIOptions>()->FindWindow(wxID_CANCEL)); });
        }
        ASSERT_TRUE(run->waitDone(*session, 5000));
        EXPECT_EQ(c.accepted ? wxID_OK : wxID_CANCEL, run->code.load()) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(c.stored, NetProxy::get().port) << c.typed;
            EXPECT_EQ(NetProxy::PROXY_TYPE_HTTP, NetProxy::get().type);
        }
        // Saving the original proxy again resets the port to 0 for the next case.
        stored.save(); // back to no port
    }
    // The "x" case logs its parse failure once, with either "x" or an empty text, depending on
    // what reached the parser. Exactly one line of the two forms is expected.
    EXPECT_EQ(1u, session->log().linesContaining("Unable to understand port given : x. Default 8080").size() +
                      session->log().linesContaining("Unable to understand port given : . Default 8080").size());
}

TEST_F(DialogsTest, OptionsCancelStoresNothingAndTheCheckBoxTogglesTheSettings)
{
    NetProxy stored;
    stored.host = "kept.example";
    stored.port = 8888;
    stored.save();
    std::shared_ptr<ModalRun> run = showModal<wxGUIOptions>(*session, [] { return new wxGUIOptions(nullptr); });
    ASSERT_TRUE(waitForModal<wxGUIOptions>(*session));
    bool enabledAtFirst = false, afterTick = false, afterUntick = true;
    session->runOnUi([&] {
        wxGUIOptions* dialog = modalDialog<wxGUIOptions>();
        wxCheckBox* box = controls<wxCheckBox>(dialog).front();
        // The panel holding the host field is the group the check box turns on and off.
        wxWindow* settings = controls<wxTextCtrl>(dialog)[0]->GetParent();
        enabledAtFirst = settings->IsEnabled();
        for (bool value : {true, false}) {
            // SetValue alone sends no click event, so the test sends one itself with the new
            // value. This lets the dialog's handler enable or disable the settings.
            box->SetValue(value);
            wxCommandEvent clicked(wxEVT_COMMAND_CHECKBOX_CLICKED, box->GetId());
            clicked.SetEventObject(box);
            clicked.SetInt(value);
            box->GetEventHandler()->ProcessEvent(clicked);
            (value ? afterTick : afterUntick) = settings->IsEnabled();
        }
        // The host is changed before Cancel, so the stored host stays unchanged only if Cancel
        // writes nothing.
        controls<wxTextCtrl>(dialog)[0]->SetValue("changed.example");
        click(dialog->FindWindow(wxID_CANCEL));
    });
    ASSERT_TRUE(run->waitDone(*session, 5000));
    EXPECT_EQ(wxID_CANCEL, run->code.load());
    EXPECT_TRUE(enabledAtFirst);
    EXPECT_TRUE(afterTick);
    EXPECT_FALSE(afterUntick);
    EXPECT_EQ("kept.example", NetProxy::get().host);
}

TEST_F(DialogsTest, QuestionHelpGoesThroughTheLinkOpenerAndTheChoiceReachesTheCaller)
{
    // The fake browser records the links the dialog opens instead of opening them.
    FakeBrowser browser;
    const wxString message("The launcher is already running on this computer. Close the other copy first, then try "
                           "again; this message is long enough to be broken into several lines.");
    std::shared_ptr<ModalRun> run = showModal<wxGUIDialogFreeWithHelp>(
        *session,
        [message] {
            wxGUIDialogFreeWithHelp* prompt = new wxGUIDialogFreeWithHelp(message, "Varnu", nullptr, 1265);
            // Cancel and Retry are added in that order. The layout check expects Help, Cancel and
            // Retry from left to right.
            prompt->addChoice(trans_wx("I18N_CANCEL"), false);
            prompt->addChoice(trans_wx("I18N_RETRY"), true);
            return prompt;
        },
        [](wxGUIDialogFreeWithHelp& prompt) { return prompt.choice(); });
    ASSERT_TRUE(waitForModal<wxGUIDialogFreeWithHelp>(*session));
    wxRect text, help, cancel, retry;
    bool sendLogShown = true;
    session->runOnUi([&] {
        wxGUIDialogFreeWithHelp* prompt = modalDialog<wxGUIDialogFreeWithHelp>();
        text = controls<wxStaticText>(prompt).front()->GetRect();
        // The send-log button exists in this dialog, but it must be hidden here.
        sendLogShown = buttonLabelled(prompt, trans_wx("I18N_BUTTON_SEND_LOG"))->IsShown();
        help = buttonLabelled(prompt, trans_wx("I18N_HELP"))->GetRect();
        cancel = buttonLabelled(prompt, trans_wx("I18N_CANCEL"))->GetRect();
        retry = buttonLabelled(prompt, trans_wx("I18N_RETRY"))->GetRect();
        // Help is pressed twice. Each press must open a link and leave the question open.
        click(buttonLabelled(prompt, trans_wx("I18N_HELP")));
        click(buttonLabelled(prompt, trans_wx("I18N_HELP")));
    });
    EXPECT_LE(text.width, 350) << "wrapped at 350 pixels";
    EXPECT_GT(text.height, 2 * 12) << "several lines";
    EXPECT_FALSE(sendLogShown);
    EXPECT_LT(help.GetRight(), cancel.x);
    EXPECT_LT(cancel.GetRight(), retry.x);
    const std::vector<std::string> opened = browser.waitForOpened(2);
    ASSERT_EQ(2u, opened.size()) << "every press opens the help page";
    // The expected link is the help address for the same number, passed through the same
    // wide-to-narrow string conversion.
    EXPECT_EQ(wx2str_narrow(str2wx(getWebHelpUrl(1265))), opened[0]);
    EXPECT_EQ(0u, opened[0].find("https://"));

    bool stillModal = false;
    session->runOnUi([&] { stillModal = modalDialog<wxGUIDialogFreeWithHelp>() != nullptr; });
    EXPECT_TRUE(stillModal) << "help leaves the question open";
    // Retry ends the question. The expectations below give the dialog's code and the choice
    // reported for it.
    session->runOnUi([&] { click(buttonLabelled(modalDialog<wxGUIDialogFreeWithHelp>(), trans_wx("I18N_RETRY"))); });
    ASSERT_TRUE(run->waitDone(*session, 5000));
    EXPECT_EQ(4, run->code.load());
    EXPECT_EQ(5, run->choice.load());
}

TEST_F(DialogsTest, AnErrorWithoutAnswerStillHasAButtonThatClosesIt)
{
    FakeBrowser browser;
    std::atomic<int> answer{0};
    // An error whose only choice is help. The box must still offer a button that closes it.
    AbstractUpdateErrorNotifier::FormattedError error;
    error.message = L"The game could not be updated.";
    error.helpUrl = L"https://help.zorvan.example/faq/1276";
    error.choices = AbstractUpdateErrorNotifier::CHOICE_HELP;
    // The answer is delivered through the callback, which sets the atomic from the window thread.
    session->ui().notifyErrorImpl(error, [&](int value) { answer = value; });
    ASSERT_TRUE(waitForModal<Tirovander::CustomMessageBox>(*session));
    std::vector<wxString> labels;
    session->runOnUi([&] {
        Tirovander::CustomMessageBox* box = modalDialog<Tirovander::CustomMessageBox>();
        for (wxButton* button : controls<wxButton>(box))
            labels.push_back(button->GetLabel());
        click(buttonLabelled(box, trans_wx("I18N_HELP")));
    });
    // Two buttons are expected: Help, and an OK added for closing.
    ASSERT_EQ(2u, labels.size());
    EXPECT_EQ(trans_wx("I18N_HELP"), labels[0]);
    EXPECT_EQ(trans_wx("I18N_OK"), labels[1]);
    const std::vector<std::string> opened = browser.waitForOpened(1);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ("https://help.zorvan.example/faq/1276", opened[0]);
    session->runOnUi([&] {
        click(buttonLabelled(modalDialog<Tirovander::CustomMessageBox>(), trans_wx("I18N_OK")));
    });
    // Waits up to 250 rounds of 20 ms for the callback. Closing with OK reports -1.
    for (int i = 0; i < 250 && answer == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        session->runOnUi([] {});
    }
    EXPECT_EQ(-1, answer.load()) << "closed without a choice";
}

TEST_F(DialogsTest, CountDownCountsFiveToOneAndEndsByItself)
{
    std::shared_ptr<ModalRun> run = showModal<wxGUITirovanderRestart>(
        *session, [] { return new wxGUITirovanderRestart(nullptr); },
        [](wxGUITirovanderRestart& dialog) { return dialog.IsEnabled() ? 1 : 0; });
    ASSERT_TRUE(waitForModal<wxGUITirovanderRestart>(*session));
    std::vector<wxString> labels;
    wxString message, title;
    session->runOnUi([&] {
        wxGUITirovanderRestart* dialog = modalDialog<wxGUITirovanderRestart>();
        message = controls<wxStaticText>(dialog).front()->GetLabel();
        title = dialog->GetTitle();
    });
    EXPECT_EQ(trans_wx("I18N_RESTART_NEEDED"), message);
    EXPECT_EQ(str2wx(property(L"GAME_NAME")), title);
    const auto start = std::chrono::steady_clock::now();
    // Polls every 50 ms for up to 10 seconds. A label is recorded only when it differs from the
    // last one, so each step of the countdown appears once.
    while (!run->done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        session->runOnUi([&] {
            wxGUITirovanderRestart* dialog = modalDialog<wxGUITirovanderRestart>();
            if (dialog == nullptr)
                return;
            const wxString label = controls<wxButton>(dialog).front()->GetLabel();
            if (labels.empty() || labels.back() != label)
                labels.push_back(label);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(run->waitDone(*session, 1000));
    EXPECT_EQ(wxGUITirovanderRestart::RETURN_CODE, run->code.load());
    EXPECT_EQ(0, run->choice.load()) << "disabled at the end of the count";
    const wxString ok = trans_wx("I18N_OK");
    const std::vector<wxString> expected = {ok, ok + " (5)", ok + " (4)", ok + " (3)", ok + " (2)", ok + " (1)"};
    EXPECT_EQ(expected, labels);
}

TEST_F(DialogsTest, CountDownOkAndCloseEndAtOnceWithTheSameCode)
{
    // Once with the OK button, once with a close request. Both must end the dialog at once with
    // the same code.
    for (bool useClose : {false, true}) {
        std::shared_ptr<ModalRun> run =
            showModal<wxGUITirovanderRestart>(*session, [] { return new wxGUITirovanderRestart(nullptr); });
        ASSERT_TRUE(waitForModal<wxGUITirovanderRestart>(*session));
        session->runOnUi([&] {
            wxGUITirovanderRestart* dialog = modalDialog<wxGUITirovanderRestart>();
            if (useClose)
                dialog->Close(false);
            else
                click(controls<wxButton>(dialog).front());
        });
        ASSERT_TRUE(run->waitDone(*session, 1000));
        EXPECT_EQ(wxGUITirovanderRestart::RETURN_CODE, run->code.load()) << (useClose ? "close" : "OK");
    }
}

TEST_F(DialogsTest, ReportConsentStoresTheAnswerAndWhetherToAskAgain)
{
    struct Case
    {
        bool yes;
        bool ticked;
        bool allowed;
        bool answerStored;
    };
    // Each case is yes, ticked, stored-allowed, stored-answer. Yes or No decides whether reports
    // are allowed. A ticked box leaves the answer unstored, so the question comes back.
    const Case cases[] = {{true, false, true, true}, {true, true, true, false}, {false, false, false, true},
                          {false, true, false, false}};
    for (const Case& c : cases) {
        // The opposite values are set first, so the file matches only if the dialog saved the
        // answer itself.
        options()->set<bool>("Report.reportAllowed", !c.allowed);
        options()->set<bool>("Report.reportAnswerStored", !c.answerStored);
        std::shared_ptr<ModalRun> run =
            showModal<wxGUIAcceptReport>(*session, [] { return new wxGUIAcceptReport(nullptr); });
        ASSERT_TRUE(waitForModal<wxGUIAcceptReport>(*session));
        session->runOnUi([&] {
            wxGUIAcceptReport* dialog = modalDialog<wxGUIAcceptReport>();
            controls<wxCheckBox>(dialog).front()->SetValue(c.ticked);
            click(dialog->FindWindow(c.yes ? wxID_YES : wxID_NO));
        });
        ASSERT_TRUE(run->waitDone(*session, 5000));
        // Every answer ends the dialog with wxID_CANCEL, whichever button was pressed.
        EXPECT_EQ(wxID_CANCEL, run->code.load());
        const std::string file = optionsFile(); // saved by the dialog itself
        EXPECT_NE(std::string::npos, file.find(std::string("<reportAllowed>") + (c.allowed ? "1" : "0"))) << file;
        EXPECT_NE(std::string::npos, file.find(std::string("<reportAnswerStored>") + (c.answerStored ? "1" : "0")))
            << file;
    }
    // The close box stores nothing.
    options()->set<bool>("Report.reportAllowed", false);
    std::shared_ptr<ModalRun> run = showModal<wxGUIAcceptReport>(*session, [] { return new wxGUIAcceptReport(nullptr); });
    ASSERT_TRUE(waitForModal<wxGUIAcceptReport>(*session));
    session->runOnUi([&] { modalDialog<wxGUIAcceptReport>()->Close(false); });
    ASSERT_TRUE(run->waitDone(*session, 5000));
    EXPECT_EQ(wxID_CANCEL, run->code.load());
    EXPECT_FALSE(options()->get<bool>("Report.reportAllowed", true));
}

TEST_F(DialogsTest, TheErrorFormsOkClosesIt)
{
    std::shared_ptr<ModalRun> run = showModal<BaseErrorMessage>(*session, [] {
        return new BaseErrorMessage(nullptr, wxID_ANY, "Varnu", wxDefaultPosition, wxDefaultSize,
                                    wxDEFAULT_DIALOG_STYLE);
    });
    ASSERT_TRUE(waitForModal<BaseErrorMessage>(*session));
    wxString label;
    session->runOnUi([&] {
        BaseErrorMessage* form = modalDialog<BaseErrorMessage>();
        wxButton* ok = controls<wxButton>(form).front();
        label = ok->GetLabel();
        click(ok);
    });
    ASSERT_TRUE(run->waitDone(*session, 5000));
    EXPECT_EQ(trans_wx("I18N_OK"), label);
}

namespace {

struct DialogShot
{
    // name appears in the screenshot file name and in failure messages. make builds the dialog
    // without showing it.
    const char* name;
    std::function<wxDialog*()> make;
};

} // namespace

TEST_F(DialogsTest, EveryDialogInEnglishAndJapaneseShowsItsTextUnclippedAndApart)
{
    const std::vector<DialogShot> dialogs = {
        {"options", [] { return new wxGUIOptions(nullptr); }},
        {"question",
         [] {
             wxGUIDialogFreeWithHelp* prompt =
                 new wxGUIDialogFreeWithHelp(trans_wx("I18N_UPDATER_ALREADY_LAUNCHED"), "Varnu", nullptr, 1265);
             prompt->addChoice(trans_wx("I18N_CANCEL"), false);
             prompt->addChoice(trans_wx("I18N_RETRY"), true);
             return prompt;
         }},
        {"messagebox",
         [] {
             Tirovander::CustomMessageBox* box = new Tirovander::CustomMessageBox(nullptr, "Varnu");
             box->setMessage(trans_wx("I18N_NO_GAME_EXE"));
             box->addLink(trans_wx("I18N_HELP"), "https://help.zorvan.example/");
             box->addButton(trans_wx("I18N_CANCEL"), 1, true, wxID_CANCEL);
             box->addButton(trans_wx("I18N_REINSTALL"), 2, true, wxID_ANY);
             box->addButton(trans_wx("I18N_SET_PROXY"), 4, true, wxID_ANY);
             return box;
         }},
        {"consent", [] { return new wxGUIAcceptReport(nullptr); }},
        {"restart", [] { return new wxGUITirovanderRestart(nullptr); }},
        {"error",
         [] {
             return new BaseErrorMessage(nullptr, wxID_ANY, "Varnu", wxDefaultPosition, wxDefaultSize,
                                         wxDEFAULT_DIALOG_STYLE);
         }},
    };
    // The locale changes for each language. TearDown sets English again afterwards.
    for (i18n::Language language : {i18n::EN, i18n::JA, i18n::DE}) {
        i18n::setLocale(language);
        const std::string code = wx2str_narrow(str2wx(i18n::languageIsoCode(language)));
        for (const DialogShot& shot : dialogs) {
            // Each dialog is shown modally, checked for layout faults, captured as
            // "dialog-<name>-<code>" and ended with Cancel. Waiting for the end before the next
            // dialog means modalDialog finds only the current one.
            std::shared_ptr<ModalRun> run = showModal<wxDialog>(*session, shot.make);
            ASSERT_TRUE(waitForModal<wxDialog>(*session)) << shot.name;
            std::vector<std::string> faults;
            session->runOnUi([&] { faults = layoutFaults(modalDialog<wxDialog>()); });
            EXPECT_TRUE(faults.empty()) << shot.name << " " << code << "\n" << joined(faults);
            const wxImage image =
                session->screenshot(std::string("dialog-") + shot.name + "-" + code, [] { return modalDialog<wxDialog>(); });
            EXPECT_TRUE(image.IsOk());
            session->runOnUi([] { modalDialog<wxDialog>()->EndModal(wxID_CANCEL); });
            ASSERT_TRUE(run->waitDone(*session, 5000)) << shot.name;
        }
    }
}

TEST_F(DialogsTest, TheSetProxyAnswerOfAnErrorOpensTheOptions)
{
    std::atomic<int> answer{0};
    AbstractUpdateErrorNotifier::FormattedError error;
    error.message = L"The server cannot be reached.";
    // An error offering Cancel and Set proxy. The proxy button must open the options from inside
    // the error box.
    error.choices = AbstractUpdateErrorNotifier::CHOICE_CANCEL | AbstractUpdateErrorNotifier::CHOICE_SET_PROXY;
    session->ui().notifyErrorImpl(error, [&](int value) { answer = value; });
    ASSERT_TRUE(waitForModal<Tirovander::CustomMessageBox>(*session));
    session->runOnUi(
        [&] { click(buttonLabelled(modalDialog<Tirovander::CustomMessageBox>(), trans_wx("I18N_SET_PROXY"))); });
    ASSERT_TRUE(waitForModal<wxGUIOptions>(*session)) << "the proxy answer opens the options";
    session->runOnUi([&] { click(modalDialog<wxGUIOptions>()->FindWindow(wxID_OK)); });
    EXPECT_TRUE(session->core().waitFor(EVENT_OPTIONS_CHANGED, 5000));
    // Confirming the options posts the change, and the error's callback has not been given a
    // value.
    EXPECT_EQ(0, answer.load()) << "the options answer the error";
}

TEST_F(DialogsTest, TextCellsAndWrapsKeepTheirSizes)
{
    struct Sizes
    {
        wxSize emptyBoxText, emptyQuestionText;
        int consentWidth = 0, noteWidth = 0;
        int helpRight = 0, rowRight = 0;
        wxRect bitmap, restartText;
    } sizes;
    session->runOnUi([&] {
        // The dialogs here are built on the stack and never shown. They are destroyed when the job
        // ends.
        Tirovander::CustomMessageBox box(nullptr, "Varnu");
        box.setMessage("");
        box.Fit();
        // The message grid: the text cell and its two spacers.
        sizes.emptyBoxText = box.GetSizer()->GetItem(static_cast<size_t>(0))->GetSize();

        // An empty question with help number 0. Its text cell must keep its minimum size, just as
        // the message box's does.
        wxGUIDialogFreeWithHelp prompt("", "Varnu", nullptr, 0);
        prompt.Fit();
        prompt.Layout();
        sizes.emptyQuestionText = prompt.GetSizer()->GetItem(static_cast<size_t>(0))->GetSize();
        wxButton* help = buttonLabelled(&prompt, trans_wx("I18N_HELP"));
        // The help button's right edge plus 5 must equal the last client column. That leaves 5
        // pixels between the buttons and the row's right end.
        sizes.helpRight = help->GetRect().GetRight() + 5;
        sizes.rowRight = prompt.GetClientSize().x - 1;

        wxGUIAcceptReport consent(nullptr);
        // The first static text of each dialog must wrap within its limit: 340 pixels for the
        // consent text, 330 for the options note.
        sizes.consentWidth = controls<wxStaticText>(&consent).front()->GetSize().x;
        wxGUIOptions options(nullptr);
        sizes.noteWidth = controls<wxStaticText>(&options).front()->GetSize().x;
        wxGUITirovanderRestart restart(nullptr);
        restart.Fit();
        // The countdown's icon must be 32x32 and sit wholly to the left of its message.
        sizes.bitmap = controls<wxStaticBitmap>(&restart).front()->GetRect();
        sizes.restartText = controls<wxStaticText>(&restart).front()->GetRect();
        restart.action();
    });
    EXPECT_GE(sizes.emptyBoxText.x, 200);
    EXPECT_GE(sizes.emptyBoxText.y, 35);
    EXPECT_GE(sizes.emptyQuestionText.x, 200);
    EXPECT_GE(sizes.emptyQuestionText.y, 35);
    EXPECT_EQ(sizes.rowRight, sizes.helpRight) << "the visible buttons sit at the right end of the row";
    EXPECT_LE(sizes.consentWidth, 340);
    EXPECT_LE(sizes.noteWidth, 330);
    EXPECT_EQ(wxSize(32, 32), sizes.bitmap.GetSize());
    EXPECT_LT(sizes.bitmap.GetRight(), sizes.restartText.x);
}

TEST_F(DialogsTest, EscapeCancelsTheOptionsClosesTheErrorFormAndLeavesTheCountDown)
{
    struct Case
    {
        const char* name;
        std::function<wxDialog*()> make;
        bool ends;
        int code;
    };
    // Options end on Escape with wxID_CANCEL. The countdown ignores Escape. The error form ends on
    // Escape, and its code 0 means the code is not checked.
    const Case cases[] = {
        {"options", [] { return new wxGUIOptions(nullptr); }, true, wxID_CANCEL},
        {"restart", [] { return new wxGUITirovanderRestart(nullptr); }, false, 0},
        {"error",
         [] {
             return new BaseErrorMessage(nullptr, wxID_ANY, "Varnu", wxDefaultPosition, wxDefaultSize,
                                         wxDEFAULT_DIALOG_STYLE);
         },
         true, 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<ModalRun> run = showModal<wxDialog>(*session, c.make);
        ASSERT_TRUE(waitForModal<wxDialog>(*session)) << c.name;
        session->runOnUi([] {
            wxDialog* dialog = modalDialog<wxDialog>();
            // Escape is sent as wxEVT_CHAR_HOOK, which reaches the dialog before any focused
            // control.
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            escape.SetEventObject(dialog);
            dialog->GetEventHandler()->ProcessEvent(escape);
        });
        if (c.ends) {
            ASSERT_TRUE(run->waitDone(*session, 5000)) << c.name << " ends on Escape";
            if (c.code != 0) {
                EXPECT_EQ(c.code, run->code.load()) << c.name;
            }
            continue;
        }
        // Waits 200 ms so that a dialog that wrongly took Escape would have had time to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bool stillModal = false;
        session->runOnUi([&] {
            wxDialog* dialog = modalDialog<wxDialog>();
            stillModal = dialog != nullptr;
            // The dialog that ignored Escape is ended here, so the next case starts with no dialog
            // open.
            if (dialog != nullptr)
                dialog->EndModal(wxID_CANCEL);
        });
        EXPECT_TRUE(stillModal) << c.name << " ignores Escape";
        ASSERT_TRUE(run->waitDone(*session, 5000)) << c.name;
    }
}
