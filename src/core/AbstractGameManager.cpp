/*
 * Launches the game from GAME_EXECUTABLE and GAME_CMD, counts running games under a mutex, and
 * routes each process end back through a shared Liveness record. After a launch, the launch policy
 * tells the window to minimize or hide to the tray. The manager and its game completions share
 * only that record.
 */
#include "core/AbstractGameManager.h"

#include <iostream>
#include <boost/bind/bind.hpp>

#include "core/AbstractCore.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"
#include "system/StringHelper.h"
#include "core/CommandTemplate.h"

namespace Tirovander {

namespace {

void postToWindow(EventType type)
{
    AbstractCore* core = AbstractCore::instance();
    if (core && core->hasUI())
        core->postEventToUI(EventPtr(new Event(type)));
}

} // namespace

// -1 marks the launch policy as not read yet.
AbstractGameManager::AbstractGameManager() : m_launchPolicy(-1), m_runningGames(0), m_liveness(new Liveness())
{
    m_liveness->manager = this;
}

AbstractGameManager::~AbstractGameManager()
{
    detachFromGames();
}

void AbstractGameManager::detachFromGames()
{
    boost::mutex::scoped_lock lock(m_liveness->mutex);
    m_liveness->manager = nullptr;
}

// Calls back under the liveness mutex, so detachFromGames waits for an end already being reported,
// and no end arrives after it.
void AbstractGameManager::gameEnded(boost::shared_ptr<Liveness> liveness, int exitCode)
{
    boost::mutex::scoped_lock lock(liveness->mutex);
    if (liveness->manager)
        liveness->manager->onGameProcessEndedCallback(exitCode);
}

int AbstractGameManager::runningGames() const
{
    boost::mutex::scoped_lock lock(m_runningGamesMutex);
    return m_runningGames;
}

int AbstractGameManager::onLaunchPolicy() const
{
    const int cached = m_launchPolicy;
    // Two first calls may both parse; they store the same bits.
    if (cached != -1)
        return cached;
    int policy = 0;
    const std::vector<std::wstring> words =
        StringHelper::tokenize(Singleton<TirovanderConfiguration>::getInstance()->property(L"GAME_ON_LAUNCH_POLICY"), L", ;");
    // Example: "MINIMIZE, SYSTRAY" gives 1|2 = 3; unknown words are ignored.
    for (const std::wstring& word : words) {
        if (word == L"MINIMIZE")
            policy |= LAUNCH_POLICY_MINIMIZE;
        else if (word == L"SYSTRAY")
            policy |= LAUNCH_POLICY_SYSTRAY;
    }
    m_launchPolicy = policy;
    return policy;
}

void AbstractGameManager::launchGame()
{
    TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    const std::wstring executable = configuration->property(L"GAME_EXECUTABLE");
    if (!FilesystemUtility::fileExists(FilesystemUtility::toPath(executable))) {
        TV_LOG(LOG_DEBUG, L"Executable du jeu introuvable, message à l'utilisateur - emplacement attendu: %s",
               executable.c_str());
        postToWindow(EVENT_NO_GAME_EXECUTABLE);
        return;
    }
    ExpandedCommand command;
    if (!ExpandedCommand::fromTemplate(configuration->property(L"GAME_CMD"), command)) {
        TV_LOG(LOG_ERROR, L"GAME_CMD names no program : the game is not started");
        return;
    }
    TV_LOG(LOG_INFO, L"Starting %s", command.text.c_str());
    std::cout << StringHelper::toUtf8Str(command.text) << std::endl;
    ProcessCall call;
    call.executable = command.executable;
    call.arguments = command.arguments;
    // Binds the shared liveness, not this, so the completion stays callable after the manager is
    // gone; _2 passes the callback's second argument as the exit code.
    call.completion = boost::bind(&AbstractGameManager::gameEnded, m_liveness, boost::placeholders::_2);
    {
        // Counted before the process starts, so its end cannot decrement first.
        boost::mutex::scoped_lock lock(m_runningGamesMutex);
        ++m_runningGames;
    }
    Singleton<ProcessManager>::getInstance()->createProcess(call);
    AbstractCore* core = AbstractCore::instance();
    // Without a window nothing is posted and the policy is not read.
    if (!core || !core->hasUI())
        return;
    const int policy = onLaunchPolicy();
    // SYSTRAY takes precedence when both bits are set.
    if (policy & LAUNCH_POLICY_SYSTRAY)
        postToWindow(EVENT_MINIMIZE_TO_SYSTRAY);
    else if (policy & LAUNCH_POLICY_MINIMIZE)
        postToWindow(EVENT_MINIMIZE_TO_TASKBAR);
}

void AbstractGameManager::onGameProcessEndedCallback(int exitCode)
{
    int stillRunning = 0;
    {
        boost::mutex::scoped_lock lock(m_runningGamesMutex);
        // Read under the lock so the value passed matches this decrement.
        stillRunning = --m_runningGames;
    }
    onGameProcessEnded(exitCode, stillRunning);
}

} // namespace Tirovander
