// Prompts asked for while another waits or is open: one box at a time, in posting order, and a
// close request that ends every box and the window. Each case runs in a process of its own (the
// close ends the window thread, which starts once per process).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "UiSession.h"
#include "support/LogCapture.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/wxUICore.h"
#include "update/AbstractUpdateErrorNotifier.h"

using namespace Tirovander;

namespace {

typedef AbstractUpdateErrorNotifier Notifier;

enum Moment
{
    // Three errors come while the main window is shown but not yet drawn (it is on a desktop
    // that is not shown); that desktop is shown afterwards.
    BEFORE_THE_FIRST_PAINT,
    // The second and third errors come while the first one's box is open.
    WHILE_A_BOX_IS_OPEN
};

// The dialogs on screen (window thread).
int shownDialogs()
{
    const std::vector<wxDialog*> dialogs = topLevelWindows<wxDialog>();
    return static_cast<int>(std::count_if(dialogs.begin(), dialogs.end(), [](wxDialog* d) { return d->IsShown(); }));
}

std::wstring errorText(int number)
{
    return L"Queued error number " + std::to_wstring(number);
}

class QueuedErrors
{
public:
    explicit QueuedErrors(UiSession& session) : m_session(session)
    {
        for (std::atomic<int>& answer : m_answers)
            answer = 0;
    }

    // Reports the error as the update does, from this thread.
    void report(int number)
    {
        Notifier::FormattedError error;
        error.message = errorText(number);
        error.choices = Notifier::CHOICE_CANCEL;
        std::atomic<int>* answer = &m_answers[number - 1];
        m_session.ui().notifyErrorImpl(error, [answer](int value) { *answer = value; });
    }

    int answer(int number) const { return m_answers[number - 1].load(); }

    // Faults of the screen while the box of that error should be the only one open.
    std::vector<std::string> faultsOfBox(int number, const std::string& screenshot)
    {
        std::vector<std::string> faults;
        if (!waitForModal<CustomMessageBox>(m_session)) {
            faults.push_back("no box for error " + std::to_string(number));
            return faults;
        }
        m_session.runOnUi([&] {
            const int shown = shownDialogs();
            if (shown != 1)
                faults.push_back(std::to_string(shown) + " dialogs on screen with error " + std::to_string(number));
            CustomMessageBox* box = modalDialog<CustomMessageBox>();
            const std::vector<wxStaticText*> texts = controls<wxStaticText>(box);
            const wxString text = texts.empty() ? wxString() : texts.front()->GetLabel();
            if (text.ToStdWstring() != errorText(number))
                faults.push_back("error " + std::to_string(number) + "'s place shows " + text.utf8_string());
        });
        m_session.screenshotOfScreen(screenshot);
        return faults;
    }

    void cancelBox()
    {
        m_session.runOnUi([] { click(modalDialog<CustomMessageBox>()->FindWindow(wxID_CANCEL)); });
    }

