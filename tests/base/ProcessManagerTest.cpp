/*
 * Runs real children through /bin/sh or other executables with ProcessManager and checks their
 * waited values, their completion callbacks and the log lines that a LogCapture opened on the
 * "tv-process" channel collects. The helpers in the anonymous namespace build a shell ProcessCall,
 * gather completions that may arrive on other threads, and turn a blocking start into the value
 * its completion reported. Several tests read a child's pid back from the log and probe it with
 * kill(pid, 0) or SystemManager::isProcessRunning to tell a reaped child, a zombie and a live one
 * apart. The last tests cover thread priority and SystemManager on its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"
#include "system/ProcessManager.h"
#include "system/SystemManager.h"

using Tirovander::ProcessCall;
using Tirovander::ProcessManager;
using Tirovander::SystemManager;
using Tirovander::ThreadHelper;

namespace {

// Collects completions from any thread.
struct Completions
{
    // Guards calls; changed is notified under it so waitFor cannot miss an append.
    boost::mutex mutex;
    boost::condition_variable changed;
    // (id, value) pairs in the order the completions ran.
    std::vector<std::pair<int, int> > calls;

    // The lambda captures this, so the Completions must outlive every process given this callback.
    boost::function<void(int, int)> callback()
    {
        return [this](int id, int value) {
            boost::lock_guard<boost::mutex> lock(mutex);
            calls.push_back(std::make_pair(id, value));
            changed.notify_all();
        };
    }

    // The predicate is checked before any sleep and after each wakeup, so completions recorded
    // before the call count; returns false if fewer than count arrive within timeoutMs.
    bool waitFor(std::size_t count, int timeoutMs = 10000)
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        return changed.wait_for(lock, boost::chrono::milliseconds(timeoutMs), [&] { return calls.size() >= count; });
    }
};

// The whole script is one argument after -c, so the shell parses it, and $$ in it is that shell's
// pid.
ProcessCall shellCall(const std::string& script, int id = 5)
{
    ProcessCall call;
    call.id = id;
    call.executable = "/bin/sh";
    call.arguments = {"-c", script};
    return call;
}

// The manager logs this once a child runs.
std::function<bool()> childStarted(const LogCapture& capture)
{
    // Captures by reference: the predicate must not be called after the LogCapture is gone.
    return [&capture] { return !capture.linesContaining("TODO Process").empty(); };
}

int runBlocking(ProcessManager& manager, ProcessCall call)
{
    // The sentinel stays when the completion is never called; no exit value from 0 to 255 can be
    // mistaken for it.
    int result = -1000;
    // Capturing result by reference needs the completion to run before createBlockingProcess
    // returns, which the tests below rely on.
    call.completion = [&result](int, int value) { result = value; };
    manager.createBlockingProcess(call);
    return result;
}

} // namespace

// The call carries id 77, but the manager returns its own ids, one apart from each other, and the
// completions report those ids rather than 77.
TEST(ProcessManager, IdsAreConsecutiveWhateverTheCallCarries)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    Completions done;
    ProcessCall call = shellCall("exit 0", 77);
    call.completion = done.callback();
    const int first = manager.createProcess(call);
    const int second = manager.createProcess(call);
    EXPECT_GE(first, 1);
    EXPECT_EQ(first + 1, second);
    // Completions arrive from other threads, so both are awaited before calls is read.
    ASSERT_TRUE(done.waitFor(2));
    for (const auto& c : done.calls) {
        EXPECT_TRUE(c.first == first || c.first == second);
        EXPECT_EQ(0, c.second);
    }
}

TEST(ProcessManager, WaitedValues)
{
    // A signal death is reported as 128 plus the signal, e.g. kill -9 gives 128 + 9 = 137; only a
    // nonzero value writes the return-value line.
    const struct
    {
        const char* script;
        int value;
        bool returnLine;
    } cases[] = {
        {"exit 0", 0, false},
        {"exit 42", 42, true},
        {"kill -9 $$", 128 + SIGKILL, true},
        {"kill -15 $$", 128 + SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        LogCapture capture("tv-process");
        ProcessManager manager;
        EXPECT_EQ(c.value, runBlocking(manager, shellCall(c.script)));
        EXPECT_EQ(c.returnLine, !capture.linesContaining("Valeur de retour de l'executable sh : ").empty());
        // Each start writes the cleanup line exactly once.
        EXPECT_EQ(1u, capture.linesContaining("clean des structures de travail").size());
    }
}

TEST(ProcessManager, MissingProgramIsReportedByTheParentOnly)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    ProcessCall call;
    call.id = 3;
    // A name inside the capture directory, which the test never creates.
    call.executable = (capture.directory() / "no-such-program").string();
    EXPECT_EQ(127, runBlocking(manager, call));
    // Exactly one launch-failure line, alongside the value 127 returned above.
    const auto lines = capture.linesContaining("ERROR LAUNCHING PROCESS " + call.executable + " - error2");
    EXPECT_EQ(1u, lines.size());
    // Only the parent writes: one "clean" line, so the child never went on in our code.
    EXPECT_EQ(1u, capture.linesContaining("clean des structures de travail").size());
}

TEST(ProcessManager, ChildInheritsNoDescriptorAboveTheStandardStreams)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    // Plain descriptors, without close-on-exec, as libcurl's internal socket pair is.
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    // Opening the directory read-only gives a third plain descriptor that is not a socket.
    const int file = open(capture.directory().string().c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    for (int fd : {pair[0], pair[1], file}) {
        SCOPED_TRACE(fd);
        // The shell exits 1 when /proc/<its pid>/fd/N does not exist, so 1 means the descriptor
        // was not inherited.
        EXPECT_EQ(1, runBlocking(manager, shellCall("test -e /proc/$$/fd/" + std::to_string(fd) + " && exit 0; exit 1")));
    }
    // Control case: stderr is inherited, so the probe above really can see descriptors.
    EXPECT_EQ(0, runBlocking(manager, shellCall("test -e /proc/$$/fd/2")));
    close(pair[0]);
    close(pair[1]);
    close(file);
}

TEST(ProcessManager, ArgumentsAreLoggedWithoutTheToken)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    ProcessCall call = shellCall("exit 0");
    call.arguments = {"-c", "exit 0", "--login", "player", "--token", "S3CR3T-TOKEN", "-t", "OTHER-SECRET"};
    EXPECT_EQ(0, runBlocking(manager, call));
    const std::string log = capture.contents();
    EXPECT_EQ(std::string::npos, log.find("S3CR3T-TOKEN"));
    EXPECT_EQ(std::string::npos, log.find("OTHER-SECRET"));
    // Arguments are numbered from 1 in the log, so "--login" is Arg[3] and "player" Arg[4].
    EXPECT_EQ(1u, capture.linesContaining("Arg[4] : player").size());
    EXPECT_EQ(1u, capture.linesContaining("Arg[5] : --token").size());
    ASSERT_EQ(1u, capture.linesContaining("Arg[6] : ").size());
    const std::string hidden = capture.linesContaining("Arg[6] : ")[0];
    // "Arg[6] : " is 9 characters, so the line ends right after it: the value that follows --token
    // is written empty.
    EXPECT_EQ(hidden.size(), hidden.find("Arg[6] : ") + 9);
}

// A separate start calls the completion before createSeparateProcess returns, with value 0 rather
// than the exit status 3, so calls is read without waiting.
TEST(ProcessManager, SeparateStartCompletesAtOnceAndIsReaped)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    Completions done;
    ProcessCall call = shellCall("exit 3", 9);
    call.completion = done.callback();
    manager.createSeparateProcess(call);
    ASSERT_EQ(1u, done.calls.size());
    EXPECT_EQ(std::make_pair(9, 0), done.calls[0]);

    // The pid is taken from the digits that end the line.
    const boost::regex pidLine(".*pid de l'executable sh : (\\d+)$");
    boost::smatch match;
    const auto lines = capture.linesContaining("pid de l'executable sh : ");
    ASSERT_EQ(1u, lines.size());
    ASSERT_TRUE(boost::regex_match(lines[0], match, pidLine));
    const int pid = std::stoi(match[1]);
    // Reaped: the process vanishes instead of staying a zombie.
    waitUntil([pid] { return kill(pid, 0) != 0; }, std::chrono::seconds(10));
    EXPECT_NE(0, kill(pid, 0));
}

// With id -1, neither the blocking nor the separate start calls the completion.
TEST(ProcessManager, NegativeIdNeverCompletes)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    bool called = false;
    ProcessCall call = shellCall("exit 4", -1);
    call.completion = [&called](int, int) { called = true; };
    manager.createBlockingProcess(call);
    manager.createSeparateProcess(call);
    EXPECT_FALSE(called);
}

TEST(ProcessManager, LoaderArgumentOpensTheBrowserAndStartsNothing)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    std::vector<std::string> opened;
    // The opener is static; it is reset to an empty function below so that no later start calls a
    // lambda referring to this test's local vector.
    ProcessManager::setUrlOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    bool called = false;
    ProcessCall call = shellCall("touch started", 2);
    call.arguments = {"-c", "touch started", "loader.swf", "after"};
    call.completion = [&called](int, int) { called = true; };
    manager.createBlockingProcess(call);
    ProcessManager::setUrlOpener(boost::function<bool(const std::string&)>());

    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ("file://" + boost::filesystem::current_path().string() + "/loader.swf", opened[0]);
    EXPECT_FALSE(called);
    // The missing file shows that the shell script never ran.
    EXPECT_FALSE(boost::filesystem::exists(capture.directory() / "started"));
    // The arguments before it are logged as for any start; none after it.
    EXPECT_EQ(1u, capture.linesContaining("Arg[1] : -c").size());
    EXPECT_EQ(1u, capture.linesContaining("Arg[2] : touch started").size());
    // Only the two arguments before loader.swf are logged; loader.swf and "after" are not.
    EXPECT_EQ(2u, capture.linesContaining("Arg[").size());
}

// Leaving the manager's scope with a 30 s sleep still running must return within 5 s, call no
// completion and leave the child alive.
TEST(ProcessManager, StopGivesUpWaitingWithinTheBound)
{
    LogCapture capture("tv-process");
    Completions done;
    int pid = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        ProcessManager manager;
        ProcessCall call;
        call.executable = "/bin/sleep";
        call.arguments = {"30"};
        call.completion = done.callback();
        manager.createProcess(call);
        // Wait until the child runs, then leave with it still running.
        waitUntil(childStarted(capture), std::chrono::seconds(10));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(done.calls.empty());
    const auto lines = capture.linesContaining("Stopped waiting for sleep (pid ");
    ASSERT_EQ(1u, lines.size());
    // "(pid " is 5 characters; std::stoi stops at the first character that is not a digit.
    pid = std::stoi(lines[0].substr(lines[0].find("(pid ") + 5));
    EXPECT_TRUE(SystemManager::isProcessRunning(pid));
    kill(pid, SIGKILL);
    // Not ours to reap any more: a zombie counts as ended.
    waitUntil([pid] { return !SystemManager::isProcessRunning(pid); }, std::chrono::seconds(10));
    EXPECT_FALSE(SystemManager::isProcessRunning(pid));
    // The manager is gone, so the test reaps the zombie itself.
    waitpid(pid, nullptr, 0);
}

// Interrupting the thread blocked in createBlockingProcess makes it throw
// boost::thread_interrupted, leaving the child running and uncompleted.
TEST(ProcessManager, InterruptedBlockingStartLeavesAndTheChildIsReaped)
{
    LogCapture capture("tv-process");
    ProcessManager manager;
    Completions done;
    ProcessCall call = shellCall("echo started; exec sleep 30");
    call.completion = done.callback();
    bool interrupted = false;
    boost::thread worker([&] {
        try {
            manager.createBlockingProcess(call);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    waitUntil(childStarted(capture), std::chrono::seconds(10));
    // Seen by the wait for the child, wherever the worker is by then; the child sleeps 30 s.
    worker.interrupt();
    // A bounded join makes a hang fail the test instead of waiting out the 30 s sleep.
    ASSERT_TRUE(worker.try_join_for(boost::chrono::seconds(5)));
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(done.calls.empty());
    const auto lines = capture.linesContaining("Stopped waiting for sh (pid ");
    ASSERT_EQ(1u, lines.size());
    const int pid = std::stoi(lines[0].substr(lines[0].find("(pid ") + 5));
    EXPECT_TRUE(SystemManager::isProcessRunning(pid));
    kill(pid, SIGKILL);
    // The manager's own reaper collects it.
    waitUntil([pid] { return kill(pid, 0) != 0; }, std::chrono::seconds(10));
    EXPECT_NE(0, kill(pid, 0));
}

// Precondition, asserted: the thread already runs at its policy's maximum priority; raising still
// reports success, keeps the maximum, and the old value is back once the helper leaves scope.
TEST(ProcessManager, RaisingAtThePolicyMaximumSucceeds)
{
    int policy = 0;
    sched_param before;
    ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &policy, &before));
    ASSERT_EQ(sched_get_priority_max(policy), before.sched_priority);
    {
        ThreadHelper raise(ThreadHelper::PRIORITY_HIGHER);
        EXPECT_TRUE(raise.hasSucceeded());
        sched_param during;
        pthread_getschedparam(pthread_self(), &policy, &during);
        EXPECT_EQ(sched_get_priority_max(policy), during.sched_priority);
    }
    sched_param after;
    pthread_getschedparam(pthread_self(), &policy, &after);
    EXPECT_EQ(before.sched_priority, after.sched_priority);
}

TEST(SystemManager, RestartIsRefusedAndLogged)
{
    LogCapture capture("tv-system");
    // Refused: returns false and writes the refusal line exactly once.
    EXPECT_FALSE(SystemManager::restartSystem());
    EXPECT_EQ(1u, capture.linesContaining("Impossible de programmer un redemarrage du systeme").size());
}

TEST(SystemManager, LivenessOfOwnAndForeignProcesses)
{
    EXPECT_TRUE(SystemManager::isProcessRunning(getpid()));
    // Another user's process (init) is alive although we may not signal it.
    EXPECT_TRUE(SystemManager::isProcessRunning(1));
    // Pid 0 and negative pids are never reported as running.
    EXPECT_FALSE(SystemManager::isProcessRunning(0));
    EXPECT_FALSE(SystemManager::isProcessRunning(-5));
    // The child exits at once and stays a zombie until the waitpid below; both states count as not
    // running.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // Ended but not reaped: a zombie is not running.
    waitUntil([child] { return !SystemManager::isProcessRunning(child); }, std::chrono::seconds(10));
    EXPECT_FALSE(SystemManager::isProcessRunning(child));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(SystemManager::isProcessRunning(child));
}
