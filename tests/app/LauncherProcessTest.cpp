// The launcher itself, started as a process in a scratch installation folder.

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "support/LockHolder.h"
#include "support/PeerProcess.h"
#include "support/ScratchDir.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;
using core_test::waitUntil;

namespace {

// The launchers started here run without their window.
const int g_headless = setenv("TIROVANDER_HEADLESS", "1", 1);

// Name of the lock file the launcher keeps in its installation folder. The tests check whether it
// exists after each run, since a clean end removes it and a killed launcher leaves it behind.
const char* const LOCK_FILE = "net.tirovander.varnu2.lock";

// The launcher as built. Tests never run it in place but copy it into a scratch folder, so each
// run has its own lock file, options file and log.
fs::path launcherBinary()
{
    return fs::path(TIROVANDER_BINARY_DIR) / "Tirovander";
}

// An installation folder holding copies of the launcher; the launcher works (and logs) there.
class Installation
{
public:
    // Each Installation gets its own scratch folder, so tests that make one per case never share a
    // log or a lock.
    Installation() : m_scratch("tv-launcher") {}

    const fs::path& dir() const { return m_scratch.path(); }
    // The launcher writes its log here, in the folder it runs from; every log check below reads
    // this one file.
    fs::path log() const { return dir() / "tirovander.log"; }

    fs::path install(const std::string& name)
    {
        const fs::path target = dir() / name;
        // Overwriting lets the same name be installed again. The copy keeps the built binary's
        // bytes, which the rename tests compare against.
        fs::copy_file(launcherBinary(), target, fs::copy_options::overwrite_existing);
        return target;
    }

    // Read afresh on each call, so a polling loop sees whatever the running launchers appended
    // since the last read.
    std::string logText() const { return readWholeFile(log()); }
    std::size_t logSize() const { return logText().size(); }

