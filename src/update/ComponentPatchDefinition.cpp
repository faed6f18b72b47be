#include "update/ComponentPatchDefinition.h"

namespace Tirovander {

ComponentPatchDefinition::ComponentPatchDefinition(const std::wstring& componentName, const Version& before,
                                                   const Version& after)
    : m_componentName(componentName), m_compressedSize(0), m_uncompressedSize(0), m_versionBefore(before),
      m_versionAfter(after), m_weight(0)
{
}

void ComponentPatchDefinition::addArchive(PatchArchive archive)
{
    m_weight += archive.getWeight();
    m_compressedSize += archive.getCompressedSize();
    m_uncompressedSize += archive.getUnCompressedSize();
    m_archives.push_back(std::move(archive));
}

} // namespace Tirovander
