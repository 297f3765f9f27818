#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A drop-down to pick a MIDI port by name: over juce::MidiInput the system's sources,
    over juce::MidiOutput its destinations plus our own virtual source "Vorlet". The name
    goes into `portName`, which the owner binds; no port is opened here. The items are
    rebuilt from the MIDI layer (vorlet::MidiBackend::current()) each time the list opens;
    every 2 s, and whenever the name changes, the chooser tests whether the stored name is
    still offered and shows it in red when it is not ("Vorlet" never counts as missing).
    Message thread only.
*/
template <typename PortType>
class MidiPortComboBox : public juce::ComboBox,
                         public juce::ComboBox::Listener,
                         private juce::Timer
{
public:
    MidiPortComboBox();
    ~MidiPortComboBox() override;

    void lookAndFeelChanged() override;
    void resized() override;
    void showPopup() override;
    void valueChanged (juce::Value&) override;
    void comboBoxChanged (juce::ComboBox*) override;

    /** Tests the stored name against the available ports and shows it (what the timer does
        every 2 s). */
    void checkPort();

    /** The name of our own virtual source. */
    static const juce::String ownPortName;

    juce::Value portName;
    bool portMissing = false;
    juce::Colour textColours[2] { juce::Colour (0xFF000000), juce::Colour (0xFFFFFFFF) };   // light, dark

private:
    void timerCallback() override;
    juce::Colour normalColour() const;
    void applyColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPortComboBox)
};

using MidiInputComboBox = MidiPortComboBox<juce::MidiInput>;
using MidiOutputComboBox = MidiPortComboBox<juce::MidiOutput>;