    // Lines written after `from` bytes that hold the text.
    std::vector<std::string> linesAfter(std::size_t from, const std::string& text) const
    {
        // Offsets come from logSize() taken before a process starts, so only lines written from
        // then on are searched. For example, from = 120 on a 300-byte log scans the last 180
        // bytes. An offset at or past the end gives no lines instead of making substr throw.
        const std::string all = logText();
        std::istringstream in(from < all.size() ? all.substr(from) : std::string());
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            if (line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // True once a line holding the text was written after `from` bytes, false after timeoutMs.
    bool waitForLine(const std::string& text, std::size_t from = 0, int timeoutMs = 20000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Polls every 20 ms, re-reading the whole log each time. The deadline is checked only
        // after a failed search, so a line that is already present returns true at once, even with
        // timeoutMs 0.
        while (linesAfter(from, text).empty()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    ScratchDir m_scratch;
};

// The pid of a running process whose executable is exactly that file, 0 when none.
pid_t processRunning(const fs::path& executable)
{
    // Scans /proc, so this works only where Linux procfs is mounted; without it the search reports
    // no process.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Only numeric entries are processes; entries such as "self" and ".." are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char target[4096];
        const std::string link = "/proc/" + name + "/exe";
        // readlink adds no terminating NUL, so the string is built from the returned length.
        // Entries that vanished or cannot be read give -1 and are passed over. The compare is
        // exact, so the path must be given in the absolute form the kernel reports.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == executable.string()) {
            // The first matching pid wins; a second process running the same file is not looked
            // for.
            found = std::stoi(name);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace

// Starts one launcher, then a second in the same folder. The second must give up after six timed
// attempts at the lock without disturbing the first. After a SIGKILL of the first, a third must
// start with no wait at all.
TEST(LauncherProcess, SecondCopyFindsTheFirstAndKillLeavesNoStaleLock)
{
    Installation installation;
    const fs::path launcher = installation.install("Tirovander");
    PeerProcess first;
    ASSERT_TRUE(first.start({launcher.string()}, installation.dir() / "first.out"));
    // Waiting for the patch lookup line makes sure the first copy is well into its run before the
    // second starts.
    ASSERT_TRUE(installation.waitForLine("Looking available patches"));

    // Log size before the second start: every later search from this offset sees only lines
    // written after it, by either process.
    const std::size_t secondStart = installation.logSize();
    PeerProcess second;
    ASSERT_TRUE(second.start({launcher.string()}, installation.dir() / "second.out"));
    // The attempt lines are counted only once this line has appeared for the second copy.
    ASSERT_TRUE(installation.waitForLine("Headless window: event 34", secondStart));
    const auto attempts = installation.linesAfter(secondStart, "de prise du mutex, attente totale");
    // Attempt i+1 must report a total wait of 500 × (i+1) ms, so the first line says 500 ms and
    // the sixth says 3000 ms.
    ASSERT_EQ(6u, attempts.size());
    for (int i = 0; i < 6; ++i) {
        const std::string expected =
            "Tentative " + std::to_string(i + 1) + " de prise du mutex, attente totale " + std::to_string(500 * (i + 1)) + " ms";
        EXPECT_NE(std::string::npos, attempts[i].find(expected)) << attempts[i];
    }
    // The second copy never computed anything, and closing it leaves the first one's lock.
    EXPECT_TRUE(installation.linesAfter(secondStart, "UI demarrée").size() == 1);
    EXPECT_TRUE(installation.linesAfter(secondStart, "Looking available patches").empty());
    // Closing it leaves the options to the first copy: the file is not rewritten.
    struct stat options;
    // Inode taken before the second copy closes. An unchanged inode afterwards shows the options
    // file was not replaced by a new file, as a write-then-rename would do.
    ASSERT_EQ(0, ::stat((installation.dir() / "tirovander.xml").c_str(), &options));
    ::kill(second.pid(), SIGTERM);
    // SIGTERM must lead to an orderly end with exit code 0, not a death by signal.
    EXPECT_EQ(0, second.waitForExit(15000));
    struct stat optionsAfter;
    ASSERT_EQ(0, ::stat((installation.dir() / "tirovander.xml").c_str(), &optionsAfter));
    EXPECT_EQ(options.st_ino, optionsAfter.st_ino);
    // Exactly one end-of-loop line after secondStart, and it is the second copy's, because the
    // first is still running.
    EXPECT_EQ(1u, installation.linesAfter(secondStart, "Fin de l'event Loop").size());
    EXPECT_TRUE(first.running());
    // The first copy still runs with the lock, so its file must still be there.
    EXPECT_TRUE(fs::exists(installation.dir() / LOCK_FILE));

    // Killed outright, the first copy leaves its file but no lock: the next copy runs at once.
    ::kill(first.pid(), SIGKILL);
    // waitForExit is expected to report a signal death as 128 plus the signal number, which is 137
    // for SIGKILL. The killed process gets no chance to clean up.
    EXPECT_EQ(128 + SIGKILL, first.waitForExit(5000));
    // The file outlives the process, so the third copy must not treat the file's presence alone as
    // a held lock.
    ASSERT_TRUE(fs::exists(installation.dir() / LOCK_FILE));
    const std::size_t thirdStart = installation.logSize();
    PeerProcess third;
    ASSERT_TRUE(third.start({launcher.string()}, installation.dir() / "third.out"));
    ASSERT_TRUE(installation.waitForLine("Headless window started", thirdStart));
    // At once: without a single wait for the lock.
    EXPECT_TRUE(installation.linesAfter(thirdStart, "de prise du mutex").empty());
    // The line the second copy waited for above must not appear for the third.
    EXPECT_TRUE(installation.linesAfter(thirdStart, "Headless window: event 34").empty());
    ::kill(third.pid(), SIGTERM);
    EXPECT_EQ(0, third.waitForExit(15000));
    // A clean end releases the lock and removes its file.
    EXPECT_FALSE(fs::exists(installation.dir() / LOCK_FILE));
}

// Runs the self-update name with --properties, a login and a token. The launcher must print every
// built-in property, show the login, blank the token in its output and log, and exit 0 without a
// window or an update.
TEST(LauncherProcess, PropertiesArePrintedWithoutTheToken)
{
    Installation installation;
    // Only the temporary launcher of a self-update reads its command line.
    const fs::path launcher = installation.install("_trv");
    PeerProcess run;
    ASSERT_TRUE(run.start({launcher.string(), "--login", "bob", "--token", "S3CRET-T0KEN", "--properties"},
                          installation.dir() / "properties.out"));
    ASSERT_EQ(0, run.waitForExit(20000));
    // Each line starts after a line feed.
    const std::string output = "\n" + readWholeFile(installation.dir() / "properties.out");

    // Dropping the singleton first makes getInstance build a fresh configuration, so the expected
    // names are the built-in ones and not values changed by earlier tests in this process.
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::destroyInstance();
    const auto builtIn = Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->list();
    for (const auto& entry : builtIn) {
        const std::string name = StringHelper::toUtf8Str(entry.first);
        // The leading line feed and the trailing " = " anchor the match to a whole property name,
        // so a name that is only part of a longer one does not pass.
        EXPECT_NE(std::string::npos, output.find("\n" + name + " = ")) << name;
    }
    EXPECT_NE(std::string::npos, output.find("\nVARNU_LOGIN = bob\n"));
    // The token property is printed with an empty value: the line ends straight after " = ".
    EXPECT_NE(std::string::npos, output.find("\nVARNU_CONNECTION_TOKEN = \n"));
    EXPECT_NE(std::string::npos, output.find("\nGAME_INTERNAL_NAME = varnu2\n"));
    // The token text must appear nowhere: not in the printed properties here, and not in the log
    // on the next line.
    EXPECT_EQ(std::string::npos, output.find("S3CRET-T0KEN"));
    EXPECT_EQ(std::string::npos, installation.logText().find("S3CRET-T0KEN"));
    // No window, no update.
    EXPECT_EQ(std::string::npos, installation.logText().find("Headless window"));
    EXPECT_EQ(std::string::npos, installation.logText().find("Looking available patches"));
}

// The temporary launcher, asked to rename itself over "Tirovander", must replace the old file with
// its own bytes, disappear, and start the replaced launcher with the login and token it was given.
TEST(LauncherProcess, TemporaryLauncherReplacesTheLauncherAndRestartsIt)
{
    Installation installation;
    // Content that is not the built binary, so the byte compare below can pass only if the file
    // was replaced.
    ScratchDir::writeFile(installation.dir() / "Tirovander", "the old launcher");
    const fs::path temporary = installation.install("_trv");
    PeerProcess run;
    ASSERT_TRUE(run.start({temporary.string(), "--rename", "Tirovander", "--login", "bob", "--token", "S3CRET-T0KEN"},
                          installation.dir() / "rename.out"));
    ASSERT_EQ(0, run.waitForExit(20000));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(readWholeFile(launcherBinary()), readWholeFile(installation.dir() / "Tirovander"));

    // The replaced launcher runs again, with the login and the token.
    const fs::path launcher = installation.dir() / "Tirovander";
    pid_t restarted = 0;
    // restarted is set inside the predicate, so it holds the pid found on the poll that succeeded.
    ASSERT_TRUE(waitUntil([&] { return (restarted = processRunning(launcher)) != 0; }));
    const std::string commandLine = readWholeFile("/proc/" + std::to_string(restarted) + "/cmdline");
    // /proc cmdline separates arguments with NUL and ends with one. The literal has embedded NULs,
    // so its length of 34 must be given or the string would stop at the first NUL. The --rename
    // pair is not passed on.
    EXPECT_EQ(launcher.string() + std::string("\0--login\0bob\0--token\0S3CRET-T0KEN\0", 34), commandLine);
    EXPECT_TRUE(installation.waitForLine("Headless window started"));
    // Five parameters: the program path, --login, bob, --token and the token.
    EXPECT_FALSE(installation.linesAfter(0, "parameters count : 5").empty());
    ::kill(restarted, SIGTERM);
    // Waits until the process is gone from /proc, so it does not outlive the test folder.
    EXPECT_TRUE(waitUntil([&] { return processRunning(launcher) == 0; }));

    // The temporary launcher logged the path it restarted, and the token must still not reach the
    // log.
    EXPECT_FALSE(installation.linesAfter(0, "On lance la seconde instance avec : " + launcher.string()).empty());
    EXPECT_EQ(std::string::npos, installation.logText().find("S3CRET-T0KEN"));
}

// Rename targets that name anything other than a plain file in the installation folder are
// refused: exit code 1, the temporary launcher kept, no lock file left and no window opened.
TEST(LauncherProcess, RenameTargetMustBeABareFileNameWithinTheLimits)
{
    const struct
    {
        std::string target;
        std::string line;
    } cases[] = {
        {"../Tirovander", "is not a plain file name. Updater not renamed!"},
        {"/tmp/Tirovander", "is not a plain file name. Updater not renamed!"},
        {"bin/Tirovander", "is not a plain file name. Updater not renamed!"},
        {".", "is not a plain file name. Updater not renamed!"},
    };
    for (const auto& c : cases) {
        // The trace shows at most 20 characters of the target.
        SCOPED_TRACE(c.target.substr(0, 20));
        // A fresh folder per case, so log counts from offset 0 see only this case.
        Installation installation;
        const fs::path temporary = installation.install("_trv");
        PeerProcess run;
        ASSERT_TRUE(run.start({temporary.string(), "--rename", c.target}, installation.dir() / "rename.out"));
        EXPECT_EQ(1, run.waitForExit(20000));
        EXPECT_TRUE(fs::exists(temporary));
        EXPECT_EQ(1u, installation.linesAfter(0, c.line).size());
        EXPECT_FALSE(fs::exists(installation.dir() / LOCK_FILE));
        EXPECT_EQ(std::string::npos, installation.logText().find("Headless window"));
    }
}

// At the file system's name limit: renamed where the name fits (its bundle name, 4 bytes longer,
// does not), refused otherwise; never ended by a signal, the lock released either way.
TEST(LauncherProcess, RenameTargetAtTheNameLimit)
{
    // Names around 255 bytes, the usual file name limit; 256 and 300 are past it.
    for (const std::size_t length : {252u, 253u, 254u, 255u, 256u, 300u}) {
        SCOPED_TRACE(length);
        // For 255 the rename happens and the launcher restarts. For 256 the launcher refuses,
        // exits 1, keeps the temporary file and logs "Rename target of 256 bytes is too long"
        // once.
        const bool fits = length <= 255;
        const std::string target(length, 'T');
        Installation installation;
        const fs::path temporary = installation.install("_trv");
        PeerProcess run;
        ASSERT_TRUE(run.start({temporary.string(), "--rename", target}, installation.dir() / "rename.out"));
        EXPECT_EQ(fits ? 0 : 1, run.waitForExit(20000));
        EXPECT_EQ(!fits, fs::exists(temporary));
        EXPECT_EQ(fits ? 0u : 1u,
                  installation
                      .linesAfter(0, "Rename target of " + std::to_string(length) + " bytes is too long. Updater not renamed!")
                      .size());
        const fs::path launcher = installation.dir() / target;
        if (fits) {
            EXPECT_EQ(readWholeFile(launcherBinary()), readWholeFile(launcher));
            EXPECT_EQ(1u, installation.linesAfter(0, "On lance la seconde instance avec : " + launcher.string()).size());
            // The renamed launcher took the lock the rename released, and releases it in turn.
            pid_t restarted = 0;
            ASSERT_TRUE(waitUntil([&] { return (restarted = processRunning(launcher)) != 0; }));
            ASSERT_TRUE(installation.waitForLine("Headless window started"));
            // Same absence as for the third copy in the first test.
            EXPECT_TRUE(installation.linesAfter(0, "Headless window: event 34").empty());
            ::kill(restarted, SIGTERM);
            EXPECT_TRUE(waitUntil([&] { return processRunning(launcher) == 0; }));
        } else {
            // With an error_code, exists returns false for a name too long for the file system
            // instead of throwing.
            boost::system::error_code tooLong;
            EXPECT_FALSE(fs::exists(launcher, tooLong));
            EXPECT_EQ(std::string::npos, installation.logText().find("Headless window"));
        }
        // Checked for every length, whether it fits or not.
        EXPECT_FALSE(fs::exists(installation.dir() / LOCK_FILE));
    }
}

// The temporary launcher deleted while it waits for the lock: nothing to rename, and the old
// launcher is kept.
TEST(LauncherProcess, TemporaryLauncherGoneBeforeTheRename)
{
    Installation installation;
    ScratchDir::writeFile(installation.dir() / "Tirovander", "the old launcher");
    const fs::path temporary = installation.install("_trv");
    // Another process takes the lock before the launcher starts, so the launcher sits in its wait
    // loop.
    LockHolder other(installation.dir() / LOCK_FILE);
    ASSERT_EQ("locked", other.outcome());
    PeerProcess run;
    ASSERT_TRUE(run.start({temporary.string(), "--rename", "Tirovander"}, installation.dir() / "rename.out"));
    // The temporary file is removed only after the first attempt is logged, which places the
    // removal inside the wait and before any rename.
    ASSERT_TRUE(installation.waitForLine("Tentative 1 de prise du mutex"));
    fs::remove(temporary);
    ::kill(other.process().pid(), SIGKILL);
    // With the holder killed, the launcher can take the lock and go on to the rename, where it
    // finds its own file missing.
    other.process().stop();

    // Exit code 1 with the missing-file line, and the old launcher left untouched.
    EXPECT_EQ(1, run.waitForExit(20000));
    EXPECT_EQ(1u, installation.linesAfter(0, "File necessary not present " + temporary.string() +
                                                 ". Rename not possible!").size());
    EXPECT_EQ("the old launcher", readWholeFile(installation.dir() / "Tirovander"));
    EXPECT_FALSE(fs::exists(installation.dir() / LOCK_FILE));
    EXPECT_EQ(std::string::npos, installation.logText().find("Headless window"));
    EXPECT_EQ(std::string::npos, installation.logText().find("On lance la seconde instance"));
}

// The system refuses the one rename over the old launcher (a library preloaded into the new one
// fails exactly that call): the old launcher is kept as it was, the new one stays beside it,
// nothing is started and the lock is released.
TEST(LauncherProcess, RefusedRenameKeepsTheOldLauncher)
{
    Installation installation;
    const fs::path old = installation.dir() / "Tirovander";
    ScratchDir::writeFile(old, "the old launcher");
    const fs::path temporary = installation.install("_trv");
    PeerProcess run;
    // env sets LD_PRELOAD to the refusing library, names the one target it refuses, then runs the
    // temporary launcher with those settings.
    ASSERT_TRUE(run.start({"env", std::string("LD_PRELOAD=") + TIROVANDER_RENAME_REFUSAL,
                           "TV_REFUSED_RENAME_TARGET=" + old.string(), temporary.string(), "--rename", "Tirovander"},
                          installation.dir() / "rename.out"));
    EXPECT_EQ(1, run.waitForExit(20000));
    const std::string renaming = temporary.string() + " -> " + old.string();
    // The system error text must be that of EBUSY; on a mismatch the whole log is printed.
    EXPECT_EQ(1u, installation.linesAfter(0, "rename " + renaming + " : " + std::strerror(EBUSY)).size())
        << installation.logText();
    EXPECT_EQ(1u, installation.linesAfter(0, "Rename " + renaming + " fail. Updater not renamed!").size());
    EXPECT_EQ("the old launcher", readWholeFile(old));
    // The temporary launcher stays beside the old one with the built binary's bytes.
    EXPECT_EQ(readWholeFile(launcherBinary()), readWholeFile(temporary));
    EXPECT_FALSE(fs::exists(installation.dir() / LOCK_FILE));
    EXPECT_EQ(std::string::npos, installation.logText().find("Headless window"));
    EXPECT_EQ(std::string::npos, installation.logText().find("On lance la seconde instance"));
}

TEST(LauncherProcess, CommandLineCases)
{
    // Each case gives a label, the installed file name, its arguments, the expected exit, log
    // lines that must appear exactly once, whether the installed file still exists afterwards, and
    // whether properties reach standard output.
    const struct
    {
        const char* name;
        const char* binary;
        std::vector<std::string> arguments;
        int exitCode; // -1: runs on until closed
        std::vector<std::string> logged;
        bool temporaryKept;
        bool propertiesPrinted;
    } cases[] = {
        {"properties end the run before a rename", "_trv", {"--properties", "-r", "Tirovander"}, 0, {}, true, true},
        {"started from the desktop: arguments ignored", "Tirovander", {"--properties"}, -1,
         {"Lancement graphique MacOS, bypass des paramètres", "Headless window started"}, true, false},
        {"maximum version, hidden token, refused rename", "_trv",
         {"--token", "S3CRET-T0KEN", "--maxVersion", "1.5", "--rename", "../x"}, 1,
         {"Max version for update forced : 1.5", "parameter 2 : [12]", "Renommage de l'appli en ../x (cas 2)"}, true,
         false},
        {"maximum version missing", "_trv", {"--maxVersion"}, -1, {"Max version not specified", "Headless window started"},
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation;
        const fs::path launcher = installation.install(c.binary);
        std::vector<std::string> argv{launcher.string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        PeerProcess run;
        ASSERT_TRUE(run.start(argv, installation.dir() / "run.out"));
        // Cases that end by themselves must do so within 20 s with their code. The others must
        // open their window, then end with 0 on SIGTERM.
        if (c.exitCode >= 0) {
            EXPECT_EQ(c.exitCode, run.waitForExit(20000));
        } else {
            ASSERT_TRUE(installation.waitForLine("Headless window started"));
            ::kill(run.pid(), SIGTERM);
            EXPECT_EQ(0, run.waitForExit(15000));
        }
        for (const std::string& line : c.logged)
            EXPECT_EQ(1u, installation.linesAfter(0, line).size()) << line;
        EXPECT_EQ(c.temporaryKept, fs::exists(launcher));
        const std::string output = readWholeFile(installation.dir() / "run.out");
        // Properties are recognised by one line known to be printed. Only the first case prints
        // them; the desktop start ignores --properties.
        EXPECT_EQ(c.propertiesPrinted, output.find("GAME_INTERNAL_NAME = varnu2\n") != std::string::npos);
        // In the third case the token, argument 2, is expected in the log as "[12]", its character
        // count, and never as its text.
        EXPECT_EQ(std::string::npos, installation.logText().find("S3CRET-T0KEN"));
    }
}

// A held lock is released between the third and fourth attempts. The launcher must take it on the
// fourth, log four attempt lines and run normally.
TEST(LauncherProcess, LockFreedBeforeTheFifthAttemptRunsNormally)
{
    Installation installation;
    const fs::path launcher = installation.install("Tirovander");
    LockHolder other(installation.dir() / LOCK_FILE);
    ASSERT_EQ("locked", other.outcome());
    PeerProcess run;
    ASSERT_TRUE(run.start({launcher.string()}, installation.dir() / "run.out"));
    // The fourth attempt follows this line at once, then a sleep: the launcher is held there while
    // the holder goes.
    ASSERT_TRUE(installation.waitForLine("Tentative 3 de prise du mutex, attente totale 1500 ms"));
    // threadSleeping must report the launcher's main thread asleep before the process is frozen,
    // so SIGSTOP lands during the wait and not while an attempt is being made.
    ASSERT_TRUE(waitUntil([&] { return threadSleeping(run.pid(), run.pid()); }, 30000));
    ::kill(run.pid(), SIGSTOP);
    // Frozen before the fourth attempt, so its line is not there yet.
    ASSERT_TRUE(installation.linesAfter(0, "Tentative 4 de prise du mutex").empty());
    ::kill(other.process().pid(), SIGKILL);
    other.process().stop();
    ::kill(run.pid(), SIGCONT);
    ASSERT_TRUE(installation.waitForLine("Headless window started"));
    EXPECT_EQ(4u, installation.linesAfter(0, "de prise du mutex, attente totale").size());
    // Four waits of 500 ms each, so the fourth attempt reports 2000 ms.
    EXPECT_EQ(1u, installation.linesAfter(0, "Tentative 4 de prise du mutex, attente totale 2000 ms").size());
    EXPECT_TRUE(installation.linesAfter(0, "Headless window: event 34").empty());
    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(0, run.waitForExit(15000));
}
