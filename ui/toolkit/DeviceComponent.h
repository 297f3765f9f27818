#pragma once

#include "model/PropertyOwner.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/StatusWidgets.h"

#include <memory>

class Device;

/** Base of every device tile: the card that stands for one device in the devices list.

    It shows the device's user name (edited in place), a delete button, the mute
    ("power") switch, the connection-state, battery and signal indicators that the
    subclass feeds, and the device's icon. A click on the card selects the device
    through the device list's "CurrentDevice"; the tile of the device that becomes
    current shows its inspector. A click on the current device's card changes nothing:
    it notifies "CurrentDeviceChosenAgain", and the tile shows its inspector again. A
    right- or Ctrl-click also offers "Convert To...".

    The tile listens to the device list node, so it hears every property change of the
    list and of every device below it; deviceTreePropertyChanged() sees them all.
    Deleting and converting rebuild the device list (and so delete this tile): both are
    posted, carrying the device's node or id, never the tile. Message thread only.
*/
class DeviceComponent : public juce::Component,
                        public Inspectable,
                        public juce::ValueTree::Listener,
                        public juce::SettableTooltipClient
{
public:
    DeviceComponent (Device& device, bool showConnectionState, bool showBattery);
    ~DeviceComponent() override;

    /** Every tile returns a new inspector of its device, owned by the caller. */
    InspectorComponent* createInspector() override = 0;

    //==============================================================================
    /** Called after the base's own handling of every property change that reaches the
        tile (of the device list and of any device node below it). */
    virtual void deviceTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The device's node in the device list. */
    const juce::ValueTree& getDeviceTree() const noexcept   { return deviceTree; }

    /** The device's icon in theme colour 41 (light) or 40 (dark); empty when there is none. */
    virtual std::shared_ptr<juce::Drawable> getDeviceIcon();

    virtual float getIconScale()    { return 0.85f; }

    /** Draws the icon scaled by getIconScale(), centred in the area. */
    virtual void paintDeviceIcon (juce::Graphics& g, const juce::Rectangle<int>& area);

    /** Places the subclass's controls in the footer strip, consuming it as they go. */
    virtual void layOutContent (juce::Rectangle<int>& footer) {}

    /** Places further controls in what is left of the right-hand column. */
    virtual void layOutExtraControls (juce::Rectangle<int>& column) {}

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    /** The "Convert To..." items: menu id 1.. and the device type each stands for. */
    struct ConversionItem { int id; const char* text; const char* deviceType; };
    static const ConversionItem conversionItems[3];

    TextBox nameBox { TextBoxStyleOutlined };
    IconButton closeButton { "close_24px", ButtonStylePrimary, 0.5f };
    IconButton powerButton { "power_rounded_24px", ButtonStylePrimaryMute, 0.65f };
    ConnectionStateButton connectionStateButton;
    BatteryMeterComponent batteryMeter;
    SignalStrengthComponent signalStrength;

protected:
    Device& device;
    juce::ValueTree deviceTree;
    const bool showConnectionState;
    const bool showBattery;

private:
    juce::ValueTree deviceListTree;   // the node listened to

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceComponent)
};
