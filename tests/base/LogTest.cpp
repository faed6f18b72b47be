/*
 * Checks Tirovander's logging: the text of a line from getLog (level word, English date, source
 * base name and line, message), cutting long messages, escaping control characters, lines held
 * until enable, the size cap applied at enable, and rotation to a single tirovander.log.1 past
 * RUNNING_MAXIMUM_SIZE. The remaining tests put several threads, several Log objects and forked
 * processes on one file, some of them while a FileLockHolder program holds a lock on it.
 * LogCapture supplies the folder, the log file and its lines. Several tests destroy Singleton<Log>
 * so that the next getInstance returns a log that is not yet enabled.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "support/LogCapture.h"
#include "support/FileLockHolder.h"
#include "support/Wait.h"
#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;
using Tirovander::Log;
using Tirovander::Singleton;

namespace {

// A newly enabled log writes this as its first line; tests find it at the end of that line and
// skip it when counting messages.
const char* const BANNER = "########################### NEW TIROVANDER INSTANCE ###########################";
// Indexed by tm_mon. Used to show that the month word stays English under another locale and to
// turn the captured word back into a month number.
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Level word, time in the simple form, file:line, message.
const boost::regex LINE_FORMAT(
    R"(^(ERROR|WARN |INFO |DEBUG|TRACE|UNDEF) \[(\d{4})-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-(\d{2}) )"
    R"((\d{2}):(\d{2}):(\d{2})\]\(([^/():]+):(\d+)\) (.*)$)");

// Gives tests a varargs front to the va_list form of getLog. A %s in the format takes a wide
// string, since getLog rewrites it to %ls.
std::wstring callGetLog(int level, const wchar_t* file, unsigned line, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring result = Tirovander::getLog(level, file, line, format, args);
    va_end(args);
    return result;
}

// Replaces any existing content with size copies of fill; used to give a log file a chosen
// starting size.
void writeFile(const fs::path& path, std::size_t size, char fill)
{
    std::ofstream out(path.string(), std::ios::binary);
    out << std::string(size, fill);
}

// Restores the C locale whatever the test did.
struct LocaleGuard
{
    // Resets both the C and the C++ global locale, so a failed assertion in the French-locale test
    // cannot leave later tests running under it.
    ~LocaleGuard()
    {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
};

} // namespace

// Levels 0 to 4 map to five-character words, so "WARN " and "INFO " are padded with a space. Any
// other level, negative ones included, gives "UNDEF".
TEST(Log, LevelWords)
{
    const struct
    {
        int level;
        const wchar_t* word;
    } cases[] = {{0, L"ERROR"}, {1, L"WARN "}, {2, L"INFO "}, {3, L"DEBUG"}, {4, L"TRACE"},
                 {5, L"UNDEF"}, {-1, L"UNDEF"}, {100, L"UNDEF"}};
    for (const auto& c : cases)
        EXPECT_EQ(Tirovander::getLevelString(c.level), c.word) << c.level;
}

TEST(Log, LineFormat)
{
    // The message mixes non-ASCII text, a space inside an argument, an integer and a literal %%s.
    const std::wstring line =
        callGetLog(Tirovander::LOG_WARN, L"/some/dir/Source.cpp", 123, L"a=%s b=%s n=%d %%s", L"été", L"x y", 42);
    // The regex is narrow, so the line is matched as UTF-8, where é is the two bytes C3 A9.
    const std::string utf8 = StringHelper::toUtf8Str(line);
    ASSERT_EQ(utf8.back(), '\n');
    // Each line ends with one line feed, which is dropped before the whole-line match.
    const std::string body = utf8.substr(0, utf8.size() - 1);
    boost::smatch m;
    ASSERT_TRUE(boost::regex_match(body, m, LINE_FORMAT)) << utf8;
    EXPECT_EQ(m[1], "WARN ");
    // Only the base name of the source path is kept.
    EXPECT_EQ(m[8], "Source.cpp");
    EXPECT_EQ(m[9], "123");
    // "%%s" is rewritten too, so it prints "%ls".
    EXPECT_EQ(m[10], "a=\xC3\xA9t\xC3\xA9 b=x y n=42 %ls");
    // Two spaces: the padded level word followed by the separator.
    EXPECT_EQ(utf8.find("WARN  ["), 0u);
}

TEST(Log, LongMessagesAreCut)
{
    const std::wstring longText(5000, L'x');
    const std::wstring line = callGetLog(Tirovander::LOG_ERROR, L"F.cpp", 1, L"%s", longText.c_str());
    // At 5000 characters the whole line is held to 4095 characters as well, so a cut line has no
    // final line feed.
    EXPECT_EQ(line.size(), 4095u);
    EXPECT_NE(line.back(), L'\n');
    // The message alone was cut at 4095 characters before the line was built.
    const std::wstring::size_type start = line.find(L") ") + 2;
    EXPECT_EQ(line.substr(start), std::wstring(4095 - start, L'x'));

    // A 100-character message stays under the limit and keeps its line feed.
    const std::wstring shortText(100, L'y');
    const std::wstring ok = callGetLog(Tirovander::LOG_ERROR, L"F.cpp", 1, L"%s", shortText.c_str());
    EXPECT_EQ(ok.back(), L'\n');
}

TEST(Log, EnglishMonthUnderFrenchLocale)
{
    LocaleGuard guard;
    const char* chosen = std::setlocale(LC_ALL, "fr_FR.UTF-8");
    // The test needs this locale to be installed and fails, not skips, when it is absent.
    ASSERT_NE(chosen, nullptr) << "the fr_FR.UTF-8 locale is not installed (locales-all)";
    // Sets the C++ global locale as well as the C one, so the log's month word is tested under
    // both.
    std::locale::global(std::locale("fr_FR.UTF-8"));

    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char french[64];
    // This is the month abbreviation in French for the current time.
    std::strftime(french, sizeof french, "%b", &local);
    // The locale is really in force: its month abbreviations differ from the English ones.
    ASSERT_STRNE(french, MONTHS[local.tm_mon]);

    LogCapture capture("tv-log-fr");
    TV_LOG(Tirovander::LOG_INFO, L"mois");
    const std::vector<std::string> lines = capture.lines();
    // The capture's banner followed by the one logged line.
    ASSERT_EQ(lines.size(), 2u);
    boost::smatch m;
    ASSERT_TRUE(boost::regex_match(lines[1], m, LINE_FORMAT)) << lines[1];
    // Around midnight at the end of a month the line may belong to the next one.
    const int month = static_cast<int>(std::find(std::begin(MONTHS), std::end(MONTHS), m[3].str()) - MONTHS);
    EXPECT_TRUE(month == local.tm_mon || month == (local.tm_mon + 1) % 12) << lines[1];
    // TV_LOG records the base name of the file it is called from.
    EXPECT_EQ(m[8], "LogTest.cpp");
    EXPECT_EQ(m[10], "mois");
}

TEST(Log, LevelsAboveFourWriteNothing)
{
    LogCapture capture;
    TV_LOG(5, L"five");
    TV_LOG(-1, L"minus one");
    TV_LOG(Tirovander::LOG_TRACE, L"trace");
    const std::vector<std::string> lines = capture.lines();
    // Three lines: the banner, the -1 line written as UNDEF and the trace line. Level 5 is
    // dropped.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("UNDEF [", 0), 0u);
    EXPECT_NE(lines[1].find("minus one"), std::string::npos);
    EXPECT_EQ(lines[2].rfind("TRACE [", 0), 0u);
    EXPECT_EQ(capture.linesContaining("five").size(), 0u);
}

TEST(Log, PendingLinesWaitForEnableAndComeOldestFirst)
{
    LogCapture capture;
    // Destroying the singleton makes the next TV_LOG create a log that is not yet enabled.
    // Removing the file shows that nothing reaches disk before enable.
    Singleton<Log>::destroyInstance();
    fs::remove(capture.logFile());

    TV_LOG(Tirovander::LOG_INFO, L"first %d", 1);
    TV_LOG(Tirovander::LOG_ERROR, L"second %d", 2);
    // Both lines are held back while the log is not enabled.
    EXPECT_FALSE(fs::exists(capture.logFile()));

    // enable writes the banner and then the held lines, oldest first. The second call at the end
    // adds no second banner, so four lines in all.
    Singleton<Log>::getInstance()->enable();
    TV_LOG(Tirovander::LOG_DEBUG, L"third %d", 3);
    Singleton<Log>::getInstance()->enable();

    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("INFO  [", 0), 0u);
    // The banner is an INFO line logged from Log.cpp itself.
    EXPECT_NE(lines[0].find(std::string("(Log.cpp:")), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::string(BANNER).size()), BANNER);
    EXPECT_NE(lines[1].find(") first 1"), std::string::npos);
    EXPECT_NE(lines[2].find(") second 2"), std::string::npos);
    EXPECT_NE(lines[3].find(") third 3"), std::string::npos);
    for (const std::string& line : lines)
        EXPECT_TRUE(boost::regex_match(line, LINE_FORMAT)) << line;
}

TEST(Log, SizeCapAppliesAtEnableInTheWorkingDirectory)
{
    const struct
    {
        std::size_t size;
        bool kept;
    } cases[] = {{1048576, true}, {1048577, false}, {10, true}, {3000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        LogCapture capture;
        // The log is created in one folder and enabled in another, as at start-up.
        Singleton<Log>::destroyInstance();
        const fs::path start = capture.directory() / "start";
        const fs::path work = capture.directory() / "work";
        fs::create_directories(start);
        fs::create_directories(work);
        // The start file is past the cap. Finding it untouched shows that both the cap and the
        // writing apply to the working directory at enable, not at creation.
        writeFile(start / "tirovander.log", 2000000, 's');
        writeFile(work / "tirovander.log", c.size, 'w');
        fs::current_path(start);
        // Logged before enable, so the line is held until enable writes it in work.
        TV_LOG(Tirovander::LOG_INFO, L"before enable");
        fs::current_path(work);
        Singleton<Log>::getInstance()->enable();
        TV_LOG(Tirovander::LOG_INFO, L"after enable");

        EXPECT_EQ(fs::file_size(start / "tirovander.log"), 2000000u);
        std::ifstream in((work / "tirovander.log").string(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only a file at or below the cap keeps its bytes ahead of the new lines.
        const std::string kept = c.kept ? std::string(c.size, 'w') : std::string();
        ASSERT_GE(text.size(), kept.size());
        EXPECT_EQ(text.substr(0, kept.size()), kept);
        const std::string rest = text.substr(kept.size());
        // The new part starts with the banner's INFO line, before the held and the later line.
        EXPECT_EQ(rest.find("INFO  ["), 0u);
        EXPECT_NE(rest.find(BANNER), std::string::npos);
        EXPECT_LT(rest.find(BANNER), rest.find("before enable"));
        EXPECT_LT(rest.find("before enable"), rest.find("after enable"));
        // Returns to the capture's folder before the next case makes a new capture.
        fs::current_path(capture.directory());
    }
}

TEST(Log, UnwritableFileLosesLinesSilently)
{
    // The folder name is UTF-8 for é, so the log path holds non-ASCII bytes.
    LogCapture capture("tv-log-\xC3\xA9t\xC3\xA9");
    // A folder in the file's place makes every open fail (root ignores permissions).
    fs::remove(capture.logFile());
    fs::create_directory(capture.logFile());
    // This line is lost without any error reaching the caller.
    TV_LOG(Tirovander::LOG_ERROR, L"lost");
    fs::remove(capture.logFile());
    TV_LOG(Tirovander::LOG_ERROR, L"kept");
    const std::vector<std::string> lines = capture.lines();
    // Once the folder is gone the next line creates the file again and holds only that line, with
    // no banner.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

TEST(Log, FileNameWithFoldersFromProperty)
{
    // Destroyed first, so the property set below is read when the log is created.
    Singleton<Tirovander::TirovanderConfiguration>::destroyInstance();
    LogCapture capture;
    Singleton<Log>::destroyInstance();
    // A relative name with two folders, one of them non-ASCII. The test expects the folders to be
    // created under the working directory.
    Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                               L"journaux/\u00e9t\u00e9/l.log");
    Log* log = Singleton<Log>::getInstance();
    // fileName returns the property value exactly as it was given.
    EXPECT_EQ(log->fileName(), L"journaux/\u00e9t\u00e9/l.log");
    log->enable();
    TV_LOG(Tirovander::LOG_INFO, L"ici");
    const fs::path file = capture.directory() / "journaux" / "\xC3\xA9t\xC3\xA9" / "l.log";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), 0u);
    // Destroyed again so that no later test inherits the property.
    Singleton<Tirovander::TirovanderConfiguration>::destroyInstance();
}

TEST(Log, ConcurrentLinesStayWhole)
{
    LogCapture capture;
    const int threads = 8;
    const int perThread = 300;
    std::vector<boost::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Each thread writes 200 copies of its own letter, a to h.
            const std::wstring payload(200, static_cast<wchar_t>(L'a' + t));
            for (int i = 0; i < perThread; ++i)
                TV_LOG(Tirovander::LOG_DEBUG, L"thread %d line %d %s", t, i, payload.c_str());
        });
    }
    for (auto& worker : workers)
        worker.join();
    const std::vector<std::string> lines = capture.lines();
    // The banner plus every line: nothing lost and no two lines merged.
    ASSERT_EQ(lines.size(), 1u + threads * perThread);
    // The back-reference \2{199} requires all 200 payload letters to be the same, so a line that
    // mixes two threads' text fails to match.
    const boost::regex body(R"(^thread (\d) line \d+ ([a-h])\2{199}$)");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(lines[i], m, LINE_FORMAT)) << lines[i];
        ASSERT_TRUE(boost::regex_match(m[10].str(), body)) << lines[i];
    }
}

TEST(Log, ARunningLogPastItsBoundIsRotatedOnceAndKeepsTheNewestLines)
{
    LogCapture capture;
    const fs::path previous = capture.directory() / "tirovander.log.1";
    const std::wstring payload(2000, L'p');
    const std::uint64_t bound = Log::RUNNING_MAXIMUM_SIZE;
    // Four threads write about three bounds' worth: the file turns over twice.
    const int threads = 4;
    // 2040 bytes approximates one line: a 2000-character payload plus the level, date, source and
    // counters. Three bounds' worth of lines are split across four threads.
    const int perThread = static_cast<int>(3 * bound / 2040 / threads);
    std::vector<boost::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, perThread, &payload] {
            for (int i = 0; i < perThread; ++i)
                TV_LOG(Tirovander::LOG_DEBUG, L"flood %d %06d %s", t, i, payload.c_str());
        });
    }
    for (auto& worker : workers)
        worker.join();
    TV_LOG(Tirovander::LOG_INFO, L"last line");

    std::vector<fs::path> files;
    for (fs::directory_iterator it(capture.directory()), end; it != end; ++it)
        files.push_back(it->path());
    // Only the current file and .1 remain: each rotation replaces the earlier previous file.
    ASSERT_EQ(2u, files.size());
    ASSERT_TRUE(fs::exists(previous));
    EXPECT_LE(fs::file_size(capture.logFile()), bound);
    EXPECT_LE(fs::file_size(previous), bound);
    // Nothing lost between the two files but what went with the oldest: they hold more than a
    // bound's worth, every line whole, and the very last line closes the current file.
    EXPECT_GT(fs::file_size(capture.logFile()) + fs::file_size(previous), bound);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("last line"), std::string::npos);
    std::ifstream in(previous.string(), std::ios::binary);
    std::vector<std::string> all;
    std::string line;
    while (std::getline(in, line))
        all.push_back(line);
    EXPECT_GT(all.size(), 0u);
    all.insert(all.end(), lines.begin(), lines.end());
    // Each thread's lines in the two files follow on without a gap up to its newest one.
    const boost::regex flood(R"(^flood (\d) (\d{6}) p{2000}$)");
    // Stays -1 until a thread's first kept line is seen, because its oldest lines may have gone
    // with a replaced file.
    std::vector<int> next(threads, -1);
    for (const std::string& kept : all) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(kept, m, LINE_FORMAT)) << kept.substr(0, 100);
        const std::string message = m[10];
        boost::smatch f;
        // Skips the banner and the "last line" message.
        if (!boost::regex_match(message, f, flood))
            continue;
        const int t = std::stoi(f[1]);
        const int i = std::stoi(f[2]);
        if (next[t] >= 0) {
            ASSERT_EQ(next[t], i) << "thread " << t;
        }
        next[t] = i + 1;
    }
    for (int t = 0; t < threads; ++t) {
        if (next[t] >= 0) {
            // A thread whose lines survive must end at perThread - 1, so next equals perThread.
            EXPECT_EQ(perThread, next[t]) << "thread " << t;
        }
    }
}

TEST(Log, TheFileStaysOpenClosedOnExecAndFollowsItsName)
{
    LogCapture capture;
    TV_LOG(Tirovander::LOG_INFO, L"one");
    TV_LOG(Tirovander::LOG_INFO, L"two");
    // One descriptor on the log, kept between lines, not inherited by children.
    auto descriptorsOnLog = [&capture] {
        std::vector<int> found;
        for (fs::directory_iterator it("/proc/self/fd"), end; it != end; ++it) {
            boost::system::error_code error;
            const fs::path target = fs::read_symlink(it->path(), error);
            if (!error && target == capture.logFile())
                found.push_back(std::stoi(it->path().filename().string()));
        }
        return found;
    };
    const std::vector<int> open = descriptorsOnLog();
    ASSERT_EQ(1u, open.size());
    // The descriptor is close-on-exec, so child processes do not inherit it.
    EXPECT_NE(0, ::fcntl(open[0], F_GETFD) & FD_CLOEXEC);
    TV_LOG(Tirovander::LOG_INFO, L"three");
    // The same single descriptor after another line: the file is kept open between lines.
    EXPECT_EQ(open, descriptorsOnLog());
    // Renamed away (as by hand), the next line starts a new file at the name.
    fs::rename(capture.logFile(), capture.directory() / "kept.log");
    TV_LOG(Tirovander::LOG_INFO, L"four");
    const std::vector<std::string> lines = capture.lines();
    // The line goes to a new file at the name, not to kept.log through the old descriptor, and
    // that file holds no banner.
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(lines[0].find("four"), std::string::npos);
}

TEST(Log, NoControlCharacterButTabReachesTheFileInsideALine)
{
    const struct
    {
        const wchar_t* text;
        const char* written;
    } cases[] = {
        {L"name\nERROR [2012-Mar-05 14:07:09](Core.cpp:1) forged", "name\\x0AERROR [2012-Mar-05 14:07:09](Core.cpp:1) forged"},
        {L"a\r\nb", "a\\x0D\\x0Ab"},
        {L"tab\tkept", "tab\tkept"},
        {L"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {L"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        {L"next\u0085line \u009b", "next\\xC2\\x85line \\xC2\\x9B"},
        {L"\u00a0\u00e9t\u00e9 \u2028 \\x0A", "\xC2\xA0\xC3\xA9t\xC3\xA9 \xE2\x80\xA8 \\x0A"},
        {L"ends with\n", "ends with\\x0A"},
    };
    LogCapture capture;
    // A line kept back before the log is enabled is written the same way.
    Singleton<Log>::destroyInstance();
    // A held line with a line feed in its argument is escaped just as a line written after enable.
    TV_LOG(Tirovander::LOG_WARN, L"pending %s", L"\n");
    Singleton<Log>::getInstance()->enable();
    for (const auto& c : cases)
        TV_LOG(Tirovander::LOG_INFO, L"registered %s|", c.text);

    // Two banners (the capture's log, then this one), the pending line, one line per case.
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(3u + sizeof cases / sizeof cases[0], lines.size()) << capture.contents();
    EXPECT_NE(std::string::npos, lines[2].find(") pending \\x0A")) << lines[2];
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(lines[i + 3], m, LINE_FORMAT)) << lines[i + 3];
        EXPECT_EQ("registered " + std::string(cases[i].written) + "|", m[10].str());
    }

    // Bytes handed over as they are: a NUL too; only the line's own last line feed stays.
    const struct
    {
        std::string line;
        std::string written;
    } raw[] = {
        {std::string("a\0b\n", 4), "a\\x00b\n"}, {"x\n\n", "x\\x0A\n"}, {"", ""}, {"\n", "\n"},
        {"cut without its line feed\r", "cut without its line feed\\x0D"}, {"\xC2", "\xC2"}, {"\xC2\n", "\xC2\n"},
    };
    for (const auto& r : raw)
        EXPECT_EQ(r.written, Tirovander::escapeControls(r.line)) << r.written;
}

namespace {

// Each writer's lines, numbered from 0, follow on without a gap; every line whole.
void expectAllLinesInOrder(const std::vector<std::string>& lines, const std::vector<int>& perWriter)
{
    // Lines here are the bare doLog text with no level or date in front. The \d in the pattern
    // allows writer ids 0 to 9 only.
    const int writers = static_cast<int>(perWriter.size());
    const boost::regex written(R"(^writer (\d) (\d{6}) w+$)");
    std::vector<int> next(writers, 0);
    for (const std::string& line : lines) {
        if (line.find(BANNER) != std::string::npos)
            continue;
        boost::smatch m;
        // Any line other than the banner must be a whole writer line.
        ASSERT_TRUE(boost::regex_match(line, m, written)) << line.substr(0, 100);
        const int writer = std::stoi(m[1]);
        // Each writer's numbers must run 0, 1, 2 and so on with no gap or repeat.
        ASSERT_EQ(next[writer], std::stoi(m[2])) << "writer " << writer;
        ++next[writer];
    }
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(perWriter[w], next[w]) << "writer " << w;
}

std::vector<std::string> fileLines(const fs::path& file)
{
    // The lines are returned without their line feeds.
    std::ifstream in(file.string(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Runs each writer on a thread of its own; true once all have ended within 20 s. A writer that
// waits for the holder would wait ten minutes: the lock is freed then, so that the threads can end.
bool writersEndWhileHeld(FileLockHolder& holder, const std::vector<std::function<void()>>& writers)
{
    // Each thread adds one to this counter after its writer returns, and the waiting loop polls
    // it.
    std::atomic<int> finished(0);
    std::vector<boost::thread> threads;
    for (const std::function<void()>& writer : writers) {
        // The writer is captured by reference: the vector outlives the threads, which are all
        // joined before return.
        threads.emplace_back([&writer, &finished] {
            writer();
            ++finished;
        });
    }
    const int all = static_cast<int>(writers.size());
    const bool inTime = waitUntil([&finished, all] { return finished == all; }, std::chrono::seconds(20));
    if (!inTime)
        holder.stop();
    for (boost::thread& thread : threads)
        thread.join();
    return inTime;
}

// Returns a line of exactly size bytes with its final line feed: the header padded with 'w' to
// size - 1. For example, size 1024 gives 1023 characters plus "\n".
std::string writerLine(int writer, int number, std::size_t size)
{
    char head[32];
    std::snprintf(head, sizeof head, "writer %d %06d ", writer, number);
    std::string line(head);
    line.resize(size - 1, 'w');
    return line + "\n";
}

} // namespace

TEST(Log, TwoWritersOfOneFileKeepItWithinItsBound)
{
    // Each Log opens the file on its own, as two launcher processes do.
    LogCapture capture;
    const fs::path previous = capture.directory() / "tirovander.log.1";
    const std::uint64_t bound = Log::RUNNING_MAXIMUM_SIZE;
    const std::size_t lineSize = 1024;
    // Two separate Log objects rather than the singleton, each with its own descriptor on the
    // file.
    Log first;
    Log second;
    first.enable();
    second.enable();

    // Taking turns: the first brings the file within a line of its bound, the second's line
    // would pass it.
    int firstLines = 0;
    // Stops once one more line would pass the bound, leaving the file within one line of it.
    while (fs::file_size(capture.logFile()) + lineSize <= bound)
        first.doLog(writerLine(0, firstLines++, lineSize));
    EXPECT_FALSE(fs::exists(previous));
    // The second writer's line would pass the bound, so the test expects it to move the file to .1
    // and start a new one.
    second.doLog(writerLine(1, 0, lineSize));
    ASSERT_TRUE(fs::exists(previous));
    EXPECT_LE(fs::file_size(previous), bound);
    // The previous file is within one line of the bound.
    EXPECT_GT(fs::file_size(previous) + lineSize, bound);
    // The first follows the file at the name.
    first.doLog(writerLine(0, firstLines++, lineSize));
    const std::vector<std::string> current = fileLines(capture.logFile());
    // The second writer's line first, then the first writer's.
    ASSERT_EQ(2u, current.size());
    EXPECT_EQ(writerLine(1, 0, lineSize), current[0] + "\n");
    EXPECT_EQ(writerLine(0, firstLines - 1, lineSize), current[1] + "\n");
    std::vector<std::string> lines = fileLines(previous);
    lines.insert(lines.end(), current.begin(), current.end());
    expectAllLinesInOrder(lines, {firstLines, 1});
}

TEST(Log, TwoWritersAtOnceKeepTheFileWithinItsBoundAndLoseNothing)
{
    LogCapture capture;
    const fs::path previous = capture.directory() / "tirovander.log.1";
    const std::uint64_t bound = Log::RUNNING_MAXIMUM_SIZE;
    const std::size_t lineSize = 1000;
    // Together they write a bound and a half: the file turns over once, nothing is lost.
    const int perWriter = static_cast<int>(3 * bound / 4 / lineSize);
    Log logs[2];
    for (Log& log : logs)
        log.enable();

    boost::mutex mutex;
    boost::condition_variable ready;
    int waiting = 0;
    std::vector<boost::thread> writers;
    for (int w = 0; w < 2; ++w) {
        // Each thread bumps waiting and waits until both have arrived, so the two writers overlap.
        writers.emplace_back([&, w] {
            {
                // Both start together.
                boost::unique_lock<boost::mutex> lock(mutex);
                ++waiting;
                ready.notify_all();
                ready.wait(lock, [&waiting] { return waiting == 2; });
            }
            for (int i = 0; i < perWriter; ++i)
                logs[w].doLog(writerLine(w, i, lineSize));
        });
    }
    for (boost::thread& writer : writers)
        writer.join();

    ASSERT_TRUE(fs::exists(previous));
    EXPECT_LE(fs::file_size(previous), bound);
    EXPECT_LE(fs::file_size(capture.logFile()), bound);
    std::vector<std::string> lines = fileLines(previous);
    const std::vector<std::string> current = fileLines(capture.logFile());
    lines.insert(lines.end(), current.begin(), current.end());
    // Numbering starts at 0, so a second rotation or any lost line would show here as a gap.
    expectAllLinesInOrder(lines, {perWriter, perWriter});
}

TEST(Log, ALockHeldByAnotherProgramDelaysNoLineForLong)
{
    LogCapture capture;
    // holder.out receives the output of the holder program.
    FileLockHolder holder(capture.logFile(), capture.directory() / "holder.out");
    ASSERT_TRUE(holder.waitUntilHeld());

    // Several threads log at once, as the launcher's do. A blocking lock would wait for the
    // holder's end; a wait on every line would take a tenth of a second per line.
    const int threads = 4;
    const int perThread = 250;
    // Each slot is written only by its own thread.
    std::vector<double> longestCall(threads, 0.0);
    std::vector<std::function<void()>> writers;
    for (int t = 0; t < threads; ++t) {
        writers.push_back([t, &longestCall] {
            for (int i = 0; i < perThread; ++i) {
                const std::chrono::steady_clock::time_point call = std::chrono::steady_clock::now();
                TV_LOG(Tirovander::LOG_INFO, L"held %d %04d", t, i);
                longestCall[t] = std::max(longestCall[t], secondsSince(call));
            }
        });
    }
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writersEndWhileHeld(holder, writers)) << "a line waited for the other program's lock";
    const double all = secondsSince(start);
    EXPECT_LT(*std::max_element(longestCall.begin(), longestCall.end()), 5.0);
    // 1000 lines at a tenth of a second each would take 100 s. The limit is a quarter of that, 25
    // s.
    EXPECT_LT(all, threads * perThread * 0.1 / 4) << "the wait was paid line after line";
    // Every line went to the file while the other program still held its lock.
    EXPECT_TRUE(holder.running());
    // The holder is still running and still holds its lock, so every line was written under the
    // other program's lock.
    EXPECT_TRUE(FileLockHolder::lockTaken(capture.logFile()));

    const boost::regex body(R"(^held (\d) (\d{4})$)");
    std::vector<int> next(threads, 0);
    const std::vector<std::string> lines = capture.lines();
    // The banner plus every line, none dropped while the lock was held.
    ASSERT_EQ(1u + threads * perThread, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(BANNER));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(lines[i], m, LINE_FORMAT)) << lines[i];
        const std::string message = m[10];
        boost::smatch b;
        ASSERT_TRUE(boost::regex_match(message, b, body)) << lines[i];
        const int t = std::stoi(b[1]);
        ASSERT_EQ(next[t], std::stoi(b[2])) << lines[i];
        ++next[t];
    }

    // Once the holder is gone, lines still come and the log leaves the lock free between them.
    ASSERT_TRUE(holder.stop());
    TV_LOG(Tirovander::LOG_INFO, L"after the holder");
    // After the holder stops, the log's line is followed by no lock left on the file.
    EXPECT_FALSE(FileLockHolder::lockTaken(capture.logFile()));
    const std::vector<std::string> after = capture.lines();
    ASSERT_EQ(lines.size() + 1, after.size());
    EXPECT_NE(std::string::npos, after.back().find(") after the holder"));
}

TEST(Log, ALogLockedByAnotherProgramGrowsPastItsBoundAndTurnsOverOnceTheLockIsFree)
{
    LogCapture capture;
    const fs::path previous = capture.directory() / "tirovander.log.1";
    FileLockHolder holder(capture.logFile(), capture.directory() / "holder.out");
    ASSERT_TRUE(holder.waitUntilHeld());
    // Within a short line of the bound: the next line passes it.
    const std::uint64_t bound = Log::RUNNING_MAXIMUM_SIZE;
    {
        std::ofstream out(capture.logFile().string(), std::ios::binary | std::ios::app);
        // Appends bound - 10 - S bytes of 'f' plus a line feed to a file of S bytes, bringing it
        // to bound - 9 bytes.
        out << std::string(bound - 10 - fs::file_size(capture.logFile()), 'f') << "\n";
    }
    ASSERT_EQ(bound - 9, fs::file_size(capture.logFile()));
    const std::function<void()> pastTheBound = [] {
        TV_LOG(Tirovander::LOG_INFO, L"first past the bound");
        TV_LOG(Tirovander::LOG_INFO, L"second past the bound");
    };
    ASSERT_TRUE(writersEndWhileHeld(holder, {pastTheBound})) << "a line waited for the other program's lock";

    // Without the lock the file is written on, not turned over.
    EXPECT_FALSE(fs::exists(previous));
    std::vector<std::string> lines = capture.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(std::string::npos, lines[lines.size() - 2].find(") first past the bound"));
    EXPECT_NE(std::string::npos, lines.back().find(") second past the bound"));
    EXPECT_TRUE(holder.running());
    EXPECT_TRUE(FileLockHolder::lockTaken(capture.logFile()));

    // The lock free again, the next line turns the file over.
    const std::uint64_t grown = fs::file_size(capture.logFile());
    ASSERT_TRUE(holder.stop());
    TV_LOG(Tirovander::LOG_INFO, L"first of the new file");
    ASSERT_TRUE(fs::exists(previous));
    // All of the grown file moved to .1, and the new file holds only the next line.
    EXPECT_EQ(grown, fs::file_size(previous));
    lines = capture.lines();
    ASSERT_EQ(1u, lines.size()) << capture.contents();
    EXPECT_NE(std::string::npos, lines[0].find(") first of the new file"));
}

namespace {

// One launcher process of its own: its Log is enabled, it says so on ready and waits for a byte on
// go, then its threads write their lines; exits 0 once they have, without a test's clean-up.
pid_t startWriterProcess(int process, int threads, int perThread, std::size_t lineSize, int ready, int go)
{
    // The parent gets the child's pid back at once. The child holds only the calling thread,
    // enables its own Log and never returns.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    Log log;
    log.enable();
    char byte = 'r';
    // Reports ready, then waits for the go byte; exit status 2 means the handshake failed.
    if (::write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) != 1)
        ::_exit(2);
    std::vector<boost::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&log, process, threads, t, perThread, lineSize] {
            for (int i = 0; i < perThread; ++i)
                log.doLog(writerLine(process * threads + t, i, lineSize));
        });
    }
    for (boost::thread& writer : writers)
        writer.join();
    ::_exit(0);
}

} // namespace

TEST(Log, TwoWriterProcessesPastTheBoundUnderAnotherProgramsLockLoseNoLine)
{
    LogCapture capture;
    const fs::path previous = capture.directory() / "tirovander.log.1";
    const std::uint64_t bound = Log::RUNNING_MAXIMUM_SIZE;
    const int processes = 2;
    const int threads = 4;
    const int perThread = 300;
    const std::size_t lineSize = 200;

    int ready[2];
    int go[2];
    // O_CLOEXEC keeps these pipe ends out of any program the test later starts.
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(go, O_CLOEXEC));
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
        children.push_back(startWriterProcess(p, threads, perThread, lineSize, ready[1], go[0]));
    char byte;
    // One byte from each child shows that both logs are enabled before the files are prepared.
    for (int p = 0; p < processes; ++p)
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));

    // An earlier previous file, the log within a line of its bound, another program's lock on it.
    const std::string earlier = "the previous file\n";
    {
        std::ofstream out(previous.string(), std::ios::binary);
        out << earlier;
    }
    {
        std::ofstream out(capture.logFile().string(), std::ios::binary | std::ios::app);
        // Pads the log to bound - 9 bytes, as in the single-process test.
        out << std::string(bound - 10 - fs::file_size(capture.logFile()), 'f') << "\n";
    }
    // The lock is taken after both children have enabled their logs and before they write.
    FileLockHolder holder(capture.logFile(), capture.directory() / "holder.out");
    ASSERT_TRUE(holder.waitUntilHeld());
    // One go byte per child; each child reads exactly one.
    for (int p = 0; p < processes; ++p)
        ASSERT_EQ(1, ::write(go[1], "g", 1));

    // A writer that waits for the holder would wait ten minutes: ended after a bound instead.
    std::vector<int> exits(processes, -1);
    std::vector<bool> ended(processes, false);
    waitUntil(
        [&] {
            for (int p = 0; p < processes; ++p) {
                int status = 0;
                // WNOHANG polls each child without blocking. A normal exit records its status, and
                // a signal records -1.
                if (!ended[p] && ::waitpid(children[p], &status, WNOHANG) == children[p]) {
                    ended[p] = true;
                    exits[p] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                }
            }
            return std::find(ended.begin(), ended.end(), false) == ended.end();
        },
        std::chrono::seconds(20));
    for (int p = 0; p < processes; ++p) {
        // A child still running after the wait is killed and reaped, so none outlives the test.
        if (!ended[p]) {
            ::kill(children[p], SIGKILL);
            ::waitpid(children[p], nullptr, 0);
        }
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    // Every child must have exited normally with status 0 within the wait.
    EXPECT_EQ(std::vector<int>(processes, 0), exits) << "a writer waited for the other program's lock";
    EXPECT_TRUE(holder.running());

    // Nothing turned over: the previous file is the earlier one, every line is in the log.
    std::ifstream in(previous.string(), std::ios::binary);
    EXPECT_EQ(earlier, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    std::vector<std::string> lines = fileLines(capture.logFile());
    // Drops the padding line of 'f' characters, which is no writer's line.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.find_first_not_of('f') == std::string::npos; }),
                lines.end());
    // Eight writers with 300 lines each, every one in order in the one file.
    expectAllLinesInOrder(lines, std::vector<int>(processes * threads, perThread));
    // With no rotation, the 480,000 bytes of writer lines carry the file past its bound.
    EXPECT_GT(fs::file_size(capture.logFile()), bound);
}
