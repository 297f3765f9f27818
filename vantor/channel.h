#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

/** Multi-producer, single-consumer channels.

    A channel is made as a pair of ends. Sending ends may be copied (each copy
    is one more producer); there is one receiving end. The receiver learns when
    every sending end is gone, and a send into a channel whose receiver is gone
    fails instead of piling up.

    Unbounded channels never block a sender. Bounded channels (capacity > 0)
    block a sender while they are full, until there is room or the receiver
    goes.

    An unbounded channel holds its values as a list of batches: sendAll() hands
    over a whole vector without moving its values, and the receiver takes every
    waiting batch at once, so a fast producer and the receiver meet at the lock
    once per batch, not once per value. Emptied vectors go back to the
    producers, so a steady stream stops allocating.
*/
namespace vantor::channel
{

namespace detail
{
    template <typename T>
    struct State
    {
        explicit State (std::size_t cap) : capacity (cap) {}

        /** True when a value waits (called under the lock). */
        bool hasValues() const noexcept   { return capacity > 0 ? ! queue.empty() : ! batches.empty(); }

        /** An empty vector, with the capacity of an earlier batch when one was given back
            (called under the lock). */
        std::vector<T> takeSpare()
        {
            if (spares.empty())
                return {};
            auto v = std::move (spares.back());
            spares.pop_back();
            return v;
        }

        static constexpr std::size_t maxSpares = 64;

        std::mutex lock;
        std::condition_variable readable, writable;
        std::vector<T> queue;                  // bounded channels
        std::vector<std::vector<T>> batches;   // unbounded channels: none of them empty
        std::vector<std::vector<T>> spares;    // emptied batches, kept for reuse
        std::size_t capacity;   // 0 means unbounded
        std::size_t senders = 1;
        bool receiverAlive = true;
    };
}

template <typename T>
class Receiver;

template <typename T>
class Sender
{
public:
    Sender() = default;

    Sender (const Sender& other) : state (other.state)
    {
        if (state != nullptr)
        {
            std::lock_guard<std::mutex> l (state->lock);
            ++state->senders;
        }
    }

    Sender (Sender&& other) noexcept : state (std::move (other.state)) {}

    Sender& operator= (Sender other) noexcept
    {
        std::swap (state, other.state);
        return *this;
    }

    ~Sender() { release(); }

    /** Queues the value. Returns false (and drops the value) when the receiver is
        gone or this end is empty. A bounded channel waits here while it is full. */
    bool send (T value)
    {
        if (state == nullptr)
            return false;

        std::unique_lock<std::mutex> l (state->lock);

        if (state->capacity > 0)
            state->writable.wait (l, [this] { return ! state->receiverAlive
                                                     || state->queue.size() < state->capacity; });

        if (! state->receiverAlive)
            return false;

        // The receiver only ever waits on an empty channel.
        const bool wasEmpty = ! state->hasValues();

        if (state->capacity > 0)
        {
            state->queue.push_back (std::move (value));
        }
        else
        {
            if (wasEmpty)
                state->batches.push_back (state->takeSpare());
            state->batches.back().push_back (std::move (value));
        }
        l.unlock();

        if (wasEmpty)
            state->readable.notify_one();
        return true;
    }

    /** Queues every value of `values`, in order, under one lock, and leaves `values`
        empty (it may come back with the capacity of an earlier batch, so a producer
        that sends batch after batch stops allocating). Returns false (and drops them
        all) when the receiver is gone or this end is empty. A bounded channel waits
        for room value by value. */
    bool sendAll (std::vector<T>& values)
    {
        if (values.empty())
            return state != nullptr;

        if (state == nullptr)
        {
            values.clear();
            return false;
        }

        std::unique_lock<std::mutex> l (state->lock);
        const bool wasEmpty = ! state->hasValues();

        if (state->capacity > 0)
        {
            for (auto& v : values)
            {
                state->writable.wait (l, [this] { return ! state->receiverAlive
                                                         || state->queue.size() < state->capacity; });
                if (! state->receiverAlive)
                    break;

                const bool emptyBefore = state->queue.empty();
                state->queue.push_back (std::move (v));

                if (emptyBefore)
                    state->readable.notify_one();   // it may be waiting while we wait for room
            }
        }
        else if (state->receiverAlive)
        {
            state->batches.push_back (std::move (values));   // the whole vector, values unmoved
            values = state->takeSpare();
        }

        const bool delivered = state->receiverAlive;
        l.unlock();

        values.clear();

        if (delivered && wasEmpty && state->capacity == 0)
            state->readable.notify_one();
        return delivered;
    }

    bool isConnected() const noexcept   { return state != nullptr; }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> makeChannel (std::size_t);

    explicit Sender (std::shared_ptr<detail::State<T>> s) : state (std::move (s)) {}

    void release()
    {
        if (state == nullptr)
            return;

        bool last;
        {
            std::lock_guard<std::mutex> l (state->lock);
            last = --state->senders == 0;
        }

        if (last)
            state->readable.notify_all();

        state.reset();
    }

    std::shared_ptr<detail::State<T>> state;
};

template <typename T>
class Receiver
{
public:
    Receiver() = default;
    Receiver (Receiver&& other) noexcept
        : state (std::move (other.state)), taken (std::move (other.taken)),
          batch (std::exchange (other.batch, 0)), next (std::exchange (other.next, 0)) {}

