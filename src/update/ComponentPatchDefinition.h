#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "update/PatchArchive.h"

namespace Tirovander {

// One patch of one component: from one version to the next through one or more archives.
class ComponentPatchDefinition
{
public:
    ComponentPatchDefinition(const std::wstring& componentName, const Version& before, const Version& after);
    // The name held once for every patch of the component.
    ComponentPatchDefinition(boost::shared_ptr<const std::wstring> componentName, const Version& before,
                             const Version& after);

    const std::wstring& getComponentName() const { return *m_componentName; }
    const Version& getVersionBeforePatch() const { return m_versionBefore; }
    const Version& getVersionAfterPatch() const { return m_versionAfter; }
    std::int64_t getCompressedSize() const { return m_compressedSize; }
    std::int64_t getUncompressedSize() const { return m_uncompressedSize; }
    std::int64_t getWeight() const { return m_weight; }
    const std::vector<PatchArchive>& getArchives() const { return m_archives; }
    std::size_t getArchivesCount() const { return m_archives.size(); }

    // Appends a copy and adds its weight and sizes to the patch's totals.
    void addArchive(PatchArchive archive);

private:
    boost::shared_ptr<const std::wstring> m_componentName;
    std::int64_t m_compressedSize;
    std::int64_t m_uncompressedSize;
    Version m_versionBefore;
    Version m_versionAfter;
    std::int64_t m_weight;
    std::vector<PatchArchive> m_archives;
};

} // namespace Tirovander
