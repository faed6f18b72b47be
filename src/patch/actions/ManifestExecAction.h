#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestAction.h"

namespace Tirovander {

// "exec": runs a program of the installation, waiting for it with blocking="true". Its
// "argument" children are passed as they are, without a shell; two tokens name the patch
// directory ("$$TRVTOKEN_PATCH_WORKING_PATH$") or make a path absolute
// ("$$TRVTOKEN_MAKE_ABSOLUTE(path)$"). The program's exit value does not stop the manifest; a
// stop of the installing thread ends a blocking wait (the program runs on).
class ManifestExecAction : public ManifestAction
{
public:
    static constexpr int KIND = 4;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestExecAction();
    ~ManifestExecAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;

    // The arguments as the program receives them.
    std::vector<std::string> finalArguments(const ManifestActionContext& context) const;

private:
    std::wstring m_name;
    bool m_blocking;
    std::vector<std::string> m_arguments;
};

} // namespace Tirovander
