/*
 * Deletes installed files or directories, either by one name or by a wildcard pattern. Without
 * regexp, execute removes the single path resolved under the installation. With regexp, it turns
 * the name into a regular expression with wildcards_to_regex, collects matching entries through
 * the recursive fetchMatchingNodes, and removes each one with removeOne. removeOne ignores a
 * missing path and deletes a non-empty directory only when subdirs is set.
 */
#include "patch/actions/ManifestRemoveAction.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "system/FilesystemUtility.h"

namespace fs = boost::filesystem;

namespace Tirovander {

boost::shared_ptr<ManifestAction> ManifestRemoveAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestRemoveAction> action(new ManifestRemoveAction());
    // name must exist before the flags are read; subdirs and regexp are read as flags that are
    // false unless set.
    if (element->Attribute("name") == nullptr) {
        TV_LOG(LOG_ERROR, L"No name attribute in Remove Action");
        return boost::shared_ptr<ManifestAction>();
    }
    action->m_subdirs = getTrueAttribute(element, "subdirs");
    action->m_regexp = getTrueAttribute(element, "regexp");
    if (!getPathAttribute(element, "name", action->m_name)) {
        return boost::shared_ptr<ManifestAction>();
    }
    action->setComplexity(1.0f);
    return action;
}

ManifestRemoveAction::ManifestRemoveAction() : ManifestAction(KIND), m_subdirs(false), m_regexp(false) {}

ManifestRemoveAction::~ManifestRemoveAction() {}

std::wstring ManifestRemoveAction::toString() const
{
    return L"Remove " + m_name + (m_subdirs ? L" and subdirectories" : L"");
}

int ManifestRemoveAction::execute(const ManifestActionContext& context)
{
    if (!m_regexp) {
        removeOne(wide(installedPath(context.installDirectory, m_name)));
        return 0;
    }
    // In pattern mode the whole of m_name is the pattern, matched against the names of entries
    // found under the installation directory.
    const boost::wregex pattern(wildcards_to_regex(m_name));
    std::list<std::wstring> matches;
    fetchMatchingNodes(context.installDirectory, matches, pattern);
    for (const std::wstring& match : matches) {
        // A stop request is honoured between removals, so matches already removed stay removed.
        boost::this_thread::interruption_point();
        removeOne(match);
    }
    return 0;
}

void ManifestRemoveAction::removeOne(const std::wstring& target) const
{
    const Path path = FilesystemUtility::toPath(target);
    if (!FilesystemUtility::fileExists(path)) {
        return;
    }
    // A link goes as a link, whatever it points to.
    if (fs::is_symlink(fs::symlink_status(path)) || !fs::is_directory(path) || fs::is_empty(path)) {
        FilesystemUtility::forcedRemove(path);
    } else if (m_subdirs) {
        fs::remove_all(path);
    } else {
        // Without subdirs a non-empty directory stays, and only a log line is written; no
        // exception is thrown.
        TV_LOG(LOG_ERROR, L">> Tentative de suppression d'un repertoire non vide, mais parametre subdirs=true non spécifié");
    }
}

void fetchMatchingNodes(const std::wstring& directory, std::list<std::wstring>& matches, const boost::wregex& pattern)
{
    boost::this_thread::interruption_point();
    const fs::path folder = FilesystemUtility::toPath(directory);
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        const fs::file_status own = it->symlink_status();
        const bool link = fs::is_symlink(own);
        // Entries that are neither links, regular files nor directories, such as sockets or
        // devices, are skipped.
        if (!link && !fs::is_regular_file(own) && !fs::is_directory(own)) {
            continue;
        }
        const std::wstring name = FilesystemUtility::toWide(it->path().filename());
        const std::wstring full = FilesystemUtility::toWide(folder / it->path().filename());
        // regex_match tests the whole file name, not the path. A matching directory is taken as a
        // whole and not searched further, and links are never followed.
        if (boost::regex_match(name, pattern)) {
            matches.push_back(full);
        } else if (!link && fs::is_directory(own)) {
            fetchMatchingNodes(full, matches, pattern);
        }
    }
}

// Escapes regex metacharacters, then turns * into .* and ? into .{1}. Since * and ? are not in the
// escape set, they survive for that replacement. For example, a?.log gives a.{1}\.log.
std::wstring wildcards_to_regex(const std::wstring& wildcards)
{
    std::wstring regex;
    for (wchar_t c : wildcards) {
        if (std::wstring(L".[]{}()\\+|^$").find(c) != std::wstring::npos) {
            regex += L'\\';
        }
        regex += c;
    }
    boost::replace_all(regex, L"*", L".*");
    boost::replace_all(regex, L"?", L".{1}");
    return regex;
}

} // namespace Tirovander
