#pragma once

#include <list>
#include <string>

#include <boost/regex.hpp>
#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestAction.h"

namespace Tirovander {

// "remove" / "delete": deletes one installed entry, or with regexp="true" every entry below the
// installation whose own name matches a wildcard pattern. Symbolic links are removed as links:
// the walk never enters them.
class ManifestRemoveAction : public ManifestAction
{
public:
    static constexpr int KIND = 2;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestRemoveAction();
    ~ManifestRemoveAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;

    void removeOne(const std::wstring& target) const;

private:
    std::wstring m_name;
    bool m_subdirs;
    bool m_regexp;
};

// Appends, in walk order, every entry below the directory whose name matches the whole pattern;
// a match is not searched further, and links are compared but never entered.
void fetchMatchingNodes(const std::wstring& directory, std::list<std::wstring>& matches, const boost::wregex& pattern);

// The regular expression of a wildcard pattern ('*' any text, '?' one character).
std::wstring wildcards_to_regex(const std::wstring& wildcards);

} // namespace Tirovander
