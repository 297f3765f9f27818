#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/toolkit/DeviceComponent.h"

class LeapMotion;

/** The Leap Motion's tile: full bars while a hand is tracked, and the name of the
    recognised posture under the icon. Message thread only; the device outlives its tile.
*/
class LeapMotionComponent : public DeviceComponent,
                            public DeviceInputMessageThreadReceiver
{
public:
    explicit LeapMotionComponent (LeapMotion& leap);
    ~LeapMotionComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override                        { return 0.7f; }
    void layOutContent (juce::Rectangle<int>& area) override;

    void movementValueReceived (const juce::Identifier&, float) override {}
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier& inputId, int value) override;
    void qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex) override;

    /** The posture label: 11 pt, theme colour 23 (light) or 39 (dark). */
    struct PostureLabel : public PanelLabel
    {
        PostureLabel();
        void lookAndFeelChanged() override;
    };

    LeapMotion& leap;
    PostureLabel postureLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LeapMotionComponent)
};
