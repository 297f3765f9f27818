#pragma once

#include "app/SettingsInterface.h"
#include "platform/MidiBackend.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

/** MIDI remote control.

    - The program's own virtual MIDI destination "Vorlet Control": a note-on on the scene
      channel selects a scene of the current arrangement, on the arrangement channel an
      arrangement; the note is the 0-based index, 126 means previous and 127 next.
    - Every other MIDI input, opened by a one-second search: a message matching an
      arrangement's MIDI trigger switches to it; while an arrangement waits for MIDI
      learn, the next note-on, controller or program change becomes its trigger.

    The MIDI thread only filters and posts: every decision that reads the model (the
    current scene, the number of scenes, previous and next) is made on the message
    thread. Owned by the application object; built and destroyed on the message thread.
*/
class VorletMidiControl : public vorlet::MidiInputListener,
                          public pexa::SettingsInterface::Listener,
                          private juce::Timer
{
public:
    static constexpr const char* controlInputName = "Vorlet Control";
    static constexpr int searchIntervalMs = 1000;

    explicit VorletMidiControl (pexa::SettingsInterface& settings);
    ~VorletMidiControl() override;

    /** MIDI thread: messages of "Vorlet Control" and of every opened input. */
    void handleIncomingMidiMessage (vorlet::MidiInputPort* source, const juce::MidiMessage& message) override;

    /** Message thread: follows the two channel settings. */
    void settingChanged (const juce::Identifier& key, const juce::var& value) override;

    /** Message thread: one message of an opened input (named `sourceName`): MIDI learn
        or an arrangement trigger. */
    void applyArrangementTrigger (const juce::String& sourceName, const juce::MidiMessage& message);

    /** Message thread: a note of "Vorlet Control" on the scene (or arrangement) channel. */
    void applyControlNote (bool switchesScenes, int noteNumber);

    /** Message thread: opens every input that is not open yet (the timer's work). */
    void openNewInputs();

    bool hasControlInput() const noexcept                { return controlInput != nullptr; }
    const juce::StringArray& getOpenedInputNames() const { return openedInputNames; }

    /** Inputs never opened: the program's own virtual source, so that its own output
        cannot trigger it. */
    static const juce::StringArray& ignoredMidiInputNames();

private:
    void timerCallback() override;

    pexa::SettingsInterface& settings;
    std::unique_ptr<vorlet::MidiInputPort> controlInput;
    std::atomic<vorlet::MidiInputPort*> controlInputPort { nullptr };
    std::atomic<int> sceneSwitchChannel { 1 };
    std::atomic<int> arrangementSwitchChannel { 2 };
    std::vector<std::shared_ptr<vorlet::MidiInputPort>> openedInputs;
    juce::StringArray openedInputNames;

    // Lets posted requests find out whether the object still exists (message thread).
    std::shared_ptr<VorletMidiControl*> aliveToken = std::make_shared<VorletMidiControl*> (this);

    JUCE_DECLARE_NON_COPYABLE (VorletMidiControl)
};
