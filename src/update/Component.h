#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "update/ComponentPatchDefinition.h"
#include "update/ComponentUpdateProcess.h"
#include "update/NameTranslationMap.h"

namespace Tirovander {

// One separately installed and versioned part of the game. The embedded update process refers
// to its component by address: a copy gets a process of its own, assignment keeps the target's.
class Component
{
public:
    typedef boost::shared_ptr<const ComponentPatchDefinition> PatchPtr;

    static const Component NULL_COMPONENT;

    Component(const std::wstring& name, const Version& version);
    Component(const Component& other);
    Component& operator=(const Component& other);

    const std::wstring& getInternalName() const { return m_internalName; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isOptional() const { return m_optional; }
    void setOptional(bool optional) { m_optional = optional; }
    const Version& getCurrentVersion() const { return m_currentVersion; }
    const Version& getVersionAvailableWithPatches() const { return m_potentialVersion; }
    ComponentUpdateProcess& getUpdateProcess() { return m_updateProcess; }
    const ComponentUpdateProcess& getUpdateProcess() const { return m_updateProcess; }
    const std::list<int>& languages() const { return m_languages; }
    void setLanguages(const std::list<int>& languages) { m_languages = languages; }
    void setTranslationsMap(boost::shared_ptr<NameTranslationMap> translations) { m_translations = translations; }

    bool checkLang(int language) const;
    std::wstring getLocalizedName(i18n::Language language) const;

    // Sets a version from outside the patch chain: pending patches are dropped.
    void setCurrentVersion(const Version& version);
    void updateVersion(const Version& version);

    bool registerAvailablePatch(PatchPtr patch);
    // Accepts only the very first pending patch object.
    bool notifyPatchApplied(PatchPtr patch);
    PatchPtr getNextPatchToApply() const;
    int getPatchesToApplyCount() const;
    std::int64_t getPatchesToApplyWeight() const;

private:
    std::wstring m_internalName;
    bool m_enabled;
    bool m_optional;
    Version m_currentVersion;
    std::list<PatchPtr> m_pendingPatches;
    Version m_potentialVersion;
    ComponentUpdateProcess m_updateProcess;
    boost::shared_ptr<NameTranslationMap> m_translations;
    std::list<int> m_languages;
};

} // namespace Tirovander
