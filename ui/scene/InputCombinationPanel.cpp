/*
 * Turns three permission flags into the list of input kinds its viewport takes, and passes a
 * combination straight on to the box inside that viewport. The panel keeps no copy of the tree,
 * and the viewport fills the whole body rectangle.
 */
#include "ui/scene/InputCombinationPanel.h"

#include "devices/Device.h"

namespace
{
    // The order is fixed whatever the flags: events and movements without qualifiers give { event,
    // movement }, and three false flags give an empty array.
    juce::Array<int> kindsAllowed (bool events, bool qualifiers, bool movements)
    {
        juce::Array<int> kinds;
        if (events)     kinds.add (InputKind::event);
        if (qualifiers) kinds.add (InputKind::qualifier);
        if (movements)  kinds.add (InputKind::movement);
        return kinds;
    }

    juce::String titleFor (const juce::String& name)
    {
        return name.isNotEmpty() ? "Inputs (" + name + ")" : juce::String ("Inputs");
    }
}

InputCombinationPanel::InputCombinationPanel (bool events, bool qualifiers, bool movements, const juce::String& name)
    : InspectorPanelComponent (titleFor (name).toRawUTF8()),
      eventsAllowed (events), qualifiersAllowed (qualifiers), movementsAllowed (movements),
      viewport (kindsAllowed (events, qualifiers, movements))
{
    addAndMakeVisible (viewport);
}

InputCombinationPanel::~InputCombinationPanel() = default;

void InputCombinationPanel::setInputCombination (juce::ValueTree combination)
{
    viewport.box.setInputCombination (combination);
}

void InputCombinationPanel::layOutContent (juce::Rectangle<int> body)
{
    viewport.setBounds (body);
}
