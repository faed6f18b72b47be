#pragma once

#include <boost/filesystem/file_status.hpp>
#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestAction.h"

namespace Tirovander {

// "symlink": makes the installed link "name" point at "target", read from the link's own folder.
// A correct link is left alone; whatever else occupies the place is replaced only once the new
// link exists beside it. Refused where OS_NAME is "WINDOWS".
class ManifestSymlinkAction : public ManifestAction
{
public:
    static constexpr int KIND = 5;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestSymlinkAction();
    ~ManifestSymlinkAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;

private:
    [[noreturn]] void throwCreationFailure(const Path& link) const;
    // Puts the new link (made beside it) in place of the occupant of link, removed by its type.
    void replaceOccupant(const Path& fresh, const Path& link, const boost::filesystem::file_status& occupant) const;

    std::wstring m_name;
    std::wstring m_target;
};

} // namespace Tirovander
