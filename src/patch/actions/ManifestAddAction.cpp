/*
 * Implements the "add" action. create reads the source, the target and the CRC from the element,
 * and execute copies the checked patch file over the installed one. execute works in order: it
 * resolves both paths, skips a few names, checks that the source exists, creates the target's
 * folders, verifies the CRC and then replaces the file. Failures throw rather than return.
 */
#include "patch/actions/ManifestAddAction.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "system/CheckSumToolkit.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;

namespace Tirovander {

boost::shared_ptr<ManifestAction> ManifestAddAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestAddAction> action(new ManifestAddAction());
    // On failure the partly filled action is dropped and an empty pointer is returned.
    if (!getCheckedFileAttributes(element, L"Add", L"add", action->m_nameFrom, action->m_nameTo, action->m_crc)) {
        return boost::shared_ptr<ManifestAction>();
    }
    action->setComplexity(1.0);
    return action;
}

ManifestAddAction::ManifestAddAction() : ManifestAction(KIND), m_crc(0) {}

ManifestAddAction::~ManifestAddAction() {}

std::wstring ManifestAddAction::toString() const
{
    return L"Add " + m_nameFrom + L" to " + m_nameTo;
}

int ManifestAddAction::execute(const ManifestActionContext& context)
{
    const Path source = join(context.patchDirectory, m_nameFrom);
    // installedPath throws before anything is written when a link leads out of the installation;
    // the source is only joined to the patch directory.
    const Path target = installedPath(context.installDirectory, m_nameTo);

    const std::string fileName = target.filename().string();
    // Names of at least 9 characters that start with "games" and end in ".xml", such as
    // "games.xml" or "games_eu.xml", are left as installed and count as done.
    if (fileName.size() >= 9 && fileName.compare(0, 5, "games") == 0 &&
        fileName.compare(fileName.size() - 4, 4, ".xml") == 0) {
        return 0;
    }

    // The installed file is only replaced by a complete, checked one.
    boost::system::error_code ec;
    if (!fs::exists(source, ec) || fs::is_directory(source, ec)) {
        TV_LOG(LOG_ERROR, L"Manifest corrupted : file %s not present in uncompressed files",
               wide(source.filename()).c_str());
        throw ManifestActionManifestCorruptedException(L"Manifest is corrupted");
    }
    if (!target.parent_path().empty() && !fs::exists(target.parent_path())) {
        fs::create_directories(target.parent_path());
    }

    // Lets a boost::thread interruption stop the action between the long steps: once before the
    // CRC read and once before the replace.
    boost::this_thread::interruption_point();

    if (!checkCRC32(wide(source), m_crc, nullptr)) {
        TV_LOG(LOG_WARN, L">> file %s check CRC wrong - archive was wrong ?", wide(target).c_str());
        throw ManifestActionManifestCorruptedException(L"Manifest is corrupted");
    }

    boost::this_thread::interruption_point();

    if (!FilesystemUtility::replaceFile(source, target, false)) {
        TV_LOG(LOG_ERROR, L">> impossible de renommer le fichier %s -> %s", wide(source).c_str(), wide(target).c_str());
        throw ManifestActionFileLockedException(L"File is locked", wide(target));
    }
    return 0;
}

} // namespace Tirovander
