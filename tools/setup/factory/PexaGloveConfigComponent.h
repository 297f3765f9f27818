#pragma once

#include "devices/DiscoveredDevice.h"
#include "tools/setup/factory/QRCodeReaderComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/WizardComponent.h"
#include "vantor/wrapper.h"

#include <memory>

class PexaGloveConfigComponent;

/** The pages of the factory configuration wizard; each holds its wizard. */
namespace FactoryScreens
{
    /** Page 0: the sensor modules on USB. */
    class BeginComponent : public juce::Component
    {
    public:
        explicit BeginComponent (PexaGloveConfigComponent& owner);
        void resized() override;

        PexaGloveConfigComponent& wizard;
        BoldLabel title;
        RegularLabel instruction;
        std::unique_ptr<DeviceDiscoveryComponent> devices;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeginComponent)
    };

    /** Page 1: left or right glove. */
    class HandSelectorComponent : public juce::Component
    {
    public:
        explicit HandSelectorComponent (PexaGloveConfigComponent& owner);
        void resized() override;

        PexaGloveConfigComponent& wizard;
        BoldLabel title;
        RegularLabel question;
        IconButton leftButton;
        BoldLabel leftCaption;
        IconButton rightButton;
        BoldLabel rightCaption;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandSelectorComponent)
    };

    /** Page 2: the serial number from the QR code, confirmed by the operator. */
    class SerialNumberScanComponent : public juce::Component
    {
    public:
        explicit SerialNumberScanComponent (PexaGloveConfigComponent& owner);
        void resized() override;

        /** Empties the number and the reader's text and scans again. */
        void reset();

        /** The serial number in a QR text: what follows the glove-page address, or the
            whole text when it does not begin with that address. */
        static juce::String serialNumberFromCode (const juce::String& text);

        PexaGloveConfigComponent& wizard;
        BoldLabel title;
        RegularLabel instruction;
        QRCodeReaderComponent reader;
        BoldLabel question;
        BoldLabel serialNumberLabel;
        juce::TextButton scanAgainButton { "Scan Again" };
        juce::TextButton yesButton { "Yes" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerialNumberScanComponent)
    };

    /** Page 3: progress or failure, then "Setup Another Device" and "Exit". */
    class ConfigProgressComponent : public juce::Component,
                                    private juce::Value::Listener
    {
    public:
        explicit ConfigProgressComponent (PexaGloveConfigComponent& owner);
        ~ConfigProgressComponent() override;
        void resized() override;

        PexaGloveConfigComponent& wizard;
        BoldLabel status;
        juce::TextButton exitButton { "Exit" };
        juce::TextButton anotherButton { "Setup Another Device" };

    private:
        void valueChanged (juce::Value&) override   { resized(); }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfigProgressComponent)
    };
}

//==============================================================================
/** The factory configuration of a new glove wrist board: pick a sensor module on USB,
    say which hand it is for, scan and confirm the serial number from its QR code, then
    the configuration sequence (factory reset, defaults, device name, serial number,
    save, strobe) and its outcome.

    Built by the opener, which shows it in the "Pexa Glove Setup" window. While it lives
    the set-up flag `gloveSetupScreenOpen` is up, so no project glove takes the port
    back. Message thread only: the open's result is posted there, tagged with the open it
    belongs to, and dropped when another device was picked since or the wizard is gone.
    The sequence blocks the message thread while the module answers.
*/
class PexaGloveConfigComponent : public WizardComponent,
                                 public DeviceConnectionClient
{
public:
    /** The setting naming the host of the maker's glove page in the QR codes; empty (the
        default) takes any host. */
    inline static const juce::Identifier glovePageHostSetting { "GlovePageHost" };

    PexaGloveConfigComponent();
    ~PexaGloveConfigComponent() override;

    void paint (juce::Graphics&) override;
    void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override;

    /** Sets state and progress text; state 1 (failed) shows page 3. */
    void setStatus (int newState, const juce::String& text);

    /** The configuration sequence on the open connection (blocks while the module answers). */
    void runConfiguration();

    /** "Setup Another Device": connection closed, values back to their start, page 0. */
    void resetWizard();

    /** "Pexa Glove Left" or "Pexa Glove Right". */
    juce::String getDeviceName() const;

    int state = 0;   // 0 working, 1 failed, 2 done
    std::shared_ptr<vantor::Connection> connection;
    int hand = 0;    // 0 left, 1 right
    juce::String serialNumber { "ERROR" };
    juce::Value progressText { juce::var (juce::String()) };

    /** The number of device picks so far; an open's result counts only for the latest. */
    int openGeneration = 0;

    static constexpr const char* windowTitle = "Pexa Glove Setup";

private:
    void closeConnection();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PexaGloveConfigComponent)
};

/** Opens the factory configuration wizard in its own modal window ("Pexa Glove Setup")
    and returns the window. Message thread. */
juce::Component* openGloveFactorySetupWindow();
