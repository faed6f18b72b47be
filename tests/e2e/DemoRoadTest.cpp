// The launcher as the player gets it: the demo launcher (built for the demo server on a loopback
// port of its own and the demo signing key) started as a process in the demo installation, its
// window on a display of the test, against the demo update server (nginx), the demo game and the
// sound engine. These tests share that port: CTest runs them one at a time.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "support/FileLockHolder.h"
#include "support/LockHolder.h"
#include "support/PeerProcess.h"
#include "support/ProxyServers.h"
#include "support/ScratchDir.h"
#include "support/Shell.h"
#include "support/XvfbDisplay.h"

namespace fs = boost::filesystem;

namespace {

const char* const PLAY_ENABLED = "Mises à jour terminées, le jeu est à jour";
const char* const NEW_LAUNCHER = "New version of tirovander obtained";
const char* const ARCHIVES = "/games/varnu2/arch/";
const char* const RESTART_REFUSED = "Impossible de programmer un redemarrage du systeme";
// The class the window manager knows the launcher's windows by (its program's name).
const char* const LAUNCHER_WINDOW_CLASS = "Tirovander";
// A band across the News page of the window (its place in the window, its size).
const int NEWS_PAGE_X = 66, NEWS_PAGE_Y = 187, NEWS_PAGE_WIDTH = 300, NEWS_PAGE_HEIGHT = 190;

std::string host()
{
    return "http://127.0.0.1:" + std::to_string(TIROVANDER_E2E_PORT);
}

std::string tool()
{
    return "/usr/bin/python3 " + quote((fs::path(TIROVANDER_SOURCE_DIR) / "scripts/demo/demo.py").string());
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// A Q3V archive as the tests' reference script reads it: "CRC size name" per entry in index
// order, then "property key=value" per property (layout 2.1).
std::vector<std::string> q3vEntries(const std::string& layout, const fs::path& archive)
{
    return lines(run("/usr/bin/python3 " + quote(std::string(TIROVANDER_TEST_DATA) + "/q3v/q3v_archives.py")
                     + " entries " + layout + " " + quote(archive.string())));
}

// The line the reference script gives for an entry of these bytes.
std::string q3vEntry(const std::string& name, const std::string& bytes)
{
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08X", static_cast<unsigned>(crc.checksum()));
    return std::string(hex) + " " + std::to_string(bytes.size()) + " " + name;
}

// The running processes whose program is that file.
std::vector<pid_t> processesOf(const fs::path& executable)
{
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        boost::system::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == executable && !error)
            found.push_back(std::stoi(name));
    }
    return found;
}

// One request as the demo server logs it: method, uri, status, bytes, "range", "via".
struct Request
{
    std::string uri;
    std::string range;
    std::string via;
};

class DemoRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("TIROVANDER_HEADLESS");
        m_display.reset(new XvfbDisplay(true));
        setenv("DISPLAY", m_display->name().c_str(), 1);
        // As in the window tests: the display has no accessibility bus for the toolkit to join.
        setenv("NO_AT_BRIDGE", "1", 1);
    }

    void TearDown() override
    {
        // The launchers we started, and those they restarted.
        for (std::unique_ptr<PeerProcess>& launcher : m_launchers)
            launcher->stop();
        if (!m_launcher.empty())
            for (pid_t pid : processesOf(m_launcher))
                endProcess(pid);
        // No start may have tripped one of the toolkit's checks.
        if (!m_working.empty())
            for (const fs::directory_entry& entry : fs::directory_iterator(m_scratch.path()))
                if (entry.path().extension() == ".log")
                    expectNoToolkitAssertion(entry.path());
        if (!m_working.empty() && fs::exists(m_working / "tirovander.log"))
            expectNoToolkitAssertion(m_working / "tirovander.log");
        m_server.stop();
        m_display.reset();
    }

    static void expectNoToolkitAssertion(const fs::path& log)
    {
        for (const std::string& line : lines(readWholeFile(log)))
            EXPECT_EQ(std::string::npos, line.find("Assertion du toolkit")) << log.filename().string() << ": " << line;
    }

    static void endProcess(pid_t pid)
    {
        ::kill(pid, SIGTERM);
        if (!waitUntil([pid] { return !fs::exists("/proc/" + std::to_string(pid)); }, 5000))
            ::kill(pid, SIGKILL);
    }

    // broken: what goes wrong on the server ("signature", "archive"), empty for nothing.
    void makeSite(const std::string& announce, const std::string& broken = std::string())
    {
        run(tool() + " site --www " + quote(www().string()) + " --host " + host() + " --launcher "
            + quote(TIROVANDER_DEMO_LAUNCHER) + " --keys " + quote(TIROVANDER_DEMO_KEYS) + " --announce " + announce
            + (broken.empty() ? "" : " --break " + broken));
    }

    void install()
    {
        std::string path = run(tool() + " install --dir " + quote((m_scratch / "install").string()) + " --launcher "
                               + quote(TIROVANDER_DEMO_LAUNCHER));
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        m_launcher = path;
        m_working = m_launcher.parent_path().parent_path().parent_path().parent_path();
    }

    void startServer(const std::string& limitRate = std::string())
    {
        m_server.stop();
        // Another process on the port would answer in our server's place (a previous server's
        // workers may still be closing theirs).
        ASSERT_TRUE(waitUntil([] { return !waitForLoopbackPort(TIROVANDER_E2E_PORT, 0); }, 10000))
            << "another process listens on 127.0.0.1:" << TIROVANDER_E2E_PORT
            << ": configure the build again with another TIROVANDER_E2E_PORT";
        const fs::path state = m_scratch / "server";
        const std::string conf = run(tool() + " nginx-conf --state " + quote(state.string()) + " --www "
                                     + quote(www().string()) + " --port " + std::to_string(TIROVANDER_E2E_PORT)
                                     + (limitRate.empty() ? "" : " --limit-rate " + limitRate));
        ASSERT_TRUE(m_server.start({"nginx", "-p", state.string(), "-e", (state / "logs/error.log").string(), "-c",
                                    (state / "nginx.conf").string(), "-g", "daemon off;"},
                                   state / "nginx.out"))
            << conf;
        ASSERT_TRUE(waitForLoopbackPort(TIROVANDER_E2E_PORT, 10000)) << readWholeFile(state / "logs/error.log");
    }

    // Starts the launcher once more, its log kept apart from the previous start's (a start may
    // remove a log past 1 MiB).
    PeerProcess& startAgain()
    {
        const fs::path previous = m_scratch / ("tirovander-" + std::to_string(m_launchers.size()) + ".log");
        fs::rename(m_working / "tirovander.log", previous);
        return startLauncher();
    }

    PeerProcess& startLauncher()
    {
        m_launchers.emplace_back(new PeerProcess);
        const fs::path out = m_scratch / ("launcher-" + std::to_string(m_launchers.size()) + ".out");
        EXPECT_TRUE(m_launchers.back()->start({m_launcher.string()}, out));
        return *m_launchers.back();
    }

    std::string log() const { return readWholeFile(m_working / "tirovander.log"); }
    std::size_t logSize() const { return log().size(); }
    bool logged(const std::string& text, std::size_t from = 0) const
    {
        const std::string all = log();
        return from < all.size() && all.find(text, from) != std::string::npos;
    }
    bool waitForLog(const std::string& text, std::size_t from = 0, int timeoutMs = 60000) const
    {
        return waitUntil([&] { return logged(text, from); }, timeoutMs);
    }
    std::string working(const std::string& relative) const { return readWholeFile(m_working / relative); }

    // The requests the demo server logged so far, oldest first.
    std::vector<Request> requests() const
    {
        std::vector<Request> result;
        for (const std::string& line : lines(readWholeFile(m_scratch / "server/logs/access.log"))) {
            std::vector<std::string> quoted;
            for (std::size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
                const std::size_t close = line.find('"', open + 1);
                quoted.push_back(line.substr(open + 1, close - open - 1));
                open = close + 1;
            }
            std::istringstream words(line);
            std::string method, uri;
            words >> method >> uri;
            result.push_back(Request{uri, quoted.size() > 0 ? quoted[0] : "", quoted.size() > 1 ? quoted[1] : ""});
        }
        return result;
    }
    std::vector<Request> requestsFor(const std::string& uriPart) const
    {
        std::vector<Request> result;
        for (const Request& request : requests())
            if (request.uri.find(uriPart) != std::string::npos)
                result.push_back(request);
        return result;
    }

    // The place of the launcher's first visible window on the display: X and Y.
    static std::map<std::string, int> windowGeometry(pid_t launcher)
    {
        const std::string window =
            run("xdotool search --sync --onlyvisible --pid " + std::to_string(launcher) + " | head -n 1");
        return window.empty() ? std::map<std::string, int>() : geometryOf(window);
    }

    // A window's X, Y, WIDTH and HEIGHT as xdotool gives them.
    static std::map<std::string, int> geometryOf(const std::string& window)
    {
        std::map<std::string, int> geometry;
        for (const std::string& line : lines(run("xdotool getwindowgeometry --shell " + window))) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                geometry[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        }
        return geometry;
    }

    // The inside of a window on the display, without the frame the window manager puts around it:
    // X, Y, WIDTH and HEIGHT.
    static std::map<std::string, int> insideOf(const std::string& window)
    {
        const std::map<std::string, std::string> names = {
            {"Absolute upper-left X", "X"}, {"Absolute upper-left Y", "Y"}, {"Width", "WIDTH"}, {"Height", "HEIGHT"}};
        std::map<std::string, int> geometry;
        for (const std::string& line : lines(run("xwininfo -id " + window))) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::size_t first = line.find_first_not_of(' ');
            const std::map<std::string, std::string>::const_iterator name = names.find(line.substr(first, colon - first));
            if (name != names.end())
                geometry[name->second] = std::atoi(line.c_str() + colon + 1);
        }
        return geometry;
    }

    // The launcher's box over its main window as the screen shows it: both places, the dark
    // pixels of its text and the labels drawn along its bottom (one run of dark pixels each).
    struct ScreenBox
    {
        std::map<std::string, int> main, box;
        int text = 0;
        int labels = 0;
        // The window ids, and the middle of each label on the screen, left to right.
        std::string mainWindow, boxWindow;
        std::vector<std::pair<int, int> > labelsAt;
    };
    ScreenBox readBox(pid_t launcher)
    {
        ScreenBox read;
        for (const std::string& window :
             lines(run("xdotool search --onlyvisible --pid " + std::to_string(launcher) + " || true"))) {
            std::map<std::string, int> geometry = insideOf(window);
            // The main window has the size of its skin.
            const bool main = geometry["WIDTH"] == 566 && geometry["HEIGHT"] == 409;
            (main ? read.main : read.box) = geometry;
            (main ? read.mainWindow : read.boxWindow) = window;
        }
        if (read.box.empty())
            return read;
        const int buttonRow = 44;
        for (const std::string& line :
             lines(run("/usr/bin/python3 " + quote(std::string(TIROVANDER_SOURCE_DIR) + "/tests/support/screen_ink.py")
                       + " " + m_display->name() + " " + std::to_string(read.box["X"]) + " "
                       + std::to_string(read.box["Y"]) + " " + std::to_string(read.box["WIDTH"]) + " "
                       + std::to_string(read.box["HEIGHT"]) + " " + std::to_string(buttonRow) + " 12"))) {
            std::istringstream words(line);
            std::string kind;
            int value = 0;
            words >> kind >> value;
            if (kind == "text")
                read.text = value;
            else if (kind == "labels")
                read.labels = value;
            int y = 0;
            if (kind == "label" && words >> y)
                read.labelsAt.emplace_back(read.box["X"] + value, read.box["Y"] + y);
        }
        return read;
    }

    // Clicks the round Play button of the launcher's window with the display's pointer, once the
    // screen shows it enabled (the log line comes before the window has drawn it). False when it
    // still looks disabled after a minute.
    bool clickPlay(pid_t launcher)
    {
        std::map<std::string, int> geometry = windowGeometry(launcher);
        // The button's place in the window.
        const int left = geometry["X"] + 462;
        const int top = geometry["Y"] + 207;
        const std::string distance = "/usr/bin/python3 "
            + quote(std::string(TIROVANDER_SOURCE_DIR) + "/tests/support/screen_unlike.py") + " " + m_display->name()
            + " " + std::to_string(left) + " " + std::to_string(top) + " "
            + quote(std::string(TIROVANDER_SOURCE_DIR) + "/src/ui/wx/resources/gameAssets/img_playBtnSkinDisabled.png");
        // Drawn disabled the screen is within a few levels of the picture; enabled, 60 or more away.
        if (!waitUntil([&] { return std::atof(run(distance).c_str()) > 30.0; }, 60000))
            return false;
        run("xdotool mousemove --sync " + std::to_string(left + 44) + " " + std::to_string(top + 42) + " sleep 0.3 click 1");
        return true;
    }

    // From a fresh installation to the end of the game started by Play: the game played a sound
    // through the proxy and got its music part, and its end closed the launcher. The game's
    // transcript.
    void playToTheGamesEnd(std::string& transcript)
    {
        makeSite("same");
        install();
        startServer();
        PeerProcess& first = startLauncher();
        ASSERT_TRUE(waitForLog(PLAY_ENABLED)) << log();
        answerRestartQuestion(first);
        PeerProcess& launcher = startAgain();
        ASSERT_TRUE(waitForLog(PLAY_ENABLED)) << log();
        ASSERT_TRUE(clickPlay(launcher.pid())) << log();

        const fs::path game = m_working / "varnu-game.log";
        ASSERT_TRUE(waitUntil([&] { return readWholeFile(game).find("[Varnu demo] ending") != std::string::npos; },
                              60000))
            << readWholeFile(game) << log();
        transcript = readWholeFile(game);
        for (const char* line : {"sound engine answered through the proxy: ", "echo:play(theme)|",
                                 "download speed set to 5, launcher says 5", "part music is up to date",
                                 "[Varnu demo] ending\n"})
            EXPECT_NE(std::string::npos, transcript.find(line)) << line << "\n" << transcript;
        // The engine heard the game through the proxy.
        const std::string heard = readWholeFile(m_working / "Zud.app/Contents/MacOS/zud-received.txt");
        EXPECT_NE(std::string::npos, heard.find("play(theme)|")) << heard;
        // The part the game asked for came from the server and is recorded.
        EXPECT_EQ(1u, requestsFor("music_1.1.zip").size());
        EXPECT_TRUE(fs::exists(m_working / "music/theme.ogg"));
        EXPECT_NE(std::string::npos,
                  working("tirovanderComponents.xml").find("<component name=\"music\" version=\"1.1\" />"));
        // The game's end closes the launcher.
        EXPECT_EQ(0, launcher.waitForExit(20000));
    }

    // The launcher's windows on the display (its main window; a question adds one).
    static std::size_t visibleWindowsOf(pid_t pid)
    {
        return lines(run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " || true")).size();
    }

    // The last patch asks for the computer's restart: the window asks, Yes (the default answer)
    // is refused by this platform and logged, and the launcher closes.
    void answerRestartQuestion(PeerProcess& launcher)
    {
        ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(launcher.pid()) >= 2; }, 30000)) << log();
        run("xdotool key Return");
        EXPECT_EQ(0, launcher.waitForExit(20000));
        EXPECT_TRUE(logged(RESTART_REFUSED)) << log();
    }

    // The separator rows of the News page (offsets from the page's top) and its dark pixels.
    std::string newsPage(pid_t launcher)
    {
        std::map<std::string, int> geometry = windowGeometry(launcher);
        // The page's place in the window and the separators' colour.
        return run("/usr/bin/python3 " + quote(std::string(TIROVANDER_SOURCE_DIR) + "/tests/support/screen_rows.py") + " "
                   + m_display->name() + " " + std::to_string(geometry["X"] + NEWS_PAGE_X) + " "
                   + std::to_string(geometry["Y"] + NEWS_PAGE_Y) + " " + std::to_string(NEWS_PAGE_WIDTH) + " "
                   + std::to_string(NEWS_PAGE_HEIGHT) + " 156 148 143");
    }

    // The entries the News page lists, at least: a separator row under each entry (the last one's
    // is not always drawn), one entry (32 pixels) apart, and dark text. 0 when the page shows no
    // such list.
    std::size_t newsEntriesShown(pid_t launcher)
    {
        std::vector<int> rows;
        int dark = 0;
        for (const std::string& line : lines(newsPage(launcher))) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "dark")
                words >> dark;
            for (int row; kind == "rows" && words >> row;)
                rows.push_back(row);
        }
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (rows[i] - rows[i - 1] != 32)
                return 0;
        return dark > 100 && !rows.empty() ? rows.size() + 1 : 0;
    }

    // The download of the first archive of a fresh installation.
    fs::path firstArchive() const { return m_working / ".tirovander/core_1.0.zip"; }
    // Its size once it holds that many bytes (less after 30 s).
    std::uintmax_t waitForFirstArchive(std::uintmax_t atLeast) const
    {
        std::uintmax_t size = 0;
        waitUntil([&] {
            boost::system::error_code error;
            size = fs::file_size(firstArchive(), error);
            if (error)
                size = 0;
            return size >= atLeast;
        }, 30000);
        return size;
    }

    // The whole screen, saved under the build's tests/e2e-screenshots.
    void saveScreen(const std::string& name)
    {
        const fs::path folder = fs::path(TIROVANDER_BINARY_DIR) / "tests" / "e2e-screenshots";
        fs::create_directories(folder);
        run("/usr/bin/python3 -c 'import sys; from PIL import ImageGrab; "
            "ImageGrab.grab(xdisplay=sys.argv[1]).save(sys.argv[2])' "
            + m_display->name() + " " + quote((folder / (name + ".png")).string()));
    }

    fs::path www() const { return m_scratch / "www"; }

    ScratchDir m_scratch{"tv-e2e"};
    std::unique_ptr<XvfbDisplay> m_display;
    PeerProcess m_server;
    std::vector<std::unique_ptr<PeerProcess> > m_launchers;
    fs::path m_launcher;
    fs::path m_working;
};

} // namespace

