/*
 * Reads the "project" form of the update document into a PatchDefinition, reusing the V2 parser
 * for everything outside its own part. parse gives the shared parseDocument the "project" element
 * and parseProjectData, so the root, version "1.1" and updater checks are those of V2.
 * parseProjectData sets the version after patching and requires both "meta" and "updates". It then
 * reads the meta translations, then the components with their patches, the patches through V2's
 * parseComponentPatches. Its getAttribute readers add an `optional` flag: required attributes go
 * to V2's logging readers, while optional ones fail silently.
 */
#include "update/parsers/PatchDefinitionV3Parser.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "system/StringHelper.h"
#include "update/parsers/PatchDefinitionV2Parser.h"

namespace Tirovander {

namespace {

const char* const PROJECT_ELEMENT = "project";
const char* const PROJECT_VERSION_ELEMENT = "version";
const char* const PROJECT_META_ELEMENT = "meta";
const char* const PROJECT_META_COMPONENTS_ELEMENT = "components";
const char* const PROJECT_META_COMPONENTS_COMPONENT_ELEMENT = "component";
const char* const PROJECT_META_COMPONENTS_COMPONENT_NAME_ATTRIBUTE = "name";
const char* const PROJECT_META_COMPONENTS_COMPONENT_TRANSLATION_ELEMENT = "tr";
const char* const PROJECT_META_COMPONENTS_COMPONENT_TRANSLATION_LANGUAGE_ATTRIBUTE = "lang";
const char* const PROJECT_META_COMPONENTS_COMPONENT_TRANSLATION_TRANSLATION_ATTRIBUTE = "translation";
const char* const PROJECT_UPDATES_ELEMENT = "updates";
const char* const PROJECT_UPDATES_COMPONENT_ELEMENT = "component";
const char* const PROJECT_UPDATES_COMPONENT_NAME_ATTRIBUTE = "name";
const char* const PROJECT_UPDATES_COMPONENT_IS_OPTIONAL_ATTRIBUTE = "optional";
const char* const PROJECT_UPDATES_COMPONENT_CONDITIONS_ATTRIBUTE = "conditions";

// Null becomes an empty wide string, so log arguments are never null.
std::wstring wide(const char* text)
{
    return StringHelper::fromUtf8Str(text == nullptr ? std::string() : std::string(text));
}

// An absent or unreadable optional attribute is no error: false, `value` unchanged, nothing logged.
template <class T>
bool optionalAttribute(T& value, TiXmlElement* element, const char* name, bool (*convert)(const std::string&, T&))
{
    // `convert` receives a string built from the attribute. toBool and toUnsigned write `value`
    // only on success, so an unreadable value leaves the caller's default.
    const char* found = element->Attribute(name);
    return found != nullptr && convert(found, value);
}

} // namespace

boost::shared_ptr<PatchDefinition> PatchDefinitionV3Parser::parse(const std::string& document)
{
    // Same root and updater handling as V2; only the part element, its missing-part message and
    // its reader differ.
    return PatchDefinitionV2Parser::parseDocument(document, PROJECT_ELEMENT, L"Malformed XML : no PROJECT_ELEMENT",
                                                  &parseProjectData);
}

bool PatchDefinitionV3Parser::getAttribute(std::string& value, TiXmlElement* element, const char* name, int line,
                                           bool optional)
{
    // Required attributes go to V2's reader, which logs their absence. Optional ones return false
    // silently when absent.
    if (!optional)
        return PatchDefinitionV2Parser::getAttribute(value, element, name, line);
    const char* found = element->Attribute(name);
    if (found == nullptr)
        return false;
    value = found;
    return true;
}

// Built on the string reader above, so the `optional` flag carries through and `value` changes
// only on success.
bool PatchDefinitionV3Parser::getAttribute(std::wstring& value, TiXmlElement* element, const char* name, int line,
                                           bool optional)
{
    std::string raw;
    if (!getAttribute(raw, element, name, line, optional))
        return false;
    value = StringHelper::fromUtf8Str(raw);
    return true;
}

bool PatchDefinitionV3Parser::getAttribute(Version& value, TiXmlElement* element, const char* name, int line,
                                           bool optional)
{
    std::wstring text;
    if (!getAttribute(text, element, name, line, optional))
        return false;
    value = Version(text);
    return true;
}

// An optional value other than exactly "true" or "false" gives false with no log, and `value`
// keeps its default.
bool PatchDefinitionV3Parser::getAttribute(bool& value, TiXmlElement* element, const char* name, int line,
                                           bool optional)
{
    if (!optional)
        return PatchDefinitionV2Parser::getAttribute(value, element, name, line);
    return optionalAttribute(value, element, name, &PatchDefinitionV2Parser::toBool);
}

// Optional digits are checked as in V2, with the same overflow limit, but a bad value is not
// logged.
bool PatchDefinitionV3Parser::getAttribute(unsigned int& value, TiXmlElement* element, const char* name, int line,
                                           bool optional)
{
    if (!optional)
        return PatchDefinitionV2Parser::getAttribute(value, element, name, line);
    return optionalAttribute(value, element, name, &PatchDefinitionV2Parser::toUnsigned);
}

// The updater part follows V2's rules unchanged: the same first "binary" for this system, with the
// same required version and URL.
bool PatchDefinitionV3Parser::parseUpdaterData(TiXmlElement* updater, boost::shared_ptr<PatchDefinition> definition)
{
    return PatchDefinitionV2Parser::parseUpdaterData(updater, definition);
}

bool PatchDefinitionV3Parser::parseProjectData(TiXmlElement* project, boost::shared_ptr<PatchDefinition> definition)
{
    boost::this_thread::interruption_point();

    // The "version" element is required; its text is not checked beyond being read, as in V2.
    TiXmlElement* versionElement = project->FirstChildElement(PROJECT_VERSION_ELEMENT);
    if (versionElement == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no '%s' child for element '%s'", wide(PROJECT_VERSION_ELEMENT).c_str(),
               wide(PROJECT_ELEMENT).c_str());
        return false;
    }
    definition->setGameVersionAfterPatch(Version(PatchDefinitionV2Parser::elementText(versionElement)));

