/*
 * Starts child programs with fork and execv and reports how they ended. A call is waited for on a
 * thread the manager keeps (createProcess), on the caller's own thread (createBlockingProcess), or
 * not waited for at all and reaped by a background thread (createSeparateProcess). processThread
 * builds argv, learns of a failed exec through a close-on-exec pipe, waits in waitForChild and
 * passes the exit value to the call's completion. stopWaiting raises a flag and signals an eventfd
 * so that waiters leave their loops; the destructor calls it before joining its threads.
 * ThreadHelper shifts the calling thread's scheduling priority for its lifetime and restores it
 * afterwards.
 */
#include "system/ProcessManager.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <boost/thread/lock_guard.hpp>

#include "core/Log.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

// Exit code of a child whose exec failed.
const int EXEC_FAILED_CODE = 127;
// How long the destructor waits for each of its threads.
const long THREAD_JOIN_BOUND_MS = 2000;

// A function-local static, so the mutex is built on first use from any thread, whatever the order
// of static initialisation.
boost::mutex& urlOpenerMutex()
{
    static boost::mutex mutex;
    return mutex;
}

// Empty until setUrlOpener gives it a value; read and written only under urlOpenerMutex().
boost::function<bool(const std::string&)>& urlOpener()
{
    static boost::function<bool(const std::string&)> opener;
    return opener;
}

std::wstring wide(const std::string& utf8)
{
    return StringHelper::fromUtf8Str(utf8);
}

// The argument after these is the connection token: it never reaches the log.
bool isTokenSwitch(const std::string& argument)
{
    return argument == "--token" || argument == "-t";
}

// Marks every descriptor above 2 close-on-exec. Runs in the forked child: system calls only.
void closeOnExecAboveStandardStreams(int highestDescriptor)
{
    // One call marks every descriptor from 3 upward. When the call fails, the loop marks them one
    // by one, up to the bound the parent worked out before fork.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    for (int fd = 3; fd <= highestDescriptor; ++fd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Worked out in the parent before fork. With a soft limit of 1024 it returns 1023. When the limit
// is unknown, infinite or above 1048576, it returns 1048575 so the fallback loop stays bounded.
int highestPossibleDescriptor()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1048576) {
        return 1048575;
    }
    return static_cast<int>(limit.rlim_cur) - 1;
}

// An exit with code 3 gives 3. A child killed by SIGKILL (9) gives 137. Any other status gives 0.
int valueOfStatus(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 0;
}

} // namespace

// Shared by every manager. Pre-increment makes the first id 1.
std::atomic<int> ProcessManager::m_nextProcessId{0};

ProcessManager::ProcessManager()
    : m_stopRequested(false)
    , m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_stopFd < 0) {
        TV_LOG(LOG_ERROR, L"Unable to create the child-wait stop descriptor : error %i", errno);
    }
}

ProcessManager::~ProcessManager()
{
    // Stop first so waiter threads leave their loops before the joins. The swap lets the joins run
    // without holding m_threadsMutex.
    stopWaiting();
    std::list<boost::shared_ptr<boost::thread> > threads;
    {
        boost::lock_guard<boost::mutex> lock(m_threadsMutex);
        threads.swap(m_threads);
    }
    for (const boost::shared_ptr<boost::thread>& thread : threads) {
        // Each thread gets at most 2000 ms before it is detached and left running.
        if (!thread->try_join_for(boost::chrono::milliseconds(THREAD_JOIN_BOUND_MS))) {
            TV_LOG(LOG_ERROR, L"A child-process thread did not end in time");
            thread->detach();
        }
    }
    if (m_stopFd >= 0) {
        close(m_stopFd);
    }
}

int ProcessManager::getNextProcessId()
{
    return ++m_nextProcessId;
}

void ProcessManager::setUrlOpener(const boost::function<bool(const std::string&)>& opener)
{
    boost::lock_guard<boost::mutex> lock(urlOpenerMutex());
    urlOpener() = opener;
}

int ProcessManager::createProcess(ProcessCall call)
{
    const int id = getNextProcessId();
    // The id is returned at once; the thread later passes it to the completion.
    addThread([this, id, call]() { processThread(id, call, true); });
    return id;
}

void ProcessManager::createBlockingProcess(ProcessCall call)
{
    // Runs on the caller's thread and is interruptible: a boost thread interruption ends the wait.
    processThread(call.id, call, true, true);
}

void ProcessManager::createSeparateProcess(ProcessCall call)
{
    processThread(call.id, call, false);
}

void ProcessManager::stopWaiting()
{
    m_stopRequested = true;
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        // EAGAIN means the counter cannot grow, which leaves the descriptor already readable.
        if (write(m_stopFd, &one, sizeof(one)) < 0 && errno != EAGAIN) {
            TV_LOG(LOG_ERROR, L"Unable to wake the child-wait threads : error %i", errno);
        }
    }
}

