/*
 * Tests exec manifest entries: argument tokens, blocking and separate runs, inherited descriptors,
 * names refused at load, and stopping a blocking wait. Each test builds a fixture with
 * installation and patch folders and writes small shell scripts into the installation. It applies
 * manifest XML built by exec(), then checks the files those scripts write and the fixture's log.
 * Separate runs are reaped by the process manager's threads, so ExecFixture destroys that
 * singleton when each test ends. Every wait on a child polls with the same ten-second limit.
 */
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "support/Wait.h"
#include "patch/actions/ManifestExecAction.h"
#include "system/ProcessManager.h"

using namespace Tirovander;
using namespace patchtest;

namespace {

// Monotonic clock, so the timings below are not disturbed by changes to the wall clock.
typedef std::chrono::steady_clock Clock;

// The runs go through the process manager, whose threads reap separate children: the test
// ends them with it, as the launcher's shut-down does.
class ExecFixture : public ActionFixture
{
public:
    // Destroying the singleton at the end of each test ends its reaping threads. The next test
    // then starts with a new process manager.
    ~ExecFixture() { Singleton<ProcessManager>::destroyInstance(); }
};

// Arguments are pasted in raw, so callers escape XML themselves, as the "&amp;" case does. extra
// carries attributes such as blocking.
std::string exec(const std::string& name, const std::vector<std::string>& arguments, const std::string& extra = "")
{
    std::string children;
    for (const std::string& argument : arguments) {
        children += "<argument>" + argument + "</argument>";
    }
    return "<file action=\"exec\" name=\"" + name + "\" " + extra + ">" + children + "</file>";
}

// Writes its program name and arguments, one a line, to args.out in the working directory.
const char* const RECORDER = "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > args.out\nexit 3\n";

// Gives every poll in these tests the same ten-second limit.
bool waitFor(const std::function<bool()>& condition)
{
    return waitUntil(condition, std::chrono::seconds(10));
}

// Gone, or a zombie waiting for a parent that is not us.
bool ended(pid_t pid)
{
    // Signal 0 only checks that the pid exists. ESRCH means it is gone, and any other error counts
    // as not ended.
    if (::kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name in parentheses, so the search starts from the last
    // ')'. For "123 (sleep) Z 1", close is 10 and stat[12] is 'Z'.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t pidIn(const fs::path& file)
{
    // atoi yields 0 for an empty or non-numeric file.
    return static_cast<pid_t>(std::atoi(readFile(file).c_str()));
}

// Loads one exec entry named prog and asks the action for its expanded arguments without running
// anything. The context's relative patch directory is what the working-path token becomes.
std::vector<std::string> finalArguments(const ActionFixture& f, const std::vector<std::string>& arguments)
{
    Manifest manifest;
    EXPECT_TRUE(f.load(manifest, exec("prog", arguments)));
    const ManifestExecAction* action = dynamic_cast<const ManifestExecAction*>(manifest.getActions().front().get());
    ManifestActionContext context;
    context.installDirectory = f.installW();
    context.patchDirectory = L".tirovander/patch";
    context.listener = nullptr;
    return action->finalArguments(context);
}

} // namespace

TEST(ManifestExecAction, TokensNameThePatchAndAbsolutePaths)
{
    ExecFixture f;
    const std::string w = f.install().string();
    // Each row pairs a manifest argument with what the program receives. Only the first
    // working-path token in an argument is replaced. MAKE_ABSOLUTE joins its text to the
    // installation and normalises it, so a/../b/./c becomes w/b/c. Text after its closing "$" is
    // dropped, so "tail" disappears. Absolute paths stay as they are. An unclosed or unknown token
    // is kept, and a working-path token inside MAKE_ABSOLUTE is expanded first.
    const struct { std::string argument; std::string passed; } cases[] = {
        {"-v", "-v"},
        {"say \"hi\" &amp; $(touch x)", "say \"hi\" & $(touch x)"},
        {"$$TRVTOKEN_PATCH_WORKING_PATH$/setup", ".tirovander/patch/setup"},
        {"p=$$TRVTOKEN_PATCH_WORKING_PATH$:$$TRVTOKEN_PATCH_WORKING_PATH$", "p=.tirovander/patch:$$TRVTOKEN_PATCH_WORKING_PATH$"},
        {"dir=$$TRVTOKEN_MAKE_ABSOLUTE(data)$", w + "/data"},
        {"$$TRVTOKEN_MAKE_ABSOLUTE(a/../b/./c)$tail", w + "/b/c"},
        {"$$TRVTOKEN_MAKE_ABSOLUTE(/opt/x)$", "/opt/x"},
        {"$$TRVTOKEN_MAKE_ABSOLUTE()$", ""},
        {"$$TRVTOKEN_MAKE_ABSOLUTE(data", "$$TRVTOKEN_MAKE_ABSOLUTE(data"},
        {"$$TRVTOKEN_MAKE_ABSOLUTE($$TRVTOKEN_PATCH_WORKING_PATH$/setup)$", w + "/.tirovander/patch/setup"},
        {"$$TRVTOKEN_OTHER$", "$$TRVTOKEN_OTHER$"},
    };
    std::vector<std::string> arguments, expected;
    for (const auto& c : cases) {
        arguments.push_back(c.argument);
        expected.push_back(c.passed);
    }
    // Empty "argument" elements are left out.
    arguments.push_back("");
    // expected has one entry fewer than arguments, because the trailing empty argument is dropped.
    EXPECT_EQ(expected, finalArguments(f, arguments));
}

TEST(ManifestExecAction, BlockingRunWaitsAndPassesArgumentsWithoutAShell)
{
    ExecFixture f;
    writeScript(f.install() / "bin/setup", RECORDER);
    writeFile(f.install() / "marker", "");
    // If a shell parsed these arguments, marker would be deleted or "*" expanded; the recorder
    // exits with 3.
    const std::vector<std::string> arguments = {"two words", "'quoted'", "$(rm marker)", ";rm marker", "*"};
    // The remove entry runs after the blocking script has finished, and it runs despite that
    // script's nonzero exit.
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(exec("bin/setup", arguments, "blocking=\"true\"") +
                                                "<file action=\"remove\" name=\"bin\" subdirs=\"true\"/>"));
    // $0 is the manifest's relative name, and args.out lands in the installation, so the program
    // runs with the installation as its working directory.
    std::string expected = "bin/setup\n";
    for (const std::string& argument : arguments) {
        expected += argument + "\n";
    }
    EXPECT_EQ(expected, readFile(f.install() / "args.out"));
    EXPECT_TRUE(fs::exists(f.install() / "marker"));
    // The exit value is logged and does not stop the installation.
    EXPECT_TRUE(f.logged("Valeur de retour de l'executable setup : 3"));
    EXPECT_FALSE(fs::exists(f.install() / "bin"));
}

TEST(ManifestExecAction, SeparateRunReturnsAtOnceAndIsReaped)
{
    ExecFixture f;
    // Without a "go" file the script polls 500 times at 0.02 s, about ten seconds, before writing
    // its first argument.
    writeScript(f.install() / "later",
                "i=0\nwhile [ ! -e go ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\necho done > \"$1\"\n");
    const Clock::time_point start = Clock::now();
    // blocking="TRUE" does not block either. The whole apply must finish in under five seconds,
    // while each script would wait about ten.
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(exec("later", {"one.out"}) + exec("later", {"two.out"}, "blocking=\"TRUE\"")));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    // Nothing is written yet because "go" does not exist.
    EXPECT_FALSE(fs::exists(f.install() / "one.out"));
    EXPECT_TRUE(f.logged("pid de l'executable later"));
    writeFile(f.install() / "go", "");
    EXPECT_TRUE(waitFor([&] { return fs::exists(f.install() / "one.out") && fs::exists(f.install() / "two.out"); }));
    // Ended children are reaped: no zombie of ours stays.
    EXPECT_TRUE(waitFor([] {
        siginfo_t info = {};
        // WNOWAIT peeks at an ended child without reaping it. ECHILD means no children at all, and
        // si_pid 0 under WNOHANG means no child has ended unreaped.
        const int result = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
        return (result == -1 && errno == ECHILD) || (result == 0 && info.si_pid == 0);
    }));
}

