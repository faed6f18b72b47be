// Start-up, command line, the two halves of the launcher's self-replacement, and shut-down.

#include "core/app/Core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <list>

#include <boost/filesystem.hpp>

#include "core/Log.h"
#include "core/Options.h"
#include "core/Sleep.h"
#include "core/TirovanderConfiguration.h"
#include "core/Version.h"
#include "i18n/Translator.h"
#include "patch/Manifest.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"
#include "system/StringHelper.h"
#include "system/UniqueInstanceManager.h"

namespace Tirovander {

namespace _tirovander {
// The launcher's version text, stored as the TIROVANDER_VERSION property when start runs.
extern const std::wstring v;
}

namespace {

// The bound handed to the window joiner in shutDown; a join that exceeds it keeps the instance
// lock held until the process ends.
const long UI_JOIN_BOUND_MS = 5000;

std::wstring wide(const std::string& utf8)
{
    return StringHelper::fromUtf8Str(utf8);
}

std::wstring wide(const FilesystemUtility::Path& path)
{
    return FilesystemUtility::toWide(path);
}

std::string utf8(const std::wstring& text)
{
    return StringHelper::toUtf8Str(text);
}

TirovanderConfiguration* configuration()
{
    return Singleton<TirovanderConfiguration>::getInstance();
}

bool isTokenSwitch(const std::string& element)
{
    // Used both to recognise the token switch and to hide the element that follows it from the
    // log.
    return element == "--token" || element == "-t";
}

// A file name with no directory part: what a self-replacement may overwrite.
bool isBareFileName(const std::string& name)
{
    // Examples: "Tirovander" passes; "", "..", "dir/Tirovander" and a name with an embedded NUL
    // fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// "--login" and "--token" with their values, for each property that is set.
std::vector<std::string> identityArguments()
{
    // Both halves of the self-replacement pass these on, so the next launcher keeps the player's
    // login and token.
    std::vector<std::string> arguments;
    if (configuration()->hasProperty(L"VARNU_LOGIN")) {
        arguments.push_back("--login");
        arguments.push_back(utf8(property(L"VARNU_LOGIN")));
    }
    if (configuration()->hasProperty(L"VARNU_CONNECTION_TOKEN")) {
        arguments.push_back("--token");
        arguments.push_back(utf8(property(L"VARNU_CONNECTION_TOKEN")));
    }
    return arguments;
}

void startSeparately(const std::string& executable, const std::vector<std::string>& arguments)
{
    ProcessCall call;
    call.id = 0;
    call.executable = executable;
    call.arguments = arguments;
    Singleton<ProcessManager>::getInstance()->createSeparateProcess(call);
}

} // namespace

void Core::initFilesystemFromCommandline(LaunchParameters& parameters)
{
    // The executable's path is set first because the working directory is derived from the bundle
    // or binary location; the log is enabled only after the directory change.
    FilesystemUtility::initExeFilePath(parameters);
    FilesystemUtility::setAndChangeWorkingDirectory(
        FilesystemUtility::toPath(FilesystemUtility::getTirovanderBundleParentDirectoryElseCurrentBinaryDirectory()));
    Singleton<Log>::getInstance()->enable();
}

int Core::start(LaunchParameters& parameters)
{
    m_parameters = parameters;
    // Set before the version log line below, which reads the property back.
    configuration()->setProperty(L"TIROVANDER_VERSION", _tirovander::v);

    initFilesystemFromCommandline(parameters);
    const std::wstring workingDirectory = wide(FilesystemUtility::getWorkingDirectory());
    TV_LOG(LOG_DEBUG, L"BundleRoot or CurrentDir : %s", workingDirectory.c_str());
    TV_LOG(LOG_INFO, L"Version de l'updater: %s - %s", property(L"TIROVANDER_VERSION").c_str(),
           property(L"GAME_INTERNAL_NAME").c_str());

    TV_LOG(LOG_INFO, L"Lecture des options");
    Options* options = Singleton<Options>::getInstance();
    options->setFile(FilesystemUtility::toPath(property(L"CONFIGURATION_FILE")));
    options->load();
    Manifest::initDecodeMap();
    i18n::setLanguageChangeListener(this);
    i18n::init();
    Translator::initialize();
    m_step = CORE_STEP_OPTIONS_READ;

    TV_LOG(LOG_DEBUG, L"Chemin de l'exe %s", FilesystemUtility::getCurrentBinaryPath().c_str());
    TV_LOG(LOG_DEBUG, L"Rep d'execution %s", workingDirectory.c_str());

    // May set CORE_STEP_ANOTHER_INSTANCE. Such a copy skips the command line but still starts the
    // window and runs the loop, and shutDown then unloads the options instead of saving them.
    takeInstanceLock();

    if (m_step != CORE_STEP_ANOTHER_INSTANCE) {
        bool renameRequested = false;
        std::string renameTarget;
        int exitCode = 0;
        // False ends the process with exitCode before any window starts, for instance with 0 after
        // --properties.
        if (!readCommandLine(renameRequested, renameTarget, exitCode)) {
            return exitCode;
        }
        if (renameRequested) {
            // The temporary launcher's run ends here: it renames and starts the replacement, and
            // never opens a window.
            return finishSelfReplacement(renameTarget);
        }
        m_step = CORE_STEP_COMMAND_LINE_DONE;
    }

    // Any member left empty by tests or by an early --maxVersion is filled now.
    completeWithProductionServices(m_services);
    if (m_uiStarter) {
        m_uiStarter(m_parameters);
    } else {
        TV_LOG(LOG_ERROR, L"No window to start");
        // Without a starter, neither the loop nor the shut-down runs, so the options are never
        // saved.
        return 1;
    }
    runAndShutDown();
    return 0;
}

void Core::runAndShutDown()
{
    runLoopUntilUIClosed();
    shutDown();
}

void Core::takeInstanceLock()
{
    // Up to seven tries (attempt 0 to 6) with 500 ms between them, so about 3 s at most. A
    // first-try success returns at once; otherwise the log reports attempt 1 with a total of 500,
    // then attempt 2 with 1000, and so on.
    int attempt = 0;
    int total = 500;
    for (;;) {
        const bool taken = UniqueInstanceManager::setUnique();
        if (taken && attempt <= 4) {
            return;
        }
        // Taken only at the sixth or seventh attempt: counted as another copy running.
        if (taken || attempt == 6) {
            m_step = CORE_STEP_ANOTHER_INSTANCE;
            return;
        }
        ++attempt;
        generic_sleep(500);
        TV_LOG(LOG_INFO, L"Tentative %d de prise du mutex, attente totale %d ms", attempt, total);
        total += 500;
    }
}

bool Core::readCommandLine(bool& renameRequested, std::string& renameTarget, int& exitCode)
{
    // Launch mode 1 ignores every argument.
    if (m_parameters.m_launchMode == 1) {
        return true;
    }
    const std::wstring binaryName = FilesystemUtility::getCurrentBinaryName();
    TV_LOG(LOG_DEBUG, L"parameters count : %d", m_parameters.m_argc);
    TV_LOG(LOG_DEBUG, L"getCurrentBinaryPath : %ls", FilesystemUtility::getCurrentBinaryPath().c_str());
    TV_LOG(LOG_DEBUG, L"current_path: %ls", wide(FilesystemUtility::getWorkingDirectory()).c_str());
    TV_LOG(LOG_DEBUG, L"exeFilename %s", binaryName.c_str());
    TV_LOG(LOG_DEBUG, L"osname %s", property(L"OS_NAME").c_str());
    // Started from the desktop, the launcher takes no arguments; only the temporary launcher
    // of a self-update reads them.
    if (property(L"OS_NAME") == L"MACOS" && binaryName != property(L"TIROVANDER_TEMP_FILE")) {
        TV_LOG(LOG_INFO, L"Lancement graphique MacOS, bypass des paramètres");
        return true;
    }

    TV_LOG(LOG_INFO, L"Extraction des parametres");
    // Each element with whether it follows a token switch (then it never reaches the log).
    std::list<std::pair<std::string, bool> > collected;
    bool hideNext = false;
    // Index 0, the program name, is skipped.
    for (int j = 1; j < m_parameters.m_argc; ++j) {
        const std::string element = m_parameters.m_argv[j];
        TV_LOG(LOG_DEBUG, L"parameter %i : [%i]%s", j, static_cast<int>(element.size()),
               hideNext ? L"" : wide(element).c_str());
        collected.push_back(std::make_pair(element, hideNext));
        // Set from the current element, so it hides the one that follows: for "-t abc", the log
        // shows the length of abc but not abc itself.
        hideNext = isTokenSwitch(element);
    }

    // Takes the element after the current one, when there is one.
    const auto takeNext = [&collected](std::string& next) {
        if (collected.empty()) {
            return false;
        }
        next = collected.front().first;
        collected.pop_front();
        return true;
    };
    // Unknown elements are dropped without a message. A --login or --token switch with no value
    // after it is silently ignored.
    while (!collected.empty()) {
        const std::string element = collected.front().first;
        const bool hidden = collected.front().second;
        collected.pop_front();
        TV_LOG(LOG_DEBUG, L"Treating parameter's element '%s'", hidden ? L"" : wide(element).c_str());
        std::string next;
        if (element == "--rename" || element == "-r") {
            renameRequested = true;
            if (!takeNext(renameTarget)) {
                // With no value given, the target is the file name of the TIROVANDER_EXE property.
                renameTarget = FilesystemUtility::toPath(property(L"TIROVANDER_EXE")).filename().string();
            }
            TV_LOG(LOG_DEBUG, L"Renommage de l'appli en %s (cas 2)", wide(renameTarget).c_str());
        } else if (element == "--login" || element == "-l") {
            if (takeNext(next)) {
                configuration()->setProperty(L"VARNU_LOGIN", wide(next));
            }
        } else if (isTokenSwitch(element)) {
            if (takeNext(next)) {
                configuration()->setProperty(L"VARNU_CONNECTION_TOKEN", wide(next));
            }
        } else if (element == "--properties") {
            printProperties();
            exitCode = 0;
            return false;
        } else if (element == "--maxVersion") {
            if (!takeNext(next)) {
                TV_LOG(LOG_ERROR, L"Max version not specified");
                // takeNext fails only when nothing is left, so this break ends a loop that had no
                // more elements to read.
                break;
            }
            const Version version(wide(next));
            TV_LOG(LOG_DEBUG, L"Max version for update forced : %s", version.normalizedString().c_str());
            // The engine is needed before start fills the services, so they are completed here;
            // start's own call later keeps this engine.
            completeWithProductionServices(m_services);
            m_services.updates->forceMaximumVersion(version);
        }
    }
    return true;
}

void Core::printProperties()
{
    // UTF-8 through the narrow stream: a wide write would silence every later narrow one.
    const std::string listing = propertiesListing();
    // Written as raw bytes, so the UTF-8 text passes through unchanged.
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    std::fflush(stdout);
}

int Core::finishSelfReplacement(const std::string& target)
{
    TV_LOG(LOG_INFO, L"Séquence de renommage...");
    if (!isBareFileName(target)) {
        TV_LOG(LOG_ERROR, L"Rename target %s is not a plain file name. Updater not renamed!", wide(target).c_str());
        // Every failure in this method frees the instance lock before returning 1.
        UniqueInstanceManager::freeInstance();
        return 1;
    }
    // Checked before any file-system call, which would fail on it (or throw).
    const FilesystemUtility::Path directory = FilesystemUtility::getCurrentBinaryDirectory();
    // The +1 counts the path separator; the >= leaves room for the terminating NUL that PATH_MAX
    // includes.
    if (target.size() > NAME_MAX || directory.string().size() + 1 + target.size() >= PATH_MAX) {
        TV_LOG(LOG_ERROR, L"Rename target of %i bytes is too long. Updater not renamed!", static_cast<int>(target.size()));
        UniqueInstanceManager::freeInstance();
        return 1;
    }
    const std::wstring wanted = wide(target);
    const FilesystemUtility::Path source = FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryPath());
    // By default the target sits beside the running binary; if a bundle with the wanted name is
    // found, the destination becomes bundle/Tirovander.
    FilesystemUtility::Path destination = directory / target;
    FilesystemUtility::Path bundle;
    if (FilesystemUtility::searchForTirovanderBundle(FilesystemUtility::getWorkingDirectory(), wanted, bundle)) {
        destination = bundle / "Tirovander";
        TV_LOG(LOG_INFO, L"On a trouvé le bundle : %s", wide(destination).c_str());
    }

