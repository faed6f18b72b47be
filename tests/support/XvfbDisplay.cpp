/*
 * Starts a private Xvfb server on a random free display number, optionally runs openbox on it, and
 * removes both with the scratch folder. The constructor tries up to 20 numbers from 200 to 5999.
 * It skips any that has a lock file or socket, and keeps the first whose server answers on its
 * Unix socket and also owns the lock file. Only then is m_name set, which startWindowManager needs
 * both for DISPLAY and for its xprop readiness poll. The destructor stops the window manager
 * before the server.
 */
#include "support/XvfbDisplay.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <boost/filesystem/operations.hpp>

#include "support/ScratchDir.h"

namespace {

// Either file is enough to skip the number, so a server that left only one of them behind is not
// disturbed.
bool displayInUse(int number)
{
    const std::string n = std::to_string(number);
    return boost::filesystem::exists("/tmp/.X" + n + "-lock") || boost::filesystem::exists("/tmp/.X11-unix/X" + n);
}

// The process that holds the display's lock file, -1 when none does.
pid_t lockHolder(int number)
{
    // std::stol skips leading whitespace and stops at the first non-digit; a missing, empty or
    // non-numeric file throws and gives -1.
    const std::string text = readWholeFile("/tmp/.X" + std::to_string(number) + "-lock");
    try {
        return static_cast<pid_t>(std::stol(text));
    } catch (const std::exception&) {
        return -1;
    }
}

bool acceptsConnections(int number)
{
    // A successful connect shows a server is listening, not just that a socket file exists;
    // SOCK_CLOEXEC keeps the descriptor out of processes started meanwhile.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // The struct was zeroed and at most size-1 bytes are copied, so sun_path always keeps a
    // terminating null.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// What a command line prints; empty when it cannot run.
std::string commandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[512];
    // Reads until fread returns 0, which covers both end of output and a read error.
    for (size_t count; (count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

} // namespace

XvfbDisplay::XvfbDisplay(bool windowManager, const std::string& secondDesktopClass, const std::string& screenSize)
    : m_directory(makeScratchDirectory("tv-xvfb"))
{
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> numbers(200, 5999);
    // The loop ends at the first server that starts; m_number stays -1 if all 20 attempts fail.
    for (int attempt = 0; attempt < 20 && m_number < 0; ++attempt) {
        const int number = numbers(random);
        if (!displayInUse(number) && startServer(number, screenSize))
            m_number = number;
    }
    // The folder is removed here because the destructor does not run when the constructor throws.
    if (m_number < 0) {
        boost::filesystem::remove_all(m_directory);
        throw std::runtime_error("Xvfb did not start");
    }
    m_name = ":" + std::to_string(m_number);
    if (windowManager)
        startWindowManager(secondDesktopClass);
}

XvfbDisplay::~XvfbDisplay()
{
    m_windowManager.stop();
    m_server.stop();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_directory, ignored);
}

bool XvfbDisplay::startServer(int number, const std::string& screenSize)
{
    const std::string display = ":" + std::to_string(number);
    // The depth is appended to the size, so "1280x1024" becomes "1280x1024x24". -nolisten tcp
    // leaves only the local socket that acceptsConnections probes.
    if (!m_server.start({"Xvfb", display, "-screen", "0", screenSize + "x24", "-nolisten", "tcp", "-noreset"},
                        m_directory / "xvfb.log"))
        return false;
    // Polls every 20 ms for up to 10 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (!m_server.running())
            return false; // another server took the number first
        if (acceptsConnections(number)) {
            // A server started at the same moment may have taken the number: ours, still
            // exiting, would otherwise pass for the one that answers.
            if (lockHolder(number) == m_server.pid())
                return true;
            // Another process owns the lock, so our server lost the number and is stopped before
            // the caller tries another.
            m_server.stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The server is still running but never answered within 10 s, so it is stopped.
    m_server.stop();
    return false;
}

void XvfbDisplay::startWindowManager(const std::string& secondDesktopClass)
{
    std::vector<std::string> command = {"openbox", "--sm-disable"};
    if (!secondDesktopClass.empty()) {
        std::string configuration = readWholeFile("/etc/xdg/openbox/rc.xml");
        // rfind finds the last closing tag, so the rule is appended at the end of the applications
        // section.
        const std::size_t end = configuration.rfind("</applications>");
        if (end == std::string::npos)
            throw std::runtime_error("no <applications> in openbox's rc.xml");
        // For class "Foo" this inserts an application rule with class "Foo" and desktop 2 just
        // before the closing tag.
        configuration.insert(end, "<application class=\"" + secondDesktopClass
                                      + "\" type=\"normal\"><desktop>2</desktop></application>\n");
        // No pop-up naming the desktop over the windows when a test switches desktops.
        const std::string popUp = "<popupTime>875</popupTime>";
        const std::size_t popUpTime = configuration.find(popUp);
        // If this exact default value is absent, the configuration is used unchanged.
        if (popUpTime != std::string::npos)
            configuration.replace(popUpTime, popUp.size(), "<popupTime>0</popupTime>");
        const boost::filesystem::path file = m_directory / "rc.xml";
        ScratchDir::writeFile(file, configuration);
        command.insert(command.end(), {"--config-file", file.string()});
    }
    // openbox reads DISPLAY from its environment, which the child inherits.
    const char* previous = std::getenv("DISPLAY");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("DISPLAY", m_name.c_str(), 1);
    const bool started = m_windowManager.start(command, m_directory / "openbox.log");
    // The test process's DISPLAY is restored whether or not openbox started.
    if (previous != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (!started)
        throw std::runtime_error("openbox did not start");
    // Windows mapped before it manages the screen would stay unmanaged: wait until it announces
    // itself on the root window.
    const std::string check = "xprop -display " + m_name + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // xprop prints "window id" once the property exists; until then, or when xprop fails and
    // prints nothing, polling continues until openbox exits or 10 s pass.
    while (commandOutput(check).find("window id") == std::string::npos) {
        if (!m_windowManager.running() || std::chrono::steady_clock::now() > end)
            throw std::runtime_error("openbox did not take the screen");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
