#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_osc/juce_osc.h>

/** One switch request of OSC remote control, handled one message-loop turn later. */
class VorletOscControlMessage : public juce::Message
{
public:
    VorletOscControlMessage (const juce::Identifier& t, int i) : type (t), index (i) {}

    const juce::Identifier& type;   // "SCENE" or "ARRANGEMENT"
    int index;                      // 0-based
};

/** OSC remote control: any OSC sender switches scenes and arrangements, makes scenes
    always active or exclusive, has the current scene send its initialiser or exit
    messages, and switches the global mute (addresses below, matched exactly).

    Listens on UDP `port` (8888 in the program) on every interface, or only on
    `bindAddress` when one is given (the setting "OscRemoteControlAddress"). When the
    port cannot be bound the program runs on without remote control and says so once
    on standard output. Messages are decoded by JUCE's receiver on its own thread and
    handled on the message thread; bundles are ignored. Owned by the application object.
*/
class VorletOscControl : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                         private juce::MessageListener
{
public:
    explicit VorletOscControl (int port = 8888, const juce::String& bindAddress = {});
    ~VorletOscControl() override;

    /** True when the receiver listens. */
    bool isListening() const noexcept   { return listening; }

    /** The project root and its "DEVICEMANGER" node, replaced at every project load;
        "/global/mute" sets "GlobalMute" on the root. */
    void setTrees (const juce::ValueTree& projectRoot, const juce::ValueTree& deviceManagerTree);

    /** The first argument as an int: an int32 as it is, a float32 truncated toward zero.
        False when there is none or it has another type. */
    static bool getIntArgument (const juce::OSCMessage& message, int index, int& result);

    /** Handles one message as if it had arrived (message thread). */
    void oscMessageReceived (const juce::OSCMessage& message) override;

private:
    void handleMessage (const juce::Message& message) override;
    void postSwitch (const juce::Identifier& type, int index);

    std::unique_ptr<juce::DatagramSocket> socket;
    juce::OSCReceiver receiver;
    bool listening = false;

    juce::ValueTree projectTree, deviceManagerTree;

    JUCE_DECLARE_NON_COPYABLE (VorletOscControl)
};
