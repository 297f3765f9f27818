/*
 * Routes the device's live inputs to the panels that draw them. The constructor creates the panels
 * and ties the controls to the device tree, then subscribes to each input by name and starts the
 * replay timer. After that the callbacks compare the incoming name and write straight into the
 * panel's fields. An input therefore needs both a subscription here and a matching branch in a
 * callback.
 */
#include "ui/devices/LeapMotionInspectorComponent.h"

#include "devices/drivers/LeapMotion.h"
#include "ui/devices/posture/PosturePanelComponent.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/HelpTextManager.h"

LeapMotionInspectorComponent::LeapMotionInspectorComponent (LeapMotion& l)
    : InspectorComponent (l.getIconName()),
      DeviceInputMessageThreadReceiver (l),
      leap (l)
{
    flexPanel = addPanel<LeapMotionFlexPanel> (leap);
    flexPanel->setTooltip (HelpTextManager::getHelpText (60));
    orientationPanel = addPanel<OrientationPanelComponent> (false);
    handPositionPanel = addPanel<HandPositionPanel>();
    handPositionPanel->setTooltip (HelpTextManager::getHelpText (61));
    drumHitPanel = addPanel<DrumHitPanelComponent> (false, false, true, true);
    addPanel<PosturePanelComponent> (leap.getPostureClassifier(), LeapMotionIds::numPostures, "Posture");

    bindDeviceNameAndMute (*this, leap.getValueTree());

    handLabel.setText ("Hand:", juce::dontSendNotification);
    handLabel.setJustificationType (juce::Justification::right);
    handLabel.setTooltip (HelpTextManager::getHelpText (62));
    addAndMakeVisible (handLabel);

    handChooser.addItem ("Nearest", LeapMotionIds::nearest);
    handChooser.addItem ("Left", LeapMotionIds::left);
    handChooser.addItem ("Right", LeapMotionIds::right);
    handChooser.setTooltip (HelpTextManager::getHelpText (62));
    addAndMakeVisible (handChooser);
    // The chooser and the tree property share one value, so a choice is written to the tree and a
    // change in the tree moves the chooser. The item ids above are the stored values, so
    // renumbering them changes what saved settings mean. The null undo manager keeps choices out
    // of undo.
    handChooser.getSelectedIdAsValue().referTo (juce::ValueTree (leap.getValueTree()).getPropertyAsValue (LeapMotionIds::handToUse, nullptr));

    for (auto* id : { "HeightPosition", "LeftToRightPosition", "FrontToBackPosition", "Pitch", "Roll", "Yaw",
                      "DrumHitDown", "DrumHitUp" })
        listenToInput (id);
    for (auto* joint : LeapMotionFlexPanel::jointNames())
        listenToInput (joint);
    startReplayTimer (41);
}

void LeapMotionInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // The chooser takes its width first and the label gets what remains: a header 100 wide gives
    // 75 to the chooser and 25 to the label.
    const int chooserWidth = juce::jmin (area.getWidth(), 75);
    handChooser.setBounds (area.removeFromRight (chooserWidth));
    handLabel.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 50)));
}

void LeapMotionInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    const auto name = inputId.toString();

    if (handPositionPanel != nullptr && name.endsWith ("Position"))
    {
        if (name == "HeightPosition")
            handPositionPanel->height = value;
        else if (name == "FrontToBackPosition")
            handPositionPanel->frontToBack = value;
        else if (name == "LeftToRightPosition")
            handPositionPanel->leftToRight = value;
        handPositionPanel->repaint();
    }

    if (orientationPanel != nullptr && (name == "Pitch" || name == "Yaw" || name == "Roll"))
    {
        // Roll reaches the dial unchanged. Pitch and yaw skip NaN, which jlimit would let through,
        // so the bar keeps its last value; other values are clamped, so 1.2 shows as 1.
        if (name == "Roll")
            orientationPanel->rollDial.value = value;
        else if (! std::isnan (value))
            (name == "Pitch" ? orientationPanel->pitchBar : orientationPanel->yawBar).value = juce::jlimit (0.0f, 1.0f, value);
        orientationPanel->repaint();
    }

    if (flexPanel != nullptr)
    {
        const auto& joints = LeapMotionFlexPanel::jointNames();
        // No repaint is asked for here: the flex panel redraws on its own timer and picks up the
        // stored bend then.
        for (size_t i = 0; i < joints.size(); ++i)
            if (name == joints[i])
                flexPanel->joints[i] = value;
    }
}

void LeapMotionInspectorComponent::eventReceived (const juce::Identifier& inputId, float)
{
    if (drumHitPanel == nullptr)
        return;

    // The command is posted to the message queue, so the panel reacts after this callback has
    // returned. The event's value plays no part.
    if (inputId == juce::Identifier ("DrumHitDown"))
        drumHitPanel->postCommandMessage (2);
    else if (inputId == juce::Identifier ("DrumHitUp"))
        drumHitPanel->postCommandMessage (3);
}
