#pragma once

#include <atomic>
#include <list>
#include <string>
#include <vector>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace Tirovander {

// One child program to start. Copied freely; every copy is independent.
struct ProcessCall
{
    // Chosen by the caller for the blocking and separate starts; createProcess issues its own.
    int id = 0;
    // UTF-8; absolute or relative to the current directory (PATH is not searched).
    std::string executable;
    // UTF-8, without the program itself.
    std::vector<std::string> arguments;
    // (process id, value): the exit code of a waited child (128 + the signal number for one
    // ended by a signal), -1 when the fork failed, 0 for a child that is not waited for.
    boost::function<void(int, int)> completion;
};

// Starts child programs: the game (waited on a thread of its own), programs named by patch
// manifests, the sound engine and a fresh launcher.
//
// Threads: createProcess runs each waiting start on a thread owned by this object, and a child
// that is not waited for is reaped by another such thread. stopWaiting() (and the destructor)
// makes every wait give up; the destructor joins the threads within a bound. A wait given up
// leaves the child running and never calls its completion. The blocking and separate starts
// run on the caller's thread.
//
// Children inherit nothing of ours but the standard streams: every other descriptor is closed
// on exec. A child whose exec fails reports errno to the parent through a pipe and ends with
// code 127; the parent logs the failure (the child never logs).
class ProcessManager
{
public:
    ProcessManager();
    ~ProcessManager();
    ProcessManager(const ProcessManager&) = delete;
    ProcessManager& operator=(const ProcessManager&) = delete;

    // 1, 2, 3... for the whole process, never twice.
    static int getNextProcessId();

    // Starts the call on a waiting thread and returns the new id at once.
    int createProcess(ProcessCall call);
    // Returns once the child has ended and the completion has run. The wait is an interruption
    // point: an interruption of the calling thread leaves the child running (reaped in the
    // background) and boost::thread_interrupted leaves, without the completion.
    void createBlockingProcess(ProcessCall call);
    // Returns right after the start; the completion runs at once with (call id, 0).
    void createSeparateProcess(ProcessCall call);

    void processThread(int id, ProcessCall call, bool wait, bool interruptible = false);

    // Every current and later wait gives up (its completion is not called).
    void stopWaiting();

    // Opens a "file://" address in the user's browser; set by the window. Without one, the
    // address is only logged. The opener runs on a process thread and must not block; once
    // cleared, it is not called any more.
    static void setUrlOpener(const boost::function<bool(const std::string&)>& opener);

private:
    enum WaitResult
    {
        WAIT_DONE,
        WAIT_FAILED,
        WAIT_ABANDONED,
        WAIT_INTERRUPTED
    };

    WaitResult waitForChild(int pid, int& status, bool interruptible = false);
    void reapInBackground(int pid);
    void addThread(const boost::function<void()>& body);
    void pruneFinishedThreads();
    void openLoaderInBrowser();

    static std::atomic<int> m_nextProcessId;

    std::atomic<bool> m_stopRequested;
    int m_stopFd; // eventfd, readable once a stop was requested
    boost::mutex m_threadsMutex;
    std::list<boost::shared_ptr<boost::thread> > m_threads;
};

// Raises (2) or lowers (0) the calling thread's scheduling priority by five steps, within its
// policy's range, for the lifetime of the object. Any other value changes nothing.
class ThreadHelper
{
public:
    enum ThreadPriority
    {
        PRIORITY_LOWER = 0,
        PRIORITY_UNCHANGED = 1,
        PRIORITY_HIGHER = 2
    };

    explicit ThreadHelper(int priority);
    ~ThreadHelper();
    ThreadHelper(const ThreadHelper&) = delete;
    ThreadHelper& operator=(const ThreadHelper&) = delete;

    bool hasSucceeded() const { return m_succeeded; }

private:
    int m_savedPriority;
    bool m_succeeded;
};

} // namespace Tirovander
