#pragma once

#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "patch/actions/ManifestAction.h"

namespace Tirovander {

// "registerComponent": asks the manifest to record a component at a version; the installation
// then ends with the request to compute the update again.
class ManifestRegisterComponentAction : public ManifestAction
{
public:
    static constexpr int KIND = 9;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestRegisterComponentAction();
    ~ManifestRegisterComponentAction() override;

    std::wstring toString() const override;
    // Always throws ManifestActionSetComponentVersionThenRestartException.
    int execute(const ManifestActionContext& context) override;

private:
    std::wstring m_name;
    Version m_version;
};

} // namespace Tirovander
