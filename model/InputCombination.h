#pragma once

#include "devices/Device.h"
#include "model/InputIdentifier.h"
#include "model/OrderedListenerList.h"
#include "model/PropertyOwner.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class InputCombination;

/** Runs the timers of input combinations: juce::MultiTimer and juce::Timer::callAfterDelay
    in the program; tests install one with a clock of their own. Called from the
    device-manager thread (starts) and the message thread (stops). Expiries must be
    delivered on the message thread: timers through InputCombination::timerCallback,
    delayed calls by calling the function. */
class CombinationTimerScheduler
{
public:
    virtual ~CombinationTimerScheduler() = default;

    /** Starts (or restarts) the combination's timer `timerId`. */
    virtual void startTimer (InputCombination& combination, int timerId, int intervalMs) = 0;
    virtual void stopTimer (InputCombination& combination, int timerId) = 0;
    virtual void callAfterDelay (int delayMs, std::function<void()> callback) = 0;
};

/** Node and property names of input combinations. */
namespace InputCombinationIds
{
    inline const juce::Identifier INPUTCOMBINATION    { "INPUTCOMBINATION" };   // also the rebuild notification
    inline const juce::Identifier valid               { "Valid" };
    inline const juce::Identifier inputEventThreshold { "InputEventThreshold" };
    inline const juce::Identifier name                { "Name" };
}

/** Decides, from the live values of a set of device inputs, when a mapping fires and
    when a movement passes.

    Event inputs hold for 100 ms after each event, qualifiers while they are on (off when
    inverted); movement values pass while every event and qualifier holds. When the last
    missing event or qualifier arrives the combination fires once and cannot fire again
    for 100 ms; 250 ms after an event firing it reports the release. A combination of
    qualifiers only fires when all come to hold and is released as soon as one stops.

    Always created with std::make_shared and bound by its owner with setValueTree().
    Rules and listener calls run on the device-manager thread; tree work on the message
    thread. Owners destroy it on the message thread after removeAllInputIdentifiers()
    has run on the device-manager thread (deferred deletion).
*/
class InputCombination : public PropertyOwner,
                         public DeviceInput::Listener,
                         public juce::MultiTimer,
                         public std::enable_shared_from_this<InputCombination>
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A movement value passed the combination. */
        virtual void movementInputReceived (const std::shared_ptr<InputCombination>& combination, float value) = 0;

        /** First movement value of a passing phase, when the combination holds a qualifier. */
        virtual void movementStarted (const std::shared_ptr<InputCombination>& combination) { juce::ignoreUnused (combination); }

        /** Movement values stopped passing. */
        virtual void movementEnded (const std::shared_ptr<InputCombination>& combination) = 0;

        /** The combination fired: the completing event's value, or 1.0 for qualifiers only. */
        virtual void eventTriggered (const std::shared_ptr<InputCombination>& combination, float value) = 0;

        /** 250 ms after an event firing; at once when a qualifiers-only combination stops holding. */
        virtual void eventReleased (const std::shared_ptr<InputCombination>& combination) = 0;
    };

    InputCombination();
    ~InputCombination() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Rebuilds every identifier from the tree (message thread). */
    void refreshFromTree() override;

    /** Adds and subscribes one identifier for a child node (message thread). */
    void addInputIdentifier (const juce::ValueTree& child);

    /** Unsubscribes from every device input and forgets all identifiers
        (device-manager thread only). */
    void removeAllInputIdentifiers();

    // Tree callbacks (message thread).
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    // DeviceInput::Listener.
    /** Every queued change of a subscribed input (device-manager thread). */
    void inputValueReceived (int deviceUniqueId, const juce::String& inputName, const InputChangeRecord& change) override;
    void deviceRemoved (int deviceUniqueId) override;
    void deviceInputsShouldBeRebuilt() override;

    /** One-shot timers (message thread): -1 ends the firing latch, n ≥ 0 ends the 100 ms
        window of the event input at position n. */
    void timerCallback (int timerId) override;

    //==============================================================================
    // Tree operations for editors (static, message thread, without undo).

    /** True when every child's "InputType" is 2, also when there is no child. */
    static bool containsOnlyQualifiers (const juce::ValueTree& combinationTree);

    /** Appends an "INPUTIDENTIFIER" for the device input after removing what it replaces:
        a movement replaces movements and events; an event replaces movements and the
        events of the same device in the same input set; a qualifier replaces the
        qualifiers of the same device in the same input set. */
    static void addDeviceInput (juce::ValueTree& combinationTree, int deviceUniqueId,
                                const juce::String& inputId, int kind);

    static void removeInputsOfType (juce::ValueTree& combinationTree, int kind);

    static void removeInputsOfDeviceInSet (juce::ValueTree& combinationTree, int deviceUniqueId,
                                           int inputSetIndex, int kind);

    //==============================================================================
    std::atomic<bool> invalid { false };          // negation of "Valid"
    std::atomic<bool> fired { false };            // the 100 ms firing latch
    std::atomic<float> eventThreshold { 0.4f };   // cached "InputEventThreshold"; listeners read it
    std::atomic<bool> beingRemoved { false };     // set by the owner when it is scheduled for deletion

    static constexpr int eventWindowMs = 100;
    static constexpr int firingLatchMs = 100;
    static constexpr int releaseDelayMs = 250;
    static constexpr int latchTimerId = -1;

    /** Number of subscribed identifiers (any thread; changes on the device-manager thread). */
    int getNumIdentifiers() const noexcept  { return numIdentifiers.load(); }

    /** True when every event input is within its window and every qualifier holds
        (also when there are none). Device-manager thread only. */
    bool allEventsAndQualifiersHold() const;

    /** The identifiers, for the device-manager thread only. */
    const juce::Array<std::shared_ptr<InputIdentifier>>& getIdentifiers() const noexcept { return identifiers; }

    /** Replaces the timers (null restores juce's); for tests. */
    static void setTimerSchedulerForTesting (CombinationTimerScheduler* scheduler);

private:
    void addAllInputIdentifiers();
    void removeInputIdentifier (const juce::ValueTree& child);
    void processEvent (float value, int position);
    bool hasIdentifierOfKind (int kind) const;
    bool hasIdentifierOtherThan (int kind) const;
    void setValidOnMessageThread (bool isValid);
    void postValid (bool isValid);

    template <typename Fn>
    void callListeners (Fn&& fn);

    void startCombinationTimer (int timerId, int intervalMs);
    void stopCombinationTimer (int timerId);
    void callAfterDelay (int delayMs, std::function<void()> fn);

    juce::Array<std::shared_ptr<InputIdentifier>> identifiers;   // device-manager thread only
    std::atomic<int> numIdentifiers { 0 };
    std::atomic<int> queuedSubscriptions { 0 };                  // subscription jobs not run yet

    OrderedListenerList<Listener> listeners;
    juce::CriticalSection listenerLock;

    bool movementPassing = false;   // device-manager thread only
    bool bindingChild = false;      // message thread only
    bool rebuildPending = false;    // message thread only: emptied on the device thread, not yet re-added

    JUCE_DECLARE_NON_COPYABLE (InputCombination)
};