TEST_F(DemoRoad, FreshInstallReachesPlayThroughEveryActionAndPastACorruptMirror)
{
    makeSite("same");
    install();
    startServer();
    PeerProcess& launcher = startLauncher();
    ASSERT_TRUE(waitForLog(PLAY_ENABLED)) << log();
    // The downloads and unpacked patches are gone once everything is installed.
    EXPECT_FALSE(logged("Error while freeing Temp Folder"));
    EXPECT_FALSE(fs::exists(m_working / ".tirovander"));

    // Every action of the two core patches left its trace.
    EXPECT_EQ("Varnu demo, version 1.1\n", working("data/readme.txt"));
    EXPECT_EQ("The demo crew\n", working("docs/credits.txt"));
    EXPECT_TRUE(fs::exists(m_working / "bin/setup.sh"));
    EXPECT_EQ((m_working / "data/readme.txt").string() + "\n", working("setup-ran.txt"));
    EXPECT_TRUE(fs::is_symlink(m_working / "data/current-level"));
    EXPECT_EQ(working("data/level.dat"), working("data/current-level"));
    EXPECT_FALSE(fs::exists(m_working / "data/obsolete.txt"));
    const std::string level = working("data/level.dat");
    EXPECT_EQ((1u << 20) + 8 * 512, level.size());
    EXPECT_EQ("level 1.1 edits!", level.substr(65536, 16));
    const std::string components = working("tirovanderComponents.xml");
    EXPECT_NE(std::string::npos, components.find("<component name=\"core\" version=\"1.1\" />"));
    EXPECT_NE(std::string::npos, components.find("<component name=\"voices\" version=\"1.1\" />"));
    EXPECT_EQ(std::string::npos, components.find("<component name=\"music\" version"));

    // The damaged copy on the first mirror was refused and the second mirror's taken.
    EXPECT_TRUE(logged("Download file has invalid Crc. Trying next url"));
    std::vector<std::string> uris;
    for (const Request& request : requests())
        if (request.uri.find("core_1.0_1.1.zip") != std::string::npos)
            uris.push_back(request.uri);
    ASSERT_FALSE(uris.empty());
    EXPECT_EQ("/mirror-broken/arch/core_1.0_1.1.zip", uris.front());
    EXPECT_EQ("/games/varnu2/arch/core_1.0_1.1.zip", uris.back());
    EXPECT_TRUE(requestsFor("music_1.1.zip").empty());

    // The game's data archives: the old one split into two of the newer layout, the loose texts
    // packed into a third, each entry holding the bytes that 1.0 shipped.
    const fs::path shipped = m_scratch / "shipped";
    run("unzip -q -o " + quote((www() / "games/varnu2/arch/core_1.0.zip").string()) + " 'data/*' -d "
        + quote(shipped.string()));
    std::map<std::string, std::string> world;
    for (const std::string& line : q3vEntries("old", shipped / "data/world.q3v"))
        world[line.substr(line.rfind(' ') + 1)] = line;
    ASSERT_EQ(5u, world.size());
    EXPECT_EQ((std::vector<std::string>{world["maps/harbour.map"], world["maps/forest.map"],
                                        "property link=data/sounds.q3v", "property version=1.1"}),
              q3vEntries("2.1", m_working / "data/maps.q3v"));
    EXPECT_EQ((std::vector<std::string>{world["sounds/bell.wav"], world["sounds/wind.wav"], "property version=1.1"}),
              q3vEntries("2.1", m_working / "data/sounds.q3v"));
    std::vector<std::string> texts;
    for (const char* name : {"intro", "credits", "ja"}) {
        const std::string file = std::string("texts/") + name + ".txt";
        texts.push_back(q3vEntry(file, readWholeFile(shipped / "data" / file)));
        EXPECT_FALSE(fs::exists(m_working / "data" / file)) << file;
    }
    texts.push_back("property version=1.1");
    texts.push_back("property languages=en ja");
    EXPECT_EQ(texts, q3vEntries("2.1", m_working / "data/texts.q3v"));
    EXPECT_FALSE(fs::exists(m_working / "data/world.q3v"));

    // The last patch asked for the computer's restart. Started again, the launcher has nothing
    // left to download, and its window lists the news of the player's language.
    answerRestartQuestion(launcher);
    const std::size_t archiveRequests = requestsFor(ARCHIVES).size();
    PeerProcess& again = startAgain();
    ASSERT_TRUE(waitForLog(PLAY_ENABLED)) << log();
    EXPECT_EQ(archiveRequests, requestsFor(ARCHIVES).size());
    EXPECT_TRUE(waitUntil([&] { return newsEntriesShown(again.pid()) >= 3; }, 10000)) << newsPage(again.pid());
    // Each start fetched the feed once its window had registered.
    EXPECT_EQ(2u, requestsFor("/rss/news.xml").size());
    EXPECT_EQ(1u, visibleWindowsOf(again.pid()));
}

