#pragma once

#include <string>
#include <boost/shared_array.hpp>

namespace Tirovander {

// One advert image on its way to the window (known there as AdvertisementHelper::wxImageData).
// Copies share the bytes, which nobody writes once the record is sent.
struct AdvertImageData
{
    boost::shared_array<char> bytes; // the image file as downloaded, not decoded
    unsigned long size = 0;
    int kind = 0;  // 0 big banner, 1 small banner
    int index = 0; // position within its kind
    std::wstring link;
};

} // namespace Tirovander
