/*
 * Keeps the tile in step with the driver by three routes: the button shares the connection state,
 * tree changes update the identifier, and the replayed direction input updates its label. A
 * separate 100 ms timer turns the data rate into signal strength. Clicks go back to the driver
 * through connectionButtonClicked(), which decides between disconnecting, a menu and connecting.
 */
#include "ui/devices/MicrobitComponent.h"

#include "devices/drivers/Microbit.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/devices/MicrobitInspectorComponent.h"

namespace
{
    const juce::Identifier currentDirection { "CurrentDirection" };
}

MicrobitComponent::MicrobitComponent (Microbit& m)
    : DeviceComponent (m, true, false),
      DeviceInputMessageThreadReceiver (m),
      microbit (m)
{
    // The tree callback reports later changes only, so an identifier that is already stored has to
    // be shown here.
    if (deviceTree.hasProperty (MicrobitIds::connectedMicrobitId))
        showIdentifier (deviceTree[MicrobitIds::connectedMicrobitId].toString());

    connectionStateButton.state.referTo (microbit.connectedState);
    // onClick carries no modifiers, so a mouse listener on the button notes those of the press for
    // the lambda below.
    connectionStateButton.addMouseListener (&pressModifiers, false);
    connectionStateButton.onClick = [this] { connectionButtonClicked (pressModifiers.mods); };

    identifierLabel.setInterceptsMouseClicks (false, false);
    identifierLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (identifierLabel);

    directionLabel.setText ("Direction", juce::dontSendNotification);
    directionLabel.setInterceptsMouseClicks (false, false);
    directionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (directionLabel);

    listenToInput (currentDirection);
    startReplayTimer (41);
    startTimer (100);
}

MicrobitComponent::~MicrobitComponent()
{
    stopTimer();
    if (client != nullptr)
        client->stopTimer();
    // pressModifiers belongs to this class and is destroyed before the inherited button, which
    // must not keep a pointer to it.
    connectionStateButton.removeMouseListener (&pressModifiers);
    connectionStateButton.onClick = nullptr;
    connectionStateButton.state.referTo (juce::Value());
}

InspectorComponent* MicrobitComponent::createInspector()
{
    return new MicrobitInspectorComponent (microbit);
}

void MicrobitComponent::showIdentifier (const juce::String& id)
{
    identifierLabel.setText (id.substring (0, 8), juce::dontSendNotification);
    resized();
}

void MicrobitComponent::deviceTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == deviceTree && property == MicrobitIds::connectedMicrobitId)
        showIdentifier (tree[property].toString());
}

void MicrobitComponent::qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex)
{
    if (inputId != currentDirection)
        return;

    static const char* names[] { "Down", "Forwards", "Up" };
    // The unsigned cast covers both ends with one test: -1 becomes a huge number, fails it and
    // clears the label, while 1 shows Forwards.
    directionLabel.setText ((juce::uint32) selectedIndex <= 2 ? names[selectedIndex] : "", juce::dontSendNotification);
}

void MicrobitComponent::timerCallback()
{
    const auto stream = microbit.getOrientationAnalyser();
    signalStrength.setSignalStrength (stream != nullptr && stream->getRate() > 0.0f ? 1.0f : 0.0f);
    repaint();
}

void MicrobitComponent::layOutContent (juce::Rectangle<int>& area)
{
    auto strip = area.removeFromBottom (juce::jmin (area.getHeight(), 20));
    // The width is halved before the strip is cut, so a strip 75 wide gives 37 to the identifier
    // and 38 to the direction.
    identifierLabel.setBounds (strip.removeFromLeft (strip.getWidth() / 2));
    directionLabel.setBounds (strip);
}

void MicrobitComponent::connectionButtonClicked (const juce::ModifierKeys& mods)
{
    // This test precedes the pop-up test, so a pop-up click on a connected device disconnects it
    // as well and no menu appears.
    if ((int) microbit.connectedState.getValue() == 1)
    {
        microbit.disconnectByUser();
        return;
    }

    if (isPopupClick (mods))
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Open connection window");
        // The tile goes when the device is removed or another project loads meanwhile.
        if (ShownProject::promptScope (ShownProject::Part::project, this, deviceTree).showMenu (menu) == 1)
        {
            // Reached only when the menu item was picked; dismissing the menu neither changes the
            // tree nor connects. The stored identifier is overwritten before connect() so that the
            // attempt does not begin with the previous one in the tree.
            deviceTree.setProperty (MicrobitIds::connectedMicrobitId, "", nullptr);
            microbit.connect();
        }
        return;
    }

    microbit.connect();
}
