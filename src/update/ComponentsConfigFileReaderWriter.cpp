/*
 * Keeps the component list in an XML file in the working directory and migrates older
 * per-component game files into it. Writing builds a document with enabled components first (name
 * and version) and disabled ones after (name only), checks the printed text against keptWeights(),
 * then replaces the file. Reading loads the file and hands each element that has both a name and a
 * version to a callback. A mutex shared by both serializes only the file access; building and
 * parsing happen outside it. Migration scans the current directory, merges versions into a list,
 * saves it, and only then deletes the old files.
 */
#include "update/ComponentsConfigFileReaderWriter.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/mutex.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "system/FilesystemUtility.h"
#include "system/XmlFilePrinter.h"
#include "system/XmlNestingScan.h"
#include "system/StringHelper.h"
#include "update/Component.h"

namespace Tirovander {
namespace ComponentsConfigFileReaderWriter {

namespace {

// A relative name, so it resolves against the process's current working directory at the time of
// each read or write.
const std::string CONFIG_FILE_NAME = "tirovanderComponents.xml";
const char* const ROOT_ELEMENT_NAME = "components";
const char* const COMPONENT_ELEMENT_NAME = "component";
const std::string ROOT_ELEMENT = ROOT_ELEMENT_NAME;
const std::string COMPONENT_ELEMENT = COMPONENT_ELEMENT_NAME;
const std::string COMPONENT_NAME_ATTRIBUTE = "name";
const std::string COMPONENT_VERSION_ATTRIBUTE = "version";

// Lets a read never see a half-replaced file from another thread of this process; it is held only
// around load and replace.
boost::mutex CONFIG_FILE_MUTEX;

std::wstring wide(const std::string& utf8)
{
    return StringHelper::fromUtf8Str(utf8);
}

} // namespace

// Disabled components get no version attribute, so the reader's version check drops them: after a
// write and a read, only enabled components come back.
bool writeComponentsConfiguration(const std::list<Component>& components)
{
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    document.LinkEndChild(new TiXmlComment("Automatically Generated File. DO NOT MODIFY, OR WE'LL FREE TORBLUNK !!!"));
    TiXmlElement* root = new TiXmlElement(ROOT_ELEMENT);
    document.LinkEndChild(root);

    root->LinkEndChild(new TiXmlComment("Installed components"));
    for (const Component& component : components) {
        if (!component.isEnabled())
            continue;
        TiXmlElement* element = new TiXmlElement(COMPONENT_ELEMENT);
        element->SetAttribute(COMPONENT_NAME_ATTRIBUTE, StringHelper::toUtf8Str(component.getInternalName()));
        element->SetAttribute(COMPONENT_VERSION_ATTRIBUTE,
                              StringHelper::toUtf8Str(component.getCurrentVersion().normalizedString()));
        root->LinkEndChild(element);
    }
    root->LinkEndChild(new TiXmlComment("Non Installed components"));
    for (const Component& component : components) {
        if (component.isEnabled())
            continue;
        TiXmlElement* element = new TiXmlElement(COMPONENT_ELEMENT);
        element->SetAttribute(COMPONENT_NAME_ATTRIBUTE, StringHelper::toUtf8Str(component.getInternalName()));
        root->LinkEndChild(element);
    }

    // The old file stays rather than one the next start would refuse.
    std::string text;
    std::wstring refusal;
    if (!XmlFilePrinter::print(document, text, refusal, keptWeights())) {
        TV_LOG(LOG_ERROR, L"Error while saving configFileName : printed file refused (%s)", refusal.c_str());
        return false;
    }
    std::string error;
    bool saved;
    {
        boost::mutex::scoped_lock lock(CONFIG_FILE_MUTEX);
        // 0644 is the octal permission mode, owner read-write and everyone else read-only; error
        // is filled only when the replacement fails.
        saved = FilesystemUtility::replaceFileContent(CONFIG_FILE_NAME, text, 0644, &error);
    }
    if (!saved)
        TV_LOG(LOG_ERROR, L"Error while saving configFileName : %s", wide(error).c_str());
    return saved;
}

// Copies every value into a list in the map's ascending key order, so within each group the file
// lists components sorted by key; the keys themselves are not written.
bool writeComponentsConfiguration(const std::map<std::wstring, Component>& components)
{
    std::list<Component> list;
    for (const auto& entry : components)
        list.push_back(entry.second);
    return writeComponentsConfiguration(list);
}

// The table ends with an all-null row; its single real row applies to component elements under the
// root, and the same table is used both to print and to load.
const XmlKeptWeight* keptWeights()
{
    // Measured with the heap's counters: a component in a list, or in the update manager's map
    // with its name once more as the key; its name, and its version held twice (current and
    // potential).
    static const XmlKeptWeight weights[] = {
        {COMPONENT_ELEMENT_NAME, ROOT_ELEMENT_NAME, 832, 8},
        {nullptr, nullptr, 0, 0},
    };
    return weights;
}

bool readComponentsConfiguration(std::list<Component>& components)
{
    // Appends to whatever the list already holds, so calling it twice on one list duplicates every
    // component.
    return readComponentsConfiguration([&components](const Component& found) { components.push_back(found); });
}

bool readComponentsConfiguration(const std::function<void(const Component&)>& found)
{
    TiXmlDocument document;
    {
        boost::mutex::scoped_lock lock(CONFIG_FILE_MUTEX);
        if (!FilesystemUtility::loadXmlFile(document, CONFIG_FILE_NAME, false, keptWeights())) {
            // Falls back to "Failed to open file" when the parser recorded no error, and below to
            // "unknown error" when its description is null or empty.
            const char* reason = document.Error() ? document.ErrorDesc() : "Failed to open file";
            TV_LOG(LOG_ERROR, L"Unable to load XML file %s : %s", wide(CONFIG_FILE_NAME).c_str(),
                   wide(reason != nullptr && *reason != '\0' ? reason : "unknown error").c_str());
            return false;
        }
    }

    // Matched by name, so the declaration and comment nodes before the root are passed over.
    TiXmlNode* root = document.FirstChild(ROOT_ELEMENT);
    if (root == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed XML : unknown root element (%s expected)", wide(ROOT_ELEMENT).c_str());
        return false;
    }
    // Only component children are visited; a missing name is logged and skipped, a missing version
    // is skipped silently.
    for (TiXmlElement* element = root->FirstChildElement(COMPONENT_ELEMENT); element != nullptr;
         element = element->NextSiblingElement(COMPONENT_ELEMENT)) {
        const char* name = element->Attribute(COMPONENT_NAME_ATTRIBUTE.c_str());
        if (name == nullptr) {
            TV_LOG(LOG_ERROR, L"Component found with no name attribute (%s) ", wide(COMPONENT_NAME_ATTRIBUTE).c_str());
            continue;
        }
        const char* version = element->Attribute(COMPONENT_VERSION_ATTRIBUTE.c_str());
        if (version == nullptr)
            continue;
        found(Component(wide(name), Version(wide(version))));
    }
    return true;
}

// Example: "games_base.xml" has 14 characters, and substr(6, 4) gives "base"; "games.xml" is
// renamed first and yields "base" too. The minimum of 11 is "games_", ".xml" and at least one
// character, so "games_.xml" is rejected. Directories, missing paths and empty paths give an empty
// name.
std::wstring getComponentName(const boost::filesystem::path& path)
{
    boost::system::error_code ec;
    if (path.empty() || !boost::filesystem::is_regular_file(path, ec))
        return std::wstring();
    std::string name = path.filename().string();
    if (name == "games.xml")
        name = "games_base.xml";
    const std::string prefix = "games_";
    const std::string suffix = ".xml";
    if (name.size() < 11 || name.compare(0, prefix.size(), prefix) != 0
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::wstring();
    return wide(name.substr(6, name.size() - 10));
}

// Reads the text of GamesConfigurations / the configured game internal name / version; version is
// left untouched on every false return.
bool getComponentVersion(const boost::filesystem::path& path, Version& version)
{
    TiXmlDocument document;
    if (!FilesystemUtility::loadXmlFile(document, path)) {
        TV_LOG(LOG_ERROR, L"Unable to load XML file %s", wide(path.string()).c_str());
        return false;
    }
    TiXmlNode* configurations = document.FirstChild("GamesConfigurations");
    if (configurations == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed XML : no GamesConfigurations tag");
        return false;
    }
    const std::wstring gameName = property(L"GAME_INTERNAL_NAME");
    TiXmlNode* game = configurations->FirstChild(StringHelper::toUtf8Str(gameName));
    if (game == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed XML : no %s tag", gameName.c_str());
        return false;
    }
    TiXmlNode* versionNode = game->FirstChild("version");
    if (versionNode == nullptr) {
        TV_LOG(LOG_ERROR, L"Malformed XML : no version tag in %s", gameName.c_str());
        return false;
    }
    const TiXmlElement* versionElement = versionNode->ToElement();
    const char* text = versionElement != nullptr ? versionElement->GetText() : nullptr;
    if (text == nullptr) {
        TV_LOG(LOG_ERROR, L"Not a valide version element in %s", gameName.c_str());
        return false;
    }
    version = Version(wide(text));
    return true;
}

bool migrateFromOldFormat(std::list<Component>& components)
{
    std::list<boost::filesystem::path> oldFiles;
    boost::system::error_code ec;
    // The loop ends quietly at the first directory error, so files after it are not seen.
    for (boost::filesystem::directory_iterator it(boost::filesystem::current_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const boost::filesystem::path file = it->path();
        const std::wstring name = getComponentName(file);
        if (name.empty())
            continue;
        const std::wstring fileName = wide(file.filename().string());
        TV_LOG(LOG_DEBUG, L"Component %s found in file %s", name.c_str(), fileName.c_str());
        Version fileVersion;
        // A file whose version cannot be read is neither merged nor added to the removal list, so
        // it stays on disk.
        if (!getComponentVersion(file, fileVersion))
            continue;
        oldFiles.push_back(file);

        Component* existing = nullptr;
        for (Component& component : components) {
            if (component.getInternalName() == name) {
                existing = &component;
                break;
            }
        }
        if (existing != nullptr) {
            const Version listVersion = existing->getCurrentVersion();
            // The file's version wins only when it is newer, and then the component is also
            // enabled; an equal or older file keeps the listed version, though the file is still
            // removed after a successful save.
            if (listVersion > fileVersion) {
                TV_LOG(LOG_DEBUG,
                       L"Component already present with newer version (previous : %s current : %s). Keeping version %s",
                       listVersion.normalizedString().c_str(), fileVersion.normalizedString().c_str(),
                       listVersion.normalizedString().c_str());
            } else if (listVersion < fileVersion) {
                TV_LOG(LOG_DEBUG,
                       L"Component already present with older version (previous : %s current : %s). Updating version to %s",
                       listVersion.normalizedString().c_str(), fileVersion.normalizedString().c_str(),
                       fileVersion.normalizedString().c_str());
                existing->setCurrentVersion(fileVersion);
                existing->setEnabled(true);
            } else {
                TV_LOG(LOG_DEBUG, L"Component already present with same version (%s)",
                       listVersion.normalizedString().c_str());
            }
        } else {
            TV_LOG(LOG_DEBUG, L"Component %s found with version %s", name.c_str(),
                   fileVersion.normalizedString().c_str());
            components.push_back(Component(name, fileVersion));
        }
    }

    // With nothing found and nothing already listed, no file is written and false is returned.
    if (components.empty())
        return false;
    if (!writeComponentsConfiguration(components))
        return false;
    // Old files are removed only after the save succeeded, so a failed save leaves them for the
    // next migration; a failed removal does not change the result.
    for (const boost::filesystem::path& file : oldFiles)
        FilesystemUtility::safeRemove(file);
    return true;
}

} // namespace ComponentsConfigFileReaderWriter
} // namespace Tirovander
