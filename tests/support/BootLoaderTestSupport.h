#pragma once

// Helpers for tests of the boot-loader engine: an options record whose callback
// records every event and every text.

#include "tools/setup/bootloader/sorvik.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vorlet::test
{

struct SorvikEvent
{
    int event;
    bool ok;
    uint32_t value;      // events 18 and 19
    std::string text;    // events 16 and 17
};

/** An options record (defaults set) with a recording callback. */
class SorvikRecorder
{
public:
    SorvikRecorder()
    {
        sorvik_init();
        sorvik_set_defaults (&options);
        options.callback = record;
        options.user_data = this;
    }

    /** Resets the record to its defaults but keeps the recording callback. */
    void resetOptions()
    {
        sorvik_set_defaults (&options);
        options.callback = record;
        options.user_data = this;
    }

    /** Every text event joined. */
    std::string text() const
    {
        std::lock_guard<std::mutex> l (lock);
        std::string all;
        for (auto& e : events)
            if (e.event == SORVIK_EVENT_TEXT)
                all += e.text;
        return all;
    }

    /** The event numbers other than text, in order. */
    std::vector<int> eventNumbers() const
    {
        std::lock_guard<std::mutex> l (lock);
        std::vector<int> numbers;
        for (auto& e : events)
            if (e.event != SORVIK_EVENT_TEXT)
                numbers.push_back (e.event);
        return numbers;
    }

    std::vector<SorvikEvent> eventsOf (int number) const
    {
        std::lock_guard<std::mutex> l (lock);
        std::vector<SorvikEvent> found;
        for (auto& e : events)
            if (e.event == number)
                found.push_back (e);
        return found;
    }

    std::vector<SorvikEvent> all() const
    {
        std::lock_guard<std::mutex> l (lock);
        return events;
    }

    bool saw (int number, bool ok) const
    {
        for (auto& e : eventsOf (number))
            if (e.ok == ok)
                return true;
        return false;
    }

    void clear()
    {
        std::lock_guard<std::mutex> l (lock);
        events.clear();
    }

    sorvik_options options {};

private:
    static void record (sorvik_options* o, int event, bool ok, const void* data)
    {
        auto* self = static_cast<SorvikRecorder*> (o->user_data);
        SorvikEvent e { event, ok, 0, {} };
        if ((event == SORVIK_EVENT_TEXT || event == SORVIK_EVENT_DEBUG_BLOCK) && data != nullptr)
            e.text = static_cast<const char*> (data);
        if ((event == SORVIK_EVENT_PROGRESS_BEGIN || event == SORVIK_EVENT_PROGRESS) && data != nullptr)
            e.value = *static_cast<const uint32_t*> (data);

        std::lock_guard<std::mutex> l (self->lock);
        self->events.push_back (std::move (e));
    }

    mutable std::mutex lock;
    std::vector<SorvikEvent> events;
};

} // namespace vorlet::test
