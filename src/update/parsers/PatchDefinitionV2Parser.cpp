/*
 * Reads the update document form whose root is "update" version "1.1" into a PatchDefinition, and
 * lends its steps to the V3 parser. parse hands parseDocument the "game" part and parseGameData.
 * parseDocument checks the root, reads the "updater" part for this system's updater binary, then
 * reads the part, and returns null on the first failure after logging why. The game part sets the
 * version after patching and registers translated component names. It then registers each
 * component and, through parseComponentPatches, its patches and this system's archives. Read
 * component elements are deleted from the tree as the loops advance, and interruption points let a
 * waiting thread abandon parsing.
 */
#include "update/parsers/PatchDefinitionV2Parser.h"

#include <climits>
#include <utility>
#include <boost/algorithm/string/trim.hpp>
#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "system/CheckSumToolkit.h"
#include "system/FilesystemUtility.h"
#include "system/XmlNestingScan.h"
#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const char* const ROOT_ELEMENT = "update";
const char* const ROOT_ELEMENT_VERSION_ATTRIBUTE = "version";
const char* const EXPECTED_ROOT_VERSION = "1.1";
const char* const UPDATER_ELEMENT = "updater";
const char* const UPDATER_BINARIES_LIST_ELEMENT = "binaries";
const char* const UPDATER_BINARY_ELEMENT = "binary";
const char* const UPDATER_BINARY_OS_ATTRIBUTE = "os";
const char* const UPDATER_BINARY_VERSION_ATTRIBUTE = "version";
const char* const UPDATER_BINARY_URL_ATTRIBUTE = "url";
const char* const GAME_ELEMENT = "game";
const char* const GAME_VERSION_ELEMENT = "version";
const char* const GAME_META_ELEMENT = "meta";
const char* const GAME_COMPONENTS_ELEMENT = "components";
const char* const GAME_COMPONENT_ELEMENT = "component";
const char* const GAME_COMPONENT_NAME_ATTRIBUTE = "name";
const char* const GAME_TR_ELEMENT = "tr";
const char* const GAME_TR_LANG_ATTRIBUTE = "lang";
const char* const GAME_TR_TRANSLATION_ATTRIBUTE = "translation";
const char* const GAME_COMPONENTS_LIST_ELEMENT = "components";
const char* const GAME_COMPONENT_OPTIONAL_ATTRIBUTE = "optional";
const char* const GAME_COMPONENT_CONDITION_ATTRIBUTE = "condition";
const char* const GAME_COMPONENT_PATCH_ELEMENT = "patch";
const char* const GAME_COMPONENT_PATCH_VERSION_FROM_ATTRIBUTE = "v1";
const char* const GAME_COMPONENT_PATCH_VERSION_TO_ATTRIBUTE = "v2";
const char* const ARCHIVE_ELEMENT = "file";
const char* const ARCHIVE_OS_ATTRIBUTE = "os";
const char* const ARCHIVE_CRC_ATTRIBUTE = "crc";
const char* const ARCHIVE_COMPRESSED_SIZE_ATTRIBUTE = "size";
const char* const ARCHIVE_UNCOMPRESSED_SIZE_ATTRIBUTE = "uncompressedSize";
const char* const ARCHIVE_ENTRIES_COUNT_ATTRIBUTE = "entries";
const char* const ARCHIVE_URL_ELEMENT = "path";
const char* const TRUE_VALUE = "true";
const char* const FALSE_VALUE = "false";
// Matched exactly against "os" attributes. It picks the updater binary and filters archives, so
// only entries naming this string, or archives naming no system, are used.
const std::string CURRENT_SYSTEM("MacOsX");

// Null becomes an empty wide string, so log arguments built from TinyXML pointers are never null.
std::wstring wide(const char* text)
{
    return StringHelper::fromUtf8Str(text == nullptr ? std::string() : std::string(text));
}

