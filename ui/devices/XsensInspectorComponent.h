#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/posture/PosturePanelComponent.h"
#include "ui/devices/ConnectionWindowSlot.h"
#include "ui/devices/StickPersonPanel.h"
#include "ui/toolkit/InspectorComponent.h"

#include <map>

class XsensController;

/** The Xsens suit's inspector: name, mute, a "Connection Info" button that opens the
    suit's connection statistics in a modal window, the two posture panels ("Lower Body
    Posture", "Upper Body Posture") and the live stick figure ("Body"), fed from the
    segments' position inputs through the receiver's 41-ms hand-over.

    Message thread only. A statistics window still open when the inspector goes is
    deleted with it; the window's dismissal callback holds only a SafePointer to the
    inspector, so it does nothing once the inspector is gone.
*/
class XsensInspectorComponent : public InspectorComponent,
                                public DeviceInputMessageThreadReceiver
{
public:
    explicit XsensInspectorComponent (XsensController& suit);
    ~XsensInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;

    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier&, int) override {}

    /** "Connection Info": opens the statistics window (replacing one opened before). */
    void openConnectionWindow();

    XsensController& suit;
    std::shared_ptr<PosturePanelComponent> lowerBodyPanel, upperBodyPanel;
    std::shared_ptr<StickPersonPanel> stickPersonPanel;
    juce::TextButton connectionInfoButton { "Connection Info" };
    ConnectionWindowSlot connectionWindow;

private:
    struct Coordinate { int point; bool isY; };
    std::map<juce::Identifier, Coordinate> positionInputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XsensInspectorComponent)
};
