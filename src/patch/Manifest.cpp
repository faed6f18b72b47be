/*
 * Reads a patch manifest into an ordered list of actions and runs them. load makes sure the
 * process-wide table from action names to factories is filled once, then loads the XML. parse
 * builds one action per "file" element and sums their complexity. install runs the actions in
 * order against the working directory and reports units done out of that sum to the listener. It
 * also handles component-registration requests through a registry that is set for the whole
 * process.
 */
#include "patch/Manifest.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include <boost/thread/exceptions.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "patch/ManifestActionContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionSetComponentVersionThenRestartException.h"
#include "patch/ManifestComponentRegistry.h"
#include "patch/actions/ManifestAction.h"
#include "patch/actions/ManifestAddAction.h"
#include "patch/actions/ManifestExecAction.h"
#include "patch/actions/ManifestMoveAction.h"
#include "patch/actions/ManifestPatchAction.h"
#include "patch/actions/ManifestRegisterComponentAction.h"
#include "patch/actions/ManifestRegroupArchiveAction.h"
#include "patch/actions/ManifestRemoveAction.h"
#include "patch/actions/ManifestRestartSystemAction.h"
#include "patch/actions/ManifestSplitArchiveAction.h"
#include "patch/actions/ManifestSymlinkAction.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/XmlNestingScan.h"

