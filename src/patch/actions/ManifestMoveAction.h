#pragma once

#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestAction.h"

namespace Tirovander {

// "move" / "rename": renames a file or a tree of the patch into the installation, replacing what
// is there (a directory only with subdirs="true"). The source is checked before anything is
// deleted.
class ManifestMoveAction : public ManifestAction
{
public:
    static constexpr int KIND = 3;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestMoveAction();
    ~ManifestMoveAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;

private:
    std::wstring m_nameFrom;
    std::wstring m_nameTo;
    bool m_subdirs;
};

} // namespace Tirovander
