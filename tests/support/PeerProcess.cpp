/*
 * Runs and watches peer programs for tests on loopback. startOnFreePort ties the pieces together:
 * it takes a port from freeLoopbackPort, builds the command for it, has PeerProcess::start fork
 * and exec it with its output in directory/output.log, then polls waitForLoopbackPort and
 * listensOnPort until that very process answers, and tries a new port when the child dies or never
 * listens. PeerProcess keeps only the child's pid, and running, waitForExit and stop set it to -1
 * once they have reaped the child.
 */
#include "support/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <boost/filesystem/operations.hpp>

// Binding port 0 lets the kernel pick the port, read back with getsockname; the socket is closed
// before returning, so the port is free but not reserved.
unsigned short freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket() failed");
    }
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() on loopback failed");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool listensOnPort(pid_t process, unsigned short port)
{
    // The inodes of the listening sockets on that port, then the process's descriptors.
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const std::size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos
                && std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
                inodes.insert("socket:[" + inode + "]");
        }
    }
    if (inodes.empty())
        return false;
    // A socket descriptor links to "socket:[<inode>]", the text built above, so one match proves
    // the process holds a listener on the port; an unreadable fd folder, as for a process that is
    // gone, gives false.
    const boost::filesystem::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator entry(descriptors, error), end; !error && entry != end;
         entry.increment(error)) {
        char target[64];
        const ssize_t length = ::readlink(entry->path().c_str(), target, sizeof(target) - 1);
        if (length > 0 && inodes.count(std::string(target, static_cast<std::size_t>(length))) != 0)
            return true;
    }
    return false;
}

// The deadline is checked after each attempt, so even a timeout of 0 makes one connection attempt.
bool waitForLoopbackPort(unsigned short port, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address;
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (connected) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool threadSleeping(pid_t process, pid_t thread)
{
    // The first field is the number of the system call the thread is blocked in; for a running
    // thread it is a word, the extraction fails and the result is false, as it is when the thread
    // is gone.
    std::ifstream in("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return in && (number == SYS_clock_nanosleep || number == SYS_nanosleep);
}

boost::filesystem::path makeScratchDirectory(const std::string& prefix)
{
    const boost::filesystem::path directory =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(prefix + "-%%%%-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(directory);
    return directory;
}

std::string readWholeFile(const boost::filesystem::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> readCompleteLines(const boost::filesystem::path& file)
{
    const std::string text = readWholeFile(file);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const std::vector<std::string>& argv, const boost::filesystem::path& outputLog)
{
    // Ends and reaps any child still running before m_pid is replaced.
    stop();
    // Arguments and log path are built before fork so the child allocates nothing before exec; the
    // pointers stay valid because argv outlives the call.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::string logPath = outputLog.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child exits instead.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // A failed open leaves the inherited stream in place; a failed exec ends in _exit(127),
        // which runs none of the exit handlers copied from the parent.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) {
            ::dup2(in, 0);
        }
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    m_pid = pid;
    return true;
}

bool PeerProcess::running()
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    // waitpid returns the pid once the child has ended, 0 while it runs, and -1 on error, which
    // gives false but keeps m_pid.
    const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        m_pid = -1;
        return false;
    }
    return result == 0;
}

int PeerProcess::waitForExit(int timeoutMs)
{
    if (m_pid <= 0) {
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A child ended by SIGTERM (15) gives 143.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void PeerProcess::stop()
{
    if (m_pid <= 0) {
        return;
    }
    // The whole group: peers that fork one child per connection leave none behind.
    ::kill(-m_pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

void startOnFreePort(PeerProcess& process, unsigned short& port, const boost::filesystem::path& directory,
                     const std::function<std::vector<std::string>(unsigned short)>& command, const char* name)
{
    // Up to five ports are tried, and a failed fork stops at once. Each try allows up to 100
    // rounds of a 100 ms connect poll, about 10 s; a child that exits, for example on a port taken
    // in between, ends the rounds early.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freeLoopbackPort();
        if (!process.start(command(port), directory / "output.log")) {
            break;
        }
        for (int wait = 0; wait < 100 && process.running(); ++wait) {
            if (waitForLoopbackPort(port, 100) && listensOnPort(process.pid(), port)) {
                return;
            }
        }
        process.stop();
    }
    // The scratch folder is removed before throwing, and the message carries what the program
    // printed.
    const std::string output = readWholeFile(directory / "output.log");
    boost::system::error_code ignored;
    boost::filesystem::remove_all(directory, ignored);
    throw std::runtime_error(std::string(name) + " did not start: " + output);
}
