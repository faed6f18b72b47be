/*
 * Parses and runs the manifest step that places one symbolic link inside the installation.
 * create() takes the link path and a relative target, and refuses an empty or absolute target or
 * one whose path, read from the link's folder, fails the accepted-path rule. execute() resolves
 * the target against the real link folder and rejects links that lead outside the installation,
 * point at themselves or point at nothing. It leaves a link alone if it already reaches the same
 * target. Otherwise it creates the new link under a random hidden name in the same folder and
 * renames it over the occupant, so the old occupant stays until the new link exists.
 */
#include "patch/actions/ManifestSymlinkAction.h"

#include <cstdio>

#include <boost/filesystem.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "patch/ManifestActionSymlinkCreationException.h"
#include "system/FilesystemUtility.h"

namespace fs = boost::filesystem;

namespace Tirovander {

namespace {

// The directory_iterator constructor used here throws if the directory cannot be opened.
bool isDirectoryEmpty(const fs::path& directory)
{
    return fs::directory_iterator(directory) == fs::directory_iterator();
}

} // namespace

boost::shared_ptr<ManifestAction> ManifestSymlinkAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestSymlinkAction> action(new ManifestSymlinkAction());
    if (element->Attribute("name") == nullptr) {
        TV_LOG(LOG_ERROR, L"No attribute for tag name in Symlink Action");
        return boost::shared_ptr<ManifestAction>();
    }
    if (element->Attribute("target") == nullptr) {
        TV_LOG(LOG_ERROR, L"No attribute for tag target in Symlink Action");
        return boost::shared_ptr<ManifestAction>();
    }
    if (!getPathAttribute(element, "name", action->m_name)) {
        return boost::shared_ptr<ManifestAction>();
    }
    // Read as a plain string rather than a path because it is relative and may hold "..". It is
    // checked by hand below.
    getStringAttribute(element, "target", action->m_target);
    // The target is read from the link's folder; the area it may reach includes that folder's
    // ancestors up to the parent of the installation ("/x" lets them pass the rule).
    const std::wstring folder = FilesystemUtility::toWide(FilesystemUtility::toPath(action->m_name).parent_path());
    // For example, name "bin/tool" with target "../lib" gives "bin/../lib/x" to check. A link at
    // the top level gives "../lib/x", with no leading slash.
    const std::wstring seen = (folder.empty() ? L"" : folder + L"/") + action->m_target + L"/x";
    if (action->m_target.empty() || action->m_target[0] == L'/' || !isAcceptedPath(seen)) {
        TV_LOG(LOG_ERROR, L"Path %s of attribute target refused : empty, absolute or outside the installation",
               action->m_target.c_str());
        return boost::shared_ptr<ManifestAction>();
    }
    action->setComplexity(1.0f);
    return action;
}

ManifestSymlinkAction::ManifestSymlinkAction() : ManifestAction(KIND) {}

ManifestSymlinkAction::~ManifestSymlinkAction() {}

std::wstring ManifestSymlinkAction::toString() const
{
    return L"Symlink named " + m_name + L" pointing to " + m_target;
}

// The exception carries the link path and the target as written in the manifest, not the resolved
// path.
void ManifestSymlinkAction::throwCreationFailure(const Path& link) const
{
    throw ManifestActionSymlinkCreationException(L"Installation corrupted : a file is missing", wide(link),
                                                 FilesystemUtility::symlinkTarget(FilesystemUtility::toPath(m_target)));
}

