/*
 * Feeds the orientation and drum panels from replayed inputs and passes the user's choices back to
 * the driver. The constructor creates the panels before it wires the forwards button and starts
 * the replay timer, since both depend on them. The model choice travels through the device tree,
 * while the forwards and connection buttons call methods directly.
 */
#include "ui/devices/MicrobitInspectorComponent.h"

#include "devices/drivers/Microbit.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/HelpTextManager.h"

MicrobitInspectorComponent::MicrobitInspectorComponent (Microbit& m)
    : InspectorComponent (m.getIconName()),
      DeviceInputMessageThreadReceiver (m),
      microbit (m)
{
    microbitPanel = addPanel<MicrobitPanelComponent> (microbit);
    orientationPanel = addPanel<OrientationPanelComponent> (true);
    drumHitPanel = addPanel<DrumHitPanelComponent> (false, false, true, true);

    bindDeviceNameAndMute (*this, microbit.getValueTree());
    orientationPanel->setForwardsButton.onClick = [this] { microbit.setForwards(); };

    connectionInfoButton.setTitle ("Connection Info");
    connectionInfoButton.setTooltip (HelpTextManager::getHelpText (4));
    connectionInfoButton.onClick = [this] { openConnectionWindow(); };
    addAndMakeVisible (connectionInfoButton);

    modelChooser.addItem ("Micro:bit V1", 1);
    modelChooser.addItem ("Micro:bit V2", 2);
    // The item ids 1 and 2 are the very values held in the tree, and the link works both ways:
    // loading a different value there moves the chooser.
    modelChooser.getSelectedIdAsValue().referTo (juce::ValueTree (microbit.getValueTree()).getPropertyAsValue (MicrobitIds::microbitModel, nullptr));
    addAndMakeVisible (modelChooser);

    modelLabel.setText ("Model:", juce::dontSendNotification);
    modelLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (modelLabel);

    for (auto* id : { "Pitch", "Roll", "Yaw", "DrumHit" })
        listenToInput (id);
    startReplayTimer (41);
}

MicrobitInspectorComponent::~MicrobitInspectorComponent()
{
    // Closes the connection window while the inspector's other members still exist.
    connectionWindow.window.reset();
}

void MicrobitInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // The button is a square as high as the header and is placed first, so it keeps its room when
    // space is short. A header of 180 by 30 gives it 30, the label 45 and the chooser 100, leaving
    // 5 unused.
    const int side = juce::jmin (area.getWidth(), area.getHeight());
    connectionInfoButton.setBounds (area.removeFromRight (side));
    modelLabel.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 45)));
    modelChooser.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 100)));
}

void MicrobitInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    if (orientationPanel == nullptr)
        return;

    if (inputId == juce::Identifier ("Pitch"))
    {
        // NaN would pass through jlimit, so it is skipped and the bar keeps its last value.
        // Anything else is clamped: -0.2 is drawn as 0.
        if (! std::isnan (value))
            orientationPanel->pitchBar.value = juce::jlimit (0.0f, 1.0f, value);
        orientationPanel->pitchBar.repaint();
    }
    else if (inputId == juce::Identifier ("Yaw"))
    {
        if (! std::isnan (value))
            orientationPanel->yawBar.value = juce::jlimit (0.0f, 1.0f, value);
        orientationPanel->yawBar.repaint();
    }
    else if (inputId == juce::Identifier ("Roll"))
    {
        // Unlike pitch and yaw, roll is handed over without a NaN test or a clamp.
        orientationPanel->rollDial.value = value;
        orientationPanel->rollDial.repaint();
    }
}

void MicrobitInspectorComponent::eventReceived (const juce::Identifier& inputId, float)
{
    if (drumHitPanel != nullptr && inputId == juce::Identifier ("DrumHit"))
        drumHitPanel->flash (DrumHitPanelComponent::slap);
}

void MicrobitInspectorComponent::openConnectionWindow()
{
    // The analyser is fetched on each opening, so the window gets the one the driver returns at
    // that moment.
    connectionWindow.open (*this, "Micro:bit Connection Info", microbit.getConnectionAnalyser());
}