    TiXmlElement* meta = project->FirstChildElement(PROJECT_META_ELEMENT);
    if (meta == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no PROJECT_META_ELEMENT");
        return false;
    }
    // Both parts are required here, unlike V2's optional meta. Both are checked before either is
    // read, so a missing "updates" fails before any translation is registered.
    TiXmlElement* updates = project->FirstChildElement(PROJECT_UPDATES_ELEMENT);
    if (updates == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no PROJECT_UPDATES_ELEMENT");
        return false;
    }
    // Meta first, then updates; the first failure ends the parse.
    if (!parseProjectMetaData(meta, definition))
        return false;
    return parseProjectUpdatesData(updates, definition);
}

bool PatchDefinitionV3Parser::parseProjectMetaData(TiXmlElement* meta, boost::shared_ptr<PatchDefinition> definition)
{
    TiXmlElement* components = meta->FirstChildElement(PROJECT_META_COMPONENTS_ELEMENT);
    if (components == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no PROJECT_META_COMPONENTS_ELEMENT");
        return false;
    }

    // Each meta component is deleted from the tree once read. A component with no name fails the
    // whole parse here, where V2 skipped it.
    for (TiXmlElement* component = components->FirstChildElement(PROJECT_META_COMPONENTS_COMPONENT_ELEMENT);
         component != nullptr;
         component = PatchDefinitionV2Parser::nextAfterRead(component, PROJECT_META_COMPONENTS_COMPONENT_ELEMENT)) {
        boost::this_thread::interruption_point();
        std::wstring name;
        if (!getAttribute(name, component, PROJECT_META_COMPONENTS_COMPONENT_NAME_ATTRIBUTE, __LINE__, false)) {
            TV_LOG(LOG_ERROR, L"Malformed Xml : component doesn't have a name in META_COMPONENTS");
            return false;
        }

        // Registered lazily on the first translation, so a component without "tr" children
        // registers no translation map.
        boost::shared_ptr<NameTranslationMap> translations;
        for (TiXmlElement* tr = component->FirstChildElement(PROJECT_META_COMPONENTS_COMPONENT_TRANSLATION_ELEMENT);
             tr != nullptr; tr = tr->NextSiblingElement(PROJECT_META_COMPONENTS_COMPONENT_TRANSLATION_ELEMENT)) {
            std::wstring lang;
            // Language and translation are both required. A missing one aborts the parse, where V2
            // skipped that translation.
            if (!getAttribute(lang, tr, PROJECT_META_COMPONENTS_COMPONENT_TRANSLATION_LANGUAGE_ATTRIBUTE, __LINE__,
                              false)) {
                TV_LOG(LOG_ERROR, L"Malformed XML : unable to read language name for translation in component %s",
                       name.c_str());
                return false;
            }
            std::string encoded;
            if (!getAttribute(encoded, tr, PROJECT_META_COMPONENTS_COMPONENT_TRANSLATION_TRANSLATION_ATTRIBUTE,
                              __LINE__, false)) {
                TV_LOG(LOG_ERROR, L"Malformed XML : unable to read translation in %s for component %s", lang.c_str(),
                       name.c_str());
                return false;
            }
            // The attribute is decoded with fromUtf8AsBase64 rather than read as plain UTF-8 as in
            // V2.
            const std::wstring translation = StringHelper::fromUtf8AsBase64(encoded);

            if (!translations) {
                translations = definition->registerComponentTranslation(name);
                if (!translations) {
                    TV_LOG(LOG_ERROR, L"Unable to register componentNameTranslation for component %s", name.c_str());
                    return false;
                }
            }
            // A refused translation fails the parse; V2 only logged it.
            if (!translations->addTranslation(lang, translation)) {
                TV_LOG(LOG_ERROR, L"Error while registering translation '%s' in component %s for language %s",
                       translation.c_str(), name.c_str(), lang.c_str());
                return false;
            }
        }
    }
    return true;
}

