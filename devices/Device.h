#pragma once

#include "model/OrderedListenerList.h"
#include "model/PropertyOwner.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DeviceComponent;         // a device tile (interface toolkit)
class DeviceOutputComponent;   // the editor of one device output's value (device widgets)

/** Node types and property names of device nodes. */
namespace DeviceIds
{
    inline const juce::Identifier DEVICE          { "DEVICE" };
    inline const juce::Identifier deviceType      { "DeviceType" };
    inline const juce::Identifier deviceUniqueId  { "DeviceUniqueId" };
    inline const juce::Identifier userDeviceName  { "UserDeviceName" };
    inline const juce::Identifier mute            { "Mute" };
    inline const juce::Identifier hand            { "Hand" };

    // Status identifiers sent to Device::StatusListener.
    inline const juce::Identifier batteryPercentage       { "BatteryPercentage" };
    inline const juce::Identifier batteryMinutesRemaining { "BatteryMinutesRemaining" };
    inline const juce::Identifier batteryIsCharging       { "BatteryIsCharging" };
    inline const juce::Identifier batteryChargingStatus   { "BatteryChargingStatus" };
    inline const juce::Identifier ledColour               { "LEDColour" };
}

/** Input kinds. */
namespace InputKind
{
    enum : int
    {
        event        = 1,
        qualifier    = 2,   // on/off
        movement     = 3,   // continuous value
        qualifierSet = 4    // the index of the selected item of a set
    };
}

/** One input change: the element of every device's input queue. */
struct InputChangeRecord
{
    int32_t inputIndex = 0;
    float value = 0.0f;
    int32_t kind = 0;
};

/** The mapping engine's name for the same record. */
using InputChange = InputChangeRecord;

/** A fixed single-producer / single-consumer ring of input records.
    At most Capacity - 1 records wait; pushing onto a full ring drops the record. */
template <int Capacity>
class InputChangeQueue
{
public:
    /** Producer side. Returns false when the record was dropped. */
    bool push (const InputChangeRecord& r) noexcept
    {
        int s1, n1, s2, n2;
        fifo.prepareToWrite (1, s1, n1, s2, n2);
        if (n1 + n2 < 1)
            return false;
        records[(size_t) (n1 > 0 ? s1 : s2)] = r;
        fifo.finishedWrite (1);
        return true;
    }

    /** Consumer side: calls fn(record) for every record waiting when the call began,
        oldest first, releasing each slot after its call. Returns the number handled. */
    template <typename Fn>
    int drain (Fn&& fn)
    {
        int count = fifo.getNumReady();
        for (int i = 0; i < count; ++i)
        {
            int s1, n1, s2, n2;
            fifo.prepareToRead (1, s1, n1, s2, n2);
            auto r = records[(size_t) (n1 > 0 ? s1 : s2)];
            fifo.finishedRead (1);
            fn (r);
        }
        return count;
    }

    /** Consumer side: discards every waiting record. */
    void discardAll() noexcept          { fifo.finishedRead (fifo.getNumReady()); }

    int getNumReady() const noexcept    { return fifo.getNumReady(); }
    static constexpr int capacity()     { return Capacity - 1; }

private:
    juce::AbstractFifo fifo { Capacity };
    std::array<InputChangeRecord, (size_t) Capacity> records {};
};

/** One named input of a device. */
class DeviceInput
{
public:
    /** Observer of one or more device inputs. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A record drained from the device's queue, on the device-manager thread,
            while the device-list lock is held. */
        virtual void inputValueReceived (int deviceUniqueId, const juce::String& inputName,
                                         const InputChangeRecord& record) = 0;

        /** The device was taken out of the device list (message thread). Called with the
            device-list lock held (it guards the input listener lists), so it must not wait
            for the device-manager thread. */
        virtual void deviceRemoved (int deviceUniqueId) = 0;

