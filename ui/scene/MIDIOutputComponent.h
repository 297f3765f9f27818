#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/MidiPortComboBox.h"
#include "ui/toolkit/NumberBoxes.h"

/** The settings of a MIDI output ("MIDIOUTPUT"): output port, message type, channel,
    note or controller number with its name (and a warning for controllers with a
    special meaning), and the note length of a note with length.

    Built once with the settings panel and bound to whichever MIDI output is shown. The
    port is written without undo; type, channel, number and length through the undo
    controller. Binding writes nothing: the type list is selected without notification,
    and a stored type outside 0..5 shows no item instead of becoming -1. Message thread
    only.
*/
class MIDIOutputComponent : public juce::Component,
                            private juce::ValueTree::Listener,
                            private juce::ComboBox::Listener,
                            public juce::SettableTooltipClient
{
public:
    MIDIOutputComponent();
    ~MIDIOutputComponent() override;

    /** Binds the form to a "MIDIOUTPUT" tree and lays it out. */
    void setValueTree (const juce::ValueTree& outputTree);
    const juce::ValueTree& getValueTree() const noexcept   { return output; }

    void resized() override;

    /** Whether a controller number has a standard name with a special meaning. */
    static bool isSpecialController (int number);

    MidiOutputComboBox portChooser;
    juce::ComboBox messageTypeBox;
    PanelLabel portLabel, messageTypeLabel, channelLabel, numberLabel, noteLengthLabel;
    IntegerNumberBox channelBox, numberBox, noteLengthBox;
    RegularLabel nameLabel;
    IconComponent warningIcon { "warning_24px", juce::Colours::black, juce::Colours::white };
    int messageType = 3;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIOutputComponent)
};
