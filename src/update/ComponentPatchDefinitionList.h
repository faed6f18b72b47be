#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "update/ComponentPatchDefinition.h"

namespace Tirovander {

// Every patch of one component in one definition, at most one per starting version.
class ComponentPatchDefinitionList
{
public:
    typedef boost::shared_ptr<ComponentPatchDefinition> PatchPtr;
    typedef boost::shared_ptr<const ComponentPatchDefinition> ConstPatchPtr;

    ComponentPatchDefinitionList(const std::wstring& componentName, bool installationOptional,
                                 const std::list<int>& languages);

    const std::wstring& getComponentName() const { return *m_componentName; }
    // The interface languages for which the component's condition holds.
    const std::list<int>& languages() const { return m_languages; }
    bool isInstallationOptional() const { return m_installationOptional; }

    // Null when a patch already starts at `before` and leads elsewhere; the existing patch
    // when it leads to `after` too.
    PatchPtr registerComponentPatchDefinition(const Version& before, const Version& after);
    bool checkVersionsIntegrity(const Version& before, const Version& after) const;

    PatchPtr getPatchFromVersion(const Version& version) const;
    // Ascending order of the version before patch.
    std::vector<ConstPatchPtr> getAllPatches() const;

    // Sums along the chain of patches from `from` until `to`, a version without patch, or a
    // version already visited.
    std::int64_t getCompressedSize(const Version& from, const Version& to) const;
    std::int64_t getUncompressedSize(const Version& from, const Version& to) const;

private:
    template <class Size>
    std::int64_t sumAlongChain(const Version& from, const Version& to, Size size) const;

    // Shared by every patch of the list.
    boost::shared_ptr<const std::wstring> m_componentName;
    bool m_installationOptional;
    std::list<int> m_languages;
    std::map<Version, PatchPtr> m_patches;
};

} // namespace Tirovander
