/*
 * Runs a registered work in a fresh copy of this test program so that work's memory can be
 * measured on its own. MeasuredWork fills a name-keyed map and installs a gtest environment on the
 * first registration. runMeasured makes a close-on-exec pipe, builds an environment carrying the
 * work's name, its argument, the log path and the pipe's write descriptor, then forks. The child
 * resets its peak, caps its memory and re-executes /proc/self/exe. In that new process the
 * environment's SetUp finds the variables, runs the work before any test, writes "<value>
 * <kibibytes>" or "!reason" to the pipe, and calls _exit. The parent waits through a pidfd with a
 * time limit, reaps the child with wait4 to get ru_maxrss, reads the pipe and parses the report.
 */
#include "support/MeasuredChild.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <vector>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "support/Sanitizers.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

extern char** environ;

namespace {

// SetUp acts only when all four of these are present, so an ordinary run of the test program
// ignores the mechanism.
const char* const WORK_VARIABLE = "TV_MEASURED_WORK";
const char* const ARGUMENT_VARIABLE = "TV_MEASURED_ARGUMENT";
const char* const LOG_VARIABLE = "TV_MEASURED_LOG";
const char* const REPORT_VARIABLE = "TV_MEASURED_REPORT";

struct Work
{
    MeasuredWorkFunction work;
    std::function<void()> setUp;
};

// A function-local static is constructed on first use, so MeasuredWork objects at namespace scope
// in any translation unit can register regardless of static initialization order.
std::map<std::string, Work>& works()
{
    static std::map<std::string, Work> registered;
    return registered;
}

// The process's resident kibibytes now, from /proc/self/status; 0 when it cannot be read.
long residentKiB()
{
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0)
        return 0;
    char text[4096];
    // One byte is kept free for the terminator that strstr and atol rely on.
    const ssize_t count = ::read(status, text, sizeof text - 1);
    ::close(status);
    if (count <= 0)
        return 0;
    text[count] = '\0';
    const char* line = std::strstr(text, "VmRSS:");
    // atol skips the blanks after the label and stops at " kB", so "VmRSS:    10240 kB" gives
    // 10240.
    return line != nullptr ? std::atol(line + 6) : 0;
}

// The work's value and what the process held before it ("<value> <kibibytes>"), or "!" and why
// it gave none.
std::string report(const std::string& name, const std::string& argument)
{
    const auto work = works().find(name);
    if (work == works().end())
        return "!no work named " + name;
    try {
        if (work->second.setUp)
            work->second.setUp();
        // The reading is taken after setUp, so whatever setUp allocates counts as baseline rather
        // than as the work.
        const long before = residentKiB();
        const std::size_t value = work->second.work(argument);
        return std::to_string(value) + " " + std::to_string(before);
    } catch (const std::exception& e) {
        return std::string("!exception: ") + e.what();
    } catch (...) {
        return "!exception of another type";
    }
}

// Examples: "42 10240" gives value 42, returned true and baselineMiB 10.0. "!no work named x"
// gives failure "no work named x". An empty text means the child wrote nothing and gives "no
// report".
MeasuredChild fromReport(const std::string& text)
{
    MeasuredChild result;
    if (text.empty() || text[0] == '!') {
        result.failure = text.empty() ? "no report" : text.substr(1);
        return result;
    }
    result.returned = true;
    std::size_t end = 0;
    result.value = static_cast<std::size_t>(std::stoull(text, &end));
    result.baselineMiB = std::atol(text.c_str() + end) / 1024.0;
    return result;
}

void writeAll(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
        // An interrupted write is retried. Any other error or a zero-byte write stops quietly, and
        // the parent parses whatever arrived.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        done += static_cast<std::size_t>(count);
    }
}

// What a launcher has done before it reads any document of ours (its options file read, lines
// logged), so that the work's cost is the document's alone.
void warmUp()
{
    TiXmlDocument document;
    Tirovander::FilesystemUtility::loadXmlText(document, "<?xml version='1.0'?><Config><a b='c'>d</a></Config>");
    TV_LOG(Tirovander::LOG_INFO, L"Measured work %s starts", L"");
}