// Parses text into document and gives its "update" root of the expected version; null, with the
// reason logged, when the document is not one.
TiXmlElement* documentRoot(TiXmlDocument& document, const std::string& text)
{
    // On failure the reason comes from the document's own error description, logged on a second
    // line.
    if (!FilesystemUtility::loadXmlText(document, text, false, 0, PatchDefinitionV2Parser::keptWeights())) {
        TV_LOG(LOG_ERROR, L"Unable to parse XML data ");
        TV_LOG(LOG_ERROR, L"%s", wide(document.ErrorDesc()).c_str());
        return nullptr;
    }

    // The first top-level element named "update" is taken, wherever it stands among its siblings.
    TiXmlElement* root = document.FirstChildElement(ROOT_ELEMENT);
    if (root == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed XML : root is not an '%s' element", wide(ROOT_ELEMENT).c_str());
        return nullptr;
    }
    const char* rootVersion = root->Attribute(ROOT_ELEMENT_VERSION_ATTRIBUTE);
    if (rootVersion == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : No ROOT_ELEMENT_VERSION_ATTRIBUTE");
        return nullptr;
    }
    // Compared as text, not as a version: "1.1" passes, while "1.10" or "1.1 " is rejected.
    if (std::string(rootVersion) != EXPECTED_ROOT_VERSION) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : Wrong ROOT_ELEMENT_VERSION_ATTRIBUTE value. %s expected, %s found",
               wide(EXPECTED_ROOT_VERSION).c_str(), wide(rootVersion).c_str());
        return nullptr;
    }
    return root;
}

} // namespace

boost::shared_ptr<PatchDefinition> PatchDefinitionV2Parser::parse(const std::string& document)
{
    // The V2 form's own part is "game"; the rest of the work is the shared parseDocument.
    return parseDocument(document, GAME_ELEMENT, L"Malformed XML : no GAME_ELEMENT", &parseGameData);
}

// The array is static, so the pointer stays valid for the program's life and every call returns
// the same table. It is returned with no length, so the final all-null row is what ends it. The
// same element names appear in the V3 form's meta and patch elements, and V3 reaches this table
// through parseDocument too.
const XmlKeptWeight* PatchDefinitionV2Parser::keptWeights()
{
    // Measured with the heap's counters over names, versions and addresses of 1 to 200
    // characters, both forms: a component (its name kept twice: its list's key, and the copy all
    // its patches share), its translated names, each patch (the version it starts from kept
    // twice: its list's key, and its own), each archive and each mirror address, held as wide
    // strings in their lists.
    static const XmlKeptWeight weights[] = {
        {GAME_COMPONENT_ELEMENT, nullptr, 384, 8},
        {GAME_TR_ELEMENT, GAME_COMPONENT_ELEMENT, 256, 4},
        {GAME_COMPONENT_PATCH_ELEMENT, GAME_COMPONENT_ELEMENT, 448, 8},
        {ARCHIVE_ELEMENT, GAME_COMPONENT_PATCH_ELEMENT, 96, 4},
        {ARCHIVE_URL_ELEMENT, ARCHIVE_ELEMENT, 128, 4},
        {nullptr, nullptr, 0, 0},
    };
    return weights;
}

boost::shared_ptr<PatchDefinition> PatchDefinitionV2Parser::parseDocument(const std::string& text,
                                                                         const char* partElement,
                                                                         const wchar_t* missingPart, PartReader readPart)
{
    // Local tree: every element pointer below dies with it on return, so the definition keeps only
    // the strings and numbers converted from it.
    TiXmlDocument document;
    TiXmlElement* root = documentRoot(document, text);
    if (root == nullptr)
        return boost::shared_ptr<PatchDefinition>();

    // Both the updater and the form's part are looked up before any reading starts, so a document
    // missing either fails before a definition is built.
    TiXmlElement* updater = root->FirstChildElement(UPDATER_ELEMENT);
    if (updater == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed XML : no UPDATER_ELEMENT");
        return boost::shared_ptr<PatchDefinition>();
    }
    TiXmlElement* part = root->FirstChildElement(partElement);
    if (part == nullptr) {
        TV_LOG(LOG_ERROR, L"%s", missingPart);
        return boost::shared_ptr<PatchDefinition>();
    }

    boost::shared_ptr<PatchDefinition> definition(new PatchDefinition());
    // Updater first, then the part. The first failure drops the partly filled definition and
    // returns null.
    if (!parseUpdaterData(updater, definition))
        return boost::shared_ptr<PatchDefinition>();
    if (!readPart(part, definition))
        return boost::shared_ptr<PatchDefinition>();
    return definition;
}