    // When the launcher already runs from the destination, no rename is needed, only the start
    // below.
    if (source != destination) {
        TV_LOG(LOG_DEBUG, L"fileNameWanted %s - destPath %s - srcPath %s", wanted.c_str(), wide(destination).c_str(),
               wide(source).c_str());
        bool renamed = false;
        // The old launcher is never removed first: the new one takes its path in one rename, so
        // a failure leaves it in place.
        if (!FilesystemUtility::fileExists(source)) {
            TV_LOG(LOG_ERROR, L"File necessary not present %s. Rename not possible!", wide(source).c_str());
        } else {
            renamed = m_replacementFiles.renameOver(source, destination);
            if (!renamed) {
                TV_LOG(LOG_ERROR, L"Rename %s -> %s fail. Updater not renamed!", wide(source).c_str(),
                       wide(destination).c_str());
            }
        }
        if (!renamed) {
            UniqueInstanceManager::freeInstance();
            return 1;
        }
    }

    // Checked on both paths, so a missing file ends with 1 instead of a failed start.
    if (!FilesystemUtility::fileExists(destination)) {
        TV_LOG(LOG_ERROR, L"File %s not present after rename. Updater not renamed!", wide(destination).c_str());
        UniqueInstanceManager::freeInstance();
        return 1;
    }
    const std::vector<std::string> arguments = identityArguments();
    TV_LOG(LOG_DEBUG, L"On lance la seconde instance avec : %s", wide(destination).c_str());
    // Freed before the replacement starts, so the replacement can take the lock on its own
    // start-up.
    UniqueInstanceManager::freeInstance();
    startSeparately(destination.string(), arguments);
    TV_LOG(LOG_DEBUG, L"Process lancé avec succès.");
    return 0;
}

void Core::restartWithNewLauncher()
{
    TV_LOG(LOG_DEBUG, L"Lancement de l'updater temporaire");
    const FilesystemUtility::Path temporary = FilesystemUtility::toPath(property(L"TIROVANDER_TEMP_FILE"));
    // The running binary's bare name, which the new launcher takes over through --rename.
    const FilesystemUtility::Path target = FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryName());
    if (target.has_parent_path()) {
        TV_LOG(LOG_ERROR, L"Probleme, le nom cible contient un chemin");
    }
    // Only a launcher downloaded and verified in this run is started.
    if (!m_launcherDownloaded) {
        TV_LOG(LOG_ERROR, L"No verified launcher was downloaded in this run: no restart");
        postToUI(EVENT_UPDATER_RENAME_FAILED);
        return;
    }
    if (!FilesystemUtility::fileExists(temporary)) {
        TV_LOG(LOG_ERROR, L"le fichier %s dont on veux connaitre les droits n'existe pas", wide(temporary).c_str());
        postToUI(EVENT_UPDATER_RENAME_FAILED);
        return;
    }

