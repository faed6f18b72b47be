#pragma once

#include <list>
#include <string>
#include <vector>
#include <boost/filesystem/path.hpp>

class TiXmlDocument;
class TiXmlElement;

namespace Tirovander {

// One banner of the banners descriptor.
class BannerData
{
public:
    std::wstring id;
    std::wstring img;    // the image's address
    std::wstring target; // the link that goes with the image

    bool operator==(const BannerData& other) const
    {
        return id == other.id && img == other.img && target == other.target;
    }
};

// The banners descriptor: every "banner" of its "banners" element, in document order, sorted
// into big and small ones by their identifier. Used by one thread at a time.
class Banners
{
public:
    static const char* const ELEMENT_ROOT;
    static const char* const ELEMENT_BANNER;
    static const char* const ATTRIBUTE_ID;
    static const char* const ATTRIBUTE_IMAGE;
    static const char* const ATTRIBUTE_TARGET;

    Banners();
    virtual ~Banners();

    // Each form reads a whole descriptor; false with the reason in getLastError().
    bool load(const std::string& text);
    bool load(const boost::filesystem::path& file);
    bool load(TiXmlDocument& document);

    // The banner of that kind at the index (0 for the first in document order), false when there
    // is none.
    bool getBig(int index, BannerData& out) const;
    bool getSmall(int index, BannerData& out) const;

    int getSize() const;
    std::list<BannerData> getBanners() const;
    std::wstring getLastError() const;

private:
    void init();
    bool parse(TiXmlDocument& document);
    bool parseBannerData(TiXmlElement* element, BannerData& banner);
    bool sort();

    std::list<BannerData> m_banners;
    std::vector<BannerData> m_big;
    std::vector<BannerData> m_small;
    std::wstring m_lastError;
};

} // namespace Tirovander