        /** The device has rebuilt its inputs (device-manager thread). */
        virtual void deviceInputsShouldBeRebuilt() = 0;
    };

    DeviceInput (const juce::Identifier& id, const juce::String& displayNameToUse, int index, int kind, int inputSetIndex);
    virtual ~DeviceInput() = default;

    const juce::Identifier identifier;
    const juce::String name;            // the identifier's text, handed to listeners
    juce::String displayName;

    /** Guarded by the device-list lock: changed through Device::addInputListener /
        removeInputListener, iterated by the device-manager thread. */
    OrderedListenerList<Listener> listeners;

    int index;
    std::atomic<float> value { 0.0f };  // the last value set (written by the producer thread)
    int kind;
    int inputSetIndex;

    JUCE_DECLARE_NON_COPYABLE (DeviceInput)
};

/** The forms in which devices describe their outputs to the interface (DeviceOutputForm,
    DeviceOutputSummary). The interface has an editor and a summary per form
    (ui/devices/widgets/DeviceOutputViews.h); a device kind may name a form of its own,
    whose views the device panels register. */
namespace DeviceOutputForms
{
    inline const juce::String none            { "none" };             // no settings ("Set Forwards"): an editor that shows and writes nothing
    inline const juce::String colour          { "colour" };           // DeviceOutputValue's plain colour
    inline const juce::String colourAndNumber { "colourAndNumber" };  // a colour and a number (fade time, rate ...)
    inline const juce::String colourGradient  { "colourGradient" };   // two colours and the values at which they apply
    inline const juce::String choice          { "choice" };           // the 0-based index of one of `choices`
    inline const juce::String text            { "text" };             // summaries only: a line of text
}

/** How the value of one output is edited in a mapping output's device-feedback settings:
    the device describes it, the interface makes the editor. A plain value. */
struct DeviceOutputForm
{
    juce::String kind;            // one of DeviceOutputForms or a kind's own; empty: none described
    juce::StringArray choices;    // choice: the items
    juce::String label;           // choice: the drop-down's label; colourAndNumber: the number's name
    double minimum = 0.0;         // colourAndNumber: the number's lowest value

    static DeviceOutputForm of (const juce::String& kind)                 { return { kind, {}, {}, 0.0 }; }
    static DeviceOutputForm choiceOf (const juce::StringArray& items, const juce::String& label) { return { DeviceOutputForms::choice, items, label, 0.0 }; }
    static DeviceOutputForm colourAndNumberOf (const juce::String& numberName, double minimum) { return { DeviceOutputForms::colourAndNumber, {}, numberName, minimum }; }
};

/** What a mapping output's summary shows of one output's value: a form of DeviceOutputForms
    (text, colour, colourAndNumber or colourGradient, read from the mapping output's
    "OutputValue") or nothing (empty kind). A plain value. */
struct DeviceOutputSummary
{
    juce::String kind;
    juce::String text;   // text: the line shown

    static DeviceOutputSummary of (const juce::String& kind)        { return { kind, {} }; }
    static DeviceOutputSummary textOf (const juce::String& line)    { return { DeviceOutputForms::text, line }; }
};

/** One named output of a device, driven by device-feedback outputs. */
class DeviceOutput
{
public:
    DeviceOutput (int indexToUse, const juce::Identifier& id, const juce::String& name, const juce::var& defaultVal)
        : index (indexToUse), identifier (id), displayName (name), defaultValue (defaultVal) {}

    int index;
    juce::Identifier identifier;
    juce::String displayName;
    juce::var defaultValue;
    DeviceOutputForm form;                           // set by the device kind

    /** The editor the interface made for the form (message thread); the output keeps it
        so that every mapping output showing this output borrows the same one. */
    std::shared_ptr<DeviceOutputComponent> editor;

    JUCE_DECLARE_NON_COPYABLE (DeviceOutput)
};

/** What the device lists show of one input: a copy, taken with the others in one
    DeviceInputSnapshot. */
struct DeviceInputInfo
{
    juce::Identifier identifier;
    juce::String displayName;       // may be empty
    int kind = 0;                   // InputKind
    int inputSetIndex = -1;         // -1 for none

    /** The display name, or the identifier's text when the display name is empty. */
    juce::String getListName() const  { return displayName.isNotEmpty() ? displayName : identifier.toString(); }
};

/** A device's inputs and input-set names as they were at one moment (see
    Device::getInputSnapshot). A plain value: it can be kept and read on any thread. */
