#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"

class InstrumentOption;

/** The small chooser with which the user adds an instrument to the current scene: one
    option per instrument kind, in a row on a panel background. The toolbar makes a new
    one on each click of its instrument button and hands it to a call-out box, which owns
    it from then on. Message thread only.
*/
class InstrumentSelectorComponent : public juce::Component
{
public:
    InstrumentSelectorComponent() = default;

    /** The selector the toolbar shows: "Note Matrix", then "Chord Machine", 80 px wide
        per option and 100 px high, the options visible. */
    static std::unique_ptr<InstrumentSelectorComponent> createWithAllKinds();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::OwnedArray<InstrumentOption> options;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentSelectorComponent)
};

//==============================================================================
/** One kind in the instrument selector: a big icon button with the kind's name below.
    Its click appends a new "INSTRUMENT" of that kind to the current scene's
    "INSTRUMENTLIST" as the undo step "Add Instrument" (first adding a scene when the
    arrangement has none) and closes the call-out box around the selector.
*/
class InstrumentOption : public juce::Component,
                         public juce::Button::Listener
{
public:
    /** The kinds by type index, as the "Type" they write. */
    enum TypeIndex { chordMachine = 0, noteMatrix = 1, noteMatrixLegacy = 2 };

    InstrumentOption (const juce::String& iconName, const juce::String& labelText, int typeIndex,
                      InstrumentSelectorComponent& owner);
    ~InstrumentOption() override;

    void buttonClicked (juce::Button*) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** The "Type" text of a type index; empty for an unknown index. */
    static juce::String typeForIndex (int typeIndex);

    /** Appends a new instrument of the kind to the current scene as "Add Instrument".
        Returns the new tree, or an invalid one when the scene has no "INSTRUMENTLIST". */
    static juce::ValueTree addInstrumentToCurrentScene (int typeIndex);

    /** The option's label: bold 11 pt in the selector's own text colours. */
    class OptionLabel : public PanelLabel
    {
    public:
        void lookAndFeelChanged() override;
    };

    OptionLabel label;
    IconButton button;
    InstrumentSelectorComponent& owner;
    const int typeIndex;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentOption)
};