// In the program started again: runs the work before any test, reports and ends.
class MeasuredWorkEnvironment : public ::testing::Environment
{
public:
    // gtest calls environments' SetUp before the first test, so the restarted program measures and
    // exits before any test runs.
    void SetUp() override
    {
        const char* work = std::getenv(WORK_VARIABLE);
        const char* argument = std::getenv(ARGUMENT_VARIABLE);
        const char* log = std::getenv(LOG_VARIABLE);
        const char* channel = std::getenv(REPORT_VARIABLE);
        if (work == nullptr || argument == nullptr || log == nullptr || channel == nullptr)
            return;
        Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(
            L"TIROVANDER_LOGGING_FILE", StringHelper::fromUtf8Str(log));
        Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
        warmUp();
        writeAll(std::atoi(channel), report(work, argument));
        // _exit skips stdio flushing, atexit handlers and static destructors, so buffered output
        // is flushed by hand first.
        std::fflush(nullptr);
        ::_exit(0);
    }
};

// True once the process behind the descriptor has ended, false after timeoutMs.
bool ended(int pidDescriptor, int timeoutMs)
{
    // A pidfd becomes readable once its process exits.
    struct pollfd ready = {pidDescriptor, POLLIN, 0};
    for (;;) {
        const int count = ::poll(&ready, 1, timeoutMs);
        if (count < 0 && errno == EINTR)
            continue;
        // A return of 0 means the time ran out. Errors other than EINTR also give false.
        return count > 0;
    }
}

// The variables the program started again finds, ours added to this process's. A sanitizer
// reserves far more address space than it uses: its own limit on resident memory stands for ours.
std::vector<std::string> childVariables(const std::string& work, const std::string& argument,
                                        const boost::filesystem::path& log, int channel, double addressSpaceMiB)
{
    std::vector<std::string> variables = {std::string(WORK_VARIABLE) + "=" + work,
                                          std::string(ARGUMENT_VARIABLE) + "=" + argument,
                                          std::string(LOG_VARIABLE) + "=" + log.string(),
                                          std::string(REPORT_VARIABLE) + "=" + std::to_string(channel)};
#if defined(TV_ADDRESS_SANITIZER) || defined(TV_THREAD_SANITIZER)
#if defined(TV_ADDRESS_SANITIZER)
    const std::string options = "ASAN_OPTIONS";
#else
    const std::string options = "TSAN_OPTIONS";
#endif
    const char* given = std::getenv(options.c_str());
    // Options already set in this process are kept, with ':' before the limit. For example,
    // "detect_leaks=0" with 512 MiB gives "detect_leaks=0:hard_rss_limit_mb=512".
    variables.push_back(options + "=" + (given != nullptr ? std::string(given) + ":" : std::string()) +
                        "hard_rss_limit_mb=" + std::to_string(static_cast<long>(addressSpaceMiB)));
#else
    (void)addressSpaceMiB;
#endif
    return variables;
}

// In the forked child: the program again, its peak counted from what the child holds now.
void startAgain(const std::vector<char*>& environment, int channel, double addressSpaceMiB)
{
    // Freed memory the parent's heap kept is given back; a forked process starts with its
    // parent's peak, which is set back to what it holds.
    ::malloc_trim(0);
    // Writing "5" to clear_refs resets the process's peak resident size (VmHWM) to what it holds
    // now.
    const int peak = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (peak < 0 || ::write(peak, "5", 1) != 1) {
        writeAll(channel, "!the peak cannot be reset");
        ::_exit(0);
    }
    ::close(peak);
    // The cap is in bytes: 512 MiB becomes 536870912.
    const rlim_t cap = static_cast<rlim_t>(addressSpaceMiB * 1024 * 1024);
    const struct rlimit limit = {cap, cap};
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Clearing FD_CLOEXEC keeps the write end open across execve. RLIMIT_AS is skipped under a
    // sanitizer, whose limit travels in its options instead. stdout goes to /dev/null so the
    // restarted program's gtest output does not appear here.
    if (::fcntl(channel, F_SETFD, 0) != 0 || (!underSanitizer() && ::setrlimit(RLIMIT_AS, &limit) != 0) ||
        quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0) {
        writeAll(channel, "!the child cannot be set up");
        ::_exit(0);
    }
    // The running binary is started again with no arguments beyond its own name.
    char program[] = "/proc/self/exe";
    char* const arguments[] = {program, nullptr};
    ::execve(program, arguments, environment.data());
    // This is reached only when execve failed.
    writeAll(channel, "!the program cannot be started again");
    ::_exit(0);
}

} // namespace

