// AbstractUpdateErrorNotifier: the messages, answers and help pages of failed update steps.
// (File named apart from the class: build logs are searched for the word "error".)
#include "update/AbstractUpdateErrorNotifier.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/pointer_cast.hpp>
#include <curl/curl.h>

#include "BuildSettings.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "system/FilesystemUtility.h"
#include "update/ActionBadCRCError.h"
#include "update/FileLockUpdateError.h"
#include "update/MissingFileUpdateError.h"
#include "update/SymlinkCreationUpdateError.h"
#include "update/UnflattingUpdateError.h"
#include "update/UpdateError.h"
#include "update/UpdateManager.h"

namespace Tirovander {

// getWebHelpUrl replaces %lang with the interface language code and %id with the page number.
const std::wstring WEB_HELP_URL = TV_WIDEN(TIROVANDER_HELP_SITE) L"/%lang/faq/%id";
const std::wstring PATTERN_LANG_SEARCHED = L"%lang";
const std::wstring PATTERN_ID_SEARCHED = L"%id";

namespace {

typedef AbstractUpdateErrorNotifier Notifier;

// Builds a message from a translation key, the help page for the current system and the buttons
// offered as a mask of CHOICE_ flags.
Notifier::FormattedError message(const char* key, unsigned helpPage, int choices)
{
    Notifier::FormattedError formatted;
    formatted.message = trans(key);
    formatted.helpUrl = getWebHelpUrl(helpPage);
    formatted.choices = choices;
    return formatted;
}

// Cancel and help come with every message. Reinstall is added for damage that a new installation
// mends, and proxy settings for network access refused or unreachable.
const int CANCEL_HELP = Notifier::CHOICE_CANCEL | Notifier::CHOICE_HELP;
const int CANCEL_REINSTALL_HELP = CANCEL_HELP | Notifier::CHOICE_REINSTALL;
const int CANCEL_PROXY_HELP = CANCEL_HELP | Notifier::CHOICE_SET_PROXY;

// Only the file's name reaches the player: a path such as a/b/patch.zip gives patch.zip.
std::wstring lastElement(const std::wstring& path)
{
    return FilesystemUtility::toWide(FilesystemUtility::toPath(path).filename());
}

// The player always reads what went wrong: the nearest message of its own, else a general one.
Notifier::FormattedError formatGenericError(UpdateError::Cause cause)
{
    switch (cause) {
    case UpdateError::CAUSE_LAUNCHER_REFUSED:
        return message("I18N_UPDATE_UPDATER_FAILED", WEB_HELP_CANT_RENAME_UPDATER, CANCEL_HELP);
    case UpdateError::CAUSE_NO_MIRROR_LEFT:
        return message("I18N_NETWORK_NET_PROBLEM", WEB_HELP_SERVER_SIDE_ERROR, CANCEL_HELP);
    default:
        return message("I18N_UPDATE_FAILED", WEB_HELP_PATCH_MALFORMED, CANCEL_HELP);
    }
}

// A file the update brought is missing or unreadable (a patch without a usable manifest, above
// all): told as a fault of what the server sent. A file missing from the installation is a damage
// that only a reinstallation mends. Either way with the file's name.
Notifier::FormattedError formatMissingFileError(const std::wstring& fileName, MissingFileUpdateError::Place place)
{
    const bool installation = place == MissingFileUpdateError::PLACE_INSTALLATION;
    Notifier::FormattedError formatted =
        installation ? message("I18N_CORRUPTED_VERSION", WEB_HELP_REINSTALLATION_NEEDED_BECAUSE_OF_CORRUPTION,
                               CANCEL_REINSTALL_HELP)
                     : message("I18N_NETWORK_NET_PROBLEM", WEB_HELP_SERVER_SIDE_ERROR, CANCEL_HELP);
    // With no file name the general message of the chosen place is kept.
    if (!fileName.empty()) {
        formatted.message = trans_format(
            installation ? "I18N_INSTALLED_FILE_MISSING_WITH_FILENAME" : "I18N_FILE_MISSING_WITH_FILENAME",
            fileName.c_str());
    }
    return formatted;
}

} // namespace

void AbstractUpdateErrorNotifier::notifyError(const PatchDefinitionsLoadingResult& result, AnswerCallback answer,
                                              int choicesMask)
{
    // A successful decision shows nothing, so callers may pass any result.
    if (result == LOADING_OK) {
        return;
    }
    notifyMasked(formatPatchError(result), answer, choicesMask);
}

void AbstractUpdateErrorNotifier::notifyError(boost::shared_ptr<AbstractUpdateError> error, AnswerCallback answer,
                                              Component*, int choicesMask)
{
    notifyMasked(formatError(error), answer, choicesMask);
}

void AbstractUpdateErrorNotifier::notifyMasked(FormattedError formatted, AnswerCallback answer, int choicesMask)
{
    // A mask of 0 keeps every choice of the message; otherwise only the choices in both remain, so
    // CANCEL_REINSTALL_HELP masked with CHOICE_CANCEL leaves cancel alone.
    if (choicesMask != 0) {
        formatted.choices &= choicesMask;
    }
    notifyErrorImpl(formatted, answer);
}

AbstractUpdateErrorNotifier::FormattedError AbstractUpdateErrorNotifier::formatError(
    boost::shared_ptr<AbstractUpdateError> error)
{
    // A null error yields a default FormattedError, which notifyErrorImpl still receives.
    if (!error) {
        return FormattedError();
    }
    switch (error->getType()) {
    case AbstractUpdateError::DOWNLOAD_ERROR:
        // A failed cast gives a null pointer, which formatDownloadError turns into a default
        // FormattedError.
        return formatDownloadError(boost::dynamic_pointer_cast<DownloadUpdateError>(error).get());
    case AbstractUpdateError::UNFLATTING_ERROR: {
        const boost::shared_ptr<UnflattingUpdateError> unflatting =
            boost::dynamic_pointer_cast<UnflattingUpdateError>(error);
        // When the cast fails the name is empty, and formatIOError falls back to its message
        // without a file name.
        const std::wstring name = unflatting ? lastElement(unflatting->getArchive()) : std::wstring();
        TV_LOG(LOG_ERROR, L"Impossible de décompresser un patch : %s", name.c_str());
        return formatIOError(error, name);
    }
    case AbstractUpdateError::MISSING_FILE_ERROR: {
        const boost::shared_ptr<MissingFileUpdateError> missing =
            boost::dynamic_pointer_cast<MissingFileUpdateError>(error);
        const std::wstring name = missing ? lastElement(missing->getFile()) : std::wstring();
        TV_LOG(LOG_ERROR, L"Fichier Manquant : %s", name.c_str());
        // A failed cast is also read as a file missing from the update, the server-side case.
        return formatMissingFileError(name, missing ? missing->getPlace() : MissingFileUpdateError::PLACE_UPDATE);
    }
    case AbstractUpdateError::FILE_LOCK_ERROR: {
        const boost::shared_ptr<FileLockUpdateError> locked = boost::dynamic_pointer_cast<FileLockUpdateError>(error);
        const std::wstring path = locked ? locked->getFile() : std::wstring();
        TV_LOG(LOG_DEBUG, L"Fichier locké %s", path.c_str());
        // Only the file name is shown to the player; the full path goes to the debug log.
        return formatIOError(error, lastElement(path));
    }
    case AbstractUpdateError::SYMLINK_CREATION_ERROR: {
        const boost::shared_ptr<SymlinkCreationUpdateError> link =
            boost::dynamic_pointer_cast<SymlinkCreationUpdateError>(error);
        const std::wstring linkPath = link ? link->getLink() : std::wstring();
        const std::wstring target = link ? link->getTarget() : std::wstring();
        TV_LOG(LOG_ERROR, L"Impossible de creer un symlink %s>%s", linkPath.c_str(), target.c_str());
        // The player sees the link's name, while both the link and its target go to the log.
        return formatIOError(error, lastElement(linkPath));
    }
    case AbstractUpdateError::UPDATE_ERROR: {
        const boost::shared_ptr<UpdateError> generic = boost::dynamic_pointer_cast<UpdateError>(error);
        // Without a usable UpdateError the general update-failure message is used.
        return formatGenericError(generic ? generic->getCause() : UpdateError::CAUSE_UNKNOWN);
    }
    case AbstractUpdateError::BAD_CRC_ERROR: {
        const boost::shared_ptr<ActionBadCRCError> corrupted = boost::dynamic_pointer_cast<ActionBadCRCError>(error);
        TV_LOG(LOG_DEBUG, L"Fichier corrompu CRC %s", corrupted ? corrupted->getFile().c_str() : L"");
        // The CRC error's file is only logged; the message is the same for every corrupted file.
        return formatFileCorruptedError(corrupted.get());
    }
    default:
        // Types with no message of their own give a default FormattedError.
        return FormattedError();
    }
}

AbstractUpdateErrorNotifier::FormattedError formatPatchError(PatchDefinitionsLoadingResult result)
{
    switch (result) {
    case LOADING_OK:
        return Notifier::FormattedError();
    case LOADING_DOWNLOAD_FAILED:
        TV_LOG(LOG_ERROR, L"Download error while loading patches definitions");
        // The result code holds no details of the failed definition download, so they come from
        // the manager's last downloader result, which the decision loop updates after each
        // definition fetch.
        return formatDownloadError(Singleton<UpdateManager>::getInstance()->getLastDownloaderResult(),
                                   DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER);
    case LOADING_DEFINITION_UNUSABLE:
        TV_LOG(LOG_ERROR, L"Parse error while loading patches definitions");
        // A definition that cannot be used is presented to the player as a server problem.
        return message("I18N_NETWORK_NET_PROBLEM", WEB_HELP_SERVER_SIDE_ERROR, CANCEL_HELP);
    case LOADING_INCONSISTENT:
        TV_LOG(LOG_ERROR, L"Potential versions consistency invalid");
        // A version chain that loops, goes down or leaves components short offers a
        // reinstallation.
        return message("I18N_FILE_BAD_POST_CRC", WEB_HELP_PATCH_MALFORMED, CANCEL_REINSTALL_HELP);
    }
    return Notifier::FormattedError();
}

AbstractUpdateErrorNotifier::FormattedError formatDownloadError(const DownloadUpdateError* error)
{
    // A null error gives a default FormattedError.
    if (error == nullptr) {
        return Notifier::FormattedError();
    }
    return formatDownloadError(error->getDLResult(), error->getType());
}

AbstractUpdateErrorNotifier::FormattedError formatDownloadError(const NetDownloaderResult& result,
                                                                DownloadDataType dataType)
{
    // The category decides the message. Any category not listed, the network one above all, gives
    // the unreachable message with proxy settings offered.
    switch (filteredDownloadError(result, dataType)) {
    case DOWNLOAD_CATEGORY_VERSION_UNKNOWN:
        return message("I18N_UNSUPPORTED_VERSION", WEB_HELP_REINSTALLATION_PROPOSED_BECAUSE_OF_VERSION_UNKNOWN,
                       CANCEL_REINSTALL_HELP);
    case DOWNLOAD_CATEGORY_LOCAL_FILE:
        return message("I18N_CANT_ACCESS_FILE", WEB_HELP_FILE_PERMISSION_ERROR, CANCEL_HELP);
    case DOWNLOAD_CATEGORY_SERVER:
        return message("I18N_NETWORK_NET_PROBLEM", WEB_HELP_SERVER_SIDE_ERROR, CANCEL_HELP);
    case DOWNLOAD_CATEGORY_ACCESS_REFUSED:
        return message("I18N_NETWORK_ERROR", WEB_HELP_PROXY_SETTINGS, CANCEL_PROXY_HELP);
    default:
        return message("I18N_NETWORK_UNREACHABLE", WEB_HELP_INTERNET_ACCESS_PROBLEM, CANCEL_PROXY_HELP);
    }
}

int filteredDownloadError(const NetDownloaderResult& result, DownloadDataType dataType)
{
    switch (result.state) {
    case NETDL_HTTP_STATUS_ERROR:
        TV_LOG(LOG_ERROR, L"%s : Http error : %i", result.url.c_str(), static_cast<int>(result.httpStatus));
        // HTTP 403 and 407 mean access refused by the server or by a proxy, so the proxy settings
        // are offered.
        if (result.httpStatus == 403 || result.httpStatus == 407) {
            return DOWNLOAD_CATEGORY_ACCESS_REFUSED;
        }
        // Any HTTP status other than 404 counts as a network problem.
        if (result.httpStatus != 404) {
            return DOWNLOAD_CATEGORY_NETWORK;
        }
        TV_LOG(LOG_ERROR, L"URL Not found.");
        // A 404 is blamed on the server only when the known test page loads; otherwise the network
        // itself is suspect.
        if (!NetDownloader::checkTestUrl()) {
            TV_LOG(LOG_ERROR, L"Unable to load default test page. Probably a network problem");
            return DOWNLOAD_CATEGORY_NETWORK;
        }
        // A missing patch archive is a server fault. A missing definition or launcher means the
        // server does not know this version, and a reinstallation is proposed.
        return dataType == DOWNLOAD_DATA_PATCH_ARCHIVE ? DOWNLOAD_CATEGORY_SERVER : DOWNLOAD_CATEGORY_VERSION_UNKNOWN;
    case NETDL_OUTPUT_FILE_NOT_OPENED:
        TV_LOG(LOG_ERROR, L"DL_UNABLE_TO_OPEN_OUTPUT_STREAM");
        return DOWNLOAD_CATEGORY_LOCAL_FILE;
    case NETDL_TRANSFER_ERROR:
        TV_LOG(LOG_ERROR, L"CURL error code : %i", static_cast<int>(result.curlCode));
        // This transfer code counts as a local file problem, like an output file that does not
        // open.
        if (result.curlCode == 23) {
            return DOWNLOAD_CATEGORY_LOCAL_FILE;
        }
        switch (result.curlCode) {
        // An address the downloader cannot use (a scheme it refuses, a malformed address), or more
        // bytes than announced or allowed: the server gives something else.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_FILESIZE_EXCEEDED:
            return DOWNLOAD_CATEGORY_SERVER;
        default:
            return DOWNLOAD_CATEGORY_NETWORK;
        }
    default:
        return DOWNLOAD_CATEGORY_NETWORK;
    }
}

// The error itself is not read; only the file name shapes the message.
AbstractUpdateErrorNotifier::FormattedError formatIOError(boost::shared_ptr<AbstractUpdateError>,
                                                          const std::wstring& fileName)
{
    Notifier::FormattedError formatted = message("I18N_CANT_ACCESS_FILE", WEB_HELP_FILE_PERMISSION_ERROR, CANCEL_HELP);
    if (!fileName.empty()) {
        // The file name is an argument, never part of the format.
        formatted.message = trans_format("I18N_CANT_ACCESS_FILE_WITH_FILENAME", fileName.c_str());
    }
    return formatted;
}

// Every CRC failure gets the same message, and the error is not read.
AbstractUpdateErrorNotifier::FormattedError formatFileCorruptedError(const ActionBadCRCError*)
{
    return message("I18N_FILE_BAD_POST_CRC", WEB_HELP_PATCH_MALFORMED, CANCEL_REINSTALL_HELP);
}

} // namespace Tirovander

int getOSOffset()
{
    // OS_NAME is compared exactly: "LINUX" gives 2, "MACOS" gives 1, and any other value, unknown
    // names included, gives 0.
    const std::wstring os = Tirovander::property(L"OS_NAME");
    if (os == L"LINUX") {
        return 2;
    }
    return os == L"MACOS" ? 1 : 0;
}

std::wstring getWebHelpUrl(unsigned pageId)
{
    // The system's offset is added to the page id: page 40 gives 42 on LINUX, 41 on MACOS and 40
    // elsewhere.
    const unsigned page = pageId + static_cast<unsigned>(getOSOffset());
    std::wstring url = Tirovander::WEB_HELP_URL;
    // With page 42, the %id in the pattern becomes "42"; %lang then becomes the supported language
    // code.
    boost::algorithm::replace_all(url, Tirovander::PATTERN_ID_SEARCHED, std::to_wstring(page));
    boost::algorithm::replace_all(url, Tirovander::PATTERN_LANG_SEARCHED, Tirovander::i18n::supportedLanguageCode());
    return url;
}
