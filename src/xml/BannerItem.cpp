/*
 * Reads a banners XML descriptor with TinyXML into a list of every "banner" element in document
 * order. It then splits those banners into big and small vectors by looking for a substring in
 * each identifier. Text and file input are first loaded by FilesystemUtility, and both then go
 * through load(TiXmlDocument&), which does the parsing and sorting. getBig and getSmall copy out
 * one entry after a bounds check.
 */
#include "xml/BannerItem.h"

#include <tinyxml.h>

#include "core/Log.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace Tirovander {

const char* const Banners::ELEMENT_ROOT = "banners";
const char* const Banners::ELEMENT_BANNER = "banner";
const char* const Banners::ATTRIBUTE_ID = "id";
const char* const Banners::ATTRIBUTE_IMAGE = "img";
const char* const Banners::ATTRIBUTE_TARGET = "target";

namespace {

std::wstring errorText(const TiXmlDocument& document)
{
    // A null description from TinyXML becomes an empty string rather than being passed on.
    return StringHelper::fromUtf8Str(document.ErrorDesc() == nullptr ? "" : document.ErrorDesc());
}

bool copyAt(const std::vector<BannerData>& banners, int index, BannerData& out)
{
    // A negative or too-large index returns false and leaves out unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= banners.size()) {
        return false;
    }
    out = banners[static_cast<std::size_t>(index)];
    return true;
}

} // namespace

Banners::Banners()
{
    init();
}

Banners::~Banners()
{
    init();
}

void Banners::init()
{
    m_banners.clear();
    m_big.clear();
    m_small.clear();
}

bool Banners::load(const std::string& text)
{
    TiXmlDocument document;
    if (!FilesystemUtility::loadXmlText(document, text)) {
        m_lastError = L"Unable to parse XML data " + errorText(document);
        return false;
    }
    return load(document);
}

bool Banners::load(const boost::filesystem::path& file)
{
    if (!FilesystemUtility::fileExists(file)) {
        m_lastError = L"XML file doesn't exist";
        return false;
    }
    TiXmlDocument document;
    if (!FilesystemUtility::loadXmlFile(document, file)) {
        m_lastError = L"Unable to load XML file " + errorText(document);
        return false;
    }
    return load(document);
}

bool Banners::load(TiXmlDocument& document)
{
    // Clears the earlier content first, so loading again replaces the banners rather than adding
    // to them.
    init();
    try {
        if (parse(document) && sort()) {
            return true;
        }
    } catch (const std::exception&) {
        // Reported as a failed parse.
    }
    // On failure the big and small lists are emptied, but the full list keeps any banners that
    // were read before the fault.
    m_big.clear();
    m_small.clear();
    m_lastError = L"Error while parsing XML content " + errorText(document);
    return false;
}

bool Banners::parse(TiXmlDocument& document)
{
    // Only a top-level node named "banners" is searched; banner elements nested deeper are not
    // read.
    TiXmlNode* root = document.FirstChild(ELEMENT_ROOT);
    if (root == nullptr) {
        return false;
    }
    for (TiXmlElement* element = root->FirstChildElement(ELEMENT_BANNER); element != nullptr;
         element = element->NextSiblingElement(ELEMENT_BANNER)) {
        BannerData banner;
        if (!parseBannerData(element, banner)) {
            // A single banner that lacks an attribute fails the whole load.
            return false;
        }
        m_banners.push_back(banner);
    }
    return true;
}

bool Banners::parseBannerData(TiXmlElement* element, BannerData& banner)
{
    const char* id = element->Attribute(ATTRIBUTE_ID);
    const char* img = element->Attribute(ATTRIBUTE_IMAGE);
    const char* target = element->Attribute(ATTRIBUTE_TARGET);
    // All three attributes are required; an empty value still counts as present.
    if (id == nullptr || img == nullptr || target == nullptr) {
        return false;
    }
    banner.id = StringHelper::fromUtf8Str(id);
    banner.img = StringHelper::fromUtf8Str(img);
    banner.target = StringHelper::fromUtf8Str(target);
    return true;
}

bool Banners::sort()
{
    for (const BannerData& banner : m_banners) {
        // "big" is tested first, so an identifier such as "smallbig" is filed as big.
        if (banner.id.find(L"big") != std::wstring::npos) {
            m_big.push_back(banner);
        } else if (banner.id.find(L"small") != std::wstring::npos) {
            m_small.push_back(banner);
        } else {
            // A banner whose identifier has neither word stays in the full list and getSize(), but
            // neither getter can return it.
            TV_LOG(LOG_ERROR, L"attribute in banner xml doesn't match requierements");
        }
    }
    // Always succeeds; unmatched banners are only logged.
    return true;
}

bool Banners::getBig(int index, BannerData& out) const
{
    return copyAt(m_big, index, out);
}

bool Banners::getSmall(int index, BannerData& out) const
{
    return copyAt(m_small, index, out);
}

int Banners::getSize() const
{
    // Counts every parsed banner, including those in neither kind.
    return static_cast<int>(m_banners.size());
}

std::list<BannerData> Banners::getBanners() const
{
    return m_banners;
}

std::wstring Banners::getLastError() const
{
    return m_lastError;
}

} // namespace Tirovander