TEST(ManifestExecAction, ChildrenInheritNoDescriptors)
{
    ExecFixture f;
    // A directory descriptor and a pipe's write end are copied to 47 and 48, above the standard
    // three.
    const int file = ::open(f.root().c_str(), O_RDONLY);
    ASSERT_GE(::dup2(file, 47), 0);
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    ASSERT_GE(::dup2(pipe[1], 48), 0);
    // The script lists which of 0, 1, 2, 47 and 48 exist in its own descriptor table.
    writeScript(f.install() / "fds", "for n in 0 1 2 47 48; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done > \"$1\"\n");
    EXPECT_EQ(Manifest::INSTALL_DONE,
              f.apply(exec("fds", {"blocking.out"}, "blocking=\"true\"") + exec("fds", {"separate.out"})));
    // Only the standard three reach the child, in both the blocking and the separate mode.
    EXPECT_EQ("0 1 2 ", readFile(f.install() / "blocking.out"));
    EXPECT_TRUE(waitFor([&] { return readFile(f.install() / "separate.out") == "0 1 2 "; }));
    ::close(47);
    ::close(48);
    ::close(file);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(ManifestExecAction, MissingProgramsAreSkipped)
{
    ExecFixture f;
    writeFile(f.install() / "plain.txt", "not executable");
    // None of the three entries starts a program, yet the installation still finishes.
    EXPECT_EQ(Manifest::INSTALL_DONE, f.apply(exec("absent", {}, "blocking=\"true\"") +
                                                exec("plain.txt", {}, "blocking=\"true\"") + exec("plain.txt", {})));
    EXPECT_TRUE(f.logged(">> Executable not found"));
    // A file without execute permission gets as far as the launch and fails there, while an absent
    // name is caught before launching.
    EXPECT_TRUE(f.logged("ERROR LAUNCHING PROCESS plain.txt - error13"));
    // Absolute names, names climbing out of the installation, an empty name and a missing name
    // attribute all make the load fail.
    for (const std::string& body : {exec("/bin/sh", {"-c", "id"}), exec("../../outside/keep.txt", {}), exec("", {}),
                                    std::string("<file action=\"exec\" blocking=\"true\"/>")}) {
        Manifest manifest;
        EXPECT_FALSE(f.load(manifest, body)) << body;
    }
    EXPECT_TRUE(f.logged("No name attribute in Exec Action"));
}

TEST(ManifestExecAction, StopEndsABlockingWait)
{
    ExecFixture f;
    // exec replaces the shell with sleep, so the recorded pid is the sleeping process itself.
    writeScript(f.install() / "long", "echo $$ > pid.out\nexec sleep 30\n");
    Manifest manifest;
    ASSERT_TRUE(f.load(manifest, exec("long", {}, "blocking=\"true\"") + exec("long", {})));
    bool interrupted = false;
    // The worker is a boost::thread so that interrupt() can reach the blocking wait, which must
    // throw thread_interrupted.
    boost::thread worker([&] {
        try {
            manifest.install(f.patchW(), nullptr);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    // Waits until the blocking child has started before interrupting.
    ASSERT_TRUE(waitFor([&] { return !readFile(f.install() / "pid.out").empty(); }));
    const pid_t child = pidIn(f.install() / "pid.out");
    const Clock::time_point stopping = Clock::now();
    worker.interrupt();
    ASSERT_TRUE(worker.try_join_for(boost::chrono::seconds(5)));
    // The interrupt must end the wait within a second, long before the thirty-second sleep ends.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopping).count(), 1.0);
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(f.logged("Stopped waiting for long"));
    // The action after the stopped one never ran.
    EXPECT_FALSE(f.logged("pid de l'executable"));
    ::kill(child, SIGKILL);
    // The test does not reap the killed child, so ended() also accepts a zombie owned by another
    // parent.
    EXPECT_TRUE(waitFor([&] { return ended(child); }));
}
