/*
 * Connects a sensor module's inspector controls to the module and feeds its orientation panel.
 * Button clicks go straight to the module; pitch, roll and yaw come back through the input
 * receiver into movementValueReceived(), which stores them in the panel's widgets and repaints it.
 * The connection window hangs on this inspector and is closed along with it.
 */
#include "ui/devices/VantorInspectorComponent.h"

#include "gloves/VantorDevice.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/HelpTextManager.h"

VantorInspectorComponent::VantorInspectorComponent (VantorDevice& m)
    : InspectorComponent (m.getIconName()),
      DeviceInputMessageThreadReceiver (m),
      module (m)
{
    bindDeviceNameAndMute (*this, module.getValueTree());

    orientationPanel = addPanel<OrientationPanelComponent> (true);
    orientationPanel->setForwardsButton.onClick = [this] { module.setForwards(); };

    connectionInfoButton.setTitle ("Connection Info");
    connectionInfoButton.setTooltip (HelpTextManager::getHelpText (4));
    connectionInfoButton.onClick = [this] { openConnectionWindow(); };
    addAndMakeVisible (connectionInfoButton);

    strobeButton.setButtonText ("Strobe");
    strobeButton.onClick = [this] { module.strobe(); };
    addAndMakeVisible (strobeButton);

    // These names must match the ones compared in movementValueReceived(), or a value arrives and
    // is ignored.
    for (auto* id : { "Pitch", "Roll", "Yaw" })
        listenToInput (id);
    startReplayTimer (41);
}

VantorInspectorComponent::~VantorInspectorComponent()
{
    // Closed first, while the inspector it was opened from is still whole.
    connectionWindow.window.reset();
}

void VantorInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // The info button is a square at the right end, with Strobe 10 px to its left. In a 200 x 24
    // header at x = 0 they span 176 to 200 and 86 to 166; in a narrow one the widths shrink to 0
    // rather than go negative.
    const int side = juce::jmin (area.getWidth(), area.getHeight());
    connectionInfoButton.setBounds (area.getRight() - side, area.getY(), side, area.getHeight());

    const int rest = area.getWidth() - side;
    const int gap = juce::jmin (rest, 10);
    const int width = juce::jmin (rest - gap, 80);
    strobeButton.setBounds (area.getX() + (rest - gap) - width, area.getY(), width, area.getHeight());
}

void VantorInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    if (orientationPanel == nullptr)
        return;

    if (inputId == juce::Identifier ("Pitch"))
    {
        // A NaN pitch or yaw leaves the bar at its last value, since clamping would let it
        // through. Roll is handed to its dial as received.
        if (! std::isnan (value))
            orientationPanel->pitchBar.value = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (inputId == juce::Identifier ("Roll"))
    {
        orientationPanel->rollDial.value = value;
    }
    else if (inputId == juce::Identifier ("Yaw"))
    {
        if (! std::isnan (value))
            orientationPanel->yawBar.value = juce::jlimit (0.0f, 1.0f, value);
    }

    orientationPanel->repaint();
}

void VantorInspectorComponent::openConnectionWindow()
{
    connectionWindow.open (*this, "Connection Info - " + module.getValueTree()["UserDeviceName"].toString(),
                           module.getConnectionAnalyser());
}
