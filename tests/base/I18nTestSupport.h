#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

// Gives each test a fresh scratch folder as working directory, with its own log and options file.
class I18nScratch : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Reloads the options from the file, as the next start would.
    void reloadOptions();
    // Log lines (UTF-8) that contain the text.
    std::vector<std::string> logLinesWith(const std::string& text) const;
    std::string optionsFileContent() const;

    std::unique_ptr<LogCapture> m_log;
    boost::filesystem::path m_optionsFile;
};
