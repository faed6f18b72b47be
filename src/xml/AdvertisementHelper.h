#pragma once

#include <cstdint>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/enable_shared_from_this.hpp>

#include "core/AdvertImageData.h"

namespace Tirovander {

// Fetches the banners descriptor, then the images of its first big banner and first two small
// ones, and posts each image with its link to the window (EVENT_ADVERTISEMENT_RECEIVED).
//
// Threads: one advert thread per getAdvertisement(), which holds the helper alive while it runs;
// the caller may drop its pointer at once. stopAll() stops and joins every advert thread still
// running, for the core's shut-down.
class AdvertisementHelper : public boost::enable_shared_from_this<AdvertisementHelper>
{
public:
    typedef AdvertImageData wxImageData;

    static const uint64_t MAXIMUM_DESCRIPTOR_BYTES = 1u << 20;
    static const uint64_t MAXIMUM_IMAGE_BYTES = 8u << 20;

    AdvertisementHelper();

    // Starts the advert thread; boost::bad_weak_ptr (and no thread) when no shared pointer owns
    // the helper.
    void getAdvertisement();
    // The advert thread's body.
    void download();

    // Interrupts every advert thread and waits for them, 2 s at most in all; true when every
    // one has ended.
    static bool stopAll();
    // Waits for every advert thread to end by itself, at most the bound; true when all have.
    static bool waitAll(const boost::posix_time::time_duration& bound);
};

} // namespace Tirovander