bool PatchDefinitionV3Parser::parseProjectUpdatesData(TiXmlElement* updates,
                                                      boost::shared_ptr<PatchDefinition> definition)
{
    // An "updates" part with no component children succeeds with nothing registered. Each read
    // component is deleted from the tree.
    for (TiXmlElement* component = updates->FirstChildElement(PROJECT_UPDATES_COMPONENT_ELEMENT); component != nullptr;
         component = PatchDefinitionV2Parser::nextAfterRead(component, PROJECT_UPDATES_COMPONENT_ELEMENT)) {
        boost::this_thread::interruption_point();
        std::wstring name;
        bool optional = false;
        if (!getAttribute(name, component, PROJECT_UPDATES_COMPONENT_NAME_ATTRIBUTE, __LINE__, false))
            return false;
        // Name and "optional" are required, as in V2; a missing or unreadable value aborts the
        // parse.
        if (!getAttribute(optional, component, PROJECT_UPDATES_COMPONENT_IS_OPTIONAL_ATTRIBUTE, __LINE__, false))
            return false;

        std::wstring conditions;
        // The attribute is "conditions" here and "condition" in V2. It is read as optional, so
        // absence is silent, and its result is ignored.
        getAttribute(conditions, component, PROJECT_UPDATES_COMPONENT_CONDITIONS_ATTRIBUTE, __LINE__, true);
        boost::algorithm::trim(conditions);

        // Trimmed just before, so a blank value registers the component without a condition.
        if (!definition->registerComponent(name, optional, !conditions.empty(), conditions)) {
            TV_LOG(LOG_ERROR, L"Error while registering component %s", name.c_str());
            return false;
        }
        // Patches and archives are read by V2's code, with the same rules for systems and required
        // attributes. The component was registered just above, so its list can be found by name.
        if (!PatchDefinitionV2Parser::parseComponentPatches(component, name, definition))
            return false;
    }
    return true;
}

} // namespace Tirovander
