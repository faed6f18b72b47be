#pragma once

#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestAction.h"

namespace Tirovander {

// "restart_system": asks the player, through the window, to restart the computer; without a
// window the launcher ends instead. The manifest goes on either way.
class ManifestRestartSystemAction : public ManifestAction
{
public:
    static constexpr int KIND = 6;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestRestartSystemAction();
    ~ManifestRestartSystemAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;
};

} // namespace Tirovander
