#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/toolkit/InspectorComponent.h"

class GenkiWave;
class OrientationPanelComponent;
class GenkiWaveButtonsPanel;
class GenkiWaveTapPanel;

/** The inspector page of a Wave ring: the hand it is worn on ("HandToUse"), a
    connection-info button and the panels "Orientation", "Buttons" and "Tap", fed with the
    ring's live inputs. Set forwards sends the ring request 7 when it is connected.
    Message thread only. */
class GenkiWaveInspectorComponent : public InspectorComponent,
                                    public DeviceInputMessageThreadReceiver
{
public:
    explicit GenkiWaveInspectorComponent (GenkiWave& wave);
    ~GenkiWaveInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;

    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier& inputId, int value) override;

    /** The set-forwards button: request 7 on the open link; nothing without one. */
    void setForwards();

    void openConnectionInfo();

    GenkiWave& wave;
    std::shared_ptr<OrientationPanelComponent> orientationPanel;
    std::shared_ptr<GenkiWaveButtonsPanel> buttonsPanel;
    std::shared_ptr<GenkiWaveTapPanel> tapPanel;

    IconButton connectionInfoButton { "wifi_tethering_24px", ButtonStyleSecondary, 0.6f };
    juce::ComboBox handBox;
    RegularLabel handLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenkiWaveInspectorComponent)
};