// The base reader; the other overloads convert its text. `line` and the element's row in the XML
// only go to the log, so a message points at both the calling code and the offending element.
bool PatchDefinitionV2Parser::getAttribute(std::string& value, TiXmlElement* element, const char* name, int line)
{
    const char* found = element->Attribute(name);
    if (found == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no '%s' attribute in element '%s' (calling line in CPP: %i. Line in xml : %i)",
               wide(name).c_str(), wide(element->Value()).c_str(), line, element->Row());
        return false;
    }
    // Assigned only after the check, so a missing attribute leaves `value` as the caller set it.
    value = found;
    return true;
}

// Reads into a temporary and converts from UTF-8 only on success, keeping `value` untouched on
// failure.
bool PatchDefinitionV2Parser::getAttribute(std::wstring& value, TiXmlElement* element, const char* name, int line)
{
    std::string raw;
    if (!getAttribute(raw, element, name, line))
        return false;
    value = StringHelper::fromUtf8Str(raw);
    return true;
}

// Any present text becomes a Version; the text is not checked here, so only absence fails.
bool PatchDefinitionV2Parser::getAttribute(Version& value, TiXmlElement* element, const char* name, int line)
{
    std::wstring text;
    if (!getAttribute(text, element, name, line))
        return false;
    value = Version(text);
    return true;
}

// Case-sensitive: only "true" and "false" pass. "True" or "1" fail and are logged with the value
// found.
bool PatchDefinitionV2Parser::getAttribute(bool& value, TiXmlElement* element, const char* name, int line)
{
    std::string raw;
    if (!getAttribute(raw, element, name, line))
        return false;
    if (toBool(raw, value))
        return true;
    TV_LOG(LOG_ERROR, L"Malformed XMl : '%s' attribute in '%s' is neither '%s' nor '%s' but '%s'", wide(name).c_str(),
           wide(element->Value()).c_str(), wide(TRUE_VALUE).c_str(), wide(FALSE_VALUE).c_str(),
           StringHelper::fromUtf8Str(raw).c_str());
    return false;
}

// Digits only, within unsigned int. "-1", " 12" and "12abc" fail, each logged with its text.
bool PatchDefinitionV2Parser::getAttribute(unsigned int& value, TiXmlElement* element, const char* name, int line)
{
    std::string raw;
    if (!getAttribute(raw, element, name, line))
        return false;
    if (!toUnsigned(raw, value)) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : attribute '%s' cannot be casted to unsigned int. Value is '%s'",
               wide(name).c_str(), StringHelper::fromUtf8Str(raw).c_str());
        return false;
    }
    return true;
}

bool PatchDefinitionV2Parser::toBool(const std::string& text, bool& value)
{
    if (text == TRUE_VALUE) {
        value = true;
        return true;
    }
    if (text == FALSE_VALUE) {
        value = false;
        return true;
    }
    return false;
}

// Empty text fails. Each digit is checked as it is added, in 64 bits, so the value cannot wrap
// before the check. With a 32-bit unsigned int, "4294967295" fits, while "4294967296" reaches
// 4294967296 > UINT_MAX on its last digit and fails. Leading zeros are accepted: "007" gives 7.
bool PatchDefinitionV2Parser::toUnsigned(const std::string& text, unsigned int& value)
{
    if (text.empty())
        return false;
    unsigned long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<unsigned>(c - '0');
        if (result > UINT_MAX)
            return false;
    }
    // `value` is written only after every digit has passed.
    value = static_cast<unsigned int>(result);
    return true;
}

