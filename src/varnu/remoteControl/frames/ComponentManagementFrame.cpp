/*
 * Answers the game's component requests from the update manager's component map and starts
 * component updates with this frame as their listener. It maps the game's speed levels 1 to 10
 * onto the downloader's delay per data block. Update-manager callbacks copy what they need and
 * post it to the network thread, where sending is allowed. There, progress is throttled to one
 * part-info message per 0.3 s, and update ends and errors go to the game and to the local UI.
 * Queries read the components under their lock and send their replies after the lock is released.
 */
#include "varnu/remoteControl/frames/ComponentManagementFrame.h"

#include <list>
#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/Log.h"
#include "core/Singleton.h"
#include "net/NetDownloader.h"
#include "system/StringHelper.h"
#include "update/Component.h"
#include "update/UpdateManager.h"
#include "varnu/remoteControl/frames/RemoteUpdateLocalUiNotifier.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/OutputMessages.h"

namespace Tirovander {

using namespace VarnuRemoteControl;
namespace pt = boost::posix_time;

const pt::time_duration MINIMUM_INTERVAL_BETWEEN_PROGRESSION_UPDATES = pt::microseconds(300000);

namespace {

struct SpeedLevel
{
    int level;
    // Each row pairs a level with the delay it sets, so level 3 sets 35 ms.
    unsigned int delayMs; // set for the level; read back as it from here up to the next row's value
};

// Slowest first.
const SpeedLevel SPEED_LEVELS[] = {{1, 75}, {2, 50}, {3, 35}, {4, 20}, {5, 15}, {6, 10}, {7, 7}, {8, 5}, {9, 1}, {10, 0}};

UpdateManager* updateManager()
{
    return Singleton<UpdateManager>::getInstance();
}

// Called with the update manager's components locked.
int32_t partState(const Component& component, const Version& expected)
{
    // A component already at the expected version counts as up to date even while its update
    // process runs.
    if (component.getCurrentVersion() == expected)
        return PART_UP_TO_DATE;
    if (component.getUpdateProcess().isRunning())
        return PART_UPDATING;
    return PART_NOT_UP_TO_DATE;
}

} // namespace

ComponentManagementFrame::ComponentManagementFrame(RemoteControlProtocolHandler* protocolHandler, const Clock& clock)
    : AbstractComponentManagementFrame(protocolHandler),
      m_clock(clock ? clock : Clock(&pt::microsec_clock::universal_time)), m_lastProgressionUpdate(m_clock())
{
}

ComponentManagementFrame::~ComponentManagementFrame()
{
    beforeDestroy();
}

void ComponentManagementFrame::beforeDestroy()
{
    // The frame was passed to updateComponent as a listener. Unregistering it stops the update
    // manager from calling into a destroyed frame, and it is skipped when the singleton is already
    // gone.
    if (Singleton<UpdateManager>::exists())
        updateManager()->unregisterListener(this);
}

int8_t ComponentManagementFrame::speedValue(unsigned int delayMs)
{
    // Rows go from slowest to fastest, and the first row whose delay is at most delayMs wins. For
    // example, 40 ms gives level 3 (35), 100 ms gives level 1, and 0 ms gives level 10.
    for (const SpeedLevel& row : SPEED_LEVELS) {
        if (delayMs >= row.delayMs)
            return static_cast<int8_t>(row.level);
    }
    return 10;
}

unsigned int ComponentManagementFrame::delayOnData(char level)
{
    for (const SpeedLevel& row : SPEED_LEVELS) {
        if (row.level == level)
            return row.delayMs;
    }
    // An unknown level such as 11 is logged and gets delay 0, the same as level 10.
    TV_LOG(LOG_ERROR, L"Valeur de vitesse non valide %u", static_cast<unsigned>(static_cast<unsigned char>(level)));
    return 0;
}

bool ComponentManagementFrame::onGetPartsList(boost::shared_ptr<GetPartsList>)
{
    TV_LOG_REPEATED(m_repeatedLines, LOG_INFO, L"GetPartsList message => sending ComponentsList to client");
    std::list<ContentPart> parts;
    {
        UpdateManager* manager = updateManager();
        // The lock is held only while the list is built, and the reply is sent after it is
        // released.
        const boost::unique_lock<boost::recursive_mutex> lock = manager->lockComponents();
        const Version expected = manager->getExpectedGameVersion();
        // One part is reported per component, in the map's order, identified by its name in UTF-8.
        for (const UpdateManager::ComponentsMap::value_type& entry : manager->getComponents()) {
            ContentPart part;
            part.id = StringHelper::toUtf8Str(entry.first);
            part.state = partState(entry.second, expected);
            parts.push_back(part);
        }
    }
    boost::shared_ptr<PartsList> reply(new PartsList());
    reply->setParts(parts);
    sendMessage(reply);
    return true;
}

bool ComponentManagementFrame::onGetPartInfo(boost::shared_ptr<GetPartInfo> message)
{
    const std::string id = message->getId();
    const std::wstring name = StringHelper::fromUtf8Str(id);
    TV_LOG_REPEATED(m_repeatedLines, LOG_INFO, L"GetPartInfo message => envoi d'infos sur la part %s", name.c_str());
    bool known = false;
    int32_t state = PART_NOT_UP_TO_DATE;
    float percent = 0.0f;
    {
        UpdateManager* manager = updateManager();
        const boost::unique_lock<boost::recursive_mutex> lock = manager->lockComponents();
        const UpdateManager::ComponentsMap& components = manager->getComponents();
        const UpdateManager::ComponentsMap::const_iterator found = components.find(name);
        if (found != components.end()) {
            known = true;
            state = partState(found->second, manager->getExpectedGameVersion());
            if (state == PART_UP_TO_DATE)
                percent = 100.0f;
            else if (state == PART_UPDATING)
                percent = found->second.getUpdateProcess().getCurrentProcessProgression() * 100.0f;
        }
    }
    if (!known) {
        TV_LOG_REPEATED(m_repeatedLines, LOG_ERROR, L"Infos demandées pour un composant inconnu");
        sendError(ERROR_UNKNOWN_COMPONENT);
        return true;
    }
    sendPartInfo(id, state, percent);
    return true;
}

bool ComponentManagementFrame::onDownloadPart(boost::shared_ptr<DownloadPart> message)
{
    const std::wstring name = StringHelper::fromUtf8Str(message->getId());
    TV_LOG_REPEATED(m_repeatedLines, LOG_INFO, L"DownloadPart msg demandé pour la part %s", name.c_str());
    UpdateManager* manager = updateManager();
    // An unknown name is answered with an error and never reaches updateComponent.
    if (!manager->componentExists(name)) {
        TV_LOG_REPEATED(m_repeatedLines, LOG_ERROR, L"Update demande pour le composant %s qui n'existe pas", name.c_str());
        sendError(ERROR_UNKNOWN_COMPONENT);
        return true;
    }
    // Per the log lines, 0 means the update started, which the local UI is told. 1 means the
    // component was already updating, and nothing is sent. 2 means it cannot be obtained, and the
    // game gets an error. Any other value sends nothing.
    switch (manager->updateComponent(name, this)) {
    case 0:
        TV_LOG(LOG_DEBUG, L"Mise à jour du composant demandée avec succès");
        RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateStarded();
        break;
    case 1:
        TV_LOG_REPEATED(m_repeatedLines, LOG_INFO, L"Mise à jour du composant demandée pour un composant deja en cours d'update");
        break;
    case 2:
        TV_LOG_REPEATED(m_repeatedLines, LOG_ERROR, L"Composant demandé impossible à obtenir");
        sendError(ERROR_COMPONENT_UNAVAILABLE);
        break;
    default:
        break;
    }
    return true;
}

bool ComponentManagementFrame::onDownloadGetCurrentSpeedRequest(boost::shared_ptr<DownloadGetCurrentSpeedRequest>)
{
    TV_LOG_REPEATED(m_repeatedLines, LOG_INFO, L"GetSpeed request ");
    boost::shared_ptr<DownloadCurrentSpeed> reply(new DownloadCurrentSpeed());
    // The downloader's current delay is turned back into a level, so a delay set between two rows
    // reads as the slower one.
    reply->setDownloadSpeed(speedValue(NetDownloader::getDelayOnData()));
    sendMessage(reply);
    return true;
}

bool ComponentManagementFrame::onDownloadSetSpeedRequest(boost::shared_ptr<DownloadSetSpeedRequest> message)
{
    TV_LOG_REPEATED(m_repeatedLines, LOG_INFO, L"SetSpeed request : vitesse demandee : %i",
                    static_cast<int>(message->getDownloadSpeed()));
    // The requested level becomes a delay for the downloader. No reply is sent to the game.
    const unsigned int delay = delayOnData(static_cast<char>(message->getDownloadSpeed()));
    NetDownloader::setDelayOnData(delay);
    TV_LOG_REPEATED(m_repeatedLines, LOG_TRACE, L"On fixe le délai à %u ms", delay);
    return true;
}

void ComponentManagementFrame::onComponentUpdateStarted(Component*)
{
}

void ComponentManagementFrame::onComponentUpdateProgression(Component* component)
{
    // The name and progression are copied now, on the caller's thread, and the message is sent
    // later on the network thread. The bound this is only called if the frame still exists and is
    // open there.
    executeInNetworkThread(boost::bind(&ComponentManagementFrame::componentUpdateProgression, this,
                                       component->getInternalName(),
                                       component->getUpdateProcess().getCurrentProcessProgression()));
}

void ComponentManagementFrame::onComponentUpdateFinished(Component* component, ComponentState state)
{
    executeInNetworkThread(boost::bind(&ComponentManagementFrame::componentUpdateFinished, this,
                                       component->getInternalName(), state));
}

void ComponentManagementFrame::onComponentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error)
{
    // Only the pointers are carried over. The component is not read on the caller's thread.
    executeInNetworkThread(boost::bind(&ComponentManagementFrame::componentUpdateError, this, component, error));
}

