/*
 * Implements the "exec" action, which starts a program of the installation with arguments from the
 * manifest. create keeps the argument texts raw, and finalArguments substitutes the tokens on each
 * run against the context. execute then hands the program name and the arguments to the
 * ProcessManager singleton, waiting for it only when the element says blocking="true".
 */
#include "patch/actions/ManifestExecAction.h"

#include <tinyxml.h>

#include "core/Log.h"
#include "core/Singleton.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const std::string TOKEN = "$$TRVTOKEN";
const std::string PATCH_PATH_TOKEN = "$$TRVTOKEN_PATCH_WORKING_PATH$";
const std::string ABSOLUTE_START = "$$TRVTOKEN_MAKE_ABSOLUTE(";
const std::string ABSOLUTE_END = ")$";

std::wstring wideOf(const std::string& utf8)
{
    return StringHelper::fromUtf8Str(utf8);
}

// Complete against the working directory, then normalised lexically; empty stays empty.
std::string absoluteForm(const std::string& text)
{
    if (text.empty()) {
        return text;
    }
    FilesystemUtility::Path path(text);
    if (!path.has_root_directory()) {
        path = FilesystemUtility::getWorkingDirectory() / path;
    }
    path = FilesystemUtility::normalize(path);
    // An empty normalised result stands for the working directory itself, written as ".".
    return path.empty() ? "." : path.string();
}

} // namespace

boost::shared_ptr<ManifestAction> ManifestExecAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestExecAction> action(new ManifestExecAction());
    // The name's presence is checked first, but it is validated as a path only after the arguments
    // are read, so arguments are logged even for an action that is then refused.
    if (element->Attribute("name") == nullptr) {
        TV_LOG(LOG_ERROR, L"No name attribute in Exec Action");
        return boost::shared_ptr<ManifestAction>();
    }
    action->m_blocking = getTrueAttribute(element, "blocking");
    for (const TiXmlElement* argument = element->FirstChildElement("argument"); argument != nullptr;
         argument = argument->NextSiblingElement("argument")) {
        TV_LOG(LOG_DEBUG, L"Exec : argument found");
        const char* text = argument->GetText();
        // Arguments with no text, where GetText gives null, or with empty text are dropped.
        if (text != nullptr && *text != '\0') {
            TV_LOG(LOG_DEBUG, L"Argument value : %ls", wideOf(text).c_str());
            action->m_arguments.push_back(text);
        }
    }
    if (!getPathAttribute(element, "name", action->m_name)) {
        return boost::shared_ptr<ManifestAction>();
    }
    action->setComplexity(1.0f);
    return action;
}

ManifestExecAction::ManifestExecAction() : ManifestAction(KIND), m_blocking(false) {}

ManifestExecAction::~ManifestExecAction() {}

std::wstring ManifestExecAction::toString() const
{
    return L"Execute " + m_name;
}

std::vector<std::string> ManifestExecAction::finalArguments(const ManifestActionContext& context) const
{
    std::vector<std::string> arguments;
    for (const std::string& argument : m_arguments) {
        TV_LOG(LOG_DEBUG, L">> Argument : %s", wideOf(argument).c_str());
        if (argument.find(TOKEN) == std::string::npos) {
            arguments.push_back(argument);
            continue;
        }
        TV_LOG(LOG_DEBUG, L">> Argument contains Token");
        std::string copy = argument;
        TV_LOG(LOG_DEBUG, L">> Parametre en cours de traitement : %s ", wideOf(copy).c_str());
        const size_t patchToken = copy.find(PATCH_PATH_TOKEN);
        // Only the first occurrence of the patch token is replaced, and this happens before
        // MAKE_ABSOLUTE is handled, so the token may sit inside it. For example,
        // "$$TRVTOKEN_MAKE_ABSOLUTE($$TRVTOKEN_PATCH_WORKING_PATH$/x)$" becomes the normalised
        // patch directory joined with x.
        if (patchToken != std::string::npos) {
            copy.replace(patchToken, PATCH_PATH_TOKEN.size(), StringHelper::toUtf8Str(context.patchDirectory));
            TV_LOG(LOG_DEBUG, L">> Apres remplacement du chemin du patch : %s", wideOf(copy).c_str());
        }
        const size_t start = copy.find(ABSOLUTE_START);
        const size_t end = start == std::string::npos ? start : copy.find(ABSOLUTE_END, start);
        // With both markers found, the argument becomes only the absolute form of the text between
        // them; anything before or after the markers is not kept. Without a closing marker, the
        // argument is passed on with just the patch token replaced.
        if (end != std::string::npos) {
            const size_t from = start + ABSOLUTE_START.size();
            const std::string path = from <= end ? copy.substr(from, end - from) : std::string();
            const std::string absolute = absoluteForm(path);
            TV_LOG(LOG_DEBUG, L">> Argument post traitement MAKE_ABSOLUTE : %s", wideOf(absolute).c_str());
            arguments.push_back(absolute);
            continue;
        }
        TV_LOG(LOG_DEBUG, L">> On push apres remplacement du path du patch : %s", wideOf(copy).c_str());
        arguments.push_back(copy);
    }
    return arguments;
}

int ManifestExecAction::execute(const ManifestActionContext& context)
{
    // The name is read from the working directory, which is the installation.
    installedPath(context.installDirectory, m_name);
    // A missing executable is logged and counted as done: the action returns 0 rather than
    // throwing.
    if (m_name.empty() || !FilesystemUtility::fileExists(FilesystemUtility::toPath(m_name))) {
        TV_LOG(LOG_ERROR, L">> Executable not found");
        return 0;
    }
    ProcessCall call;
    call.executable = StringHelper::toUtf8Str(m_name);
    call.arguments = finalArguments(context);
    ProcessManager* processes = Singleton<ProcessManager>::getInstance();
    // A blocking call returns only after the process has ended; otherwise the action returns once
    // the process is started.
    if (m_blocking) {
        TV_LOG(LOG_DEBUG, L">> Creation d'un process bloquant");
        processes->createBlockingProcess(call);
        TV_LOG(LOG_DEBUG, L">> Process bloquant termine");
    } else {
        TV_LOG(LOG_DEBUG, L">> Creation d'un process non bloquant");
        processes->createSeparateProcess(call);
    }
    return 0;
}

} // namespace Tirovander
