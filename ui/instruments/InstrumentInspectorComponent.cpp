/*
 * Provides the header controls and parameter pages that instrument inspectors share. Header
 * controls are bound straight to tree properties, so edits flow both ways without extra code. Each
 * parameter gets two panels, stored under its id, and one selector item; the chosen item id is
 * turned back into a parameter id to decide which panels are visible. The selector callback
 * records the choice and then triggers a new layout.
 */
#include "ui/instruments/InstrumentInspectorComponent.h"

#include "model/InputCombination.h"
#include "model/Instrument.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = InstrumentIds;

InstrumentInspectorComponent::InstrumentInspectorComponent (const juce::ValueTree& tree, const juce::String& iconName)
    : InspectorComponent (iconName),
      instrumentTree (tree)
{
}

InstrumentInspectorComponent::~InstrumentInspectorComponent()
{
    // The callback captures this and uses members declared after the selector, which are destroyed
    // before it. Clearing it keeps a late change from reaching them.
    parameterSelector.onChange = nullptr;
}

void InstrumentInspectorComponent::setUpSharedHeader (const juce::String& titleTooltip)
{
    titleBox.getTextValue().referTo (instrumentTree.getPropertyAsValue (ids::name, nullptr));
    titleBox.setTooltip (titleTooltip);
    // The toggle state is the mute property itself, without inversion.
    powerButton.getToggleStateValue().referTo (instrumentTree.getPropertyAsValue (ids::mute, nullptr));
    soloButton.getToggleStateValue().referTo (instrumentTree.getPropertyAsValue (ids::solo, nullptr));
    showPowerButton = showSoloButton = true;
    addAndMakeVisible (powerButton);
    addAndMakeVisible (soloButton);

    // Item ids equal the channel numbers, so the property holds 1 to 16; a ComboBox reserves id 0
    // for "nothing selected".
    for (int channel = 1; channel <= 16; ++channel)
        midiChannelBox.addItem ("MIDI Channel " + juce::String (channel), channel);
    midiChannelBox.getSelectedIdAsValue().referTo (instrumentTree.getPropertyAsValue (ids::midiChannel, nullptr));
    midiChannelBox.setTooltip (HelpTextManager::getHelpText (56));

    toPortLabel.setText ("to port", juce::dontSendNotification);
    toPortLabel.setJustificationType (juce::Justification::centred);
    toPortLabel.setTooltip (HelpTextManager::getHelpText (57));

    midiPortBox.portName.referTo (instrumentTree.getPropertyAsValue (ids::midiOutputPort, nullptr));
    midiPortBox.setTooltip (HelpTextManager::getHelpText (57));

    for (juce::Component* c : std::initializer_list<juce::Component*> { &midiChannelBox, &toPortLabel, &midiPortBox })
        addAndMakeVisible (c);
}

juce::Rectangle<int> InstrumentInspectorComponent::layOutSharedHeader (juce::Rectangle<int> area)
{
    // The right-hand controls take their space first, so the selector shrinks before they do. A
    // width of 500 leaves 120 for the subclass; at 300 the selector gets only 30 and nothing
    // remains.
    const auto fromRight = [&area] (int w) { return area.removeFromRight (juce::jmin (w, area.getWidth())); };
    const auto fromLeft = [&area] (int w) { return area.removeFromLeft (juce::jmin (w, area.getWidth())); };

    midiPortBox.setBounds (fromRight (110));
    toPortLabel.setBounds (fromRight (45));
    midiChannelBox.setBounds (fromRight (110));

    fromLeft (5);
    parameterSelector.setBounds (fromLeft (100));
    fromLeft (10);
    return area;
}

bool InstrumentInspectorComponent::parameterHasInputs (const juce::ValueTree& tree, const juce::Identifier& parameterId)
{
    const auto parameters = tree.getChildWithName (ids::INSTRUMENTPARAMETERS);
    // Any missing node on this path yields an invalid tree, whose child count is 0, so the answer
    // is then false.
    const auto parameter = parameters.getChildWithProperty (ids::parameterId, parameterId.toString());
    return parameter.getChildWithName (InputCombinationIds::INPUTCOMBINATION).getNumChildren() > 0;
}

void InstrumentInspectorComponent::setupParameters()
{
    const auto parameters = instrumentTree.getChildWithName (ids::INSTRUMENTPARAMETERS);

    for (const auto& parameter : parameters)
    {
        const auto name = parameter[ids::parameterName].toString();
        const auto id = parameter[ids::parameterId].toString();

        auto inputs = addPanel<InputCombinationPanel> (false, true, true, name);
        // The id is the map key, so ids must differ: a second parameter with the same id would
        // replace this entry.
        inputPanels[id] = inputs;
        movementPanels[id] = addPanel<MovementDisplayPanel> (parameter, name);
        inputs->setInputCombination (parameter.getChildWithName (InputCombinationIds::INPUTCOMBINATION));

        // A juce::Identifier must not be made from an empty string.
        if (id.isNotEmpty())
            parameterNames.set (juce::Identifier (id), name);
    }

    parameterSelector.addItem (mainPanelName, mainPanelItemId);
    int itemId = mainPanelItemId + 1;
    for (const auto& parameter : parameters)
    {
        parameterSelector.addItem (parameter[ids::parameterName].toString(), itemId++);
        // Pushed in the same order as the items are added, so item id 3 belongs to index 1.
        // shouldShowParameterPanel relies on this.
        parameterIdsByItem.push_back (parameter[ids::parameterId].toString());
    }

    addAndMakeVisible (parameterSelector);
    parameterSelector.onChange = [this] { parameterChosen(); };
    // The callback is set before this selection so that it also handles the first page. Being
    // asynchronous, it runs after the subclass constructor has finished, when a layout can use the
    // complete object.
    parameterSelector.setSelectedId (mainPanelItemId, juce::sendNotificationAsync);
}

void InstrumentInspectorComponent::parameterChosen()
{
    shownPanelName = parameterSelector.getText();
    shownItemId = parameterSelector.getSelectedId();
    resized();
}

std::pair<bool, bool> InstrumentInspectorComponent::shouldShowParameterPanel (const std::shared_ptr<InspectorPanelComponent>& panel) const
{
    const auto shown = [this] (const juce::String& id)
    {
        // Item 4 gives index 2, the third parameter. The main page gives -1 and the state before
        // the first notification -2, so neither shows a parameter panel.
        const int index = shownItemId - (mainPanelItemId + 1);
        return juce::isPositiveAndBelow (index, (int) parameterIdsByItem.size()) && parameterIdsByItem[(size_t) index] == id;
    };

    for (const auto& [id, inputs] : inputPanels)
        if (inputs == panel)
            return { true, shown (id) };

    for (const auto& [id, movement] : movementPanels)
        if (movement == panel)
            return { true, shown (id) };

    return { false, false };
}
