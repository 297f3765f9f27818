#pragma once

#include <juce_events/juce_events.h>
#include <memory>

/** Drops a reference so that, should it be the last one, the object is destroyed on
    the message thread. Model objects listen to tree nodes and own message-thread
    timers, so a job on the device-manager thread that locked a weak pointer hands its
    reference back this way instead of letting it go where it runs. */
template <typename T>
void releaseOnMessageThread (std::shared_ptr<T>&& object)
{
    if (object == nullptr)
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        object.reset();
        return;
    }

    juce::MessageManager::callAsync ([held = std::move (object)]() mutable { held.reset(); });
}
