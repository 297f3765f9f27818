/*
 * Fills the suit's inspector with two posture panels and a stick figure, and keeps the figure
 * moving. The constructor maps each coordinate's input id to a point and an axis and subscribes to
 * ids built the same way. Values then arrive in movementValueReceived(), which looks the id up and
 * writes the number into the figure's point array. The connection window is opened on demand over
 * the suit's analyser.
 */
#include "ui/devices/XsensInspectorComponent.h"

#include "devices/drivers/XsensController.h"
#include "ui/devices/DeviceInspectorBindings.h"

XsensInspectorComponent::XsensInspectorComponent (XsensController& s)
    : InspectorComponent (s.getIconName()),
      DeviceInputMessageThreadReceiver (s),
      suit (s)
{
    lowerBodyPanel = addPanel<PosturePanelComponent> (suit.lowerBodyClassifier, XsensIds::numPostures, "Lower Body Posture");
    upperBodyPanel = addPanel<PosturePanelComponent> (suit.upperBodyClassifier, XsensIds::numPostures, "Upper Body Posture");
    stickPersonPanel = addPanel<StickPersonPanel>();

    bindDeviceNameAndMute (*this, suit.getValueTree());

    connectionInfoButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    connectionInfoButton.onClick = [this] { openConnectionWindow(); };
    addAndMakeVisible (connectionInfoButton);

    const auto& names = StickPersonPanel::segmentNames();
    for (int point = 0; point < StickPersonPanel::numPoints; ++point)
    {
        const juce::String name (names[(size_t) point]);
        // The ids here and in listenToInput must be spelled alike, "XPostion" included: an id
        // missing from the map is dropped on arrival.
        positionInputs[juce::Identifier (name + "XPostion")] = { point, false };
        positionInputs[juce::Identifier (name + "YPostion")] = { point, true };
    }

    using P = StickPersonPanel;
    for (auto point : { P::head, P::neck, P::hips, P::leftShoulder, P::leftUpperArm, P::leftLowerArm, P::leftHand,
                        P::rightShoulder, P::rightUpperArm, P::rightLowerArm, P::rightHand,
                        P::leftUpperLeg, P::leftLowerLeg, P::leftFoot, P::rightUpperLeg, P::rightLowerLeg, P::rightFoot })
    {
        const juce::String name (names[(size_t) point]);
        listenToInput (name + "XPostion");
        listenToInput (name + "YPostion");
    }

    startReplayTimer (41);
}

XsensInspectorComponent::~XsensInspectorComponent()
{
    // Closed while the other members still exist, so the window goes before anything of this
    // inspector does.
    connectionWindow.window.reset();
}

void XsensInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    connectionInfoButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 90)));
}

void XsensInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    const auto found = positionInputs.find (inputId);
    if (found == positionInputs.end())
        return;

    // Only one coordinate is written per call, so a point may pair a new x with the y of an
    // earlier update.
    auto& point = stickPersonPanel->points[(size_t) found->second.point];
    (found->second.isY ? point.second : point.first) = value;
}

void XsensInspectorComponent::openConnectionWindow()
{
    connectionWindow.open (*this, "Connection Info - " + suit.getValueTree()["UserDeviceName"].toString(), suit.connectionAnalyser);
}