int ManifestSymlinkAction::execute(const ManifestActionContext& context)
{
    const Path link = FilesystemUtility::normalize(join(context.installDirectory, m_name));
    // Read from the link's folder as the system will read it, existing links on the way included.
    const Path resolved =
        FilesystemUtility::normalize(fs::weakly_canonical(link.parent_path()) / FilesystemUtility::toPath(m_target));
    TV_LOG(LOG_DEBUG, L"Mise à jour d'un symlink : [L=>T(A)] %s => %s (%s)", wide(link).c_str(),
           FilesystemUtility::symlinkTarget(FilesystemUtility::toPath(m_target)).c_str(), wide(resolved).c_str());

    // Checked after the paths are computed but before anything on disk changes.
    if (property(L"OS_NAME") == L"WINDOWS") {
        TV_LOG(LOG_ERROR, L"Création d'un lien symbolique sous Windows interdit");
        throw ManifestActionManifestCorruptedException(L"Manifest is corrupted");
    }
    // Appending "x" checks what lies under the target, matching the "/x" used in create().
    if (!liesInInstallation(link, context.installDirectory) ||
        !liesInInstallation(resolved / "x", context.installDirectory)) {
        TV_LOG(LOG_ERROR, L"Symlink %s refused : it leads outside the installation", wide(link).c_str());
        throwCreationFailure(link);
    }
    // Replacing the occupant would take the target with it.
    if (liesWithin(resolved, fs::weakly_canonical(link.parent_path()) / link.filename())) {
        TV_LOG(LOG_ERROR, L"Symlink %s refused : it would point at itself", wide(link).c_str());
        throwCreationFailure(link);
    }
    // The target must exist now, so a dangling link is never created.
    if (!FilesystemUtility::fileExists(resolved)) {
        TV_LOG(LOG_ERROR, L"Création d'un lien symbolique vers %s impossible : la cible n'existe pas",
               wide(resolved).c_str());
        throwCreationFailure(link);
    }
    // Missing parent folders are created only after every check has passed.
    fs::create_directories(link.parent_path());

    // symlink_status looks at the link itself, so a link to a directory counts as a symlink here
    // and not as a directory.
    const fs::file_status occupant = fs::symlink_status(link);
    if (fs::is_symlink(occupant)) {
        TV_LOG(LOG_DEBUG, L"Le lien existe deja");
        boost::system::error_code ec;
        // An error, such as an old link that no longer leads anywhere, counts as not equivalent,
        // so the link is replaced.
        if (fs::equivalent(link, resolved, ec)) {
            TV_LOG(LOG_DEBUG, L"Lien symbolique deja OK");
            return 0;
        }
        TV_LOG(LOG_DEBUG, L"Le lien pointe vers le mauvais dossier, on le remplace");
    } else if (fs::exists(occupant)) {
        TV_LOG(LOG_DEBUG, L"Lien existe mais n'est pas symbolique, on efface avant création");
    }
    if (!fs::is_symlink(occupant)) {
        TV_LOG(LOG_DEBUG, L"Lien inexistant : on le cree");
    }

    Path fresh;
    // Tries up to 100 random names, each % becoming a random hex digit. A name that is already
    // taken leads to another try, and any other failure stops the loop at once.
    for (int attempt = 0; attempt < 100 && fresh.empty(); ++attempt) {
        const Path candidate = link.parent_path() / fs::unique_path(".tvlink-%%%%%%%%%%%%");
        if (FilesystemUtility::createSymlink(candidate, resolved)) {
            fresh = candidate;
        } else if (fs::exists(fs::symlink_status(candidate))) {
            continue;
        } else {
            break;
        }
    }
    if (fresh.empty()) {
        TV_LOG(LOG_ERROR, fs::is_symlink(occupant) ? L"Mise a jour du lien symbolique impossible"
                                                   : L"Creation du lien symbolique impossible");
        throwCreationFailure(link);
    }
    // occupant was read before the new link was made, and replaceOccupant() acts on that earlier
    // reading.
    replaceOccupant(fresh, link, occupant);
    TV_LOG(LOG_DEBUG, fs::is_symlink(occupant) ? L"Lien symbolique mis a jour" : L"Lien symbolique créé");
    return 0;
}

// Only a real directory is removed first, because a rename cannot put a link over a directory: an
// empty one with fs::remove, a full one with removeDirectory. If anything fails, the fresh link is
// deleted so no hidden link is left behind, and the creation failure is thrown.
void ManifestSymlinkAction::replaceOccupant(const Path& fresh, const Path& link, const fs::file_status& occupant) const
{
    bool cleared = true;
    if (fs::is_directory(occupant)) {
        boost::system::error_code ec;
        cleared = isDirectoryEmpty(link) ? fs::remove(link, ec) : FilesystemUtility::removeDirectory(link);
        if (!cleared) {
            TV_LOG(LOG_ERROR, L"Impossible de supprimer le fichier qui occupe link, nous ne pourrons pas créer le symlink");
        }
    }
    // A file or a link (dangling ones included) is replaced in one rename.
    if (!cleared || std::rename(fresh.c_str(), link.c_str()) != 0) {
        boost::system::error_code ec;
        fs::remove(fresh, ec);
        TV_LOG(LOG_ERROR, fs::is_symlink(occupant) ? L"Mise a jour du lien symbolique impossible"
                                                   : L"Creation du lien symbolique impossible");
        throwCreationFailure(link);
    }
}

} // namespace Tirovander
