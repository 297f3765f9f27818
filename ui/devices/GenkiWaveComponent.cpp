/*
 * Shows a ring's live state on its tile and lets the connection button connect or disconnect it.
 * Data arrives by three routes: the pointing direction as a device input, battery changes as
 * status messages, and the data rate by polling once a second. The constructor sets up all three,
 * and the destructor detaches the tile from the ring, which lives longer.
 */
#include "ui/devices/GenkiWaveComponent.h"
#include "ui/devices/GenkiWaveInspectorComponent.h"

#include "devices/PointingDirections.h"
#include "devices/drivers/GenkiWave.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"

GenkiWaveComponent::GenkiWaveComponent (GenkiWave& w)
    : DeviceComponent (w, true, true),
      DeviceInputMessageThreadReceiver (w),
      wave (w)
{
    directionLabel.setJustificationType (juce::Justification::centred);
    directionLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x1c000000));
    addAndMakeVisible (directionLabel);

    // The button shares the ring's own state value, so it follows connection changes without a
    // listener here.
    connectionStateButton.state.referTo (wave.connectionState);
    connectionStateButton.addMouseListener (&pressModifiers, false);
    connectionStateButton.onClick = [this] { connectionButtonClicked (pressModifiers.mods); };

    wave.addStatusListener (this);
    listenToInput ("CurrentDirection");
    startReplayTimer (41);
    startTimer (1000);
}

GenkiWaveComponent::~GenkiWaveComponent()
{
    wave.removeStatusListener (this);
    stopTimer();
    // The button belongs to the base class and is destroyed after this class's members, so it must
    // let go of pressModifiers first.
    connectionStateButton.removeMouseListener (&pressModifiers);
}

InspectorComponent* GenkiWaveComponent::createInspector()
{
    return new GenkiWaveInspectorComponent (wave);
}

void GenkiWaveComponent::layOutContent (juce::Rectangle<int>& footer)
{
    directionLabel.setBounds (footer);
}

void GenkiWaveComponent::qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex)
{
    // An index outside the known directions leaves the last name standing.
    if (inputId.toString() == "CurrentDirection" && juce::isPositiveAndBelow (selectedIndex, PointingDirections::numDirections))
        directionLabel.setText (PointingDirections::getDirectionName (selectedIndex), juce::dontSendNotification);
}

void GenkiWaveComponent::deviceStatusChanged (int, const juce::Identifier& status, const juce::var& value)
{
    if (status == DeviceIds::batteryPercentage)
    {
        const auto level = (float) value;
        // NaN is dropped here because jlimit would let it through to the meter.
        if (std::isnan (level) || level == batteryMeter.level)
            return;   // an equal value changes nothing at all

        batteryMeter.level = juce::jlimit (0.0f, 1.0f, level);
        batteryMeter.updateTooltip();
        batteryMeter.repaint();
    }
    else if (status == DeviceIds::batteryIsCharging)
    {
        batteryMeter.isCharging = (bool) value;
        batteryMeter.updateTooltip();
        batteryMeter.repaint();
    }
}

void GenkiWaveComponent::timerCallback()
{
    if (auto stream = wave.getDataStreamAnalyser())
    {
        const float rate = stream->getRate();
        // A rate of 45 gives 0.45; 100 and above fill the bars, and a negative rate shows as none.
        signalStrength.setSignalStrength (rate < 0.0f ? 0.0f : juce::jmin (rate, 100.0f) / 100.0f);
    }
}

void GenkiWaveComponent::connectionButtonClicked (const juce::ModifierKeys& mods)
{
    // Any state but 0 means disconnect, whatever keys were held, so the popup menu can open only
    // from state 0.
    if (wave.getConnectionStateMirror() != 0)
    {
        wave.disconnect();   // also cancels a connection still being made
        return;
    }

    if (isPopupClick (mods))
    {
        juce::PopupMenu menu;
        // The item's id, 1, is what the answer is compared with; any other answer leaves the
        // stored address and the connection alone.
        menu.addItem (1, "Open connection window");
        // The tile goes with its device: a removal or a load meanwhile cancels the menu.
        ShownProject::promptScope (ShownProject::Part::project, this, deviceTree).showMenuAsync (menu, [this] (int chosen)
        {
            if (chosen != 1)
                return;

            deviceTree.setProperty (GenkiWaveIds::deviceAddress, juce::String(), nullptr);
            wave.connect (true);
        });
        return;
    }

    wave.connect (false);
}