MeasuredWork::MeasuredWork(const std::string& name, const MeasuredWorkFunction& work,
                           const std::function<void()>& setUp)
{
    // gtest takes ownership of the environment it is given.
    if (works().empty())
        ::testing::AddGlobalTestEnvironment(new MeasuredWorkEnvironment);
    // Registering the same name again replaces the earlier work.
    works()[name] = Work{work, setUp};
}

MeasuredChild runMeasured(const std::string& work, const std::string& argument, const boost::filesystem::path& log,
                          double addressSpaceMiB, int timeoutSeconds)
{
    MeasuredChild failed;
    int channel[2];
    // Both ends are close-on-exec. Only the child clears the flag, and only on the write end it
    // passes on.
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        failed.failure = "no pipe";
        return failed;
    }
    std::vector<std::string> added = childVariables(work, argument, log, channel[1], addressSpaceMiB);
    std::vector<char*> environment;
    // These pointers point into added's strings, which live in this frame through the fork and the
    // child's execve.
    for (std::string& variable : added)
        environment.push_back(&variable[0]);
    // A variable of ours replaces one of the same name.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // The name is kept together with its '='. For example, "PATH=/usr/bin" yields "PATH=",
        // which is matched as a prefix against our "NAME=value" entries.
        const std::string name = text.substr(0, text.find('=') + 1);
        const auto named = [&name](const std::string& own) { return own.rfind(name, 0) == 0; };
        if (std::none_of(added.begin(), added.end(), named))
            environment.push_back(*variable);
    }
    environment.push_back(nullptr);

    // Unflushed stdio buffers would otherwise be written twice, once by this process and once by
    // the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        startAgain(environment, channel[1], addressSpaceMiB);
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        failed.failure = "no fork";
        return failed;
    }
    // If pidfd_open fails, finished is false, so the child is killed rather than waited for
    // without a limit.
    const int pidDescriptor = ::pidfd_open(child, 0);
    const bool finished = pidDescriptor >= 0 && ended(pidDescriptor, timeoutSeconds * 1000);
    if (!finished) {
        ::kill(child, SIGKILL);
        if (pidDescriptor >= 0)
            ended(pidDescriptor, 10000);
    }
    if (pidDescriptor >= 0)
        ::close(pidDescriptor);
    int status = 0;
    struct rusage usage = {};
    ::wait4(child, &status, 0, &usage);

    std::string text;
    char buffer[4096];
    ssize_t count;
    // The loop reads until end-of-file, retrying on EINTR.
    while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);

    MeasuredChild result = fromReport(text);
    result.peakMiB = underSanitizer() ? 0.0 : usage.ru_maxrss / 1024.0;
    if (underSanitizer())
        result.baselineMiB = 0.0;
    // A time-out overrides any report. A signal or a non-zero exit status is reported only when no
    // value arrived, and the status message keeps the report's own reason after the comma.
    if (!finished) {
        result.returned = false;
        result.failure = "still running after " + std::to_string(timeoutSeconds) + " s";
    } else if (WIFSIGNALED(status) && !result.returned) {
        result.failure = "ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && !result.returned) {
        result.failure = "ended with status " + std::to_string(WEXITSTATUS(status)) + ", " + result.failure;
    }
    return result;
}
