#pragma once

#include <atomic>
#include <boost/thread/mutex.hpp>

namespace Tirovander {

// Process-wide services are created on first use from any thread. The core deletes the
// instances at shut-down with destroyInstance(); a later getInstance() creates a fresh one.
template <class T>
class Singleton
{
public:
    static T* getInstance()
    {
        T* instance = _singleton.load(std::memory_order_acquire);
        if (instance == nullptr) {
            boost::mutex::scoped_lock lock(mutex());
            instance = _singleton.load(std::memory_order_relaxed);
            if (instance == nullptr) {
                instance = new T();
                _singleton.store(instance, std::memory_order_release);
            }
        }
        return instance;
    }

    // Deletes the instance (if any); the next getInstance() creates a new one.
    static void destroyInstance()
    {
        boost::mutex::scoped_lock lock(mutex());
        delete _singleton.exchange(nullptr, std::memory_order_acq_rel);
    }

    static bool exists() { return _singleton.load(std::memory_order_acquire) != nullptr; }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static boost::mutex& mutex()
    {
        static boost::mutex m_mutex;
        return m_mutex;
    }
    static std::atomic<T*> _singleton;
};

template <class T>
std::atomic<T*> Singleton<T>::_singleton{nullptr};

} // namespace Tirovander