TiXmlElement* PatchDefinitionV2Parser::nextAfterRead(TiXmlElement* element, const char* name)
{
    // The sibling is found before the removal, since RemoveChild deletes `element` and it could no
    // longer be followed. A `continue` in a loop stepping through here still removes the skipped
    // element.
    TiXmlElement* next = element->NextSiblingElement(name);
    element->Parent()->RemoveChild(element);
    return next;
}

// GetText gives the first child's text when that child is a text node, and null otherwise. So an
// empty element, or one starting with a child element, reads as empty.
std::wstring PatchDefinitionV2Parser::elementText(TiXmlElement* element)
{
    const char* text = element->GetText();
    return text == nullptr ? std::wstring() : StringHelper::fromUtf8Str(text);
}

bool PatchDefinitionV2Parser::parseUpdaterData(TiXmlElement* updater, boost::shared_ptr<PatchDefinition> definition)
{
    TiXmlElement* binaries = updater->FirstChildElement(UPDATER_BINARIES_LIST_ELEMENT);
    if (binaries == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no '%s' child for element '%s'", wide(UPDATER_BINARIES_LIST_ELEMENT).c_str(),
               wide(updater->Value()).c_str());
        return false;
    }

    // The first "binary" whose "os" equals CURRENT_SYSTEM wins. Binaries without "os" are skipped,
    // and later matches are never looked at.
    TiXmlElement* selected = nullptr;
    for (TiXmlElement* binary = binaries->FirstChildElement(UPDATER_BINARY_ELEMENT); binary != nullptr;
         binary = binary->NextSiblingElement(UPDATER_BINARY_ELEMENT)) {
        const char* os = binary->Attribute(UPDATER_BINARY_OS_ATTRIBUTE);
        if (os != nullptr && CURRENT_SYSTEM == os) {
            selected = binary;
            break;
        }
    }
    if (selected == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no binary found for system %s", wide(CURRENT_SYSTEM.c_str()).c_str());
        return false;
    }

    // Version and URL are required on the chosen binary. If either is missing the whole parse
    // fails, even when a later binary for the same system has it.
    Version version;
    if (!getAttribute(version, selected, UPDATER_BINARY_VERSION_ATTRIBUTE, __LINE__))
        return false;
    definition->setTirovanderExpectedVersion(version);

    std::wstring url;
    if (!getAttribute(url, selected, UPDATER_BINARY_URL_ATTRIBUTE, __LINE__))
        return false;
    definition->setTirovanderDownloadUrl(url);
    return true;
}

