#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>
#include <boost/filesystem/path.hpp>

// Helpers for tests that run real peers (nginx, proxies) on loopback.

// A port that was free on 127.0.0.1 a moment ago (the kernel's choice).
unsigned short freeLoopbackPort();

// True once a TCP connection to 127.0.0.1:port succeeds, false after timeoutMs.
bool waitForLoopbackPort(unsigned short port, int timeoutMs);

// Whether that process holds the socket listening on port: two tests may be told the same free
// port, and a peer that lost the race would find the other one's server answering there.
bool listensOnPort(pid_t process, unsigned short port);

// A new, unique, empty directory under the system's temporary directory.
boost::filesystem::path makeScratchDirectory(const std::string& prefix);

// Reads a whole file ("" when it cannot be read).
std::string readWholeFile(const boost::filesystem::path& file);

// The file's lines that end with a line feed, without it: a peer may be writing the last one.
std::vector<std::string> readCompleteLines(const boost::filesystem::path& file);

// True while the thread (a thread id, or a process id for its main thread) of that process sleeps
// in nanosleep() or sleep(): a synchronisation point on a peer that pauses between two steps.
bool threadSleeping(pid_t process, pid_t thread);

class PeerProcess;

// Starts the command made for each try's port until the port answers (a few tries when
// another process takes the port in between); throws std::runtime_error with the program's
// output (directory / "output.log") when it never does.
void startOnFreePort(PeerProcess& process, unsigned short& port, const boost::filesystem::path& directory,
                     const std::function<std::vector<std::string>(unsigned short)>& command, const char* name);

// One child program, started without a shell, with no descriptor of ours but its standard
// streams (stdin from /dev/null, stdout and stderr appended to a log file). The child is
// terminated with its process group (SIGTERM, then SIGKILL after 2 s) and reaped by stop() and by the destructor, and
// also receives SIGTERM if the thread that started it ends first: start peers from the test's
// own thread.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // argv[0] is the program (searched on PATH). False when the fork failed.
    bool start(const std::vector<std::string>& argv, const boost::filesystem::path& outputLog);
    // True while the child has not exited.
    bool running();
    // The exit code (128 + the signal number for a child ended by a signal) once the child has
    // ended, -1 when it still runs after timeoutMs.
    int waitForExit(int timeoutMs);
    void stop();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
