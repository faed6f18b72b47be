/*
 * Keeps a component's current version and its chain of pending patches. Patches are accepted only
 * when they continue from the version reached by the previous one. They are consumed in order as
 * the update process reports them applied.
 */
#include "update/Component.h"

#include "core/Log.h"

namespace Tirovander {

// Shared placeholder built from a default Version. Like every component, its update process points
// back at it.
const Component Component::NULL_COMPONENT(L"", Version());

Component::Component(const std::wstring& name, const Version& version)
    : m_internalName(name),
      m_enabled(true),
      m_optional(false),
      m_currentVersion(version),
      m_potentialVersion(version)
{
    // The process stores this address, so it must be set after the members exist.
    m_updateProcess.init(this);
}

// Copies the version state and pending patches, but not the translations or languages. The fresh
// process is bound to the copy, not to the source.
Component::Component(const Component& other)
    : m_internalName(other.m_internalName),
      m_enabled(other.m_enabled),
      m_optional(other.m_optional),
      m_currentVersion(other.m_currentVersion),
      m_pendingPatches(other.m_pendingPatches),
      m_potentialVersion(other.m_potentialVersion)
{
    m_updateProcess.init(this);
}

// Leaves m_updateProcess, m_translations and m_languages untouched, so the process still refers to
// this object.
Component& Component::operator=(const Component& other)
{
    if (this != &other) {
        m_internalName = other.m_internalName;
        m_enabled = other.m_enabled;
        m_optional = other.m_optional;
        m_currentVersion = other.m_currentVersion;
        m_pendingPatches = other.m_pendingPatches;
        m_potentialVersion = other.m_potentialVersion;
    }
    return *this;
}

// Linear search of the admitted languages; an empty list admits none.
bool Component::checkLang(int language) const
{
    for (int admitted : m_languages) {
        if (admitted == language)
            return true;
    }
    return false;
}

// Without a translation map, the internal name is returned as is.
std::wstring Component::getLocalizedName(i18n::Language language) const
{
    if (m_translations)
        return m_translations->getTranslation(language, m_internalName);
    return m_internalName;
}

void Component::setCurrentVersion(const Version& version)
{
    m_currentVersion = version;
    m_potentialVersion = version;
    m_pendingPatches.clear();
}

void Component::updateVersion(const Version& version)
{
    m_currentVersion = version;
}

bool Component::registerAvailablePatch(PatchPtr patch)
{
    if (!patch) {
        TV_LOG(LOG_ERROR, L"Trying to register a null patch");
        return false;
    }
    // Chains on the potential version. From 1.0, registering 1.0→1.1 moves it to 1.1; a later
    // 1.0→1.2 is then refused.
    if (patch->getVersionBeforePatch() == m_potentialVersion) {
        m_pendingPatches.push_back(patch);
        m_potentialVersion = patch->getVersionAfterPatch();
        return true;
    }
    TV_LOG(LOG_INFO, L"Component %s : bypassing patch from %s => %s : potential version is %s",
           m_internalName.c_str(), patch->getVersionBeforePatch().normalizedString().c_str(),
           patch->getVersionAfterPatch().normalizedString().c_str(), m_potentialVersion.normalizedString().c_str());
    return false;
}

bool Component::notifyPatchApplied(PatchPtr patch)
{
    // Compares object identity, not versions. An equal patch loaded separately is refused.
    if (!m_pendingPatches.empty() && patch && m_pendingPatches.front().get() == patch.get()) {
        m_pendingPatches.pop_front();
        // The current version follows the patch, while m_potentialVersion stays at the chain's
        // end.
        updateVersion(patch->getVersionAfterPatch());
        TV_LOG(LOG_INFO, L"Patch applied to component '%s'. Version is now %s", m_internalName.c_str(),
               m_currentVersion.normalizedString().c_str());
        return true;
    }
    TV_LOG(LOG_ERROR, L"Error while notifying a patch application : patch applied is not the first available patch");
    return false;
}

Component::PatchPtr Component::getNextPatchToApply() const
{
    if (m_pendingPatches.empty())
        return PatchPtr();
    return m_pendingPatches.front();
}

int Component::getPatchesToApplyCount() const
{
    return static_cast<int>(m_pendingPatches.size());
}

std::int64_t Component::getPatchesToApplyWeight() const
{
    std::int64_t weight = 0;
    // Entries are never null, since registerAvailablePatch refuses null patches.
    for (const PatchPtr& patch : m_pendingPatches)
        weight += patch->getWeight();
    return weight;
}

} // namespace Tirovander