bool PatchDefinitionV2Parser::parseGameData(TiXmlElement* game, boost::shared_ptr<PatchDefinition> definition)
{
    // Interruption points throw boost::thread_interrupted if interruption of the current boost
    // thread has been requested, so a long document can be abandoned between elements. The
    // exception leaves the parse, and the local tree is freed as the stack unwinds.
    boost::this_thread::interruption_point();

    TiXmlElement* versionElement = game->FirstChildElement(GAME_VERSION_ELEMENT);
    if (versionElement == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no '%s' child for element '%s'", wide(GAME_VERSION_ELEMENT).c_str(),
               wide(GAME_ELEMENT).c_str());
        return false;
    }
    // A missing "version" element is fatal, but its text is not checked beyond being read.
    definition->setGameVersionAfterPatch(Version(elementText(versionElement)));

    // Unlike the components list, the meta part is optional. Its absence, or that of its
    // components list, is only a warning, and no translation is registered.
    TiXmlElement* meta = game->FirstChildElement(GAME_META_ELEMENT);
    TiXmlElement* metaComponents = nullptr;
    if (meta == nullptr) {
        TV_LOG(LOG_WARN, L"Malformed Xml : no '%s' child for element '%s'", wide(GAME_META_ELEMENT).c_str(),
               wide(GAME_ELEMENT).c_str());
    } else {
        metaComponents = meta->FirstChildElement(GAME_COMPONENTS_ELEMENT);
        if (metaComponents == nullptr)
            TV_LOG(LOG_WARN, L"Malformed Xml : no '%s' child for element '%s'", wide(GAME_COMPONENTS_ELEMENT).c_str(),
                   wide(GAME_META_ELEMENT).c_str());
    }
    if (metaComponents != nullptr) {
        // Each meta component is deleted from the tree once read. A component without a name is
        // skipped, logged by the reader, and the loop still advances.
        for (TiXmlElement* component = metaComponents->FirstChildElement(GAME_COMPONENT_ELEMENT); component != nullptr;
             component = nextAfterRead(component, GAME_COMPONENT_ELEMENT)) {
            boost::this_thread::interruption_point();
            std::wstring name;
            if (!getAttribute(name, component, GAME_COMPONENT_NAME_ATTRIBUTE, __LINE__))
                continue;
            // Registered once per named component before its translations, even when it has none;
            // a failed registration aborts the parse.
            boost::shared_ptr<NameTranslationMap> translations = definition->registerComponentTranslation(name);
            if (!translations) {
                TV_LOG(LOG_ERROR, L"Unable to register componentNameTranslation");
                return false;
            }
            // A translation missing its language or its text is skipped, and a refused one is only
            // logged, so bad translations never fail the document.
            for (TiXmlElement* tr = component->FirstChildElement(GAME_TR_ELEMENT); tr != nullptr;
                 tr = tr->NextSiblingElement(GAME_TR_ELEMENT)) {
                std::wstring lang;
                std::wstring translation;
                if (!getAttribute(lang, tr, GAME_TR_LANG_ATTRIBUTE, __LINE__))
                    continue;
                if (!getAttribute(translation, tr, GAME_TR_TRANSLATION_ATTRIBUTE, __LINE__))
                    continue;
                if (!translations->addTranslation(lang, translation))
                    TV_LOG(LOG_ERROR, L"Pas moyen d'ajouter la traduction pour la langue %s", lang.c_str());
            }
        }
    }

    // The direct "components" child of "game". The meta list shares the name but sits under
    // "meta", which FirstChildElement on `game` does not search.
    TiXmlElement* components = game->FirstChildElement(GAME_COMPONENTS_LIST_ELEMENT);
    if (components == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed Xml : no '%s' child for element '%s'", wide(GAME_COMPONENTS_LIST_ELEMENT).c_str(),
               wide(GAME_ELEMENT).c_str());
        return false;
    }
    for (TiXmlElement* component = components->FirstChildElement(GAME_COMPONENT_ELEMENT); component != nullptr;
         component = nextAfterRead(component, GAME_COMPONENT_ELEMENT)) {
        boost::this_thread::interruption_point();
        std::wstring name;
        bool optional = false;
        // Name and "optional" are required on every component. A missing value, or an "optional"
        // other than exactly "true" or "false", fails the whole parse.
        if (!getAttribute(name, component, GAME_COMPONENT_NAME_ATTRIBUTE, __LINE__))
            return false;
        if (!getAttribute(optional, component, GAME_COMPONENT_OPTIONAL_ATTRIBUTE, __LINE__))
            return false;

        std::wstring condition;
        // The result is ignored, so a missing attribute leaves the string empty after the reader
        // logs it, and the parse goes on.
        getAttribute(condition, component, GAME_COMPONENT_CONDITION_ATTRIBUTE, __LINE__);
        // Trimming first means a blank condition counts as none: condition="  " becomes empty and
        // the component is registered without a condition.
        boost::algorithm::trim(condition);

        // Registering must come before the patches, since parseComponentPatches looks up the
        // component's list by name.
        if (!definition->registerComponent(name, optional, !condition.empty(), condition)) {
            TV_LOG(LOG_ERROR, L"Error while registering component %s", name.c_str());
            return false;
        }
        if (!parseComponentPatches(component, name, definition))
            return false;
    }
    return true;
}

