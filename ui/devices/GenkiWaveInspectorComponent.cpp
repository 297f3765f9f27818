/*
 * Shows a ring's orientation, buttons and taps in three panels, with its name, mute switch, hand
 * choice and connection details in the header. The header controls are bound to the device tree,
 * so an edit goes straight into it. Input values come through the message-thread receiver and are
 * sorted by input name: movement values go to the orientation and tap panels, qualifier values to
 * the buttons panel.
 */
#include "ui/devices/GenkiWaveInspectorComponent.h"
#include "ui/devices/GenkiWavePanelComponents.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"

#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/genki/WaveApiDevice.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "tools/analysis/connection/ConnectionAnalysisComponent.h"
#include "ui/toolkit/HelpTextManager.h"

#include <cmath>

GenkiWaveInspectorComponent::GenkiWaveInspectorComponent (GenkiWave& w)
    : InspectorComponent (w.getIconName()),
      DeviceInputMessageThreadReceiver (w),
      wave (w)
{
    // The panels are made before any input is listened to, because the receiving methods use these
    // pointers unchecked.
    orientationPanel = addPanel<OrientationPanelComponent> (true);
    buttonsPanel = addPanel<GenkiWaveButtonsPanel>();
    tapPanel = addPanel<GenkiWaveTapPanel>();

    auto tree = wave.getValueTree();
    titleBox.getTextValue().referTo (tree.getPropertyAsValue ("UserDeviceName", nullptr));
    titleBox.setEditable (true, false, false);
    titleBox.setTooltip ("Device Name");
    powerButton.getToggleStateValue().referTo (tree.getPropertyAsValue ("Mute", nullptr));
    showPowerButton = true;
    addAndMakeVisible (powerButton);

    connectionInfoButton.setTooltip (HelpTextManager::getHelpText (4));
    connectionInfoButton.onClick = [this] { openConnectionInfo(); };
    addAndMakeVisible (connectionInfoButton);

    orientationPanel->setForwardsButton.onClick = [this] { setForwards(); };

    handLabel.setText ("Hand", juce::dontSendNotification);
    handLabel.setJustificationType (juce::Justification::right);
    addAndMakeVisible (handLabel);

    handBox.addItem ("Left", 1);
    handBox.addItem ("Right", 2);
    // The tree stores the item id itself, 1 for left and 2 for right; a combo box reads 0 as
    // nothing selected.
    handBox.getSelectedIdAsValue().referTo (tree.getPropertyAsValue (GenkiWaveIds::handToUse, nullptr));
    addAndMakeVisible (handBox);

    // These names must match the ones the receiving methods compare with, or the value arrives and
    // changes no control.
    for (auto* id : { "Pitch", "Roll", "Yaw", "TapSignal", "ButtonStateA", "ButtonStateB", "ButtonStateC" })
        listenToInput (id);
    startReplayTimer (41);
}

GenkiWaveInspectorComponent::~GenkiWaveInspectorComponent() = default;

void GenkiWaveInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // Places the controls from the right edge inwards. In an area 200 wide and 20 high, the info
    // button takes the last 20 pixels, a gap of 5 follows, the hand box is 58 wide at x + 116, and
    // the label is 35 wide at x + 80. The jmin calls keep the remaining width from going below
    // zero in a narrow header.
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int s = juce::jmin (w, h);
    connectionInfoButton.setBounds (x + w - s, y + 1, s, juce::jmax (h - 2, 0));

    int rest = w - s;
    rest -= juce::jmin (rest, 5);
    const int b = juce::jmin (rest, 60);
    handBox.setBounds (x + rest - b + 1, y + 1, juce::jmax (b - 2, 0), juce::jmax (h - 2, 0));

    rest -= b;
    const int l = juce::jmin (rest, 35);
    handLabel.setBounds (x + rest - l, y, l, h);
}

void GenkiWaveInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    const auto id = inputId.toString();
    if (id == "Pitch")
    {
        // A NaN keeps the bar at its last value, since jlimit would not stop it.
        if (! std::isnan (value))
            orientationPanel->pitchBar.value = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (id == "Yaw")
    {
        if (! std::isnan (value))
            orientationPanel->yawBar.value = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (id == "Roll")
    {
        // Unlike pitch and yaw, roll reaches the dial unclamped and without a NaN check.
        orientationPanel->rollDial.value = value;
    }

    orientationPanel->repaint();

    if (id == "TapSignal")
        tapPanel->tap (value);
}

void GenkiWaveInspectorComponent::qualifierUpdate (const juce::Identifier& inputId, int value)
{
    const auto id = inputId.toString();
    // The letter gives the slot: for i = 1 the name is "ButtonStateB" and pressed[1] is set. Any
    // value but 0 counts as pressed.
    for (int i = 0; i < 3; ++i)
        if (id == juce::String ("ButtonState") + (char) ('A' + i))
        {
            buttonsPanel->pressed[(size_t) i] = value != 0;
            buttonsPanel->repaint();
        }
}

void GenkiWaveInspectorComponent::setForwards()
{
    // Without a link to the ring the click does nothing.
    if (auto* link = wave.getLink())
        link->sendRequest (7);
}

void GenkiWaveInspectorComponent::openConnectionInfo()
{
    // The title takes the device's name as it is at the click.
    DialogWindowManager::getInstance()->openDialogWindow (
        vorlet::PromptScope (this, wave.getValueTree()),
        "Connection Info - " + wave.getValueTree()["UserDeviceName"].toString(),
        new ConnectionAnalysisComponent (wave.getConnectionAnalyser()));
}