TEST_F(DemoRoad, PlayStartsTheGameWhichGetsItsMusicAndSetsTheSpeedWhileTheSoundEngineRelays)
{
    std::string transcript;
    ASSERT_NO_FATAL_FAILURE(playToTheGamesEnd(transcript));
    // The configured port, unless another program (another checkout's tests) held it meanwhile.
    const bool held = logged("LocalTcpServer : port 4242 is held by another socket");
    EXPECT_NE(std::string::npos, transcript.find(held ? "--update-server-port=" : "--update-server-port=4242"))
        << transcript;
}

// Another program holds the remote-control port and the sound engine's port: both servers listen
// on ports of the system's choice, which the game and the engine are given.
TEST_F(DemoRoad, PlayStartsTheGameWhileAnotherProgramHoldsItsDefaultPorts)
{
    PeerProcess holder;
    const fs::path held = m_scratch / "held-ports";
    ASSERT_TRUE(holder.start({"/usr/bin/python3", (fs::path(TIROVANDER_SOURCE_DIR) / "tests/support/port_holder.py").string(),
                              held.string(), "4242", "8080"},
                             m_scratch / "holder.log"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(held); }, 30000));
    std::cout << readWholeFile(held);
    std::string transcript;
    ASSERT_NO_FATAL_FAILURE(playToTheGamesEnd(transcript));
    EXPECT_EQ(std::string::npos, transcript.find("--update-server-port=4242")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("--update-server-port=")) << transcript;
    const std::string engine = readWholeFile(m_working / "Zud.app/Contents/MacOS/zud-argv.txt");
    EXPECT_EQ(std::string::npos, engine.find("--zud-engine-port=8080")) << engine;
    EXPECT_NE(std::string::npos, engine.find("--zud-engine-port=")) << engine;
    for (const char* port : {"4242", "8080"})
        EXPECT_TRUE(logged(std::string("LocalTcpServer : port ") + port + " is held by another socket")) << port;
    holder.stop();
    EXPECT_EQ("", readWholeFile(m_scratch / "holder.log"));
}