    bool waitForAnswer(int number)
    {
        for (int i = 0; i < 500 && answer(number) == 0; ++i)
            m_session.runOnUi([] {});
        return answer(number) != 0;
    }

private:
    UiSession& m_session;
    std::atomic<int> m_answers[3];
};

// The whole case, in the death test's process: true when it held, its faults on stderr.
bool boxesOneAtATimeThenClosed(Moment moment, const std::string& name)
{
    std::vector<std::string> faults;
    UiSession& session =
        UiSession::get(moment == BEFORE_THE_FIRST_PAINT ? UiSession::DESKTOP_WINDOW_ELSEWHERE
                                                        : UiSession::DESKTOP_WITH_WINDOW_MANAGER);
    QueuedErrors errors(session);
    if (moment == BEFORE_THE_FIRST_PAINT) {
        for (int number = 1; number <= 3; ++number)
            errors.report(number);
        // The first box waits for the window; the window thread still answers.
        int shown = -1;
        session.runOnUi([&] { shown = shownDialogs(); });
        if (shown != 0)
            faults.push_back(std::to_string(shown) + " dialogs before the window was drawn");
        session.screenshotOfScreen("queued-prompts-" + name + "-undrawn");
        session.showSecondDesktop();
    } else {
        errors.report(1);
        if (!waitForModal<CustomMessageBox>(session))
            faults.push_back("no box for the first error");
        errors.report(2);
        errors.report(3);
        // Both have reached the window thread, whose drain has seen them.
        session.runOnUi([] {});
    }
    for (int number = 1; number <= 3; ++number) {
        const std::vector<std::string> seen =
            errors.faultsOfBox(number, "queued-prompts-" + name + "-" + std::to_string(number));
        faults.insert(faults.end(), seen.begin(), seen.end());
        if (!seen.empty())
            break;
        errors.cancelBox();
        if (number < 3 && !errors.waitForAnswer(number))
            faults.push_back("error " + std::to_string(number) + " got no answer");
    }
    // The core's answer to the last Cancel.
    session.ui().postEvent(EventPtr(new Event(EVENT_CLOSE_UI)));
    if (!session.core().waitFor(EVENT_UI_CLOSED, 10000))
        faults.push_back("the window did not close");
    for (int number = 1; number <= 3; ++number)
        if (errors.answer(number) != Notifier::CHOICE_CANCEL)
            faults.push_back("error " + std::to_string(number) + " answered " + std::to_string(errors.answer(number)));
    if (toolkitAssertions() != 0)
        faults.push_back("toolkit assertions: see the log");
    for (const std::string& fault : faults)
        std::cerr << fault << "\n";
    return faults.empty();
}

// A case that begins with the first error's box open, in the death test's process: 0 when it
// held, its faults on stderr.
int withTheFirstBoxOpen(void (*rest)(UiSession&, QueuedErrors&, std::vector<std::string>&))
{
    std::vector<std::string> faults;
    UiSession& session = UiSession::get(UiSession::DESKTOP_WITH_WINDOW_MANAGER);
    QueuedErrors errors(session);
    errors.report(1);
    if (!waitForModal<CustomMessageBox>(session))
        faults.push_back("no box for the first error");
    rest(session, errors, faults);
    for (const std::string& fault : faults)
        std::cerr << fault << "\n";
    return faults.empty() && toolkitAssertions() == 0 ? 0 : 1;
}

void closeBehindWaitingErrors(UiSession& session, QueuedErrors& errors, std::vector<std::string>& faults)
{
    errors.report(2);
    errors.report(3);
    session.ui().postEvent(EventPtr(new Event(EVENT_CLOSE_UI)));
    if (!session.core().waitFor(EVENT_UI_CLOSED, 10000))
        faults.push_back("the window did not close");
    // Every reporter hears of its error: the forced close's answer, no box.
    for (int number = 1; number <= 3; ++number)
        if (errors.answer(number) == 0 || errors.answer(number) == Notifier::CHOICE_CANCEL)
            faults.push_back("error " + std::to_string(number) + " answered " + std::to_string(errors.answer(number)));
    // Only the open box had to be ended.
    const std::size_t ended = session.log().linesContaining("Fermeture forcée d'une fenêtre modale").size();
    if (ended != 1)
        faults.push_back(std::to_string(ended) + " boxes were ended by the close");
}

void closeJustAfterTheAnswer(UiSession& session, QueuedErrors& errors, std::vector<std::string>& faults)
{
    // The close comes between the click and the return of the box's loop.
    session.runOnUi([&] {
        click(modalDialog<CustomMessageBox>()->FindWindow(wxID_CANCEL));
        session.ui().closeUI();
    });
    if (!session.core().waitFor(EVENT_UI_CLOSED, 10000))
        faults.push_back("the window did not close");
    if (errors.answer(1) != Notifier::CHOICE_CANCEL)
        faults.push_back("the error answered " + std::to_string(errors.answer(1)));
    if (!session.log().linesContaining("Fermeture forcée d'une fenêtre modale").empty())
        faults.push_back("the answered box was ended again");
}

} // namespace

TEST(PromptQueueTest, ErrorsQueuedBeforeTheFirstPaintOpenOneBoxAtATimeInOrderAndTheCloseEndsThem)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(boxesOneAtATimeThenClosed(BEFORE_THE_FIRST_PAINT, "before-paint") ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST(PromptQueueTest, ErrorsPostedWhileABoxIsOpenWaitForItInOrderAndTheCloseEndsThem)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(boxesOneAtATimeThenClosed(WHILE_A_BOX_IS_OPEN, "while-open") ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST(PromptQueueTest, ACloseBehindWaitingErrorsEndsTheOpenBoxWithoutShowingThem)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(withTheFirstBoxOpen(closeBehindWaitingErrors)), ::testing::ExitedWithCode(0), "");
}

TEST(PromptQueueTest, AnAnswerGivenJustBeforeACloseIsKept)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(withTheFirstBoxOpen(closeJustAfterTheAnswer)), ::testing::ExitedWithCode(0), "");
}