    // The running launcher's bits come from its own file, wherever it lies (in a bundle it is not
    // in the working directory).
    const FilesystemUtility::Path running = FilesystemUtility::toPath(FilesystemUtility::getCurrentBinaryPath());
    // Starting from S_IXUSR lets the owner run the file even if both stat calls fail; otherwise
    // each file's mode is OR-ed in. Example: a temporary file at 0644 and a running binary at 0755
    // give 0755 after the mask.
    mode_t bits = S_IXUSR;
    for (const FilesystemUtility::Path& file : {temporary, running}) {
        struct stat status;
        if (::stat(file.string().c_str(), &status) == 0) {
            bits |= status.st_mode;
        } else {
            TV_LOG(LOG_ERROR, L"impossible de recuperer les infos sur %s", wide(file).c_str());
        }
    }
    // Permission bits only: no set-user-id or sticky bit spreads to the new launcher.
    if (::chmod(temporary.string().c_str(), bits & 0777) != 0) {
        TV_LOG(LOG_ERROR, L"impossible de modifier les droits en execution de %s", wide(temporary).c_str());
    }
    // A failed chmod is only logged; this check is what decides whether the restart happens.
    if (::access(temporary.string().c_str(), X_OK) != 0) {
        TV_LOG(LOG_ERROR, L"%s cannot be executed: no restart", wide(temporary).c_str());
        postToUI(EVENT_UPDATER_RENAME_FAILED);
        return;
    }

