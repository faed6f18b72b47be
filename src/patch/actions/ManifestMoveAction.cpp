/*
 * Replaces an installed file or directory with one from the patch directory by renaming it. create
 * reads the from and to paths and the subdirs flag and gives every action a complexity of 1.
 * execute checks the source, clears whatever is at the destination, creates missing parent
 * directories and renames. Failures throw, so execute returns 0 on every path that ends normally.
 */
#include "patch/actions/ManifestMoveAction.h"

#include <boost/filesystem.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "system/FilesystemUtility.h"

namespace fs = boost::filesystem;

namespace Tirovander {

boost::shared_ptr<ManifestAction> ManifestMoveAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestMoveAction> action(new ManifestMoveAction());
    // Both paths must be present before either is read; an empty pointer tells the caller the
    // element is refused.
    if (!hasFromAndTo(element, L"Move")) {
        return boost::shared_ptr<ManifestAction>();
    }
    action->m_subdirs = getTrueAttribute(element, "subdirs");
    if (!getFromAndToPaths(element, action->m_nameFrom, action->m_nameTo)) {
        return boost::shared_ptr<ManifestAction>();
    }
    action->setComplexity(1.0f);
    return action;
}

ManifestMoveAction::ManifestMoveAction() : ManifestAction(KIND), m_subdirs(false) {}

ManifestMoveAction::~ManifestMoveAction() {}

std::wstring ManifestMoveAction::toString() const
{
    return L"Move " + m_nameFrom + L" to " + m_nameTo;
}

int ManifestMoveAction::execute(const ManifestActionContext& context)
{
    // The source is resolved under the patch directory, and the destination through installedPath
    // under the installation.
    const Path source = join(context.patchDirectory, m_nameFrom);
    const Path destination = installedPath(context.installDirectory, m_nameTo);

    if (!FilesystemUtility::fileExists(source)) {
        TV_LOG(LOG_ERROR, L"Unable to rename %s : file does not exists", wide(source).c_str());
        throw ManifestActionFileLockedException(L"File is locked", wide(destination));
    }
    // The destination is cleared only after the source is found, so a missing source leaves the
    // installation as it was.
    if (FilesystemUtility::fileExists(destination)) {
        if (fs::is_directory(destination)) {
            if (!m_subdirs) {
                TV_LOG(LOG_ERROR,
                       L">> On tente de bouger un repertoire vers un autre répertoire existant, mais sans specifier "
                       L"subdirs=true  %ls => %ls",
                       wide(source).c_str(), wide(destination).c_str());
                throw ManifestActionManifestCorruptedException(L"Manifest is corrupted");
            }
            if (!FilesystemUtility::removeDirectory(destination)) {
                throw ManifestActionFileLockedException(L"File is locked", wide(destination));
            }
        } else if (!FilesystemUtility::forcedRemove(destination)) {
            throw ManifestActionFileLockedException(L"File is locked", wide(destination));
        }
    }
    // The rename needs the destination's parent to exist. For example, a destination a/b/c.dat
    // with neither a nor a/b present gets both created.
    if (!fs::exists(destination.parent_path())) {
        fs::create_directories(destination.parent_path());
    }
    if (!FilesystemUtility::rename(source, destination, false)) {
        throw ManifestActionFileLockedException(L"File is locked", wide(destination));
    }
    return 0;
}

} // namespace Tirovander
