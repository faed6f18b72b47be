#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestArchiveAction.h"

namespace Tirovander {

class Q3VOldReader;

// "splitArchive": builds several 2.1 archives from listed entries of an installed archive of the
// old layout. Each is built in a temporary file of the patch, checked by CRC-32, and only then
// renamed over its destination. With the source gone, destinations already in place with their
// CRC-32 mean the split was done before.
class ManifestSplitArchiveAction : public ManifestArchiveAction
{
public:
    static constexpr int KIND = 7;
    static const std::wstring TEMP_FILE_NAME;

    struct ArchiveInfo
    {
        unsigned long crc;
        std::wstring path;
        // The action's "destFormat", one string for all destinations.
        boost::shared_ptr<const std::wstring> format;
        Properties properties;
        std::vector<std::wstring> files;
    };

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestSplitArchiveAction();
    ~ManifestSplitArchiveAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;

    // Every destination exists with its CRC-32; the complexity becomes their total size.
    bool checkArchivesPresence(const ManifestActionContext& context);

private:
    void buildArchive(const ManifestActionContext& context, const ArchiveInfo& archive, Q3VOldReader& reader,
                      CopyProgress& progress, double& copyBase, double& crcBase);

    unsigned long m_sourceCrc;
    std::wstring m_source;
    std::wstring m_sourceFormat;
    std::vector<ArchiveInfo> m_archives;
};

} // namespace Tirovander
