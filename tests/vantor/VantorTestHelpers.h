#pragma once

#include "vantor/decoder.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::test
{

using Bytes = std::vector<std::uint8_t>;

inline void putUint64 (Bytes& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back ((std::uint8_t) (v >> (8 * i)));
}

inline void putFloat (Bytes& out, float f)
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::uint8_t) (bits >> (8 * i)));
}

/** An un-stuffed binary line: identifier, timestamp, values, newline. */
inline Bytes binaryLine (std::uint8_t identifier, std::uint64_t timestamp, const std::vector<float>& values)
{
    Bytes out { identifier };
    putUint64 (out, timestamp);
    for (auto v : values)
        putFloat (out, v);
    out.push_back ('\n');
    return out;
}

/** An un-stuffed binary text line. */
inline Bytes binaryTextLine (std::uint8_t identifier, std::uint64_t timestamp, const Bytes& text)
{
    Bytes out { identifier };
    putUint64 (out, timestamp);
    out.insert (out.end(), text.begin(), text.end());
    out.push_back ('\n');
    return out;
}

/** Stuffs everything but the final newline, as a module sends it. */
inline Bytes stuff (const Bytes& line)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
    {
        if (line[i] == 0x0A)       { out.push_back (0xDB); out.push_back (0xDC); }
        else if (line[i] == 0xDB)  { out.push_back (0xDB); out.push_back (0xDD); }
        else                       out.push_back (line[i]);
    }
    out.push_back ('\n');
    return out;
}

inline Bytes bytesOf (const std::string& s)   { return Bytes (s.begin(), s.end()); }

/** What a dispatcher delivered, in the order of delivery. */
struct Outcome
{
    int tag = -1;                      // the DispatcherMessage index
    decode_error::DecodeError error {};
    std::shared_ptr<const data_messages::DataMessage> data;
    command_message::CommandMessage command;
};

/** Records every outcome of a dispatcher (decode errors, command responses, data
    messages, end of file) and lets a test wait for them. The record is shared
    with the closures, so a late delivery never reaches a destroyed collector. */
class Collector
{
public:
    /** Registers with a dispatcher, or with a connection (which has the same
        add operations). */
    template <typename Target>
    explicit Collector (Target& d)
    {
        auto s = state;
        d.add_decode_error_closure ([s] (decode_error::DecodeError e)
        {
            Outcome o;
            o.tag = 0;
            o.error = e;
            s->push (std::move (o));
        });
        d.add_command_closure ([s] (command_message::CommandMessage c)
        {
            Outcome o;
            o.tag = 2;
            o.command = std::move (c);
            s->push (std::move (o));
        });
        d.add_data_closure ([s] (std::unique_ptr<data_messages::DataMessage> m)
        {
            Outcome o;
            o.tag = 3 + m->kindIndex();
            o.data = std::move (m);
            s->push (std::move (o));
        });
        d.add_end_of_file_closure ([s]
        {
            Outcome o;
            o.tag = 18;
            s->push (std::move (o));
        });
    }

    /** Waits (generously) until at least n outcomes arrived; returns a copy of
        all that arrived so far. */
    std::vector<Outcome> waitFor (std::size_t n, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> l (state->lock);
        state->changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return state->outcomes.size() >= n; });
        return state->outcomes;
    }

    /** The number of outcomes after giving late ones a moment to show up. */
    std::size_t settledCount (int quietMs = 100)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (quietMs));
        std::lock_guard<std::mutex> l (state->lock);
        return state->outcomes.size();
    }

private:
    struct State
    {
        void push (Outcome o)
        {
            {
                std::lock_guard<std::mutex> l (lock);
                outcomes.push_back (std::move (o));
            }
            changed.notify_all();
        }

        std::mutex lock;
        std::condition_variable changed;
        std::vector<Outcome> outcomes;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace vantor::test
