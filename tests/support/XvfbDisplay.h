#pragma once

#include <string>
#include <boost/filesystem/path.hpp>

#include "support/PeerProcess.h"

// A virtual X display of our own (Xvfb, 24 bits, 1280 x 1024 unless said) on a display number
// nobody uses, optionally with a window manager (openbox), so that window tests run under plain
// ctest anywhere. Logs go to a scratch folder removed by the destructor, which also stops both
// processes. The constructor throws std::runtime_error when the display does not come up.
//
//   XvfbDisplay display;                 // display.name() is ":<n>"
//   setenv("DISPLAY", display.name().c_str(), 1);
class XvfbDisplay
{
public:
    // With a window manager, which may open the windows of one class (secondDesktopClass) on its
    // second desktop, not shown: its usual configuration otherwise (four desktops, the first one
    // shown), without the pop-up that names the desktop shown after a switch. The screen's size is
    // written as Xvfb takes it ("1366x768").
    explicit XvfbDisplay(bool windowManager = false, const std::string& secondDesktopClass = std::string(),
                         const std::string& screenSize = "1280x1024");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& name() const { return m_name; }
    int number() const { return m_number; }
    const boost::filesystem::path& directory() const { return m_directory; }

private:
    bool startServer(int number, const std::string& screenSize);
    void startWindowManager(const std::string& secondDesktopClass);

    boost::filesystem::path m_directory;
    std::string m_name;
    int m_number = -1;
    PeerProcess m_server;
    PeerProcess m_windowManager;
};
