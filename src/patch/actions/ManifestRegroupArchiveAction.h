#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestArchiveAction.h"

namespace Tirovander {

class Q3VWriter;

// "pack": builds one 2.1 archive from installed files, each checked by CRC-32 first. The archive
// is built in a temporary file of the patch, checked by CRC-32, and only then renamed over the
// destination. A destination already in place with its CRC-32 means the work was done before.
class ManifestRegroupArchiveAction : public ManifestArchiveAction
{
public:
    static constexpr int KIND = 8;
    static const std::wstring TEMP_FILE_NAME;

    struct SubFileInfo
    {
        std::wstring pathOnDisk;
        std::wstring pathInArchive;
        unsigned long crc;
    };

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestRegroupArchiveAction();
    ~ManifestRegroupArchiveAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;

private:
    void checkInputs(const ManifestActionContext& context);
    void addInput(const ManifestActionContext& context, const SubFileInfo& file, Q3VWriter& writer,
                  CopyProgress& progress);

    unsigned long m_destCrc;
    std::wstring m_destArchive;
    std::wstring m_destFormat;
    Properties m_properties;
    std::vector<SubFileInfo> m_files;
};

} // namespace Tirovander