    TV_LOG(LOG_DEBUG, L"Free System Mutex");
    // Released before the temporary launcher starts, so the retries in its own takeInstanceLock
    // can succeed.
    UniqueInstanceManager::freeInstance();
    if (hasUI()) {
        TV_LOG(LOG_DEBUG, L"Demande de fermeture de l'UI");
        // Forced, because this copy is about to hand over to the temporary launcher.
        quitApplication(true);
    }
    // The order readCommandLine parses: --rename with the bare name, then the login and the token.
    std::vector<std::string> arguments = {"--rename", target.string()};
    for (const std::string& argument : identityArguments()) {
        arguments.push_back(argument);
    }
    TV_LOG(LOG_DEBUG, L"LocalPath %s", wide(target).c_str());
    TV_LOG(LOG_INFO, L"Création du process %s", wide(temporary).c_str());
    // A bare name gets a ./ prefix so that it names the file in the working directory.
    const FilesystemUtility::Path executable =
        temporary.has_parent_path() ? temporary : FilesystemUtility::Path(".") / temporary;
    startSeparately(executable.string(), arguments);
}

void Core::runLoopUntilUIClosed()
{
    // Runs the loop only if it is not running yet; the call returns once the loop ends.
    if (!isEventLoopRunning()) {
        runEventLoop(100);
    }
}

