#pragma once

#include "devices/Device.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <juce_gui_extra/juce_gui_extra.h>

class Glove;

/** One flex sensor's bar: fills from the bottom in proportion to `value` (0 straight,
    1 fully bent); the value is kept as received. */
class FlexSensorValueIndicator : public juce::Component
{
public:
    FlexSensorValueIndicator() = default;
    void paint (juce::Graphics& g) override;

    float value = 0.5f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlexSensorValueIndicator)
};

/** A round button in its button colour (juce::TextButton::buttonColourId), lighter while
    the pointer is over it. */
class LedButton : public juce::TextButton
{
public:
    LedButton() = default;

    /** The colour drawn for a button colour, lightened (5/7 of the way to white kept) when hovered. */
    static juce::Colour drawnColour (juce::Colour buttonColour, bool highlighted);

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedButton)
};

/** The "Glove" panel of the glove inspector: the glove's outline for its hand with eight
    live flex bars over the fingers, a round button in the LED's colour (click: pick a
    colour, which the glove shows at once), and calibrate, glove-button and haptic buttons.

    The inspector feeds it the flex values and the button state; the panel holds the glove
    for its life and listens to its "LEDColour" status. The colour call-out may outlive the
    panel: the panel keeps it by SafePointer and stops listening when it goes. Message
    thread only.
*/
class GlovePanelComponent : public juce::Button::Listener,
                            public juce::ChangeListener,
                            public InspectorPanelComponent,
                            public juce::Timer,
                            public Device::StatusListener
{
public:
    static constexpr int numFlexSensors = 8;

    GlovePanelComponent (Glove& glove, int hand);
    ~GlovePanelComponent() override;

    int getPreferredWidth() override   { return 250; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int> body) override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void deviceStatusChanged (int deviceUniqueId, const juce::Identifier& status, const juce::var& value) override;

    /** Lights the calibrate button while the glove tracks its flex range (every 100 ms). */
    void timerCallback() override;

    /** The calibrate button: asks the glove for a calibration and shows "Calibrating..."
        until the user presses its OK, which ends it; pressed while the glove tracks, it
        ends the calibration at once. The box closes by itself with this panel, the
        glove's removal or a load, and the calibration is then abandoned. */
    void calibrate();

    /** The glove-button indicator's menu of predefined behaviours (a popup click). The
        menu does not hold the message loop; an answer that comes after the panel went
        does nothing. */
    void showButtonBehaviourMenu();

    /** A flex value from the inspector: stored as received, the bar repainted. */
    void setFlexValue (int index, float value);

    /** The colour selector opened last, while it is open; else null. */
    juce::ColourSelector* getOpenSelector() const noexcept   { return selector.getComponent(); }

    Glove& glove;
    const int hand;   // 0 left, 1 right, other: no hand

    juce::OwnedArray<FlexSensorValueIndicator> flexIndicators;
    LedButton ledButton;
    IconButton hapticButton { "airware_24px", ButtonStylePrimary, 0.5f };
    IconButton gloveButtonIndicator { "all_out_24px", ButtonStylePrimary, 0.6f };
    IconButton calibrateButton { "earthquake_24px", ButtonStylePrimary, 0.6f };

private:
    juce::Component::SafePointer<juce::ColourSelector> selector;
    bool calibrationWaiting = false;   // a calibration this panel began waits for the box

    // The indicator's click comes at release, when Linux has cleared the button flags:
    // whether it was a right-click is read from its press.
    PressModifiers pressModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlovePanelComponent)
};
