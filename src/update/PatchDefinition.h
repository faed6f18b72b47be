#pragma once

#include <list>
#include <map>
#include <string>
#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "update/ComponentPatchDefinition.h"
#include "update/ComponentPatchDefinitionList.h"
#include "update/NameTranslationMap.h"

namespace Tirovander {

// One patch-definition document in memory: the game version it leads to, the launcher it
// announces, and for each component its patches and translated names.
class PatchDefinition
{
public:
    typedef boost::shared_ptr<ComponentPatchDefinitionList> ListPtr;
    typedef boost::shared_ptr<NameTranslationMap> TranslationsPtr;

    PatchDefinition();

    const Version& getGameVersionAfterPatch() const { return m_gameVersionAfterPatch; }
    void setGameVersionAfterPatch(const Version& version) { m_gameVersionAfterPatch = version; }
    const Version& getTirovanderExpectedVersion() const { return m_tirovanderExpectedVersion; }
    void setTirovanderExpectedVersion(const Version& version) { m_tirovanderExpectedVersion = version; }
    const std::wstring& getTirovanderDownloadUrl() const { return m_tirovanderDownloadUrl; }
    void setTirovanderDownloadUrl(const std::wstring& url) { m_tirovanderDownloadUrl = url; }

    // True when registered now, or earlier with the same optional flag; false on a conflict.
    // The condition decides which interface languages the component admits.
    bool registerComponent(const std::wstring& name, bool optional, bool hasCondition, const std::wstring& condition);
    // Null when the component is not registered or the patch contradicts an earlier one.
    boost::shared_ptr<ComponentPatchDefinition> registerComponentPatch(const std::wstring& name, const Version& before,
                                                                       const Version& after);
    // The component's map, created empty on first request.
    TranslationsPtr registerComponentTranslation(const std::wstring& name);

    ListPtr getComponentPatchesList(const std::wstring& name) const;
    TranslationsPtr getComponentTranslations(const std::wstring& name) const;
    // Names with a registered patch list, in ascending order.
    std::list<std::wstring> getComponentsList() const;

private:
    Version m_gameVersionAfterPatch;
    Version m_tirovanderExpectedVersion;
    std::wstring m_tirovanderDownloadUrl;
    std::map<std::wstring, ListPtr> m_componentPatchLists;
    std::map<std::wstring, TranslationsPtr> m_componentTranslations;
};

} // namespace Tirovander
