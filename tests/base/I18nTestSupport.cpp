/*
 * Gives each test a log capture in a scratch folder, plus its own options file there.
 * reloadOptions rebuilds the Options singleton from that file, and TearDown destroys the singleton
 * before the log is dropped.
 */
#include "I18nTestSupport.h"

#include "core/Options.h"
#include "support/ScratchDir.h"

using namespace Tirovander;

void I18nScratch::SetUp()
{
    m_log.reset(new LogCapture("tv-i18n"));
    m_optionsFile = m_log->directory() / "tirovander.xml";
    reloadOptions();
}

void I18nScratch::TearDown()
{
    Singleton<Options>::destroyInstance();
    m_log.reset();
}

void I18nScratch::reloadOptions()
{
    Singleton<Options>::destroyInstance();
    Options* options = Singleton<Options>::getInstance();
    options->setFile(m_optionsFile);
    options->load();
}

std::vector<std::string> I18nScratch::logLinesWith(const std::string& text) const
{
    return m_log->linesContaining(text);
}

std::string I18nScratch::optionsFileContent() const
{
    return ScratchDir::readFile(m_optionsFile);
}