TEST_F(DemoRoad, DownloadKilledHalfwayResumesAtTheNextStart)
{
    makeSite("same");
    install();
    startServer("200k");
    PeerProcess& first = startLauncher();
    const std::uintmax_t before = waitForFirstArchive(300000);
    ASSERT_GE(before, 300000u) << log();
    ::kill(first.pid(), SIGKILL);
    EXPECT_EQ(128 + SIGKILL, first.waitForExit(5000));
    first.stop();
    ASSERT_LT(fs::file_size(firstArchive()), 1049857u);

    startServer();
    const std::size_t from = logSize();
    startLauncher();
    ASSERT_TRUE(waitForLog(PLAY_ENABLED, from)) << log().substr(from);
    const std::vector<Request> downloads = requestsFor("core_1.0.zip");
    ASSERT_EQ(2u, downloads.size());
    EXPECT_EQ("-", downloads[0].range);
    ASSERT_EQ(0u, downloads[1].range.find("bytes=")) << downloads[1].range;
    EXPECT_GE(std::stoull(downloads[1].range.substr(6)), before);
    EXPECT_EQ("Varnu demo, version 1.1\n", working("data/readme.txt"));
    EXPECT_EQ("level 1.1 edits!", working("data/level.dat").substr(65536, 16));
}

TEST_F(DemoRoad, NewerLauncherReplacesItselfAndRestarts)
{
    makeSite("newer");
    install();
    startServer();
    PeerProcess& first = startLauncher();
    ASSERT_TRUE(waitForLog(NEW_LAUNCHER)) << log();
    // The window asks before the restart: OK.
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(first.pid()) >= 2; }, 30000));
    run("xdotool key Return");
    EXPECT_EQ(0, first.waitForExit(20000));
    ASSERT_TRUE(waitForLog("Version de l'updater: 2.5.2242")) << log();
    ASSERT_TRUE(waitForLog(PLAY_ENABLED)) << log();

    // The bundle's program is the signed download, and it is the one running.
    EXPECT_EQ(readWholeFile(www() / "games/varnu2/launcher/Tirovander"), readWholeFile(m_launcher));
    EXPECT_EQ(1u, processesOf(m_launcher).size());
    EXPECT_TRUE(logged("Launcher signature verified"));
    EXPECT_FALSE(fs::exists(m_working / "_trv"));
    EXPECT_EQ(1u, requestsFor("/launcher/Tirovander.sig").size());
    EXPECT_EQ("Varnu demo, version 1.1\n", working("data/readme.txt"));
}