namespace Tirovander {

// Shared by every Manifest and filled only by fillDecodeMap under decodeMapOnce, so parse only
// reads it.
std::map<std::wstring, Manifest::ActionFactory> Manifest::m_decodeMap;

namespace {

// Measured with the heap's counters over names of 1 to 200 characters: an action (the largest kind,
// "pack", first), its shared pointer and list node, and each value held as a wide string, some
// twice; the lists of a split or pack entry, and of their properties, at their most spare room.
const XmlKeptWeight KEPT_WEIGHTS[] = {
    {"file", "modifications", 480, 8},
    {"f", "dest", 128, 4},
    {"f", "file", 192, 4},
    {"dest", "file", 448, 4},
    {"property", nullptr, 320, 8},
    {"argument", "file", 384, 4},
    {nullptr, nullptr, 0, 0},
};

std::once_flag decodeMapOnce;
// Atomic so that setComponentRegistry can run on a thread other than install's; while it is null,
// a registration request stops the installation.
std::atomic<ManifestComponentRegistry*> componentRegistry(nullptr);

// Drops the installation listener on every way out of install.
class ListenerHold
{
public:
    // Holds a reference to the member, not a copy, so the destructor clears the manifest's own
    // pointer on a return or an exception.
    explicit ListenerHold(ManifestInstallationListener*& held) : m_held(held) {}
    ~ListenerHold() { m_held = nullptr; }

private:
    ManifestInstallationListener*& m_held;
};

} // namespace

// Several names share one factory: patch and diff, remove and delete, move and rename.
void Manifest::fillDecodeMap()
{
    m_decodeMap[L"add"] = &ManifestAddAction::create;
    m_decodeMap[L"patch"] = &ManifestPatchAction::create;
    m_decodeMap[L"diff"] = &ManifestPatchAction::create;
    m_decodeMap[L"remove"] = &ManifestRemoveAction::create;
    m_decodeMap[L"delete"] = &ManifestRemoveAction::create;
    m_decodeMap[L"move"] = &ManifestMoveAction::create;
    m_decodeMap[L"rename"] = &ManifestMoveAction::create;
    m_decodeMap[L"exec"] = &ManifestExecAction::create;
    m_decodeMap[L"symlink"] = &ManifestSymlinkAction::create;
    m_decodeMap[L"restart_system"] = &ManifestRestartSystemAction::create;
    m_decodeMap[L"registerComponent"] = &ManifestRegisterComponentAction::create;
    m_decodeMap[L"splitArchive"] = &ManifestSplitArchiveAction::create;
    m_decodeMap[L"pack"] = &ManifestRegroupArchiveAction::create;
}

const XmlKeptWeight* Manifest::keptWeights()
{
    return KEPT_WEIGHTS;
}

void Manifest::initDecodeMap()
{
    std::call_once(decodeMapOnce, &Manifest::fillDecodeMap);
}

void Manifest::setComponentRegistry(ManifestComponentRegistry* registry)
{
    componentRegistry.store(registry);
}

Manifest::Manifest()
    : m_loaded(false), m_globalComplexity(0.0), m_doneComplexity(0.0), m_installationListener(nullptr),
      m_registered(false)
{
}

Manifest::~Manifest() {}

// A manifest with no actions, or only zero-complexity ones, reports 1 instead of 0.
double Manifest::getGlobalComplexity() const
{
    return m_globalComplexity == 0.0 ? 1.0 : m_globalComplexity;
}

bool Manifest::load(const std::wstring& file)
{
    initDecodeMap();
    // Cleared first so that a failed reload leaves isLoaded false.
    m_loaded = false;
    const FilesystemUtility::Path path = FilesystemUtility::toPath(file);
    if (!FilesystemUtility::fileExists(path)) {
        TV_LOG(LOG_ERROR, L"Manifest XML file %s doesn't exist", file.c_str());
        return false;
    }
    TiXmlDocument document;
    // The kept weights go to the loader with the document; a failed load logs the parser's message
    // if it has one.
    if (!FilesystemUtility::loadXmlFile(document, path, false, KEPT_WEIGHTS)) {
        TV_LOG(LOG_ERROR, L"Manifest XML file %s not loaded : %s", file.c_str(),
               StringHelper::fromUtf8Str(document.ErrorDesc() != nullptr ? document.ErrorDesc() : "").c_str());
        return false;
    }
    if (!parse(document)) {
        TV_LOG(LOG_ERROR, L"Error while parsing manifest : %s",
               StringHelper::fromUtf8Str(document.ErrorDesc() != nullptr ? document.ErrorDesc() : "").c_str());
        return false;
    }
    m_loaded = true;
    return true;
}

// Stops at the first element that has no action, has an unknown name, or whose factory gives
// nothing; actions built before that stay in m_actions.
bool Manifest::parse(TiXmlDocument& document)
{
    TiXmlNode* rootNode = document.FirstChild("modifications");
    TiXmlElement* root = rootNode != nullptr ? rootNode->ToElement() : nullptr;
    if (root == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed manifest XML : root is not a ELEMENT_ROOT element");
        return false;
    }
    // A second parse replaces the list and the total rather than adding to them.
    m_actions.clear();
    m_globalComplexity = 0.0;
    for (TiXmlElement* element = root->FirstChildElement("file"); element != nullptr;
         element = element->NextSiblingElement("file")) {
        const char* name = element->Attribute("action");
        if (name == nullptr) {
            TV_LOG(LOG_ERROR, L"No attribute for tag ELEMENT_FILE");
            return false;
        }
        const std::wstring actionName = StringHelper::fromUtf8Str(name);
        std::map<std::wstring, ActionFactory>::const_iterator factory = m_decodeMap.find(actionName);
        if (factory == m_decodeMap.end()) {
            TV_LOG(LOG_ERROR, L"Unknown action : %s", actionName.c_str());
            return false;
        }
        boost::shared_ptr<ManifestAction> action = factory->second(element);
        if (!action) {
            TV_LOG(LOG_ERROR, L"Error while reading action %s", actionName.c_str());
            return false;
        }
        m_globalComplexity += action->getComplexity();
        m_actions.push_back(action);
    }
    return true;
}

// Actions given context.listener report here. done counts within the running action, so the
// finished actions' complexity is added: after actions of 2 and 1, a report of 0.5 gives 3.5 out
// of the total.
void Manifest::OnActionProgression(double done, double /*complexity*/)
{
    if (m_installationListener != nullptr) {
        m_installationListener->onManifestInstallationProgress(m_doneComplexity + done, m_globalComplexity);
    }
}

int Manifest::install(const std::wstring& patchDirectory, ManifestInstallationListener* listener)
{
    ManifestActionContext context;
    context.installDirectory = FilesystemUtility::toWide(FilesystemUtility::getWorkingDirectory());
    context.patchDirectory = patchDirectory;
    // Actions report progress to this manifest only when the caller gave a listener.
    context.listener = listener != nullptr ? static_cast<ManifestActionListener*>(this) : nullptr;

    m_installationListener = listener;
    ListenerHold hold(m_installationListener);
    // Reset so that a second install starts from zero and asks for a restart only for its own
    // registrations.
    m_doneComplexity = 0.0;
    m_registered = false;

    for (const boost::shared_ptr<ManifestAction>& action : m_actions) {
        int result = 0;
        try {
            // The inner try takes the registration request first; that request also derives from
            // ManifestActionException, so the outer catch would otherwise rethrow it as a failure.
            try {
                result = action->execute(context);
            } catch (const ManifestActionSetComponentVersionThenRestartException& request) {
                // After a successful registration, result stays 0 and the loop goes on to the next
                // action.
                if (!registerComponent(request)) {
                    return INSTALL_STOPPED;
                }
            }
        } catch (const ManifestActionException&) {
            // Rethrown unchanged; without these two catches, catch(...) below would wrap an action
            // failure or an interruption into a plain ManifestActionException.
            throw;
        } catch (const boost::thread_interrupted&) {
            throw;
        } catch (const std::exception& e) {
            // File-system, regex or buffer failures are reported like the actions' own.
            const std::wstring message = StringHelper::fromUtf8Str(e.what());
            TV_LOG(LOG_ERROR, L"Error while executing %s : %s", action->toString().c_str(), message.c_str());
            throw ManifestActionException(message);
        } catch (...) {
            TV_LOG(LOG_ERROR, L"Unknown error while executing %s", action->toString().c_str());
            throw ManifestActionException(L"Unknown error while executing " + action->toString());
        }
        // Any non-zero result from an action stops the installation, and the later actions are not
        // run.
        if (result != 0) {
            return INSTALL_STOPPED;
        }
        // Completed complexity is only tracked when there is a listener to tell.
        if (m_installationListener != nullptr) {
            m_doneComplexity += action->getComplexity();
            m_installationListener->onManifestInstallationProgress(m_doneComplexity, m_globalComplexity);
        }
    }
    // A restart is asked for when any action in this run registered a component.
    return m_registered ? INSTALL_DONE_RESTART : INSTALL_DONE;
}

bool Manifest::registerComponent(const ManifestActionSetComponentVersionThenRestartException& request)
{
    const std::wstring& name = request.getComponentName();
    const Version& version = request.getVersion();
    TV_LOG(LOG_INFO, L"Component %s is created to %s. Update has to be restarted", name.c_str(),
           version.normalizedString().c_str());
    ManifestComponentRegistry* registry = componentRegistry.load();
    // With no registry set, the request cannot be met and install returns INSTALL_STOPPED.
    if (registry == nullptr) {
        TV_LOG(LOG_ERROR, L"No component registry : component %s cannot be registered", name.c_str());
        return false;
    }
    if (registry->componentExists(name)) {
        // A registered version above the requested one is only logged; the requested version is
        // still written, so a component can go down.
        if (registry->getComponentVersion(name) > version) {
            TV_LOG(LOG_WARN, L"Component %s registred with inferior current version %s - bypass", name.c_str(),
                   version.normalizedString().c_str());
        }
        // A refused version change stops the installation before the registry file is flushed.
        if (!registry->setComponentVersion(name, version)) {
            return false;
        }
    } else {
        registry->registerNewComponent(name, version);
    }
    registry->flushFile();
    m_registered = true;
    return true;
}

} // namespace Tirovander
