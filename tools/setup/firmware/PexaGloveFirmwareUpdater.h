#pragma once

#include "ui/toolkit/DialogWindowManager.h"
#include "tools/setup/firmware/UpdatingFirmwareComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/WizardComponent.h"
#include "vantor/wrapper.h"

#include <memory>
#include <vector>

class PexaGloveFirmwareUpdater;

namespace FirmwareScreens
{
    /** Page 0 of the firmware-update command: any glove on a serial port, and the HEX file. */
    class GenericBeginComponent : public juce::Component
    {
    public:
        explicit GenericBeginComponent (PexaGloveFirmwareUpdater& owner);
        ~GenericBeginComponent() override;
        void resized() override;

        /** The page width at which the HEX file's name shows whole. */
        int getWidthToShowFileName() const;

        /** Message thread: a device list from the port scanner. */
        void devicesFound (const std::vector<vantor::VANTOR_Device>& found);

        PexaGloveFirmwareUpdater& updater;
        juce::TextButton updateButton { "Update Firmware" };
        PanelLabel deviceLabel;
        juce::ComboBox deviceComboBox;
        PanelLabel hexFileLabel;
        PanelLabel hexFileNameLabel;
        juce::TextButton selectButton { "Select" };
        std::vector<vantor::VANTOR_Device> devices;
        std::unique_ptr<vantor::PortScanner> portScanner;

    private:
        void chooseFile();
        void update();

        juce::Component::SafePointer<GenericBeginComponent> self { this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericBeginComponent)
    };

    /** Page 0 of a glove's firmware action: waits for that glove on USB. */
    class DeviceSpecificBeginComponent : public juce::Component
    {
    public:
        DeviceSpecificBeginComponent (PexaGloveFirmwareUpdater& owner, const juce::String& serialNumber,
                                      const juce::String& currentVersion);
        ~DeviceSpecificBeginComponent() override;
        void resized() override;

        /** Message thread: a device list from the port scanner. */
        void devicesFound (const std::vector<vantor::VANTOR_Device>& found);

        juce::String serialNumber;
        PexaGloveFirmwareUpdater& updater;
        juce::TextButton updateButton { "Update Firmware" };
        PanelLabel serialNumberTitle;
        PanelLabel serialNumberLabel;
        PanelLabel versionLabel;
        IconComponent connectedIcon;
        IconComponent notConnectedIcon;
        PanelLabel statusLabel;
        std::unique_ptr<vantor::PortScanner> portScanner;

    private:
        juce::Component::SafePointer<DeviceSpecificBeginComponent> self { this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSpecificBeginComponent)
    };

    /** Page 2: the outcome. */
    class ResultComponent : public juce::Component
    {
    public:
        ResultComponent (PexaGloveFirmwareUpdater& owner, juce::String& message);
        void paint (juce::Graphics&) override;

        PexaGloveFirmwareUpdater& updater;
        juce::String& resultMessage;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultComponent)
    };

    /** A connection description for a listed device: USB or serial; null for other kinds. */
    std::shared_ptr<vantor::ConnectionInfo> connectionInfoFor (const vantor::VANTOR_Device& device);
}

//==============================================================================
/** Writes new firmware into a current glove's wrist board: page 0 picks the glove (and,
    from the command, the HEX file), page 1 uploads, page 2 tells the outcome.

    The built-in image is written into a file of this wizard's own in the program's
    temporary folder (two wizards never share one) and deleted when the wizard goes; a
    file the user chose is never deleted. With the built-in placeholder image, the file
    label says "(test image)" and "Update Firmware" asks first.

    Closing the window during an upload never waits on the message thread: before the
    write the upload stops and the window closes once the upload thread has ended; during
    the write the user is asked first (no modal loop): "Stop Update" stops the engine
    between two pages and the window closes once the thread has ended, "Let It Finish"
    keeps the window, which then shows the outcome. Message thread.
*/
class PexaGloveFirmwareUpdater : public WizardComponent,
                                 public DialogWindowManager::ClosingContent
{
public:
    PexaGloveFirmwareUpdater (const juce::String& serialNumber, const juce::String& currentVersion);
    ~PexaGloveFirmwareUpdater() override;

    /** True when uploading the chosen file may go ahead (asks when it is the placeholder). */
    bool confirmUpload();

    /** The label text of the HEX file: its name, "(test image)" after the placeholder's. */
    juce::String hexFileDisplayName() const;

    /** The window's close button or Escape: true when no upload runs. */
    bool windowCloseRequested() override;

    /** The upload thread has ended (its last post). */
    void uploadEnded();

    juce::String resultMessage { "Not started yet" };
    juce::File firmwareFile;
    juce::String hexFilePath;
    std::shared_ptr<vantor::ConnectionInfo> connectionInfo;

    static constexpr const char* windowTitle = "Pexa Glove Firmware Update";

private:
    FirmwareScreens::UpdatingFirmwareComponent* uploadPage() const;

    bool askingToStop = false;          // the stop question is open
    bool closeWhenUploadEnds = false;   // the user closed the window during the upload

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PexaGloveFirmwareUpdater)
};

/** Opens the firmware updater in its own modal window ("Pexa Glove Firmware Update"):
    an empty serial number gives the generic first page. Returns the window. Message thread. */
juce::Component* openFirmwareUpdaterWindow (const juce::String& serialNumber = {}, const juce::String& currentVersion = {});

/** Lets the current glove's firmware action open this updater (PexaGlove's hook). */
void installGloveFirmwareUpdater();
