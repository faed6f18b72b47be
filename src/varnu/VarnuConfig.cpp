#include "varnu/VarnuConfig.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

#include "core/Log.h"
#include "i18n/i18n.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace Tirovander {

const std::wstring VarnuConfig::DEFAULT_VARNUCONFIG_FILE = L"config.xml";
const char* const VarnuConfig::ELEMENT_ROOT = "LangFile";
const char* const VarnuConfig::TAG_ENTRY = "entry";
const char* const VarnuConfig::ATTRIBUTE_LANG = "key";
const char* const VarnuConfig::ATTIB_VALUE_LANG = "lang.current";

VarnuConfig::VarnuConfig() : m_languageNode(nullptr)
{
}

VarnuConfig::~VarnuConfig()
{
    m_languageNode = nullptr;
    m_document.Clear();
}

bool VarnuConfig::load()
{
    return load(FilesystemUtility::toPath(DEFAULT_VARNUCONFIG_FILE), true);
}

bool VarnuConfig::load(const boost::filesystem::path& path, bool isFile)
{
    const boost::filesystem::path file = isFile ? path : path / FilesystemUtility::toPath(DEFAULT_VARNUCONFIG_FILE);
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(file, error))
        return false;
    m_path = file;
    m_document.Clear();
    m_languageNode = nullptr;
    if (!FilesystemUtility::loadXmlFile(m_document, file, true)) {
        m_error = L"Unable to load XML file: " + StringHelper::fromUtf8Str(m_document.ErrorDesc());
        return false;
    }
    return fill();
}

bool VarnuConfig::load(const std::wstring& xml)
{
    m_document.Clear();
    m_languageNode = nullptr;
    if (!FilesystemUtility::loadXmlText(m_document, StringHelper::toUtf8Str(xml), true)) {
        m_error = L"Unable to parse XML data: " + StringHelper::fromUtf8Str(m_document.ErrorDesc());
        return false;
    }
    return fill();
}

bool VarnuConfig::fill()
{
    m_languageNode = nullptr;
    m_language.clear();
    TiXmlElement* root = m_document.FirstChildElement(ELEMENT_ROOT);
    if (!root) {
        m_error = L"Malformed XML : root is not " + StringHelper::fromUtf8Str(ELEMENT_ROOT) + L" element";
        return false;
    }
    for (TiXmlElement* entry = root->FirstChildElement(TAG_ENTRY); entry; entry = entry->NextSiblingElement(TAG_ENTRY)) {
        const char* key = entry->Attribute(ATTRIBUTE_LANG);
        if (!key || std::string(key) != ATTIB_VALUE_LANG)
            continue;
        const char* text = entry->GetText();
        m_language = StringHelper::fromUtf8Str(text ? text : "");
        m_languageNode = entry;
        break;
    }
    return true;
}

void VarnuConfig::setLanguage(const std::wstring& code)
{
    TV_LOG(LOG_DEBUG, L"VarnuConfig : language defined to %s", code.c_str());
    m_language = code;
    TiXmlElement* root = m_document.FirstChildElement(ELEMENT_ROOT);
    if (!root)
        return;
    if (!m_languageNode) {
        TiXmlElement entry(TAG_ENTRY);
        entry.SetAttribute(ATTRIBUTE_LANG, ATTIB_VALUE_LANG);
        m_languageNode = root->InsertEndChild(entry)->ToElement();
    }
    // An empty entry, or one whose content is not plain text, gets exactly one text node.
    m_languageNode->Clear();
    TiXmlText text(StringHelper::toUtf8Str(code));
    m_languageNode->InsertEndChild(text);
}

bool VarnuConfig::save()
{
    TV_LOG(LOG_DEBUG, L"VarnuConfig : language saved");
    TiXmlPrinter printer;
    m_document.Accept(&printer);
    unsigned int mode = 0644;
    struct stat status;
    if (::stat(m_path.c_str(), &status) == 0)
        mode = status.st_mode & 0777;
    std::string reason;
    if (!FilesystemUtility::replaceFileContent(m_path, printer.Str(), mode, &reason)) {
        TV_LOG(LOG_ERROR, L"VarnuConfig : unable to write %s : %s", FilesystemUtility::toWide(m_path).c_str(),
               StringHelper::fromUtf8Str(reason).c_str());
        return false;
    }
    return true;
}

bool VarnuConfig::update()
{
    if (!load()) {
        TV_LOG(LOG_DEBUG, L"Varnu Config not updated : can't load it before. Try later...");
        return true;
    }
    const std::wstring code = i18n::languageCode();
    if (code == m_language)
        return true;
    setLanguage(code);
    return save();
}

} // namespace Tirovander
