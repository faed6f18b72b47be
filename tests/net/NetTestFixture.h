/*
 * Base fixture for the network tests. Each test gets a log capture with its own folder, an options
 * singleton rebuilt from a new, missing file in that folder (so no proxy is set), and an empty
 * "www" folder for the server. It also provides seeded random content and file writing.
 */
#pragma once

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <boost/filesystem.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/Options.h"
#include "core/Singleton.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/ScratchDir.h"

// A scratch folder with a fresh log and a fresh, empty options file (so no proxy is set), and
// a folder "www" for nginx to serve.
class NetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        curl_global_init(CURL_GLOBAL_ALL);
        m_log.reset(new LogCapture("tv-net"));
        // The old singleton is destroyed first so options from an earlier test cannot carry over;
        // loading a missing file leaves the defaults.
        Tirovander::Singleton<Tirovander::Options>::destroyInstance();
        Tirovander::Options* options = Tirovander::Singleton<Tirovander::Options>::getInstance();
        options->setFile(m_log->directory() / "tirovander.xml");
        options->load();
        boost::filesystem::create_directories(www());
    }

    void TearDown() override
    {
        // Options are dropped before the log capture whose folder holds the options file.
        Tirovander::Singleton<Tirovander::Options>::destroyInstance();
        m_log.reset();
    }

    boost::filesystem::path dir() const { return m_log->directory(); }
    boost::filesystem::path www() const { return m_log->directory() / "www"; }
    LogCapture& log() { return *m_log; }

    // The same seed always gives the same bytes. Whole 8-byte draws fill the string, then each
    // remaining byte takes the low byte of its own draw: for 1500 bytes, 187 draws fill 1496 bytes
    // and four more draws fill the tail.
    static std::string randomBytes(std::size_t size, unsigned seed = 7)
    {
        std::mt19937_64 generator(seed);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            const uint64_t value = generator();
            std::memcpy(&bytes[i], &value, 8);
        }
        for (std::size_t i = size - size % 8; i < size; ++i) {
            bytes[i] = static_cast<char>(generator());
        }
        return bytes;
    }

    static void writeFile(const boost::filesystem::path& file, const std::string& bytes)
    {
        ScratchDir::writeFile(file, bytes);
    }

private:
    std::unique_ptr<LogCapture> m_log;
};
