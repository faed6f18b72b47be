/*
 * Builds a patch description and totals its archives' weights and sizes as they are added, so the
 * totals always match m_archives.
 */
#include "update/ComponentPatchDefinition.h"

#include <utility>

namespace Tirovander {

ComponentPatchDefinition::ComponentPatchDefinition(const std::wstring& componentName, const Version& before,
                                                   const Version& after)
    : ComponentPatchDefinition(boost::shared_ptr<const std::wstring>(new std::wstring(componentName)), before, after)
{
}

ComponentPatchDefinition::ComponentPatchDefinition(boost::shared_ptr<const std::wstring> componentName,
                                                   const Version& before, const Version& after)
    : m_componentName(std::move(componentName)), m_compressedSize(0), m_uncompressedSize(0), m_versionBefore(before),
      m_versionAfter(after), m_weight(0)
{
}

void ComponentPatchDefinition::addArchive(PatchArchive archive)
{
    // The totals start at zero in the constructor, so each addition keeps the sums exact for the
    // archives added so far.
    m_weight += archive.getWeight();
    m_compressedSize += archive.getCompressedSize();
    m_uncompressedSize += archive.getUnCompressedSize();
    m_archives.push_back(std::move(archive));
}

} // namespace Tirovander