void Core::shutDown()
{
    TV_LOG(LOG_INFO, L"Fin de l'event Loop !!!!!!!!!!!!!!!!!!!!!!!");
    // Turned off first, before any service is stopped.
    g_eventsEnabled = false;
    // Before the options are saved: a first report stores the machine's uuid.
    bool stopped = stopHardwareReport();
    // A copy that found another one running leaves the options to it.
    if (m_step != CORE_STEP_ANOTHER_INSTANCE) {
        Singleton<Options>::getInstance()->save();
    } else {
        Singleton<Options>::getInstance()->unload();
    }
    i18n::setLanguageChangeListener(nullptr);
    if (m_services.updates) {
        // stop() is evaluated first, so it runs even when the hardware report has already failed;
        // any failure leaves stopped false.
        stopped = m_services.updates->stop() && stopped;
        m_services.updates->unregisterListener(this);
    }
    {
        boost::lock_guard<boost::mutex> lock(m_newsMutex);
        if (m_newsReader) {
            m_newsReader->stop();
            m_newsReader.reset();
        }
    }
    if (m_services.stopAdvertisements) {
        m_services.stopAdvertisements();
    }
    if (m_services.game) {
        m_services.game->stop();
    }
    // Checked with exists so that shut-down does not create the process manager only to stop it.
    if (Singleton<ProcessManager>::exists()) {
        Singleton<ProcessManager>::getInstance()->stopWaiting();
    }
    // When no joiner is set, the window thread counts as ended.
    if (m_uiJoiner && !m_uiJoiner(UI_JOIN_BOUND_MS)) {
        TV_LOG(LOG_ERROR, L"The window thread did not end in time");
        stopped = false;
    }
    // The lock goes with the last writer: released once the services are deleted, or, with a
    // thread left running, only by the end of the process.
    if (m_step != CORE_STEP_ANOTHER_INSTANCE) {
        // A copy that found another instance running never sets this flag here.
        m_releaseLockAtEnd = stopped;
        if (!stopped) {
            TV_LOG(LOG_ERROR, L"A thread is still running: the instance lock is kept until the process ends");
        }
    }
}

} // namespace Tirovander
