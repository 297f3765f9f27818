#pragma once

#include "devices/Device.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/DeviceComponent.h"

#include <optional>

class Glove;

/** The tile of a glove in the devices list: on top of the base tile it shows the current
    posture ("Training..." while its posture classifier trains) and pointing direction
    (polled every 100 ms), keeps the battery meter, the signal bars and its tooltip up
    to date, connects or disconnects from the connection
    button ("Open connection window" on a popup click) and offers "Save battery report"
    from the battery meter's menu. A click opens the glove inspector. Its menus do not
    hold the message loop: the device list may be rebuilt meanwhile, and an answer that
    comes after the tile went does nothing.

    Made through the tile-maker table (registerDevicePanels); the glove outlives it.
    Message thread only.
*/
class GloveComponent : public DeviceComponent,
                       public juce::Timer,
                       public Device::StatusListener
{
public:
    explicit GloveComponent (Glove& glove);
    ~GloveComponent() override;

    InspectorComponent* createInspector() override;
    void layOutContent (juce::Rectangle<int>& footer) override;
    void layOutExtraControls (juce::Rectangle<int>& column) override;

    /** The 100 ms poll: direction, posture and signal strength. */
    void timerCallback() override;

    void deviceStatusChanged (int deviceUniqueId, const juce::Identifier& status, const juce::var& value) override;

    /** The connection button's click, with the modifier keys of its press: connected, it
        disconnects; a popup click offers "Open connection window" (which forgets the
        glove's serial number and connects through the window); else it connects. */
    void connectionButtonClicked (const juce::ModifierKeys& mods);

    /** The battery meter's menu ("Save battery report"), answered asynchronously. */
    void showBatteryMenu();

    /** "Save battery report": a message box when the glove has no battery samples yet,
        else the battery report action (GloveViewHooks). */
    void saveBatteryReport();

    /** The tile's tooltip from the glove's cached versions (never queries the glove). */
    juce::String buildTooltip();

    /** The posture label while the glove's posture classifier trains. */
    static const char* const trainingText;

    BoldLabel postureLabel, directionLabel;
    IconButton firmwareUpdateButton { "published_with_changes_24px", ButtonStylePrimary, 0.5f };

    /** The display name of the device's input with that identifier (its identifier when
        the name is empty); nothing when the device has no such input. */
    static std::optional<juce::String> displayNameOfInput (const Device& device, const juce::String& identifier);

private:
    Glove& glove;

    // The button's click comes at release, when Linux has cleared the button flags:
    // whether it was a right-click is read from its press.
    PressModifiers pressModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveComponent)
};
