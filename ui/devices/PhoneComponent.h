#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "devices/DiscoveredDevice.h"
#include "ui/toolkit/DeviceComponent.h"

class PhoneController;
class OrientationPanelComponent;
class DrumHitPanelComponent;
class PhonePadsPanelComponent;
class PhoneSlidersPanelComponent;
class PhoneButtonsPanelComponent;

/** The tile of the phone app device: the chosen phone's name ("ConnectedPhoneName"),
    connect / disconnect from the connection button ("Open connection window" on a popup
    click) and the phone's message rate (total / 100, clamped) on the signal bars every
    100 ms. A click opens the phone inspector. Message thread only. */
class PhoneComponent : public DeviceComponent,
                       public juce::Timer
{
public:
    explicit PhoneComponent (PhoneController& phone);
    ~PhoneComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override   { return 0.6f; }
    void layOutContent (juce::Rectangle<int>& footer) override;
    void timerCallback() override;

    /** The connection button's click, with the modifier keys of its press. The menu of
        a popup click does not hold the message loop; an answer that comes after the tile
        went does nothing. */
    void connectionButtonClicked (const juce::ModifierKeys& mods);

    BoldLabel phoneNameLabel;

private:
    PhoneController& phone;

    // The button's click comes at release, when Linux has cleared the button flags:
    // whether it was a right-click is read from its press.
    PressModifiers pressModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhoneComponent)
};

/** The choice of the phone: the popup lists the discovered phones; a pick stores the
    phone's name and identifier in the device tree. The stored name shows in red while
    no discovered UDP phone has the stored identifier; a rediscovered phone's new name
    replaces the stored one. Message thread only. */
class PhoneSelectorComboBox : public juce::ComboBox,
                              private juce::ComboBox::Listener,
                              private juce::ChangeListener
{
public:
    PhoneSelectorComboBox (PhoneController& phone, DiscoveredDeviceManager* discoverer);
    ~PhoneSelectorComboBox() override;

    void showPopup() override;
    void resized() override;

    /** What a pick of item `index` of the last popup does. */
    void choose (int index);

    bool notFound = false;
    juce::Value nameValue, identifierValue;
    std::vector<std::shared_ptr<DiscoveredDevice>> phones;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshShownPhone();

    PhoneController& phone;
    DiscoveredDeviceManager* discoverer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhoneSelectorComboBox)
};

/** The inspector page of the phone app device: the phone choice, a connection-info
    button and the panels "Orientation", "Drum Hits" (phone style), "Pads", "Sliders" and
    "Buttons", fed with the phone's live inputs. The connection window is held by
    SafePointer and deleted with the page. Message thread only. */
class PhoneInspectorComponent : public InspectorComponent,
                                public DeviceInputMessageThreadReceiver
{
public:
    explicit PhoneInspectorComponent (PhoneController& phone);
    ~PhoneInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;

    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier& inputId, float value) override;
    void qualifierUpdate (const juce::Identifier& inputId, int value) override;

    void openConnectionInfo();

    PhoneController& phone;
    std::shared_ptr<OrientationPanelComponent> orientationPanel;
    std::shared_ptr<DrumHitPanelComponent> drumHitPanel;
    std::shared_ptr<PhonePadsPanelComponent> padsPanel;
    std::shared_ptr<PhoneSlidersPanelComponent> slidersPanel;
    std::shared_ptr<PhoneButtonsPanelComponent> buttonsPanel;

    IconButton connectionInfoButton { "wifi_tethering_24px", ButtonStyleSecondary, 0.6f };
    PhoneSelectorComboBox phoneSelector;
    RegularLabel deviceLabel;
    juce::Component::SafePointer<juce::DialogWindow> connectionWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhoneInspectorComponent)
};
