/*
 * Fetches banner adverts on background threads and posts each image to the window as an event.
 * getAdvertisement() starts one thread per call and records its handle in a process-wide registry
 * guarded by one mutex. stopAll() interrupts every recorded thread and then hands over to
 * waitAll(), which joins them against a single deadline. Each thread first reads the descriptor,
 * parses it with Banners, and then fetches up to three images, one per fixed slot.
 */
#include "xml/AdvertisementHelper.h"

#include <chrono>
#include <cstring>
#include <list>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/thread_time.hpp>

#include "core/AbstractCore.h"
#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "events/Event.h"
#include "net/NetAddress.h"
#include "system/StringHelper.h"
#include "xml/BannerItem.h"
#include "net/NetDownloader.h"

namespace Tirovander {

namespace {

// Slot kinds, copied into each posted record's kind field.
const int BIG_BANNER = 0;
const int SMALL_BANNER = 1;

// The advert threads not yet joined.
struct RunningThreads
{
    boost::mutex mutex;
    std::list<boost::shared_ptr<boost::thread> > threads;

    // Joins those that have ended (the mutex held).
    void forgetEnded()
    {
        // A zero-length timed_join both tests whether a thread has finished and joins it if so, so
        // only threads still running stay listed.
        threads.remove_if([](const boost::shared_ptr<boost::thread>& thread) {
            return thread->timed_join(boost::posix_time::seconds(0));
        });
    }
};

// A function-local static, built on first use, so every caller shares the same list and mutex.
RunningThreads& runningThreads()
{
    static RunningThreads running;
    return running;
}

} // namespace

AdvertisementHelper::AdvertisementHelper()
{
}

void AdvertisementHelper::getAdvertisement()
{
    // The bound shared pointer keeps the helper alive until its thread ends; this throws when no
    // shared pointer owns the helper, before any thread is made.
    boost::shared_ptr<AdvertisementHelper> self = shared_from_this();
    RunningThreads& running = runningThreads();
    boost::mutex::scoped_lock lock(running.mutex);
    // Pruning on each start keeps the list from growing with finished handles.
    running.forgetEnded();
    running.threads.push_back(boost::make_shared<boost::thread>(boost::bind(&AdvertisementHelper::download, self)));
}

bool AdvertisementHelper::stopAll()
{
    {
        RunningThreads& running = runningThreads();
        boost::mutex::scoped_lock lock(running.mutex);
        for (const auto& thread : running.threads) {
            thread->interrupt();
        }
    }
    // Called after the lock is released, because waitAll takes the same mutex.
    if (!waitAll(boost::posix_time::seconds(2))) {
        TV_LOG(LOG_ERROR, L"Unable to interrupt advertisement threads in time");
        return false;
    }
    return true;
}

bool AdvertisementHelper::waitAll(const boost::posix_time::time_duration& bound)
{
    RunningThreads& running = runningThreads();
    boost::mutex::scoped_lock lock(running.mutex);
    // One deadline for all threads, so the whole wait is bounded by the argument rather than by
    // the argument times the thread count.
    const boost::system_time deadline = boost::get_system_time() + bound;
    running.threads.remove_if(
        [&deadline](const boost::shared_ptr<boost::thread>& thread) { return thread->timed_join(deadline); });
    // Threads that missed the deadline stay listed, so a later call can still join them.
    return running.threads.empty();
}

void AdvertisementHelper::download()
{
    try {
        NetDownloader client(nullptr);
        client.setMaximumSize(MAXIMUM_DESCRIPTOR_BYTES);
        client.setDeadline(NetDownloader::DOCUMENT_DEADLINE);
        std::string descriptor;
        // A failed descriptor fetch ends the thread without logging here or posting anything.
        if (client.download(property(L"BANNER_ADVERT_HTTP"), descriptor, 0).state != NETDL_OK) {
            return;
        }
        // Images keep only the client's stall rule: the player's line may be slow.
        client.setMaximumSize(MAXIMUM_IMAGE_BYTES);
        client.setDeadline(std::chrono::milliseconds(0));
        Banners banners;
        if (!banners.load(descriptor)) {
            TV_LOG(LOG_ERROR, L"Xml descriptif de publicités incorrect: %s", banners.getLastError().c_str());
            return;
        }
        const struct
        {
            int kind;
            int index;
        } slots[] = {{BIG_BANNER, 0}, {SMALL_BANNER, 0}, {SMALL_BANNER, 1}};
        for (const auto& slot : slots) {
            // Interruption is checked before each slot, so stopAll() stops the thread between
            // images.
            boost::this_thread::interruption_point();
            BannerData banner;
            const bool found = slot.kind == BIG_BANNER ? banners.getBig(slot.index, banner)
                                                       : banners.getSmall(slot.index, banner);
            std::string image;
            // A missing banner or a failed image fetch skips only that slot; the other slots are
            // still tried.
            if (!found || client.download(banner.img, image, 0).state != NETDL_OK) {
                continue;
            }
            wxImageData record;
            // The record gets its own heap copy of the bytes, because the string is released when
            // the iteration ends.
            record.bytes.reset(new char[image.size()]);
            std::memcpy(record.bytes.get(), image.data(), image.size());
            record.size = static_cast<unsigned long>(image.size());
            record.kind = slot.kind;
            record.index = slot.index;
            if (net::isWebAddress(banner.target)) {
                record.link = banner.target;
            } else {
                // The image is still posted, just without this link.
                TV_LOG(LOG_WARN, L"Banner link dropped, not an http or https address: %s", banner.target.c_str());
            }
            AbstractCore::postToRegisteredUI(
                boost::make_shared<EventAdvertisementReceived>(EVENT_ADVERTISEMENT_RECEIVED, record));
        }
    } catch (const boost::thread_interrupted&) {
        // Thrown by interruption_point() after stopAll(); it ends the thread quietly.
        TV_LOG(LOG_INFO, L"Advertisement download interrupted");
    } catch (const std::exception& e) {
        TV_LOG(LOG_ERROR, L"Advertisement thread ended by an unexpected failure: %s",
               StringHelper::fromUtf8Str(e.what()).c_str());
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Advertisement thread ended by an unexpected failure");
    }
}

} // namespace Tirovander
