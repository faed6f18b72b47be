/*
 * Builds a patch definition from its parts. A component is registered once, with its installation
 * flag and the languages its condition allows. Patches and translations are then attached to it by
 * name. registerComponent turns the condition text into a list of languages by testing it against
 * each language's ISO code as the variable lang.
 */
#include "update/PatchDefinition.h"

#include <stdexcept>

#include "core/Log.h"
#include "i18n/i18n.h"
#include "system/StringHelper.h"
#include "update/ConditionnalExpression.h"

namespace Tirovander {

PatchDefinition::PatchDefinition() {}

bool PatchDefinition::registerComponent(const std::wstring& name, bool optional, bool hasCondition,
                                        const std::wstring& condition)
{
    // Registering a name again with the same flag succeeds and changes nothing, so a different
    // condition given the second time is ignored. A different flag is logged and refused.
    std::map<std::wstring, ListPtr>::const_iterator existing = m_componentPatchLists.find(name);
    if (existing != m_componentPatchLists.end()) {
        if (existing->second->isInstallationOptional() == optional)
            return true;
        TV_LOG(LOG_ERROR,
               L"Unable to register component %s with installationOptional = %s : conflict with previous register",
               name.c_str(), optional ? L"true" : L"false");
        return false;
    }

    // This list stays empty when there is no condition or when the condition is malformed.
    std::list<int> languages;
    if (hasCondition) {
        try {
            const ConditionnalExpression expression =
                ConditionnalExpression::fromString(StringHelper::toUtf8Str(condition));
            ConditionnalExpression::Variables variables;
            for (i18n::Language language : i18n::languages()) {
                const std::string code = StringHelper::toUtf8Str(i18n::languageIsoCode(language));
                if (code.empty())
                    continue;
                // For lang=='fr', only the language whose ISO code is "fr" is kept; languages with
                // an empty code are skipped.
                variables["lang"] = code;
                if (expression.test(variables))
                    languages.push_back(language);
            }
        } catch (const std::invalid_argument&) {
            TV_LOG(LOG_ERROR, L"Component %s : Malformed condidion %s", name.c_str(), condition.c_str());
            // After a malformed condition the component is still registered, with an empty
            // language list, and the call returns true.
            languages.clear();
        }
    }

    m_componentPatchLists[name] = ListPtr(new ComponentPatchDefinitionList(name, optional, languages));
    return true;
}

boost::shared_ptr<ComponentPatchDefinition> PatchDefinition::registerComponentPatch(const std::wstring& name,
                                                                                    const Version& before,
                                                                                    const Version& after)
{
    // A patch can only join a registered component; otherwise it is logged and a null pointer is
    // returned.
    ListPtr list = getComponentPatchesList(name);
    if (!list) {
        TV_LOG(LOG_ERROR, L"Unable to register a component patch for a component that has not been registered : %s",
               name.c_str());
        return boost::shared_ptr<ComponentPatchDefinition>();
    }
    return list->registerComponentPatchDefinition(before, after);
}

PatchDefinition::TranslationsPtr PatchDefinition::registerComponentTranslation(const std::wstring& name)
{
    // operator[] inserts a null entry the first time, which is filled here, so later calls for the
    // same name return the same map.
    TranslationsPtr& translations = m_componentTranslations[name];
    if (!translations)
        translations.reset(new NameTranslationMap());
    return translations;
}

PatchDefinition::ListPtr PatchDefinition::getComponentPatchesList(const std::wstring& name) const
{
    std::map<std::wstring, ListPtr>::const_iterator it = m_componentPatchLists.find(name);
    return it == m_componentPatchLists.end() ? ListPtr() : it->second;
}

PatchDefinition::TranslationsPtr PatchDefinition::getComponentTranslations(const std::wstring& name) const
{
    std::map<std::wstring, TranslationsPtr>::const_iterator it = m_componentTranslations.find(name);
    return it == m_componentTranslations.end() ? TranslationsPtr() : it->second;
}

std::list<std::wstring> PatchDefinition::getComponentsList() const
{
    std::list<std::wstring> names;
    // The names come out in the map's order, which is sorted by wide string, not in the order they
    // were registered.
    for (const auto& entry : m_componentPatchLists)
        names.push_back(entry.first);
    return names;
}

} // namespace Tirovander
