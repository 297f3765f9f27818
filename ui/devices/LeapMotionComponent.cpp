/*
 * Shows hand tracking as signal strength and the recognised posture as text. The constructor
 * subscribes to two inputs and then starts the replay timer; the receiver hands their values to
 * the two qualifier callbacks, which filter by identifier. Posture indices become names looked up
 * on the device.
 */
#include "ui/devices/LeapMotionComponent.h"

#include "devices/drivers/LeapMotion.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/devices/LeapMotionInspectorComponent.h"

namespace
{
    const juce::Identifier isTrackingHand { "IsTrackingHand" };
    const juce::Identifier postureState { "PostureState" };
}

LeapMotionComponent::PostureLabel::PostureLabel()
{
    setJustificationType (juce::Justification::centred);
    lookAndFeelChanged();
}

void LeapMotionComponent::PostureLabel::lookAndFeelChanged()
{
    // The base runs first so that the font and colour set below are the ones that stay. The
    // constructor calls this method too, so a new label starts with them.
    PanelLabel::lookAndFeelChanged();
    setFont (juce::Font (11.0f));
    setColour (juce::Label::textColourId, getThemeColour (23, 39));
}

LeapMotionComponent::LeapMotionComponent (LeapMotion& l)
    : DeviceComponent (l, false, false),
      DeviceInputMessageThreadReceiver (l),
      leap (l)
{
    postureLabel.setText ("Fist", juce::dontSendNotification);
    postureLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (postureLabel);

    listenToInput (isTrackingHand);
    listenToInput (postureState);
    startReplayTimer (41);
}

LeapMotionComponent::~LeapMotionComponent() = default;

InspectorComponent* LeapMotionComponent::createInspector()
{
    return new LeapMotionInspectorComponent (leap);
}

void LeapMotionComponent::layOutContent (juce::Rectangle<int>& area)
{
    postureLabel.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 20)));
}

void LeapMotionComponent::qualifierUpdate (const juce::Identifier& inputId, int value)
{
    if (inputId == isTrackingHand)
        signalStrength.setSignalStrength ((float) value);
}

void LeapMotionComponent::qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex)
{
    if (inputId != postureState)
        return;

    if (selectedIndex == -1)
    {
        postureLabel.setText ("No Posture", juce::dontSendNotification);
    }
    else if (selectedIndex >= 0 && selectedIndex <= 5)
    {
        // Indices count from 0 but the identifiers from 1, so index 2 looks up Posture3. An empty
        // name falls back to the identifier itself; a failed lookup, like an index above 5, leaves
        // the previous text standing.
        const juce::Identifier posture ("Posture" + juce::String (selectedIndex + 1));
        if (auto name = inputDisplayName (leap, posture))
            postureLabel.setText (name->isNotEmpty() ? *name : posture.toString(), juce::dontSendNotification);
    }

    repaint();
}
