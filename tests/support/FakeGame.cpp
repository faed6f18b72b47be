/*
 * Runs tests/support/fake_game.py under python3 through a PeerProcess, inside a scratch folder
 * that holds the transcript the script writes (--out) and its output log. start builds the command
 * line, and waitForExit polls running() every 20 ms. transcript and lines read the transcript's
 * complete lines, while output reads the whole log. The destructor stops the process before
 * removing the folder.
 */
#include "support/FakeGame.h"

#include <chrono>
#include <thread>
#include <boost/filesystem/operations.hpp>

FakeGame::FakeGame() : m_directory(makeScratchDirectory("tv-fake-game"))
{
}

FakeGame::~FakeGame()
{
    m_process.stop();
    boost::system::error_code ignored;
    // The error-code overload leaves a failed removal silent instead of throwing from the
    // destructor.
    boost::filesystem::remove_all(m_directory, ignored);
}

std::string FakeGame::script()
{
    return std::string(TIROVANDER_SOURCE_DIR) + "/tests/support/fake_game.py";
}

bool FakeGame::start(const std::string& mode, unsigned short port, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv{"python3", script(), mode, "--port", std::to_string(port),
                                  "--out", (m_directory / "transcript.txt").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The caller's extra arguments come after --out, so the script receives them last.
    return m_process.start(argv, m_directory / "output.log");
}

bool FakeGame::waitForExit(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_process.running()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> FakeGame::transcript() const
{
    return readCompleteLines(m_directory / "transcript.txt");
}

std::vector<std::string> FakeGame::lines(const std::string& word) const
{
    std::vector<std::string> result;
    // Compares the first word.size()+1 characters with the word plus a space: for "MOVE", the line
    // "MOVE 3" matches, but "MOVED" and a bare "MOVE" do not.
    for (const std::string& line : transcript())
        if (line.compare(0, word.size() + 1, word + " ") == 0)
            result.push_back(line);
    return result;
}

std::string FakeGame::output() const
{
    return readWholeFile(m_directory / "output.log");
}
