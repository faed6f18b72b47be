#pragma once

#include <string>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "net/NetDownloaderResult.h"
#include "update/AbstractUpdateError.h"
#include "update/DownloadUpdateError.h"
#include "update/PatchDefinitionsLoadingResult.h"

namespace Tirovander {

class ActionBadCRCError;
class Component;

// Help pages on the support site: "%lang" is the language code, "%id" the page number.
extern const std::wstring WEB_HELP_URL;
extern const std::wstring PATTERN_LANG_SEARCHED;
extern const std::wstring PATTERN_ID_SEARCHED;

// Each topic has three consecutive pages, one per operating system; these are the first.
const unsigned WEB_HELP_REINSTALLATION_NEEDED_BECAUSE_OF_CORRUPTION = 1256;
const unsigned WEB_HELP_REINSTALLATION_PROPOSED_BECAUSE_OF_VERSION_UNKNOWN = 1259;
const unsigned WEB_HELP_PROXY_SETTINGS = 1262;
const unsigned WEB_HELP_UPDATER_ALREADY_RUNNING = 1265;
const unsigned WEB_HELP_CANT_RENAME_UPDATER = 1268;
const unsigned WEB_HELP_FILE_PERMISSION_ERROR = 1274;
const unsigned WEB_HELP_PATCH_MALFORMED = 1277;
const unsigned WEB_HELP_SERVER_SIDE_ERROR = 1280;
const unsigned WEB_HELP_INTERNET_ACCESS_PROBLEM = 1283;
const unsigned WEB_HELP_DISK_FULL = 1286;
const unsigned WEB_HELP_BLOCKED_INSTALLATION_PROBLEM = 0;

// Turns a failed update step into the one message the player sees (text, help page, answers)
// and hands it to the implementation: the launcher window shows a box, the game link tells
// the running game. Runs on its caller's thread; the implementation calls the answer callback
// later, on its own thread.
class AbstractUpdateErrorNotifier
{
public:
    // Answers offered (bits of FormattedError::choices).
    enum Choice
    {
        CHOICE_CANCEL = 1,    // answer 1: the core quits
        CHOICE_REINSTALL = 2, // answer 2: the core resets the installation
        CHOICE_SET_PROXY = 4, // no answer: the window opens the options instead
        CHOICE_HELP = 8       // a link to helpUrl when it is not empty; no answer
    };

    struct FormattedError
    {
        std::wstring message;
        std::wstring helpUrl;
        int choices = 0;
    };

    typedef boost::function<void(int)> AnswerCallback;

    virtual ~AbstractUpdateErrorNotifier() {}

    // Nothing for LOADING_OK. A mask of 0 keeps the formatted answers; any other mask keeps
    // only the answers it holds.
    void notifyError(const PatchDefinitionsLoadingResult& result, AnswerCallback answer, int choicesMask);
    // The message does not depend on the component.
    void notifyError(boost::shared_ptr<AbstractUpdateError> error, AnswerCallback answer, Component* component,
                     int choicesMask);

    static FormattedError formatError(boost::shared_ptr<AbstractUpdateError> error);

    virtual void notifyErrorImpl(const FormattedError& error, AnswerCallback answer) = 0;

private:
    void notifyMasked(FormattedError formatted, AnswerCallback answer, int choicesMask);
};

// Download failure categories of filteredDownloadError.
enum DownloadErrorCategory
{
    DOWNLOAD_CATEGORY_VERSION_UNKNOWN = 0,
    DOWNLOAD_CATEGORY_LOCAL_FILE = 1,
    DOWNLOAD_CATEGORY_SERVER = 2,
    DOWNLOAD_CATEGORY_NETWORK = 3,
    DOWNLOAD_CATEGORY_ACCESS_REFUSED = 4
};

AbstractUpdateErrorNotifier::FormattedError formatPatchError(PatchDefinitionsLoadingResult result);
AbstractUpdateErrorNotifier::FormattedError formatDownloadError(const DownloadUpdateError* error);
AbstractUpdateErrorNotifier::FormattedError formatDownloadError(const NetDownloaderResult& result,
                                                                DownloadDataType dataType);
// A 404 fetches the test page (one blocking request) to tell a missing file from a dead network.
int filteredDownloadError(const NetDownloaderResult& result, DownloadDataType dataType);
AbstractUpdateErrorNotifier::FormattedError formatIOError(boost::shared_ptr<AbstractUpdateError> error,
                                                          const std::wstring& fileName);
AbstractUpdateErrorNotifier::FormattedError formatFileCorruptedError(const ActionBadCRCError* error);

} // namespace Tirovander

// The help page's address for the running system and language.
std::wstring getWebHelpUrl(unsigned pageId);
// 2 for "LINUX", 1 for "MACOS", 0 otherwise (the OS_NAME property).
int getOSOffset();