    Receiver& operator= (Receiver&& other) noexcept
    {
        release();
        state = std::move (other.state);
        taken = std::move (other.taken);
        batch = std::exchange (other.batch, 0);
        next = std::exchange (other.next, 0);
        return *this;
    }

    Receiver (const Receiver&) = delete;
    Receiver& operator= (const Receiver&) = delete;

    ~Receiver() { release(); }

    /** Waits for the next value. Returns nothing once every sender is gone and the
        channel is empty. */
    std::optional<T> receive()
    {
        if (state == nullptr)
            return std::nullopt;
        if (auto v = takeBatched())
            return v;

        std::unique_lock<std::mutex> l (state->lock);
        state->readable.wait (l, [this] { return state->hasValues() || state->senders == 0; });
        return takeFront (l);
    }

    /** Waits for values, then calls fn (T&) for each value it took, in order, without
        holding the channel's lock: an unbounded channel hands over every waiting batch
        in one go. Returns false (without calling fn) once every sender is gone and the
        channel is empty. */
    template <typename Fn>
    bool receiveEach (Fn&& fn)
    {
        if (state == nullptr)
            return false;

        if (! hasTaken())
        {
            std::unique_lock<std::mutex> l (state->lock);
            state->readable.wait (l, [this] { return state->hasValues() || state->senders == 0; });

            if (state->capacity > 0)
            {
                auto v = takeFront (l);
                if (! v.has_value())
                    return false;
                fn (*v);
                return true;
            }

            if (! takeAll (l))
                return false;
        }

        for (; batch < taken.size(); ++batch, next = 0)
            for (auto& values = taken[batch]; next < values.size();)
                fn (values[next++]);

        return true;
    }

    /** Waits at most `timeout` for the next value. */
    template <typename Rep, typename Period>
    std::optional<T> receiveFor (std::chrono::duration<Rep, Period> timeout)
    {
        if (state == nullptr)
            return std::nullopt;
        if (auto v = takeBatched())
            return v;

        std::unique_lock<std::mutex> l (state->lock);
        state->readable.wait_for (l, timeout, [this] { return state->hasValues() || state->senders == 0; });
        return takeFront (l);
    }

    /** Takes the next value if one is waiting; never waits. */
    std::optional<T> tryReceive()
    {
        if (state == nullptr)
            return std::nullopt;
        if (auto v = takeBatched())
            return v;

        std::unique_lock<std::mutex> l (state->lock);
        return takeFront (l);
    }

    /** True while at least one sending end exists. */
    bool hasSenders() const
    {
        if (state == nullptr)
            return false;

        std::lock_guard<std::mutex> l (state->lock);
        return state->senders > 0;
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> makeChannel (std::size_t);

    explicit Receiver (std::shared_ptr<detail::State<T>> s) : state (std::move (s)) {}

    /** An unbounded channel hands over every waiting batch at once, so the
        receiver takes the lock once per batch rather than once per value. */
    std::optional<T> takeBatched()
    {
        while (batch < taken.size())
        {
            auto& values = taken[batch];
            if (next < values.size())
                return std::optional<T> (std::move (values[next++]));

            ++batch;
            next = 0;
        }
        return std::nullopt;
    }

    bool hasTaken() const noexcept
    {
        return batch < taken.size() && (next < taken[batch].size() || batch + 1 < taken.size());
    }

    /** Unbounded: gives the batches taken last time back as spares (emptied), takes
        every waiting batch and unlocks. False when none was waiting. */
    bool takeAll (std::unique_lock<std::mutex>& l)
    {
        for (auto& values : taken)
        {
            if (state->spares.size() >= detail::State<T>::maxSpares)
                break;
            values.clear();
            state->spares.push_back (std::move (values));
        }

        taken.clear();
        batch = 0;
        next = 0;

        if (state->batches.empty())
            return false;

        taken.swap (state->batches);
        l.unlock();
        return true;
    }

    std::optional<T> takeFront (std::unique_lock<std::mutex>& l)
    {
        if (state->capacity == 0)
            return takeAll (l) ? takeBatched() : std::nullopt;

        if (state->queue.empty())
            return std::nullopt;

        std::optional<T> value (std::move (state->queue.front()));
        state->queue.erase (state->queue.begin());
        l.unlock();
        state->writable.notify_one();
        return value;
    }

    void release()
    {
        if (state == nullptr)
            return;

        std::vector<T> leftovers;
        std::vector<std::vector<T>> leftoverBatches;
        {
            std::lock_guard<std::mutex> l (state->lock);
            state->receiverAlive = false;
            leftovers.swap (state->queue);   // destroyed outside the lock
            leftoverBatches.swap (state->batches);
            state->spares.clear();
        }
        state->writable.notify_all();
        state.reset();
        taken.clear();
        batch = 0;
        next = 0;
    }

    std::shared_ptr<detail::State<T>> state;
    std::vector<std::vector<T>> taken;   // batches taken from the channel, handed out in order
    std::size_t batch = 0;               // the batch being handed out
    std::size_t next = 0;                // the next value in it
};

/** Makes a channel; capacity 0 means unbounded. */
template <typename T>
std::pair<Sender<T>, Receiver<T>> makeChannel (std::size_t capacity = 0)
{
    auto state = std::make_shared<detail::State<T>> (capacity);
    return { Sender<T> (state), Receiver<T> (state) };
}

} // namespace vantor::channel