TEST_F(DemoRoad, TheOptionsProxyCarriesEveryRequest)
{
    makeSite("same");
    install();
    TinyproxyServer proxy;
    ScratchDir::writeFile(m_working / "tirovander.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Config>\n    <Proxy>\n"
                          "        <proxy-enabled>1</proxy-enabled>\n        <proxy-url>127.0.0.1</proxy-url>\n"
                          "        <proxy-port>" + std::to_string(proxy.port()) + "</proxy-port>\n"
                          "        <proxy-type>0</proxy-type>\n    </Proxy>\n</Config>\n");
    startServer();
    startLauncher();
    ASSERT_TRUE(waitForLog(PLAY_ENABLED)) << log();

    const std::vector<Request> all = requests();
    EXPECT_GE(all.size(), 5u);
    for (const Request& request : all)
        EXPECT_NE(std::string::npos, request.via.find("tinyproxy")) << request.uri << " came without the proxy";
    EXPECT_FALSE(requestsFor(ARCHIVES).empty());
}

TEST_F(DemoRoad, ErrorBoxesOfAServerGoneWrongAreReadOffTheScreenAndAnswered)
{
    const struct
    {
        const char* announce;
        const char* broken;
        const char* failure;
        // The start of the box's text, as the log tells it.
        const char* text;
    } cases[] = {
        {"newer", "signature", "failed its signature check", "The new version of the updater could not be installed."},
        {"same", "archive", "Download file has invalid Crc", "There is a problem with the update server."},
    };
    install();
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        makeSite(c.announce, c.broken);
        if (first)
            startServer();
        // Each start writes a log of its own.
        PeerProcess& launcher = first ? startLauncher() : startAgain();
        first = false;
        ASSERT_TRUE(waitForLog(std::string("Erreur affichee : ") + c.text, 0, 120000)) << log();
        EXPECT_TRUE(logged(c.failure)) << log();
        ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(launcher.pid()) >= 2; }, 30000));
        // Where the window manager put it, once it stays there.
        ScreenBox seen;
        ASSERT_TRUE(waitUntil([&] {
            const ScreenBox before = readBox(launcher.pid());
            seen = readBox(launcher.pid());
            return !seen.box.empty() && !seen.main.empty() && before.box == seen.box;
        }, 30000));
        const int boxMiddle = seen.box["X"] + seen.box["WIDTH"] / 2;
        const int mainMiddle = seen.main["X"] + seen.main["WIDTH"] / 2;
        EXPECT_LE(std::abs(boxMiddle - mainMiddle), 8) << "the box lies over the main window";
        EXPECT_GT(seen.box["Y"], seen.main["Y"]);
        EXPECT_LT(seen.box["Y"] + seen.box["HEIGHT"], seen.main["Y"] + seen.main["HEIGHT"]);
        EXPECT_GE(seen.box["HEIGHT"], 90) << "a text and a row of buttons";
        EXPECT_GT(seen.text, 200) << "its text is drawn";
        EXPECT_EQ(2, seen.labels) << "Help and Cancel, each with its label";

        // Escape is its Cancel: the launcher closes.
        run("xdotool key Escape");
        EXPECT_EQ(0, launcher.waitForExit(20000)) << log();
    }
    EXPECT_FALSE(fs::exists(m_working / "_trv")) << "the refused launcher is not kept";
}

namespace {

// The prompts a start can raise within moments of its window being created, each read off the
// whole screen where it lies: above the main window, drawn, holding the keyboard, and answered
// with the pointer.
class StartUpPrompts : public DemoRoad
{
protected:
    // A display without a window manager in place of the fixture's.
    void bareDisplay()
    {
        m_display.reset();
        m_display.reset(new XvfbDisplay(false));
        setenv("DISPLAY", m_display->name().c_str(), 1);
    }

    // The top-level windows bottom to top: as the window manager stacks its clients when there
    // is one, else as the display server stacks the root's children.
    static std::vector<long> stackingOrder(bool windowManager)
    {
        std::vector<long> order;
        if (windowManager) {
            const std::string list = run("xprop -root _NET_CLIENT_LIST_STACKING");
            std::istringstream ids(list.substr(list.find('#') + 1));
            for (std::string id; std::getline(ids, id, ',');)
                order.push_back(std::strtol(id.c_str(), nullptr, 16));
            return order;
        }
        // xwininfo lists the children top first.
        for (const std::string& line : lines(run("xwininfo -root -children"))) {
            const std::size_t id = line.find("0x");
            if (id != std::string::npos && line.find("child") == std::string::npos)
                order.insert(order.begin(), std::strtol(line.c_str() + id, nullptr, 16));
        }
        return order;
    }

    // The window with the keyboard: the window manager's active window, else the input focus.
    static long focusedWindow(bool windowManager)
    {
        if (windowManager) {
            const std::string active = run("xprop -root _NET_ACTIVE_WINDOW");
            return std::strtol(active.c_str() + active.find('#') + 1, nullptr, 16);
        }
        return std::atol(run("xdotool getwindowfocus").c_str());
    }