void ProcessManager::addThread(const boost::function<void()>& body)
{
    // Pruned before the lock is taken, because pruneFinishedThreads takes the same non-recursive
    // mutex.
    pruneFinishedThreads();
    boost::lock_guard<boost::mutex> lock(m_threadsMutex);
    m_threads.push_back(boost::shared_ptr<boost::thread>(new boost::thread(body)));
}

void ProcessManager::pruneFinishedThreads()
{
    boost::lock_guard<boost::mutex> lock(m_threadsMutex);
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        // A waiter thread may start the next process (a game asking to be started again).
        if ((*it)->get_id() == boost::this_thread::get_id()) {
            ++it;
        } else if ((*it)->try_join_for(boost::chrono::milliseconds(0))) {
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

void ProcessManager::openLoaderInBrowser()
{
    const FilesystemUtility::Path loader = FilesystemUtility::getWorkingDirectory() / "loader.swf";
    const std::string url = "file://" + loader.string();
    // Called under the lock: whoever unregisters the opener waits for a call in progress.
    boost::lock_guard<boost::mutex> lock(urlOpenerMutex());
    const boost::function<bool(const std::string&)>& opener = urlOpener();
    if (!opener) {
        TV_LOG(LOG_WARN, L"No browser available to open %s", wide(url).c_str());
        return;
    }
    opener(url);
}

ProcessManager::WaitResult ProcessManager::waitForChild(int pid, int& status, bool interruptible)
{
    // When pidfd_open fails the loop falls back to timed polls. The descriptor is closed on every
    // return path.
    const int pidFd = pidfd_open(pid, 0);
    while (!m_stopRequested) {
        // Checked before polling, so a child that has already ended returns without sleeping.
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            if (pidFd >= 0) {
                close(pidFd);
            }
            return WAIT_DONE;
        }
        if (waited < 0 && errno != EINTR) {
            if (pidFd >= 0) {
                close(pidFd);
            }
            return WAIT_FAILED;
        }
        // Sleep until the child ends or a stop arrives; without a process descriptor, look
        // again every 100 ms.
        struct pollfd fds[2];
        nfds_t count = 0;
        if (m_stopFd >= 0) {
            fds[count++] = {m_stopFd, POLLIN, 0};
        }
        if (pidFd >= 0) {
            fds[count++] = {pidFd, POLLIN, 0};
        }
        // 50 ms when interruptible, so interruption is noticed quickly. 1000 ms with a process
        // descriptor, since its readiness wakes the poll anyway. Otherwise 100 ms.
        poll(fds, count, interruptible ? 50 : pidFd >= 0 ? 1000 : 100);
        if (interruptible && boost::this_thread::interruption_requested()) {
            if (pidFd >= 0) {
                close(pidFd);
            }
            return WAIT_INTERRUPTED;
        }
    }
    if (pidFd >= 0) {
        close(pidFd);
    }
    return WAIT_ABANDONED;
}

void ProcessManager::reapInBackground(int pid)
{
    // The thread's only job is to collect the child's exit status so it does not stay a zombie.
    addThread([this, pid]() {
        int status = 0;
        waitForChild(pid, status);
    });
}

void ProcessManager::processThread(int id, ProcessCall call, bool wait, bool interruptible)
{
    const boost::function<void(int, int)> completion = call.completion;
    // argv points into this copy and into the by-value call's arguments, so both must outlive
    // execv.
    const std::string executable = call.executable;
    const std::wstring fileName = wide(boost::filesystem::path(executable).filename().string());

    std::vector<char*> argv;
    // Two extra slots: the executable and the terminating null.
    argv.reserve(call.arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    bool hideNext = false;
    int index = 1;
    for (const std::string& argument : call.arguments) {
        // The page is opened instead of a child; what follows it is not read.
        if (argument == "loader.swf") {
            openLoaderInBrowser();
            return;
        }
        // hideNext comes from the previous argument, so the value after a token switch is logged
        // as empty.
        TV_LOG(LOG_DEBUG, L"Arg[%i] : %s", index++, hideNext ? L"" : wide(argument).c_str());
        hideNext = isTokenSwitch(argument);
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The child writes errno here when its exec fails; a successful exec closes it.
    int execReport[2];
    // With O_CLOEXEC a successful exec closes the write end and the parent reads 0 bytes. A failed
    // exec sends the errno's bytes. If the pipe cannot be made, the launch goes on without the
    // report.
    if (pipe2(execReport, O_CLOEXEC) != 0) {
        execReport[0] = execReport[1] = -1;
    }
    // Worked out before fork so that the child makes system calls only.
    const int highestDescriptor = highestPossibleDescriptor();

    int value = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child starts with no blocked signal, whatever this thread blocks.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        closeOnExecAboveStandardStreams(highestDescriptor);
        execv(argv[0], argv.data());
        const int error = errno;
        if (execReport[1] >= 0) {
            ssize_t ignored = write(execReport[1], &error, sizeof(error));
            (void)ignored;
        }
        // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent.
        _exit(EXEC_FAILED_CODE);
    }

    // The parent must close its write end, or its read would never see end-of-file.
    if (execReport[1] >= 0) {
        close(execReport[1]);
    }
    if (pid < 0) {
        TV_LOG(LOG_ERROR, L"Impossible d'allouer assez de mémoire pour copier la table des pages du père et "
                          L"d'allouer la structure de tâche pour le fils.");
        value = -1;
    } else {
        TV_LOG(LOG_TRACE, L"TODO Process père, fils lancé");
        if (execReport[0] >= 0) {
            int error = 0;
            ssize_t got;
            // Blocks until the exec succeeds or fails; a read broken by a signal is retried.
            do {
                got = read(execReport[0], &error, sizeof(error));
            } while (got < 0 && errno == EINTR);
            // A failed exec still leaves a child that exits with 127, which the wait below then
            // collects.
            if (got == static_cast<ssize_t>(sizeof(error))) {
                TV_LOG(LOG_ERROR, L"ERROR LAUNCHING PROCESS %s - error%i", wide(executable).c_str(), error);
            }
        }
    }
    if (execReport[0] >= 0) {
        close(execReport[0]);
    }

    // A failed fork skips the wait and keeps the value -1.
    if (wait && pid > 0) {
        int status = 0;
        switch (waitForChild(pid, status, interruptible)) {
        case WAIT_DONE:
            value = valueOfStatus(status);
            break;
        case WAIT_FAILED:
            TV_LOG(LOG_ERROR, L"Impossible d'attendre le processus fils : error %i", errno);
            value = -1;
            break;
        case WAIT_ABANDONED:
            TV_LOG(LOG_INFO, L"Stopped waiting for %s (pid %i): it keeps running", fileName.c_str(), pid);
            // A stop was requested: return without calling the completion.
            return;
        case WAIT_INTERRUPTED:
            TV_LOG(LOG_INFO, L"Stopped waiting for %s (pid %i): it keeps running", fileName.c_str(), pid);
            // Another thread reaps the child. The interruption is then rethrown; the explicit
            // throw covers a thread where interruption_point does not throw. The completion is not
            // called.
            reapInBackground(pid);
            boost::this_thread::interruption_point();
            throw boost::thread_interrupted();
        }
    }

    if (wait) {
        if (value != 0) {
            TV_LOG(LOG_ERROR, L"Valeur de retour de l'executable %s : %i", fileName.c_str(), value);
        }
        if (value == -1) {
            TV_LOG(LOG_ERROR, L"Impossible d'executer le process %ls : %i", wide(executable).c_str(), errno);
        }
    } else {
        TV_LOG(LOG_INFO, L"pid de l'executable %s : %i", fileName.c_str(), static_cast<int>(pid));
        if (pid > 0) {
            reapInBackground(pid);
        }
    }

    TV_LOG(LOG_DEBUG, L"clean des structures de travail");

    // A separate process with a negative call.id never reaches its completion.
    if (completion && id >= 0) {
        completion(id, value);
    }
}

// Moves the priority by 5 and clamps it to the policy's range. Under SCHED_FIFO a priority of 10
// with PRIORITY_LOWER becomes 5, and a priority of 3 becomes -2, clamped to 1. Where the minimum
// and maximum are both 0, nothing changes.
ThreadHelper::ThreadHelper(int priority)
    : m_savedPriority(0)
    , m_succeeded(true)
{
    int policy = 0;
    struct sched_param parameters;
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) {
        m_succeeded = false;
        return;
    }
    m_savedPriority = parameters.sched_priority;
    int wanted = m_savedPriority;
    if (priority == PRIORITY_LOWER) {
        wanted -= 5;
    } else if (priority == PRIORITY_HIGHER) {
        wanted += 5;
    }
    const int lowest = sched_get_priority_min(policy);
    const int highest = sched_get_priority_max(policy);
    if (wanted < lowest) {
        wanted = lowest;
    }
    if (wanted > highest) {
        wanted = highest;
    }
    parameters.sched_priority = wanted;
    if (pthread_setschedparam(pthread_self(), policy, &parameters) != 0) {
        m_succeeded = false;
    }
}

// Restores the saved priority under the thread's current policy. m_succeeded turns false when
// either call fails.
ThreadHelper::~ThreadHelper()
{
    int policy = 0;
    struct sched_param parameters;
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) {
        m_succeeded = false;
        return;
    }
    parameters.sched_priority = m_savedPriority;
    if (pthread_setschedparam(pthread_self(), policy, &parameters) != 0) {
        m_succeeded = false;
    }
}

} // namespace Tirovander
