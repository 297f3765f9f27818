#pragma once

#include "vantor/channel.h"
#include "vantor/command_message.h"
#include "vantor/data_messages/messages.h"
#include "vantor/statistics.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

/** Hands every message of one connection to the closures registered for it, on
    one thread of its own.

    Producers (the reader thread through the decoder, the statistics thread, the
    file replay) put messages into one unbounded channel and never wait; the
    decoder hands over all the messages of one read at once (send_all), so the
    channel's lock is taken once per read rather than once per message. The
    dispatcher thread takes them out in order of sending and calls, list by
    list, the closures registered for that kind of message, first added first.

    While the thread runs the closures of a list it holds that list's lock, so
    adding to or removing from that list waits for the pass to end: once
    remove_closure has returned, the removed closure is not running and will
    not be called again. A closure must therefore not add or remove closures of
    its own dispatcher, and must not wait for a later message of its own
    connection.
*/
namespace vantor::dispatcher
{

using command_message::CommandMessage;
using data_messages::DataMessage;
using decode_error::DecodeError;
using statistics::Statistics;

/** The end of a replayed file. */
struct EndOfFile {};

namespace detail
{
    template <typename Kinds>
    struct MessageVariant;

    template <typename... Kinds>
    struct MessageVariant<std::tuple<Kinds...>>
    {
        using type = std::variant<DecodeError, Statistics, CommandMessage, Kinds..., EndOfFile>;
    };
}

/** One message for the dispatcher. Its index is its tag: 0 decode error,
    1 statistics, 2 command response, 3 to 17 the data kinds in decoding order,
    18 end of file. */
using DispatcherMessage = detail::MessageVariant<data_messages::AllKinds>::type;

static_assert (std::variant_size_v<DispatcherMessage> == 19);

/** Owned callables with their ids, guarded by one lock. */
template <typename Signature>
class ClosureList
{
public:
    using Closure = std::function<Signature>;

    void add (Closure closure, std::uint64_t id)
    {
        std::lock_guard<std::mutex> l (lock);
        entries.emplace_back (std::move (closure), id);
        count.store (entries.size(), std::memory_order_release);
    }

    /** Removes every entry with this id; the closures are destroyed after the
        lock is released, so a closure's destructor may take other locks. */
    void remove (std::uint64_t id)
    {
        std::vector<Entry> removed;
        {
            std::lock_guard<std::mutex> l (lock);
            for (auto it = entries.begin(); it != entries.end();)
            {
                if (it->second == id)
                {
                    removed.push_back (std::move (*it));
                    it = entries.erase (it);
                }
                else
                {
                    ++it;
                }
            }
            count.store (entries.size(), std::memory_order_release);
        }
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> l (lock);
        return entries.size();
    }

    /** Calls every closure in order of adding, under the list's lock. `call` is
        given each closure and passes it its own copy of the message. A closure
        that throws does not keep the others from being called. */
    template <typename Call>
    void callAll (const Call& call)
    {
        // Most lists of a connection are empty: they cost no lock. A list seen empty
        // here holds nothing that could be running, so removal's promise still holds.
        if (count.load (std::memory_order_acquire) == 0)
            return;

        std::lock_guard<std::mutex> l (lock);
        for (auto& entry : entries)
        {
            try
            {
                call (entry.first);
            }
            catch (...)
            {
                // A failing callback is the caller's problem; dispatching goes on.
            }
        }
    }

private:
    using Entry = std::pair<Closure, std::uint64_t>;

    mutable std::mutex lock;
    std::vector<Entry> entries;
    std::atomic<std::size_t> count { 0 };   // entries.size(), readable without the lock
};

namespace detail
{
    template <typename Kinds>
    struct KindLists;

    template <typename... Kinds>
    struct KindLists<std::tuple<Kinds...>>
    {
        using type = std::tuple<ClosureList<void (Kinds)>...>;
    };

