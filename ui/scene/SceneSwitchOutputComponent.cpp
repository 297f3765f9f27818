/*
 * Shows the titles of an arrangement's children in a combo box and ties the choice to one property
 * of the bound tree. Binding climbs from that tree to its arrangement, fills the box and selects
 * silently; a later choice comes back through comboBoxChanged, which writes the property.
 */
#include "ui/scene/SceneSwitchOutputComponent.h"

#include "model/Arrangement.h"
#include "model/ValueConversion.h"
#include "ui/toolkit/HelpTextManager.h"

SceneSwitchOutputComponent::SceneSwitchOutputComponent()
{
    sceneLabel.setText ("Scene", juce::dontSendNotification);
    sceneLabel.setTooltip (HelpTextManager::getHelpText (123));
    sceneBox.setTooltip (HelpTextManager::getHelpText (123));
    addAndMakeVisible (sceneLabel);
    addAndMakeVisible (sceneBox);
    sceneBox.addListener (this);
}

SceneSwitchOutputComponent::~SceneSwitchOutputComponent() = default;

void SceneSwitchOutputComponent::setValueTree (const juce::ValueTree& t)
{
    output = t;
    sceneBox.clear (juce::dontSendNotification);

    auto arrangement = output.getParent();
    while (arrangement.isValid() && ! arrangement.hasType ("ARRANGEMENT"))
        arrangement = arrangement.getParent();

    for (int j = 0; j < arrangement.getNumChildren(); ++j)
        sceneBox.addItem (arrangement.getChild (j)["Title"].toString(), j + 1);

    const int target = varToInt (output[ArrangementIds::sceneToSwitchTo], 1);
    // Item ids are child index plus 1, so they match the stored number. With 3 scenes, 3 passes as
    // 2 < 3 and is selected; 4 or 0 gives id 0, which selects nothing.
    sceneBox.setSelectedId (juce::isPositiveAndBelow (target - 1, sceneBox.getNumItems()) ? target : 0, juce::dontSendNotification);
    resized();
}

void SceneSwitchOutputComponent::comboBoxChanged (juce::ComboBox*)
{
    if (! output.isValid())
        return;

    const int index = sceneBox.getSelectedItemIndex();
    output.setProperty (ArrangementIds::sceneToSwitchTo, index >= 0 ? index + 1 : 1, nullptr);
}

void SceneSwitchOutputComponent::resized()
{
    sceneLabel.setBounds (0, 10, 100, 20);
    sceneBox.setBounds (110, 10, 150, 20);
}