void ComponentManagementFrame::onComponentUpdateFreezed(Component*, long)
{
}

// The launcher's own update is not the game's business.
void ComponentManagementFrame::onTirovanderUpdated()
{
}

void ComponentManagementFrame::onTirovanderUpdateProgression(float)
{
}

void ComponentManagementFrame::onTirovanderUpdateError(boost::shared_ptr<AbstractUpdateError>)
{
}

void ComponentManagementFrame::componentUpdateProgression(const std::wstring& name, float progression)
{
    const pt::ptime now = m_clock();
    // Progress reports are throttled. With the last one sent at t = 0, a report at 0.2 s or
    // exactly 0.3 s is dropped, while one at 0.31 s is sent and restarts the interval.
    if (now - m_lastProgressionUpdate <= MINIMUM_INTERVAL_BETWEEN_PROGRESSION_UPDATES)
        return;
    m_lastProgressionUpdate = now;
    sendPartInfo(StringHelper::toUtf8Str(name), PART_UPDATING, progression * 100.0f);
}

void ComponentManagementFrame::componentUpdateFinished(const std::wstring& name, ComponentState state)
{
    // A failed update sends nothing to the game from here. Its error reaches the game through
    // componentUpdateError.
    if (state == COMPONENT_UPDATE_FAILED) {
        TV_LOG(LOG_ERROR, L"Une erreur est survenue durant l'installation");
        return;
    }
    const std::string id = StringHelper::toUtf8Str(name);
    // The part is first reported as updating at 100 percent, and then as up to date.
    sendPartInfo(id, PART_UPDATING, 100.0f);
    TV_LOG(LOG_INFO, L"Component Update finished");
    if (state == COMPONENT_RESET_NEEDED)
        TV_LOG(LOG_INFO, L"but component claims a reset (mostly due to a new component registration)");
    sendPartInfo(id, PART_UP_TO_DATE, 100.0f);
    RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateFinished();
}

