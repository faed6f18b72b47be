#pragma once

#include <string>
#include <vector>
#include <boost/filesystem/path.hpp>

#include "support/PeerProcess.h"

// The Python stand-in for the game on the remote-control link (tests/support/fake_game.py),
// run in a scratch folder of its own that holds its transcript and its output log; the
// destructor stops it and removes the folder.
class FakeGame
{
public:
    FakeGame();
    ~FakeGame();
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    // fake_game.py <mode> --port <port> --out <transcript> <extra...>
    bool start(const std::string& mode, unsigned short port, const std::vector<std::string>& extra = {});
    // True once the script has exited, false after timeoutMs.
    bool waitForExit(int timeoutMs);

    // The transcript's lines, and those that begin with the word.
    std::vector<std::string> transcript() const;
    std::vector<std::string> lines(const std::string& word) const;
    std::string output() const;

    static std::string script();

private:
    boost::filesystem::path m_directory;
    PeerProcess m_process;
};
