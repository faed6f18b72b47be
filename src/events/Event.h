#pragma once

#include <list>
#include <string>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "events/DisplayData.h"

namespace Tirovander {

class AbstractUICore;

// The numbers are fixed: the window dispatches on them.
enum EventType
{
    EVENT_EXECUTE_IN_THREAD = 0,
    EVENT_OPTIONS_CHANGED = 1,
    EVENT_LAUNCH_GAME = 2,
    EVENT_RESTART_UPDATER = 3,
    EVENT_QUIT_APPLICATION = 4,
    EVENT_UI_STARTED = 5,
    EVENT_UI_CLOSED = 6,
    EVENT_CLOSE_UI = 7,
    EVENT_ASK_EXIT_CONFIRMATION = 8,
    EVENT_MINIMIZE_TO_TASKBAR = 9,
    EVENT_MINIMIZE_TO_SYSTRAY = 10,
    EVENT_RAISE_ON_TOP = 11,
    EVENT_ENABLE_LAUNCH = 12,
    EVENT_DISABLE_LAUNCH = 13,
    EVENT_UPDATER_RESTART_NEEDED = 14,
    EVENT_SYSTEM_REBOOT_NEEDED = 15,
    EVENT_GAME_UPDATE_STARTED = 16,
    EVENT_UPDATER_UPDATE_STARTED = 17,
    // 18 is never posted.
    EVENT_COMPONENT_PROGRESS = 19,
    EVENT_UPDATE_DONE = 20,
    EVENT_UPDATER_UPDATE_PROGRESS = 21,
    EVENT_REMOTE_UPDATE_STEP = 22,
    EVENT_DISPLAY_SUMMARY = 23,
    EVENT_NEWS_RECEIVED = 24,
    EVENT_ADVERTISEMENT_RECEIVED = 25,
    EVENT_UPDATER_RENAME_FAILED = 26,
    EVENT_LOW_DISK_SPACE = 27,
    EVENT_DISK_FULL = 28,
    EVENT_FILE_ACCESS_ERROR = 29,
    EVENT_INSTALL_FROZEN = 30,
    EVENT_UPDATE_ERROR = 31,
    EVENT_NO_SOUND_ENGINE = 32,
    EVENT_NO_GAME_EXECUTABLE = 33,
    EVENT_UPDATER_ALREADY_RUNNING = 34
};

// A message between threads; always held by boost::shared_ptr. A bare Event carries no payload.
class Event
{
public:
    explicit Event(EventType type) : m_type(type) {}
    virtual ~Event() {}

    EventType getType() const { return m_type; }

private:
    EventType m_type;
};

// One value: bool, int, long, float, unsigned long long, RemoteUpdateStep::e, DisplaySummary,
// a list of news items, an advert image.
template <class T>
class EventTemplate : public Event
{
public:
    EventTemplate(EventType type, const T& value) : Event(type), m_value(value) {}
    virtual ~EventTemplate() {}

    const T& getValue() const { return m_value; }

private:
    T m_value;
};

// Two values: the formatted update error and the callable that receives the answer.
template <class T, class U>
class EventTemplate2 : public Event
{
public:
    EventTemplate2(EventType type, const T& value1, const U& value2)
        : Event(type), m_value1(value1), m_value2(value2)
    {
    }
    virtual ~EventTemplate2() {}

    const T& getValue1() const { return m_value1; }
    const U& getValue2() const { return m_value2; }

private:
    T m_value1;
    U m_value2;
};

// EVENT_FILE_ACCESS_ERROR: the directory that could not be created.
class EventText : public Event
{
public:
    explicit EventText(const std::wstring& text) : Event(EVENT_FILE_ACCESS_ERROR), m_text(text) {}
    EventText(EventType type, const std::wstring& text) : Event(type), m_text(text) {}
    virtual ~EventText() {}

    const std::wstring& getText() const { return m_text; }

private:
    std::wstring m_text;
};

// EVENT_COMPONENT_PROGRESS.
class EventPatchFullDescription : public Event
{
public:
    explicit EventPatchFullDescription(const DisplayData& data) : Event(EVENT_COMPONENT_PROGRESS), m_data(data) {}
    EventPatchFullDescription(EventType type, const DisplayData& data) : Event(type), m_data(data) {}
    virtual ~EventPatchFullDescription() {}

    const DisplayData& getData() const { return m_data; }

private:
    DisplayData m_data;
};

// EVENT_UI_STARTED, posted by the window thread once the main window is shown; the window
// passes itself.
class EventUIStarted : public Event
{
public:
    explicit EventUIStarted(AbstractUICore* ui) : Event(EVENT_UI_STARTED), m_ui(ui) {}
    EventUIStarted(EventType type, AbstractUICore* ui) : Event(type), m_ui(ui) {}
    virtual ~EventUIStarted() {}

    AbstractUICore* getUI() const { return m_ui; }

private:
    AbstractUICore* m_ui;
};

// EVENT_EXECUTE_IN_THREAD: run in place by the loop that owns the queue, never dispatched.
class ExecuteInThreadEvent : public Event
{
public:
    explicit ExecuteInThreadEvent(const boost::function<void()>& function)
        : Event(EVENT_EXECUTE_IN_THREAD), m_function(function)
    {
    }
    virtual ~ExecuteInThreadEvent() {}

    virtual void execute()
    {
        if (m_function) {
            m_function();
        }
    }

private:
    boost::function<void()> m_function;
};

typedef boost::shared_ptr<Event> EventPtr;

class ZorvanRssItem;
struct AdvertImageData;

// EVENT_NEWS_RECEIVED: every item of the feed, in feed order.
typedef EventTemplate<std::list<ZorvanRssItem> > EventNewsReceived;
// EVENT_ADVERTISEMENT_RECEIVED: one advert image.
typedef EventTemplate<AdvertImageData> EventAdvertisementReceived;

} // namespace Tirovander
