/*
 * Shows a sensor module's live state on its tile and turns clicks into connection commands. State
 * arrives by several routes: the button shares the module's connection Value, the transport label
 * follows the device's ValueTree, the battery comes through status callbacks, the direction
 * through the input receiver, and the signal bars from a polling timer. The constructor sets these
 * up and the destructor undoes the timer, the listener and the button's ties.
 */
#include "ui/devices/VantorDeviceComponent.h"

#include "gloves/VantorDevice.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/devices/VantorInspectorComponent.h"
#include "vantor/vantor.h"

namespace
{
    const juce::Identifier currentDirection { "CurrentDirection" };
}

VantorDeviceComponent::VantorDeviceComponent (VantorDevice& m)
    : DeviceComponent (m, true, true),
      DeviceInputMessageThreadReceiver (m),
      module (m)
{
    for (auto* label : { &directionLabel, &connectionTypeLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        // Clicks on the labels pass through to what lies beneath them.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    connectionStateButton.state.referTo (module.getConnectionStateValue());
    // onClick carries no modifiers, so this listener supplies those of the press, which
    // connectionButtonClicked() needs to tell a pop-up click from a plain one.
    connectionStateButton.addMouseListener (&pressModifiers, false);
    connectionStateButton.onClick = [this] { connectionButtonClicked (pressModifiers.mods); };

    // The tree callback reports changes only, so the value already stored is shown here.
    connectionTypeLabel.setText (connectionTypeText (deviceTree[VantorDevice::connectionTypeId]), juce::dontSendNotification);

    module.addStatusListener (this);
    listenToInput (currentDirection);
    startReplayTimer (41);
    startTimer (100);
}

VantorDeviceComponent::~VantorDeviceComponent()
{
    stopTimer();
    // Status callbacks must end before the tile goes, as the module lives on and would call a
    // deleted listener.
    module.removeStatusListener (this);
    connectionStateButton.removeMouseListener (&pressModifiers);
    connectionStateButton.onClick = nullptr;
    connectionStateButton.state.referTo (juce::Value());
}

InspectorComponent* VantorDeviceComponent::createInspector()
{
    return new VantorInspectorComponent (module);
}

//==============================================================================
juce::String VantorDeviceComponent::connectionTypeText (const juce::var& storedType)
{
    // A missing property reads as 0 and so as "Unknown". The unsigned cast turns a negative number
    // into a huge one: -1 passes the test below and ends in the default case, as USB.
    const auto stored = (juce::uint32) (int) storedType;
    if (stored <= 1)
        return "Unknown";

    using namespace vantor;
    VANTOR_ConnectionType type = VANTOR_ConnectionTypeUsb;
    switch (stored)
    {
        case 2: type = VANTOR_ConnectionTypeUsb; break;
        case 3: type = VANTOR_ConnectionTypeSerial; break;
        case 4: type = VANTOR_ConnectionTypeUdp; break;
        case 5: type = VANTOR_ConnectionTypeTcp; break;
        case 6: type = VANTOR_ConnectionTypeBluetooth; break;
        default: break;
    }

    const char* text = VANTOR_connection_type_to_string (type);
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}

juce::String VantorDeviceComponent::directionName (int index)
{
    static const char* names[] { "Forwards", "Backwards", "Left", "Right", "Up", "Down" };
    // The unsigned comparison rejects negative indexes as well as those above 5, so the array is
    // never read out of bounds.
    return (juce::uint32) index <= 5 ? names[index] : "";
}

void VantorDeviceComponent::deviceTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in other trees, such as children of the device's tree, are ignored.
    if (tree == deviceTree && property == VantorDevice::connectionTypeId)
        connectionTypeLabel.setText (connectionTypeText (tree[property]), juce::dontSendNotification);
}

void VantorDeviceComponent::qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex)
{
    // An index out of range leaves the last direction on show instead of blanking it.
    if (inputId == currentDirection && (juce::uint32) selectedIndex <= 5)
        directionLabel.setText (directionName (selectedIndex), juce::dontSendNotification);
}

void VantorDeviceComponent::deviceStatusChanged (int deviceUniqueId, const juce::Identifier& status, const juce::var& value)
{
    if (deviceUniqueId != module.getUniqueId())
        return;

    if (status == VantorDevice::batteryPercentage)
    {
        const auto level = (float) (double) value;
        // An unchanged level saves a repaint; NaN is dropped here because clamping would not
        // remove it, and the meter keeps its last level.
        if (level == batteryMeter.level || std::isnan (level))
            return;

        batteryMeter.level = juce::jlimit (0.0f, 1.0f, level);
        batteryMeter.updateTooltip();
        batteryMeter.repaint();
    }
    else if (status == VantorDevice::batteryChargingStatus)
    {
        // Any number above 0 counts as charging.
        batteryMeter.isCharging = (int) value > 0;
        batteryMeter.updateTooltip();
        batteryMeter.repaint();
    }
}

void VantorDeviceComponent::timerCallback()
{
    // The rates of the streams are summed before scaling: two streams at 15 and 20 packets a
    // second give 35 / 50 = 0.7. A sum that is not finite shows as no signal.
    float total = 0.0f;
    for (auto& stream : module.getConnectionAnalyser().getStreams())
        total += stream->getRate();

    signalStrength.setSignalStrength (std::isfinite (total) ? juce::jlimit (0.0f, 1.0f, total / 50.0f) : 0.0f);
}

void VantorDeviceComponent::layOutContent (juce::Rectangle<int>& area)
{
    // Takes the strip out of the caller's area, which is passed by reference and so shrinks for
    // whatever is laid out next. At an odd width of 101 the direction gets 50 px and the transport
    // 51.
    auto strip = area.removeFromBottom (juce::jmin (area.getHeight(), 20));
    const int w = strip.getWidth();
    directionLabel.setBounds (strip.removeFromLeft (juce::jmin (w, (int) (w * 0.5))));
    connectionTypeLabel.setBounds (strip);
}

//==============================================================================
void VantorDeviceComponent::connectionButtonClicked (const juce::ModifierKeys& mods)
{
    // Any state but 0 counts here, so a click during a search ends it. This test comes before the
    // pop-up one: the menu is offered only while disconnected.
    if ((int) module.getConnectionStateValue().getValue() != 0)
    {
        // Closed and released under the module's own lock, never from here.
        module.disconnect();
        return;
    }

    if (isPopupClick (mods))
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Open connection window");
        // The tile goes when the device is removed or another project loads meanwhile.
        if (ShownProject::promptScope (ShownProject::Part::project, this).showMenu (menu) == 1)
            module.connect (true);
        return;
    }

    module.connect (false);
}
