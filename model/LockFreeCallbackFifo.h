#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

/** A fixed ring of callbacks with one consumer thread.

    At most N - 1 callbacks are held; a push onto a full ring drops the callback
    without telling anyone. Pushes may come from several threads (they are
    serialised by a small lock, so they never overlap); taking stays lock-free
    for the one consumer, which calls callNext() once per loop turn.
*/
template <int N>
class LockFreeCallbackFifo
{
public:
    using Callback = std::function<void()>;

    LockFreeCallbackFifo() = default;
    ~LockFreeCallbackFifo() = default;   // held callbacks are destroyed without running

    /** Stores the callback; returns false (and drops it) when the ring is full. */
    bool push (Callback&& callback)
    {
        std::lock_guard<std::mutex> l (pushLock);

        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
            return false;

        auto index = size1 > 0 ? start1 : start2;
        slots[(size_t) index] = std::make_unique<Callback> (std::move (callback));
        fifo.finishedWrite (1);
        return true;
    }

    bool push (const Callback& callback)   { return push (Callback (callback)); }

    /** Runs the oldest callback, if any. Returns true when one ran. */
    bool callNext()
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
            return false;

        auto index = size1 > 0 ? start1 : start2;
        auto cell = std::move (slots[(size_t) index]);
        fifo.finishedRead (1);   // before running, so the callback may push

        if (cell != nullptr && *cell)
            (*cell)();
        return true;
    }

    int getNumReady() const noexcept    { return fifo.getNumReady(); }
    int getFreeSpace() const noexcept   { return fifo.getFreeSpace(); }
    static constexpr int capacity()     { return N - 1; }

private:
    juce::AbstractFifo fifo { N };
    std::array<std::unique_ptr<Callback>, (size_t) N> slots;
    std::mutex pushLock;

    JUCE_DECLARE_NON_COPYABLE (LockFreeCallbackFifo)
};
