#pragma once

#include "ui/scene/InputCombinationPanel.h"
#include "ui/scene/MovementDisplayPanel.h"
#include "ui/toolkit/InspectorComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/MidiPortComboBox.h"

#include <map>
#include <memory>
#include <utility>

/** Base of the instrument inspectors (chord machine, note matrix): the instrument's tree
    and its parameters. Every "INSTRUMENTPARAMETER" gets an input box (qualifiers and
    movements) and a movement panel, and a selector in the header switches between the
    instrument's own panels ("Main Panel") and the two panels of one parameter.

    Parameter pages are told apart by the parameter's "parameterId", never by the shown
    name, so two parameters of the same name, or one named "Main Panel", stay apart.
    Parameters added later get no panels until the inspector is made again.
    Message thread only.
*/
class InstrumentInspectorComponent : public InspectorComponent
{
public:
    InstrumentInspectorComponent (const juce::ValueTree& instrumentTree, const juce::String& iconName);
    ~InstrumentInspectorComponent() override;

    /** Hands a device-input drag description to the input box that is shown. */
    virtual void deviceInputDropped (const juce::var& dragDescription) = 0;

    /** True when the instrument's parameter of that id has at least one device input. */
    static bool parameterHasInputs (const juce::ValueTree& instrumentTree, const juce::Identifier& parameterId);

    /** Whether the selector shows the instrument's own panels. False until the selector's
        first (asynchronous) change notification, when no panel is shown yet. */
    bool isMainPanelShown() const noexcept   { return shownItemId == mainPanelItemId; }

    juce::ValueTree instrumentTree;
    juce::ComboBox parameterSelector;
    juce::String shownPanelName;
    const juce::String mainPanelName { "Main Panel" };
    std::map<juce::String, std::shared_ptr<InputCombinationPanel>> inputPanels;
    std::map<juce::String, std::shared_ptr<MovementDisplayPanel>> movementPanels;
    juce::NamedValueSet parameterNames;

    // The header controls every instrument has: its MIDI channel and output port.
    juce::ComboBox midiChannelBox;
    PanelLabel toPortLabel;
    MidiOutputComboBox midiPortBox;

protected:
    static constexpr int mainPanelItemId = 1;

    /** Binds the title (with its tooltip), power, solo, MIDI channel and port to the
        instrument, without undo, and shows them. */
    void setUpSharedHeader (const juce::String& titleTooltip);

    /** Places the port box, "to port" label and channel box from the right and the
        parameter selector at the left; returns the rest of the header for the subclass. */
    juce::Rectangle<int> layOutSharedHeader (juce::Rectangle<int> area);

    /** Makes the panels of every parameter (after the subclass's own panels) and fills the
        selector; called once by each subclass constructor. */
    void setupParameters();

    /** {is a parameter panel, show it}: a parameter's panels are shown exactly while its
        page is chosen; {false, false} for the subclass's own panels. */
    std::pair<bool, bool> shouldShowParameterPanel (const std::shared_ptr<InspectorPanelComponent>& panel) const;

private:
    void parameterChosen();

    int shownItemId = 0;
    std::vector<juce::String> parameterIdsByItem;   // item id 2 is index 0

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentInspectorComponent)
};