bool PatchDefinitionV2Parser::parseComponentPatches(TiXmlElement* component, const std::wstring& name,
                                                    boost::shared_ptr<PatchDefinition> definition)
{
    // Looked up once, not per patch: a name may be as long as the document.
    const PatchDefinition::ListPtr list = definition->getComponentPatchesList(name);
    for (TiXmlElement* patchElement = component->FirstChildElement(GAME_COMPONENT_PATCH_ELEMENT);
         patchElement != nullptr; patchElement = patchElement->NextSiblingElement(GAME_COMPONENT_PATCH_ELEMENT)) {
        boost::this_thread::interruption_point();
        Version before;
        Version after;
        // Both ends of every patch are required; one missing aborts the parse.
        if (!getAttribute(before, patchElement, GAME_COMPONENT_PATCH_VERSION_FROM_ATTRIBUTE, __LINE__))
            return false;
        if (!getAttribute(after, patchElement, GAME_COMPONENT_PATCH_VERSION_TO_ATTRIBUTE, __LINE__))
            return false;
        // When the definition gives no list for the name, each patch is registered through the
        // definition instead.
        boost::shared_ptr<ComponentPatchDefinition> patch =
            list ? list->registerComponentPatchDefinition(before, after)
                 : definition->registerComponentPatch(name, before, after);
        if (!patch) {
            TV_LOG(LOG_ERROR, L"Unable to register componentPatchDefinition");
            return false;
        }

        for (TiXmlElement* file = patchElement->FirstChildElement(ARCHIVE_ELEMENT); file != nullptr;
             file = file->NextSiblingElement(ARCHIVE_ELEMENT)) {
            boost::this_thread::interruption_point();
            // An archive without "os" applies to every system. One naming another system is
            // skipped before its attributes are read, so it cannot fail the parse.
            const char* os = file->Attribute(ARCHIVE_OS_ATTRIBUTE);
            if (os != nullptr && CURRENT_SYSTEM != os)
                continue;

            std::string crc;
            unsigned int compressedSize = 0;
            unsigned int uncompressedSize = 0;
            unsigned int entries = 0;
            // On a kept archive, crc and the three counts are all required. A size or count
            // outside unsigned int fails through toUnsigned.
            if (!getAttribute(crc, file, ARCHIVE_CRC_ATTRIBUTE, __LINE__))
                return false;
            if (!getAttribute(compressedSize, file, ARCHIVE_COMPRESSED_SIZE_ATTRIBUTE, __LINE__))
                return false;
            if (!getAttribute(uncompressedSize, file, ARCHIVE_UNCOMPRESSED_SIZE_ATTRIBUTE, __LINE__))
                return false;
            if (!getAttribute(entries, file, ARCHIVE_ENTRIES_COUNT_ATTRIBUTE, __LINE__))
                return false;

            PatchArchive archive;
            archive.setCrc(CheckSumToolkit::hexaStringToLong(crc));
            archive.setCompressedSize(compressedSize);
            archive.setUncompressedSize(uncompressedSize);
            archive.setEntriesCount(entries);
            // Each non-empty "path" adds one address, in document order; empty ones add nothing.
            for (TiXmlElement* path = file->FirstChildElement(ARCHIVE_URL_ELEMENT); path != nullptr;
                 path = path->NextSiblingElement(ARCHIVE_URL_ELEMENT)) {
                std::wstring url = elementText(path);
                if (!url.empty())
                    archive.addUrl(std::move(url));
            }
            // Moved in: the archive is complete here and is not used again.
            patch->addArchive(std::move(archive));
        }
    }
    return true;
}

} // namespace Tirovander
