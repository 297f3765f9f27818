#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "platform/PromptScope.h"
#include "ui/toolkit/InspectorComponent.h"

class Glove;
class GlovePanelComponent;
class OrientationPanelComponent;
class DrumHitPanelComponent;
class PosturePanelComponent;

/** The inspector page of a glove: its name and mute switch, the connection-info,
    health-check and (current gloves only) sleep buttons, and the panels "Glove",
    "Orientation", "Drum Hits" and "Posture", fed with the glove's live inputs.

    Made by the glove tile; the container owns it. The connection and health-check
    windows it opens are kept by SafePointer: a window dismissed by the user simply goes,
    and one still open when the page goes (or when its button is clicked again) is
    deleted by the page, so no window callback can reach a deleted page. The sleep
    window belongs to the dialog-window manager. Message thread only.
*/
class GloveInspectorComponent : public InspectorComponent,
                                public DeviceInputMessageThreadReceiver
{
public:
    explicit GloveInspectorComponent (Glove& glove);
    ~GloveInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;

    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier& inputId, float value) override;
    void qualifierUpdate (const juce::Identifier& inputId, int value) override;
    void qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex) override;

    void openConnectionInfo();
    void openHealthCheck();
    void openPutToSleep();

    /** The texts of the two health-check refusals. */
    static const char* const healthCheckNeedsUsb;
    static const char* const healthCheckNeedsUncalibratedGlove;

    Glove& glove;
    std::shared_ptr<GlovePanelComponent> glovePanel;
    std::shared_ptr<OrientationPanelComponent> orientationPanel;
    std::shared_ptr<DrumHitPanelComponent> drumHitPanel;
    std::shared_ptr<PosturePanelComponent> posturePanel;

    IconButton connectionInfoButton { "wifi_tethering_24px", ButtonStyleSecondary, 0.6f };
    IconButton healthCheckButton { "favorite_24px", ButtonStyleSecondary, 0.6f };
    IconButton sleepButton { "bedtime_24px", ButtonStyleSecondary, 0.6f };

    juce::Component::SafePointer<juce::DialogWindow> connectionInfoWindow, healthCheckWindow;

private:
    /** Opens `content` in a modal dialog that deletes itself when dismissed. */
    static juce::DialogWindow* launch (const vorlet::PromptScope& scope, const juce::String& title, juce::Component* content, bool resizable);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveInspectorComponent)
};