struct DeviceInputSnapshot
{
    int deviceUniqueId = -1;
    juce::StringArray inputSetNames;        // in the device's order
    std::vector<DeviceInputInfo> inputs;    // in the device's order

    /** The inputs whose input-set index is `setIndex`, in the device's order. */
    std::vector<DeviceInputInfo> inputsOfSet (int setIndex) const;

    /** The first input with that identifier, or null. */
    const DeviceInputInfo* find (const juce::Identifier& id) const;
};

/** Base of every input device: a model object bound to one "DEVICE" node, with named
    inputs whose changes travel through a lock-free queue to the device-manager thread.

    Devices are built by DeviceManager::createDevice and owned as std::shared_ptr by the
    DeviceManager; everything else refers to them by their unique id.

    Threads: setInputValue is called by the one thread that produces the device's
    values; input listener lists are guarded by the device-list lock
    (DeviceManager::getDeviceListLock); status and device listeners are message-thread only.
*/
class Device : public PropertyOwner,
               public std::enable_shared_from_this<Device>,
               public juce::Value::Listener
{
public:
    static constexpr int inputQueueSize = 16384;

    /** Life-cycle observer. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The device has been taken out of the device list and is about to be released
            (message thread). */
        virtual void deviceRemoved (int deviceUniqueId) = 0;
    };

    /** Observer of status values such as battery state or LED colour (message thread). */
    class StatusListener
    {
    public:
        virtual ~StatusListener() = default;
        virtual void deviceStatusChanged (int deviceUniqueId, const juce::Identifier& status, const juce::var& value) = 0;
    };

    /** Registers "DeviceType", "DeviceUniqueId" (a fresh id), "UserDeviceName" and "Mute".
        Creates the DeviceManager when there is none yet. The kind's constructor then adds
        its inputs and outputs and finally calls setValueTree(). */
    Device (const juce::String& deviceType, const juce::String& userName);
    ~Device() override;

    //==============================================================================
    // Virtual operations of every device kind.

    /** juce::Value::Listener: follows the node's "Mute". */
    void valueChanged (juce::Value& value) override;

    /** 'L' or 'R' for left/right-hand devices, a space otherwise. */
    virtual char getHandLetter()                    { return ' '; }

    /** Re-creates user-defined inputs (device-manager thread, after requestInputRebuild). */
    virtual void rebuildInputs()                    {}

    virtual juce::String getIconName() = 0;

    /** A new device tile, owned by the caller. */
    virtual DeviceComponent* createDeviceComponent() = 0;

    /** What a mapping output's summary shows of one output's value, read from the mapping
        output's device-feedback tree (message thread); nothing by default. */
    virtual DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode);

    /** Performs one output (LED colour, vibration ...); device-manager thread. */
    virtual void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) = 0;

    /** Called once by the factory after construction, before the device is listed. */
    virtual void deviceCreated() = 0;

    virtual bool inputsAreUserDefined()             { return false; }
    virtual void clearConnectionSettings (juce::ValueTree& deviceNode) {}
    virtual void loadPresetSettings (const juce::ValueTree& presetDeviceNode) {}
    virtual bool isCompatibleWithPresetDevice (const juce::ValueTree& presetDeviceNode) { return true; }

    /** True when the preset device's posture names (with its training set) may replace
        this device's, which the user decides: the interface asks after
        loadPresetSettings() and on "Yes" calls importPresetPostureNames(). */
    virtual bool offersPresetPostureNames (const juce::ValueTree& presetDeviceNode) { return false; }
    virtual void importPresetPostureNames (const juce::ValueTree& presetDeviceNode) {}

    //==============================================================================
    /** A fresh id in 10000..65534 that no node of the device list carries. */
    static int generateUniqueDeviceId();

    /** Test hook: a non-zero seed makes generateUniqueDeviceId draw from a generator
        seeded with it (each call starts again from that seed); 0 seeds from the system. */
    static void setUniqueIdSeedForTesting (juce::int64 seed);

    //==============================================================================
    DeviceInput* addInput (const juce::Identifier& id, const juce::String& displayName, int kind, int inputSetIndex);
    void addInput (const juce::Identifier& id, const juce::String& displayName);

    /** Stores the value and queues {index, value, kind} for the device-manager thread.
        Lock-free and allocation-free. Unknown ids and muted devices change nothing;
        a full queue drops the record. */
    void setInputValue (const juce::Identifier& id, float value);
    void setInputValue (const juce::Identifier& id, int value);

    /** Input-set index of the first input with that identifier; -1 when none. */
    int getInputSetIndex (const juce::Identifier& id) const;

    /** Index of the input that `id` names (the last one added with it), -1 when none. */
    int getInputIndex (const juce::Identifier& id) const;

    /** Index of the first input whose identifier equals id, -1 when none. */
    int findFirstInputIndex (const juce::Identifier& id) const;

    int getNumInputs() const noexcept                    { return inputs.size(); }
    DeviceInput* getInput (int index) const noexcept     { return inputs[index]; }
    const juce::OwnedArray<DeviceInput>& getInputs() const noexcept { return inputs; }

    /** Adds a listener to one input. Null, out-of-range indices and duplicates change
        nothing. Takes the device-list lock (normally called on the device-manager thread). */
    void addInputListener (int inputIndex, DeviceInput::Listener* listener);

    /** Removes a listener from one input / from every input (takes the device-list lock).
        A listener must be removed from every input it was added to before it is destroyed. */
    void removeInputListener (int inputIndex, DeviceInput::Listener* listener);
    void removeListenerFromAllInputs (DeviceInput::Listener* listener);

    DeviceOutput* addOutput (const juce::Identifier& id, const juce::String& displayName, const juce::var& defaultValue);
    int getNumOutputs() const noexcept                   { return outputs.size(); }
    DeviceOutput* getOutput (int index) const noexcept   { return outputs[index]; }
    const juce::OwnedArray<DeviceOutput>& getOutputs() const noexcept { return outputs; }

    const juce::StringArray& getInputSetNames() const noexcept { return inputSetNames; }

    /** A copy of the inputs (identifier, display name, kind, input set) and the input-set
        names, taken under the device-list lock, so that it never sees half of a rebuild
        on the device-manager thread. What views of the inputs read on the message thread
        (the device-input lists, drags, tiles); never call it with a device's own
        input lock held. */
    DeviceInputSnapshot getInputSnapshot() const;

    void addStatusListener (StatusListener* listener);
    void removeStatusListener (StatusListener* listener);
    void sendStatus (const juce::Identifier& status, float value);
    void sendStatus (const juce::Identifier& status, int value);
    void sendLEDColourStatus (const juce::String& colour);

    /** Asks the device-manager thread to run rebuildInputs() (dropped while the manager
        is not running). Only for devices owned by a shared pointer. */
    void requestInputRebuild();

    int getUniqueId() const noexcept            { return uniqueId.load(); }
    const juce::String& getDeviceType() const noexcept { return deviceType; }
    bool isMuted() const noexcept               { return muted.load (std::memory_order_relaxed); }

    /** Device-manager thread: hands every waiting record to the listeners of its input.
        The caller holds the device-list lock. Returns the number of records taken. */
    int drainInputQueue();

    /** Number of records waiting in the input queue. */
    int getNumQueuedInputChanges() const noexcept { return inputQueue.getNumReady(); }

    /** Life-cycle observers; other classes add and remove themselves directly
        (message thread). */
    OrderedListenerList<Listener> deviceListeners;

protected:
    void checkTree() override;

    juce::NamedValueSet inputIndexByName;
    const juce::String deviceType;
    juce::OwnedArray<DeviceInput> inputs;
    juce::OwnedArray<DeviceOutput> outputs;
    juce::StringArray inputSetNames;       // a kind appends its input-set names here
    InputChangeQueue<inputQueueSize> inputQueue;
    std::atomic<int> uniqueId { -1 };
    OrderedListenerList<StatusListener> statusListeners;
    std::atomic<bool> muted { false };
    juce::Value muteValue;

private:
    void pushInputChange (int index, float value);
    void callStatusListeners (const juce::Identifier& status, const juce::var& value);

    JUCE_DECLARE_NON_COPYABLE (Device)
};