    static std::ptrdiff_t placeIn(const std::vector<long>& order, const std::string& window)
    {
        const std::vector<long>::const_iterator found = std::find(order.begin(), order.end(), std::atol(window.c_str()));
        return found == order.end() ? -1 : found - order.begin();
    }
};

} // namespace

TEST_F(StartUpPrompts, EachOpensOverTheNewWindowWithTheKeyboardAndItsPointerAnswerClosesTheLauncher)
{
    const struct
    {
        const char* name;
        // What the site is ("" for no server), and what the start meets.
        const char* announce;
        const char* setting;
        // What the log tells of it ("" when nothing), its buttons and the one clicked (Cancel,
        // else the only answer).
        const char* logged;
        int labels;
        int answer;
    } cases[] = {
        {"server-stopped", "", "", "Erreur affichee : Impossible to connect to the internet", 3, 1},
        {"definitions-404", "same", "no-definitions", "Erreur affichee : This version of", 3, 1},
        {"already-running", "", "locked", "", 2, 1},
        {"launcher-restart", "newer", "", NEW_LAUNCHER, 1, 0},
    };
    for (const bool windowManager : {true, false}) {
        if (!windowManager)
            bareDisplay();
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + (windowManager ? "" : "-bare");
            SCOPED_TRACE(name);
            m_server.stop();
            // No process left on the port: a start without the server is refused at once.
            ASSERT_TRUE(waitUntil([] { return !waitForLoopbackPort(TIROVANDER_E2E_PORT, 0); }, 10000));
            fs::remove_all(m_scratch / "install");
            fs::remove_all(www());
            install();
            if (*c.announce != '\0') {
                makeSite(c.announce);
                if (std::string(c.setting) == "no-definitions")
                    fs::remove_all(www() / "games/varnu2/updater");
                startServer();
            }
            std::unique_ptr<LockHolder> other;
            if (std::string(c.setting) == "locked") {
                other.reset(new LockHolder(m_working / "net.tirovander.varnu2.lock"));
                ASSERT_EQ("locked", other->outcome());
            }
            PeerProcess& launcher = startLauncher();
            if (*c.logged != '\0') {
                ASSERT_TRUE(waitForLog(c.logged, 0, 120000)) << log();
            }
            ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(launcher.pid()) >= 2; }, 30000)) << log();
            // Where it lies once it stays there, drawn.
            ScreenBox seen;
            const bool settled = waitUntil([&] {
                const ScreenBox before = readBox(launcher.pid());
                seen = readBox(launcher.pid());
                return !seen.box.empty() && !seen.main.empty() && before.box == seen.box && seen.labels == c.labels;
            }, 30000);
            saveScreen("start-up-" + name);
            ASSERT_TRUE(settled) << "labels seen on the box: " << seen.labels;

            const std::vector<long> order = stackingOrder(windowManager);
            EXPECT_GT(placeIn(order, seen.boxWindow), placeIn(order, seen.mainWindow))
                << "the box is stacked above the main window";
            EXPECT_NE(-1, placeIn(order, seen.mainWindow));
            EXPECT_EQ(std::atol(seen.boxWindow.c_str()), focusedWindow(windowManager)) << "the box has the keyboard";
            const int boxMiddle = seen.box["X"] + seen.box["WIDTH"] / 2;
            const int mainMiddle = seen.main["X"] + seen.main["WIDTH"] / 2;
            EXPECT_LE(std::abs(boxMiddle - mainMiddle), 8) << "the box lies over the main window";
            EXPECT_GT(seen.box["Y"], seen.main["Y"]);
            EXPECT_GT(seen.text, 200) << "its text is drawn";

            // The pointer answers it, and the launcher closes.
            ASSERT_EQ(static_cast<std::size_t>(c.labels), seen.labelsAt.size());
            const std::pair<int, int> button = seen.labelsAt[c.answer];
            run("xdotool mousemove --sync " + std::to_string(button.first) + " " + std::to_string(button.second)
                + " click 1");
            EXPECT_NE(-1, launcher.waitForExit(20000)) << log();
            expectNoToolkitAssertion(m_working / "tirovander.log");
            // A restart goes on as a new process, which is not under test.
            for (pid_t pid : processesOf(m_launcher))
                endProcess(pid);
        }
    }
}

