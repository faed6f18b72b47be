/*
 * Holds the patches of one component, keyed by starting version. Registration returns an existing
 * patch when the same step is registered twice, and refuses conflicting steps. Every patch shares
 * the list's single name string. Sizes between two versions are summed by walking the chain
 * through the map.
 */
#include "update/ComponentPatchDefinitionList.h"

#include <set>

#include "core/Log.h"

namespace Tirovander {

ComponentPatchDefinitionList::ComponentPatchDefinitionList(const std::wstring& componentName,
                                                           bool installationOptional, const std::list<int>& languages)
    : m_componentName(new std::wstring(componentName)), m_installationOptional(installationOptional),
      m_languages(languages)
{
}

bool ComponentPatchDefinitionList::checkVersionsIntegrity(const Version& before, const Version& after) const
{
    // A starting version with no patch yet can take any target.
    std::map<Version, PatchPtr>::const_iterator it = m_patches.find(before);
    if (it == m_patches.end())
        return true;
    // An identical step (same before and after) passes, so duplicates are tolerated.
    const Version& current = it->second->getVersionAfterPatch();
    if (current == after)
        return true;
    TV_LOG(LOG_ERROR,
           L"Error in patches list for component %s : current version is '%s', but trying to register a patch from "
           L"'%s' to '%s'",
           m_componentName->c_str(), current.normalizedString().c_str(), before.normalizedString().c_str(),
           after.normalizedString().c_str());
    return false;
}

ComponentPatchDefinitionList::PatchPtr ComponentPatchDefinitionList::registerComponentPatchDefinition(
    const Version& before, const Version& after)
{
    if (!checkVersionsIntegrity(before, after))
        return PatchPtr();
    // Integrity already passed, so a found entry has the same target and is reused as is.
    std::map<Version, PatchPtr>::const_iterator it = m_patches.find(before);
    if (it != m_patches.end())
        return it->second;
    // Passes the shared name pointer, so patches keep the name alive even if the list is
    // destroyed.
    PatchPtr patch(new ComponentPatchDefinition(m_componentName, before, after));
    m_patches[before] = patch;
    return patch;
}

ComponentPatchDefinitionList::PatchPtr ComponentPatchDefinitionList::getPatchFromVersion(const Version& version) const
{
    std::map<Version, PatchPtr>::const_iterator it = m_patches.find(version);
    return it == m_patches.end() ? PatchPtr() : it->second;
}

std::vector<ComponentPatchDefinitionList::ConstPatchPtr> ComponentPatchDefinitionList::getAllPatches() const
{
    std::vector<ConstPatchPtr> patches;
    patches.reserve(m_patches.size());
    // std::map iterates in ascending key order, giving the sorted result.
    for (const auto& entry : m_patches)
        patches.push_back(entry.second);
    return patches;
}

template <class Size>
std::int64_t ComponentPatchDefinitionList::sumAlongChain(const Version& from, const Version& to, Size size) const
{
    std::int64_t total = 0;
    std::set<Version> visited;
    Version current = from;
    // The visited set stops cycles. With 1→2 and 2→1, walking from 1 toward 3 adds both patches,
    // then stops when 1 comes up again. If from equals to, the total is 0.
    while (current != to && visited.insert(current).second) {
        std::map<Version, PatchPtr>::const_iterator it = m_patches.find(current);
        // A gap ends the walk and returns what was summed so far. With 1→2 (10) and 2→3 (20), from
        // 1 to 3 gives 30, and from 1 to 5 also gives 30.
        if (it == m_patches.end())
            break;
        total += size(*it->second);
        current = it->second->getVersionAfterPatch();
    }
    return total;
}

std::int64_t ComponentPatchDefinitionList::getCompressedSize(const Version& from, const Version& to) const
{
    return sumAlongChain(from, to, [](const ComponentPatchDefinition& p) { return p.getCompressedSize(); });
}

std::int64_t ComponentPatchDefinitionList::getUncompressedSize(const Version& from, const Version& to) const
{
    return sumAlongChain(from, to, [](const ComponentPatchDefinition& p) { return p.getUncompressedSize(); });
}

} // namespace Tirovander
