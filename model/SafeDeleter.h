#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

/** Mix-in of engine objects that the device-manager thread may still be using when the
    message thread lets go of them. Such objects are handed to SafeDeleter instead of
    being deleted. */
class SafelyDeleted
{
public:
    enum DeletionState : int
    {
        live = 0,
        markedForRemoval = 1,
        released = 2          // detached by the device-manager thread
    };

    virtual ~SafelyDeleted() = default;

    /** Message thread, when the object is scheduled: from now on it takes no new work. */
    virtual void markForRemoval()       { deletionState.exchange (markedForRemoval); }

    /** Device-manager thread: detach from everything that can still call the object there. */
    virtual void prepareForRemoval() = 0;

    std::atomic<int> deletionState { live };
};

/** Releases engine objects on the message thread once the device-manager thread has
    detached them: scheduling marks the object and queues its detach job; the first
    one-second tick after that job ran releases it. */
class SafeDeleter : private juce::Timer
{
public:
    static constexpr int tickIntervalMs = 1000;

    /** The process-wide deleter, created on first use (message thread). */
    static SafeDeleter* getInstance();
    static SafeDeleter* getInstanceWithoutCreating() noexcept;

    /** Deletes the deleter; objects still pending are released whatever their state. */
    static void deleteInstance();

    ~SafeDeleter() override;

    /** Message thread. The caller drops its own pointers to the object afterwards. */
    void scheduleForDeletion (std::shared_ptr<SafelyDeleted> object);

    /** Releases every pending object whose detach job has run (one tick). */
    void timerCallback() override;

    int getNumPending() const noexcept { return (int) pending.size(); }

private:
    SafeDeleter();

    std::vector<std::shared_ptr<SafelyDeleted>> pending;

    JUCE_DECLARE_NON_COPYABLE (SafeDeleter)
};