// Another program (a viewer, a backup tool) holds the lock of the launcher's log for longer than
// the test runs: the launcher never waits for it.
TEST_F(DemoRoad, AnotherProgramsLockOnTheLogHoldsNothingBack)
{
    makeSite("same");
    install();
    // Slow enough for the lock to be taken while the first archive comes.
    startServer("200k");
    PeerProcess& first = startLauncher();
    ASSERT_GE(waitForFirstArchive(200000), 200000u) << log();
    const fs::path logFile = m_working / "tirovander.log";
    FileLockHolder during(logFile, m_scratch / "holder-during.out");
    ASSERT_TRUE(during.waitUntilHeld());
    const std::size_t lockedAt = logSize();

    // The update goes on to Play and the restart question, whose answer closes the launcher.
    ASSERT_TRUE(waitForLog(PLAY_ENABLED, lockedAt)) << log().substr(lockedAt);
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(first.pid()) >= 2; }, 30000)) << log();
    saveScreen("log-locked-while-updating");
    EXPECT_TRUE(during.running());
    EXPECT_TRUE(FileLockHolder::lockTaken(logFile));
    run("xdotool key Return");
    EXPECT_EQ(0, first.waitForExit(10000)) << log();
    EXPECT_TRUE(logged(RESTART_REFUSED)) << log();
    EXPECT_TRUE(during.running());

    // Started while the lock is already held: the window comes, Play too, and the window's close
    // button ends the launcher.
    fs::rename(logFile, m_scratch / "tirovander-1.log");
    FileLockHolder before(logFile, m_scratch / "holder-before.out");
    ASSERT_TRUE(before.waitUntilHeld());
    PeerProcess& second = startLauncher();
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(second.pid()) >= 1; }, 30000)) << log();
    ASSERT_TRUE(waitForLog(PLAY_ENABLED)) << log();
    saveScreen("log-locked-before-the-start");
    EXPECT_TRUE(before.running());
    EXPECT_TRUE(FileLockHolder::lockTaken(logFile));
    std::map<std::string, int> geometry = windowGeometry(second.pid());
    // The close button's middle in the window.
    run("xdotool mousemove --sync " + std::to_string(geometry["X"] + 532) + " " + std::to_string(geometry["Y"] + 19)
        + " click 1");
    EXPECT_EQ(0, second.waitForExit(10000)) << log();
    EXPECT_TRUE(logged("Demande de fermeture envoyée au parent UICore")) << log();
    EXPECT_TRUE(before.running());
}

namespace {

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_F(StartUpPrompts, ErrorsRaisedBeforeTheWindowIsDrawnAreAnsweredOneBoxAtATimeAndCancelEndsTheLauncher)
{
    // The window manager opens the main window on its second desktop, not shown: the window is
    // not drawn while the three mirrors fail.
    m_display.reset();
    m_display.reset(new XvfbDisplay(true, LAUNCHER_WINDOW_CLASS));
    setenv("DISPLAY", m_display->name().c_str(), 1);
    // The box answered with Cancel (the others with Set proxy, then the options given up): the
    // first, while the two others wait, or the last.
    for (const int cancelled : {3, 1}) {
        const std::string name = "queued-errors-cancel-" + std::to_string(cancelled);
        SCOPED_TRACE(name);
        run("xdotool set_desktop 0");
        fs::remove_all(m_scratch / "install");
        fs::remove_all(www());
        install();
        makeSite("same", "mirrors");
        if (cancelled == 3)
            startServer();
        PeerProcess& launcher = startLauncher();
        ASSERT_TRUE(waitUntil([&] { return occurrences(log(), "Récupération archive online en échec") == 3; }, 60000))
            << log();
        // The first box waits for the window.
        ASSERT_TRUE(waitForLog("Erreur affichee : ")) << log();
        EXPECT_EQ(0u, visibleWindowsOf(launcher.pid())) << "nothing of the launcher on the shown desktop";
        saveScreen(name + "-window-elsewhere");
        run("xdotool set_desktop 1");

        ScreenBox seen;
        std::string previous;
        for (int box = 1; box <= cancelled; ++box) {
            SCOPED_TRACE("box " + std::to_string(box));
            // Help, Cancel and Set proxy, on a box of its own over the drawn window.
            const bool settled = waitUntil([&] {
                const ScreenBox before = readBox(launcher.pid());
                seen = readBox(launcher.pid());
                return !seen.box.empty() && !seen.main.empty() && before.box == seen.box
                       && seen.boxWindow != previous && seen.labels == 3;
            }, 30000);
            saveScreen(name + "-box-" + std::to_string(box));
            ASSERT_TRUE(settled) << "labels seen on the box: " << seen.labels << "\n" << log();
            EXPECT_EQ(2u, visibleWindowsOf(launcher.pid())) << "the main window and one box";
            const std::vector<long> order = stackingOrder(true);
            EXPECT_GT(placeIn(order, seen.boxWindow), placeIn(order, seen.mainWindow)) << "the box is above the window";
            EXPECT_EQ(std::atol(seen.boxWindow.c_str()), focusedWindow(true)) << "the box has the keyboard";
            EXPECT_GT(seen.text, 200) << "its text is drawn";
            ASSERT_EQ(3u, seen.labelsAt.size());
            EXPECT_EQ(static_cast<std::size_t>(box), occurrences(log(), "Erreur affichee : ")) << "the errors in turn";
            previous = seen.boxWindow;
            if (box == cancelled)
                break;
            // Set proxy: the options open alone, and giving them up brings the next box.
            run("xdotool mousemove --sync " + std::to_string(seen.labelsAt[2].first) + " "
                + std::to_string(seen.labelsAt[2].second) + " click 1");
            ScreenBox options;
            const bool optionsShown = waitUntil([&] {
                options = readBox(launcher.pid());
                return !options.box.empty() && options.boxWindow != previous
                       && focusedWindow(true) == std::atol(options.boxWindow.c_str());
            }, 30000);
            saveScreen(name + "-options-" + std::to_string(box));
            ASSERT_TRUE(optionsShown) << log();
            EXPECT_EQ(2u, visibleWindowsOf(launcher.pid())) << "the main window and the options";
            previous = options.boxWindow;
            run("xdotool key Escape");
        }
        // Cancel ends the launcher, whatever errors still wait.
        run("xdotool mousemove --sync " + std::to_string(seen.labelsAt[1].first) + " "
            + std::to_string(seen.labelsAt[1].second) + " click 1");
        EXPECT_EQ(0, launcher.waitForExit(20000)) << log();
        EXPECT_TRUE(processesOf(m_launcher).empty()) << "no launcher left";
        expectNoToolkitAssertion(m_working / "tirovander.log");
    }
}