    /** The 20 lists, shared between the Dispatcher and its thread, in the order
        in which remove_closure visits them. */
    struct Lists
    {
        ClosureList<void (DecodeError)> decodeError;
        ClosureList<void (Statistics)> statistics;
        ClosureList<void (CommandMessage)> command;
        ClosureList<void (std::unique_ptr<DataMessage>)> data;
        KindLists<data_messages::AllKinds>::type kinds;
        ClosureList<void()> endOfFile;

        template <typename Fn>
        void forEach (Fn&& fn)
        {
            fn (decodeError);
            fn (statistics);
            fn (command);
            fn (data);
            std::apply ([&fn] (auto&... list) { (fn (list), ...); }, kinds);
            fn (endOfFile);
        }
    };
}

class Dispatcher
{
public:
    /** Starts the dispatcher thread. If the system cannot start a thread this
        throws std::system_error, so the caller can fail the connection instead
        of the program ending. */
    Dispatcher();

    /** Lets go of the sending end: the thread delivers what is queued and ends.
        The closures are destroyed once the thread has let go of them. */
    ~Dispatcher() = default;

    Dispatcher (const Dispatcher&) = delete;
    Dispatcher& operator= (const Dispatcher&) = delete;

    /** Queues a message; never waits. Returns false (and drops it) when the
        dispatcher thread has gone. */
    bool send (DispatcherMessage message);

    /** Queues every message of `messages` in order, taking the channel's lock once,
        and leaves `messages` empty (with the capacity of an earlier batch, so it can
        be filled again without allocating). Never waits. Returns false (and drops
        them) when the dispatcher thread has gone. */
    bool send_all (std::vector<DispatcherMessage>& messages);

    // Adding: each returns the closure's id, unique within this dispatcher.
    std::uint64_t add_decode_error_closure (std::function<void (DecodeError)> closure);
    std::uint64_t add_statistics_closure (std::function<void (Statistics)> closure);
    std::uint64_t add_command_closure (std::function<void (CommandMessage)> closure);
    std::uint64_t add_data_closure (std::function<void (std::unique_ptr<DataMessage>)> closure);
    std::uint64_t add_end_of_file_closure (std::function<void()> closure);

    /** A closure for data messages of kind M only. */
    template <typename M>
    std::uint64_t add_message_closure (std::function<void (M)> closure)
    {
        const auto id = nextId.fetch_add (1);
        std::get<kindIndex<M>()> (lists->kinds).add (std::move (closure), id);
        return id;
    }

    std::uint64_t add_inertial_closure (std::function<void (data_messages::InertialMessage)> c)               { return add_message_closure (std::move (c)); }
    std::uint64_t add_quaternion_closure (std::function<void (data_messages::QuaternionMessage)> c)           { return add_message_closure (std::move (c)); }
    std::uint64_t add_battery_closure (std::function<void (data_messages::BatteryMessage)> c)                 { return add_message_closure (std::move (c)); }
    std::uint64_t add_serial_accessory_closure (std::function<void (data_messages::SerialAccessoryMessage)> c) { return add_message_closure (std::move (c)); }
    std::uint64_t add_notification_closure (std::function<void (data_messages::NotificationMessage)> c)       { return add_message_closure (std::move (c)); }
    std::uint64_t add_error_closure (std::function<void (data_messages::ErrorMessage)> c)                     { return add_message_closure (std::move (c)); }

    /** Removes the closure with this id from whichever list holds it, waiting for
        a pass over that list that is running. An unknown id changes nothing. */
    void remove_closure (std::uint64_t id);

    /** How many ids were handed out: every id below this has been used once. */
    std::uint64_t next_closure_id() const noexcept   { return nextId.load(); }

private:
    template <typename M>
    static constexpr std::size_t kindIndex()
    {
        constexpr int i = data_messages::kindIndexOf<M>;
        static_assert (i >= 0, "not a data message kind");
        return (std::size_t) i;
    }

    channel::Sender<DispatcherMessage> sender;
    std::shared_ptr<detail::Lists> lists;
    std::atomic<std::uint64_t> nextId { 0 };
};

} // namespace vantor::dispatcher
