#pragma once

#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestAction.h"

namespace Tirovander {

// "add": puts a file of the patch in place of (or as) an installed file, checked by CRC-32.
class ManifestAddAction : public ManifestAction
{
public:
    static constexpr int KIND = 0;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestAddAction();
    ~ManifestAddAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;

private:
    std::wstring m_nameFrom;
    std::wstring m_nameTo;
    unsigned long m_crc;
};

} // namespace Tirovander
