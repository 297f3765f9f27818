#pragma once

#include "model/PropertyOwner.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

/** Node types and shared property names of output nodes (the children of a
    "MAPPINGOUTPUT"). */
namespace OutputDeviceIds
{
    inline const juce::Identifier MIDIOUTPUT           { "MIDIOUTPUT" };
    inline const juce::Identifier OSCOUTPUT            { "OSCOUTPUT" };
    inline const juce::Identifier SCENESWITCHOUTPUT    { "SCENESWITCHOUTPUT" };
    inline const juce::Identifier SPEECHOUTPUT         { "SPEECHOUTPUT" };
    inline const juce::Identifier SYSTEMCONTROLOUTPUT  { "SYSTEMCONTROLOUTPUT" };
    inline const juce::Identifier GLOBALMUTEOUTPUT     { "GLOBALMUTEOUTPUT" };
    inline const juce::Identifier DEVICEFEEDBACKOUTPUT { "DEVICEFEEDBACKOUTPUT" };

    inline const juce::Identifier mute       { "Mute" };
    inline const juce::Identifier solo       { "Solo" };

    /** The project root's property that the global-mute output sets. */
    inline const juce::Identifier globalMute { "GlobalMute" };
}

/** A target that a mapping output drives: one object per output child of a
    "MAPPINGOUTPUT" node.

    Every kind registers "Mute" and "Solo" (both false) through this base and its own
    properties in its constructor; the mapping output then binds it to the child with
    setValueTree(). Each kind's refreshFromTree() calls bindMuteAndSolo() first, so the
    muted and soloed flags follow the node.

    A kind's constructor names the node type twice, because PropertyOwner is a virtual
    base that the most derived class constructs:

        MyOutput() : PropertyOwner (ids::MYOUTPUT), OutputDevice (ids::MYOUTPUT) { ... }

    Threads: built, bound and edited on the message thread; sendValueToOutput(),
    ignoresGlobalMute() and prepareForRemoval() run on the device-manager thread. Values a
    kind caches from its node and that the message thread may replace while a send reads
    them (texts, vars) are guarded by cachedValuesLock; whole ints and floats need no lock.
    Always held through std::shared_ptr.
*/
class OutputDevice : public virtual PropertyOwner,
                     public juce::Value::Listener,
                     public std::enable_shared_from_this<OutputDevice>
{
public:
    explicit OutputDevice (const juce::Identifier& nodeType);
    ~OutputDevice() override;

    /** Follows "Mute" and "Solo" of the node (message thread). */
    void valueChanged (juce::Value& value) override;

    /** Performs one mapped value (device-manager thread). Reports no failure. */
    virtual void sendValueToOutput (float value) = 0;

    /** True for outputs that are still driven while the global mute is on. */
    virtual bool ignoresGlobalMute()        { return false; }

    /** Called on the device-manager thread before the mapping output lets go of it. */
    virtual void prepareForRemoval()        {}

    /** Refers the mute and solo values to the node's "Mute" and "Solo" (updated
        synchronously, no undo) and listens to both; reads their current values. */
    void bindMuteAndSolo (const juce::ValueTree& node);

    bool isMuted() const noexcept           { return muted.load (std::memory_order_relaxed); }
    bool isSoloed() const noexcept          { return soloed.load (std::memory_order_relaxed); }

protected:
    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
    juce::Value muteValue;
    juce::Value soloValue;

    /** Guards the cached values of a kind that are not single atomics. */
    juce::CriticalSection cachedValuesLock;

private:
    JUCE_DECLARE_NON_COPYABLE (OutputDevice)
};

/** Sets or clears the project's "GlobalMute": a value above 0 sets it, 0, negative
    values and NaN clear it. The change is posted to the message thread; without a
    project tree nothing happens. Ignores the global mute itself, so a mapping can
    switch the global mute off again; its own "Mute" and "Solo" are never bound. */
class GlobalMuteOutputDevice : public OutputDevice
{
public:
    GlobalMuteOutputDevice();

    void sendValueToOutput (float value) override;
    bool ignoresGlobalMute() override       { return true; }
    void refreshFromTree() override         {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    /** The message-thread half: sets "GlobalMute" on the current project tree. */
    static void applyGlobalMute (float value);
};
