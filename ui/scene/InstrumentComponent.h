#pragma once

#include "model/PropertyOwner.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/MidiPortComboBox.h"

/** The canvas node of one "INSTRUMENT": its kind's icon, MIDI channel and output port,
    solo and mute, its name and its colour, on a 200 x 90 body.

    Every control writes straight into the instrument's tree (no undo step); the model's
    instrument follows the tree. A click selects the node by the canvas rule and opens the
    instrument's inspector (from the instrument editors' table, InstrumentInspectorMakers);
    a pop-up click opens the node menu, which acts on the whole selection. The node does
    not select itself: the canvas selects the nodes the user adds, and none that a rebuild
    makes. Message thread only.
*/
class InstrumentComponent : public SelectableComponent,
                            public juce::ValueTree::Listener,
                            public juce::SettableTooltipClient,
                            public Inspectable
{
public:
    explicit InstrumentComponent (const juce::ValueTree& instrumentTree);
    ~InstrumentComponent() override;

    juce::ValueTree getValueTree() override         { return tree; }

    /** The inspector of the instrument's kind; null for a kind without one. */
    juce::Component* createInspector() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** "Chord Machine", "Note Matrix", or empty for another kind. */
    const juce::String& getTypeName() const noexcept    { return typeName; }
    juce::Colour getColour() const noexcept              { return colour; }

    //==============================================================================
    juce::ValueTree tree;
    juce::Label nameLabel;
    IconButton soloButton;
    const juce::String typeName;
    IconButton powerButton;
    juce::Colour colour;
    juce::ComboBox midiChannelBox;
    juce::Label portLabel;
    IconComponent icon;
    MidiOutputComboBox portBox;

private:
    void readColour();
    void updateName();
    void showMenu();
    void performMenuItem (int result, juce::Colour picked, juce::Colour ownColour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentComponent)
};