// The component pointer is only handed on, never read here.
void ComponentManagementFrame::componentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error)
{
    TV_LOG(LOG_INFO, L"component Update error");
    // No answer callback is given. notifyErrorImpl below is what tells the game that the part
    // cannot be obtained.
    notifyError(error, AnswerCallback(), component, 0);
    // The local UI is notified twice: once through the overload given the component and error, and
    // once through the overload without arguments.
    RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateError(component, error);
    RemoteUpdateLocalUiNotifier::notifyUiAboutUpdateError();
}

// The game is told that the part cannot be obtained; the text and answers are the window's.
void ComponentManagementFrame::notifyErrorImpl(const FormattedError&, AnswerCallback)
{
    // Whatever the error was, the game receives only ERROR_COMPONENT_UNAVAILABLE.
    sendError(ERROR_COMPONENT_UNAVAILABLE);
}

void ComponentManagementFrame::sendPartInfo(const std::string& id, int32_t state, float percent)
{
    ContentPart part;
    part.id = id;
    part.state = state;
    boost::shared_ptr<PartInfoMessage> message(new PartInfoMessage());
    message->setPart(part);
    message->setInstallationPercent(percent);
    // On a closed frame or a dropped connection, sendMessage returns false and the part info is
    // lost without notice.
    sendMessage(message);
}

void ComponentManagementFrame::sendError(ErrorState error)
{
    boost::shared_ptr<ErrorMessage> message(new ErrorMessage());
    message->setError(error);
    sendMessage(message);
}

} // namespace Tirovander
