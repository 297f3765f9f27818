/*
 * Writes a firmware file into a glove through three pages: choosing the glove, uploading and
 * showing the result. The first page listens to a port scanner and leaves the glove's connection
 * info in the wizard, where the file path and the result message are kept too. Scanner reports are
 * passed to the message thread and ignored once the page has dropped its scanner. A request to
 * close the window during an upload becomes a request to stop, and the window then closes when the
 * upload reports its end.
 */
#include "tools/setup/firmware/PexaGloveFirmwareUpdater.h"

#include "devices/DeviceManager.h"
#include "gloves/PexaGlove.h"
#include "model/ApplicationHooks.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "platform/AppPaths.h"
#include "platform/PromptScope.h"
#include "platform/UserPrompts.h"
#include "tools/setup/firmware/BuiltInFirmware.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

namespace FirmwareScreens
{

namespace
{
    // Reads up to the first null byte and at most 256 bytes, for fields that may have no
    // terminator.
    juce::String textOf (const char* field)   { return juce::String::fromUTF8 (field, (int) ::strnlen (field, 256)); }

    // Lets through only the two connection types for which connectionInfoFor() has an answer.
    bool isListableGlove (const vantor::VANTOR_Device& device)
    {
        return (device.connection_type == vantor::VANTOR_ConnectionTypeUsb
                || device.connection_type == vantor::VANTOR_ConnectionTypeSerial)
            && textOf (device.device_name).startsWith ("Pexa Glove");
    }

    // Anything that is not USB is read as serial, so call this only for devices that passed
    // isListableGlove().
    juce::String portOf (const vantor::VANTOR_Device& device)
    {
        return device.connection_type == vantor::VANTOR_ConnectionTypeUsb ? textOf (device.usb_connection_info.port_name)
                                                                          : textOf (device.serial_connection_info.port_name);
    }

    /** A scanner whose reports reach `page` on the message thread while the page lives. */
    template <class Page>
    std::unique_ptr<vantor::PortScanner> startScanner (juce::Component::SafePointer<Page> page)
    {
        return std::make_unique<vantor::PortScanner> ([page] (const std::vector<vantor::VANTOR_Device>& found)
        {
            // The list is captured by value, because the scanner's reference need not outlive its
            // callback.
            juce::MessageManager::callAsync ([page, found]
            {
                // A report may already be posted when the page drops its scanner. Without the
                // second test it could still change the chosen glove during an upload.
                if (page != nullptr && page->portScanner != nullptr)   // none after "Update Firmware"
                    page->devicesFound (found);
            });
        });
    }
}

std::shared_ptr<vantor::ConnectionInfo> connectionInfoFor (const vantor::VANTOR_Device& device)
{
    if (device.connection_type == vantor::VANTOR_ConnectionTypeUsb)
        return std::make_shared<vantor::UsbConnectionInfo> (device.usb_connection_info);
    if (device.connection_type == vantor::VANTOR_ConnectionTypeSerial)
        return std::make_shared<vantor::SerialConnectionInfo> (device.serial_connection_info);
    // Callers take null to mean that the device cannot be updated.
    return nullptr;
}

//==============================================================================
GenericBeginComponent::GenericBeginComponent (PexaGloveFirmwareUpdater& owner)
    : updater (owner)
{
    deviceLabel.setText ("Device: ", juce::dontSendNotification);
    deviceLabel.setJustificationType (juce::Justification::centredRight);
    hexFileLabel.setText ("Hex File: ", juce::dontSendNotification);
    hexFileLabel.setJustificationType (juce::Justification::centredRight);
    hexFileNameLabel.setText (updater.hexFileDisplayName(), juce::dontSendNotification);

    // Item ids start at 1; 0 means that nothing is selected.
    deviceComboBox.onChange = [this] { updateButton.setEnabled (deviceComboBox.getSelectedId() > 0); };
    selectButton.onClick = [this] { chooseFile(); };
    updateButton.onClick = [this] { update(); };
    updateButton.setEnabled (true);

    for (auto* c : std::initializer_list<juce::Component*> { &updateButton, &deviceLabel, &deviceComboBox, &hexFileLabel,
                                                             &hexFileNameLabel, &selectButton })
        addAndMakeVisible (c);

    portScanner = startScanner (self);
}

GenericBeginComponent::~GenericBeginComponent()
{
    portScanner.reset();
}

void GenericBeginComponent::devicesFound (const std::vector<vantor::VANTOR_Device>& found)
{
    // The selection follows the device (serial number and port), not its row: after a
    // rescan a position can hold another glove.
    juce::String selectedSerial, selectedPort;
    const int selectedId = deviceComboBox.getSelectedId();
    // Id n stands for devices[n - 1]. The old entry must be read before the list is rebuilt below.
    const bool hadSelection = selectedId > 0 && selectedId <= (int) devices.size();
    if (hadSelection)
    {
        selectedSerial = textOf (devices[(size_t) selectedId - 1].serial_number);
        selectedPort = portOf (devices[(size_t) selectedId - 1]);
    }

    devices.clear();
    for (auto& device : found)
        if (isListableGlove (device))
            devices.push_back (device);

    deviceComboBox.clear (juce::dontSendNotification);
    int reselect = 0;
    for (size_t i = 0; i < devices.size(); ++i)
    {
        deviceComboBox.addItem (textOf (devices[i].device_name) + " [" + textOf (devices[i].serial_number) + "]", (int) i + 1);
        // Serial number and port must both match, so a glove moved to another port counts as gone.
        // If the second of two gloves was selected and the new report lists it first, it is
        // selected again under id 1.
        if (hadSelection && textOf (devices[i].serial_number) == selectedSerial && portOf (devices[i]) == selectedPort)
            reselect = (int) i + 1;
    }

    // The first glove is chosen only if nothing was selected before. When the selected glove has
    // gone, this report leaves the choice empty instead of sliding to another glove.
    if (! hadSelection && ! devices.empty())
        reselect = 1;

    deviceComboBox.setSelectedId (reselect, juce::sendNotificationSync);
    // Set explicitly, because selecting 0 in a box that was just cleared is no change and does not
    // call onChange.
    updateButton.setEnabled (reselect > 0);
}

void GenericBeginComponent::chooseFile()
{
    // The file is for this page's updater: the page must remain.
    const auto chosen = vorlet::PromptScope (this).chooseFileToOpen ("Load Firmware Hex File",
                                                                     ApplicationHooks::getChooserStartFolder ("*.hex"), "*.hex");

    // A cancelled choice gives no existing file and keeps the earlier path.
    if (chosen.existsAsFile())
    {
        ApplicationHooks::rememberChosenFile ("*.hex", chosen);
        // Any path other than the wizard's own copy counts as the user's file: it is shown by its
        // own name and uploaded without the test image question.
        updater.hexFilePath = chosen.getFullPathName();
        hexFileNameLabel.setText (updater.hexFileDisplayName(), juce::dontSendNotification);
    }
}

void GenericBeginComponent::update()
{
    const int id = deviceComboBox.getSelectedId();
    // The button is enabled before the first scan report, so a click can come while nothing is
    // selected.
    if (id < 1 || id > (int) devices.size())
        return;

    // Fetched before the question is asked: a report arriving while it is open can rebuild the
    // list, but the upload stays with the glove that was selected at the click.
    auto info = connectionInfoFor (devices[(size_t) id - 1]);
    if (info == nullptr || ! updater.confirmUpload())
        return;

    updater.connectionInfo = info;
    // Dropped before the upload page appears, so scanning does not go on beside the upload.
    portScanner.reset();
    updater.showPage (1);
}

int GenericBeginComponent::getWidthToShowFileName() const
{
    const auto text = hexFileNameLabel.getFont().getStringWidthFloat (hexFileNameLabel.getText());
    // Rounded up with one pixel to spare, so that the name is not shortened. A text of 240.3 with
    // borders of 10 needs 241 + 10 + 1 = 252.
    const int label = (int) std::ceil (text) + hexFileNameLabel.getBorderSize().getLeftAndRight() + 1;
    // Repeats the columns of resized(), and the two must be changed together: 110 before the name,
    // a gap of 10 and a button of 60. A label of 252 needs a page of 432.
    return 110 + label + 10 + 60;
}

void GenericBeginComponent::resized()
{
    const int w = getWidth();
    deviceLabel.setBounds (0, 0, 100, 20);
    deviceComboBox.setBounds (110, 0, juce::jmax (0, w - 110), 20);
    hexFileLabel.setBounds (0, 30, 100, 20);
    selectButton.setBounds (juce::jmax (0, w - 60), 30, 60, 20);
    // The name gets what lies between its column and the button: at a width of 432 the button
    // starts at 372, which leaves 252.
    hexFileNameLabel.setBounds (110, 30, juce::jmax (0, selectButton.getX() - 10 - 110), 20);
    updateButton.setBounds ((w - 120) / 2, 70, 120, 20);
}

//==============================================================================
DeviceSpecificBeginComponent::DeviceSpecificBeginComponent (PexaGloveFirmwareUpdater& owner, const juce::String& serial,
                                                            const juce::String& currentVersion)
    : serialNumber (serial), updater (owner),
      connectedIcon ("task_alt_24px", getThemeColour (41), getThemeColour (44)),
      notConnectedIcon ("cancel_24px", getThemeColour (43), getThemeColour (43))
{
    serialNumberTitle.setText ("Serial Number:", juce::dontSendNotification);
    serialNumberTitle.setJustificationType (juce::Justification::centredRight);
    serialNumberLabel.setText (serialNumber, juce::dontSendNotification);
    versionLabel.setText ("Your glove firmware will be updated from " + currentVersion + " to " + BuiltInFirmware::getVersion(),
                          juce::dontSendNotification);
    statusLabel.setText ("Please connect the glove by USB", juce::dontSendNotification);

    updateButton.setEnabled (true);
    updateButton.onClick = [this]
    {
        // There is no connection info until a report has shown this glove. A click before that
        // goes straight to the result page, and the message must be set first because that page
        // takes an empty one for success.
        if (updater.connectionInfo == nullptr)
        {
            updater.resultMessage = "Could not read connection info";
            updater.showPage (2);
            return;
        }

        if (! updater.confirmUpload())
            return;

        portScanner.reset();
        updater.showPage (1);
    };

    for (auto* c : std::initializer_list<juce::Component*> { &updateButton, &serialNumberTitle, &serialNumberLabel, &versionLabel,
                                                             &statusLabel })
        addAndMakeVisible (c);
    // The two icons share one place and exactly one is visible; the page starts as not connected.
    addChildComponent (connectedIcon);
    addAndMakeVisible (notConnectedIcon);

    portScanner = startScanner (self);
}

DeviceSpecificBeginComponent::~DeviceSpecificBeginComponent()
{
    portScanner.reset();
}

void DeviceSpecificBeginComponent::devicesFound (const std::vector<vantor::VANTOR_Device>& found)
{
    // Points into the scanner's list, so it is used only within this call. The first glove with
    // the serial number wins.
    const vantor::VANTOR_Device* match = nullptr;
    for (auto& device : found)
        if (isListableGlove (device) && textOf (device.serial_number) == serialNumber)
        {
            match = &device;
            break;
        }

    // Every report rewrites the info, so unplugging the glove clears it and disables the button
    // again.
    updater.connectionInfo = match != nullptr ? connectionInfoFor (*match) : nullptr;
    const bool connected = updater.connectionInfo != nullptr;
    updateButton.setEnabled (connected);
    connectedIcon.setVisible (connected);
    notConnectedIcon.setVisible (! connected);
    statusLabel.setText (connected ? "Glove connected by USB" : "Please connect the glove by USB", juce::dontSendNotification);
    resized();
}

void DeviceSpecificBeginComponent::resized()
{
    const int w = getWidth();
    serialNumberTitle.setBounds (0, 0, 140, 20);
    serialNumberLabel.setBounds (150, 0, juce::jmax (0, w - 150), 20);
    connectedIcon.setBounds (120, 30, 20, 20);
    notConnectedIcon.setBounds (120, 30, 20, 20);
    statusLabel.setBounds (150, 30, juce::jmax (0, w - 150), 20);
    versionLabel.setBounds (150, 60, juce::jmax (0, w - 150), 20);
    updateButton.setBounds (150, 100, juce::jmax (0, juce::jmin (120, w - 150)), 20);
}

//==============================================================================
ResultComponent::ResultComponent (PexaGloveFirmwareUpdater& owner, juce::String& message)
    : updater (owner), resultMessage (message)
{
}

void ResultComponent::paint (juce::Graphics& g)
{
    const auto colour = getThemeColour (currentUITheme == 1 ? 41 : 20);
    // The message is a reference to the wizard's own string and is read at each paint, so it needs
    // no passing on when it changes. Empty means success.
    const bool success = resultMessage.isEmpty();
    const auto area = getLocalBounds().reduced (10);

    const auto iconArea = juce::Rectangle<int> (area.getCentreX() - 20, area.getY(), 40, 40);
    if (auto icon = pexa::Icons::getInstance()->getIcon (success ? "verified_24px" : "sentiment_dissatisfied_24px", colour))
        icon->drawWithin (g, iconArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);

    // The text is one line, centred in the space below the icon; drawFittedText() squeezes or
    // shortens a message that is too long for it.
    auto rest = area.withTrimmedTop (50);
    g.setColour (colour);
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawFittedText (success ? "Firmware Updated Successfully" : resultMessage,
                      rest.withSizeKeepingCentre (rest.getWidth(), 24), juce::Justification::centred, 1);
}

} // namespace FirmwareScreens

//==============================================================================
PexaGloveFirmwareUpdater::PexaGloveFirmwareUpdater (const juce::String& serialNumber, const juce::String& currentVersion)
    : WizardComponent ("Pexa Glove Firmware Update", "published_with_changes_24px")
{
    DeviceManager::getInstance();
    // The upload needs the glove's port, so connected gloves have to let go of it first.
    DeviceManager::disconnectAllGloves();

    // This wizard's own copy of the built-in image: another wizard's close cannot delete it.
    const auto folder = vorlet::AppPaths::tempFolder();
    folder.createDirectory();
    // The extension is cut off because a number goes between name and extension when the name is
    // taken. Two open wizards thus get different files.
    firmwareFile = folder.getNonexistentChildFile (BuiltInFirmware::getFileName().upToLastOccurrenceOf (".hex", false, false),
                                                   ".hex", false);
    {
        // The data goes into a temporary file that then replaces the target, so a half-written
        // image never stands under the final name. The block ends the helper's life, which removes
        // what is left of it.
        juce::TemporaryFile temporary (firmwareFile);
        const auto& data = BuiltInFirmware::getData();
        if (temporary.getFile().replaceWithData (data.getData(), data.getSize()))
            temporary.overwriteTargetFileWithTemporary();
    }
    // This path is also the mark of the built-in image: hexFileDisplayName() and confirmUpload()
    // compare against it. It must be set before the pages are built, since the general first page
    // shows the name in its constructor.
    hexFilePath = firmwareFile.getFullPathName();

    // With a serial number the wizard serves that one glove; without one the user picks from those
    // found.
    if (serialNumber.isNotEmpty())
        pages[0] = std::make_shared<FirmwareScreens::DeviceSpecificBeginComponent> (*this, serialNumber, currentVersion);
    else
        pages[0] = std::make_shared<FirmwareScreens::GenericBeginComponent> (*this);
    pages[1] = std::make_shared<FirmwareScreens::UpdatingFirmwareComponent> (*this);
    pages[2] = std::make_shared<FirmwareScreens::ResultComponent> (*this, resultMessage);

    showPage (0);

    // The file's name is shown whole, "(test image)" included: the window grows past its
    // usual width where the name needs it.
    int width = 480;
    // The page for a single glove has no file name to fit and keeps the width of 480. On the other
    // page a need of 432 gives 432 + 48 = 480, so only longer names widen the window.
    if (auto* generic = dynamic_cast<FirmwareScreens::GenericBeginComponent*> (pages[0].get()))
        width = juce::jmax (width, generic->getWidthToShowFileName() + 48);
    setSize (width, 170);
}

PexaGloveFirmwareUpdater::~PexaGloveFirmwareUpdater()
{
    // Only a window deleted without its close button (at shutdown) gets here mid-upload:
    // the engine stops after its current page, so no page is half written.
    if (auto* upload = uploadPage())
        upload->stopUpload();

    // The pages go before the file they may still read.
    removeAllChildren();
    currentPage.reset();
    previousPage.reset();
    pages.clear();

    // Only the wizard's own copy is deleted; a file the user chose is left alone.
    if (firmwareFile.existsAsFile())
        firmwareFile.deleteFile();
}

FirmwareScreens::UpdatingFirmwareComponent* PexaGloveFirmwareUpdater::uploadPage() const
{
    // Uses find() because operator[] would add an empty entry for a missing page, and is not
    // available in a const method.
    auto it = pages.find (1);
    return it != pages.end() ? dynamic_cast<FirmwareScreens::UpdatingFirmwareComponent*> (it->second.get()) : nullptr;
}

// True lets the window close at once. False keeps it open, and then either uploadEnded() or the
// answer to the question closes it later.
bool PexaGloveFirmwareUpdater::windowCloseRequested()
{
    auto* upload = uploadPage();
    if (upload == nullptr || ! upload->isUploading())
        return true;

    if (closeWhenUploadEnds || askingToStop)
        return false;   // already stopping, or the question is open

    if (! upload->isWriting())
    {
        // Nothing written yet: no reason to ask.
        closeWhenUploadEnds = true;
        // The flag is set before the request, so that an upload ending during this call already
        // finds it in uploadEnded().
        upload->requestStop();
        return false;
    }

    // Stopping mid-write leaves the glove without working firmware until the next
    // update; the user may let it finish instead. Either way no page is half written.
    askingToStop = true;
    juce::Component::SafePointer<PexaGloveFirmwareUpdater> wizard (this);
    // Asked by the wizard: no answer comes once it is gone.
    vorlet::PromptScope (this).askConfirmationAsync ("Firmware Update",
                                                     "The glove's firmware is being written. Stop the update? "
                                                     "The glove then needs another update before it runs again.",
                                                     "Stop Update", "Let It Finish",
                                                     std::function<void (bool)> ([wizard] (bool stop)
    {
        if (wizard == nullptr)
            return;

        // Cleared for either answer: uploadEnded() may close the window again, and a later close
        // request may ask again.
        wizard->askingToStop = false;
        if (! stop)
            return;   // the window stays and shows the outcome

        wizard->closeWhenUploadEnds = true;
        // The upload may have ended while the question was open. uploadEnded() left the window
        // alone then, so it is closed here; otherwise it closes when the requested stop takes
        // effect.
        if (auto* page = wizard->uploadPage(); page != nullptr && page->isUploading())
            page->requestStop();
        else
            DialogWindowManager::closeWindowOf (*wizard);
    }));
    // The question is still open at this point; its answer arrives later in the callback above.
    return false;
}

void PexaGloveFirmwareUpdater::uploadEnded()
{
    // While the question is open the window stays, even if the upload is over, and the answer
    // decides.
    if (closeWhenUploadEnds && ! askingToStop)
        DialogWindowManager::closeWindowOf (*this);
}

juce::String PexaGloveFirmwareUpdater::hexFileDisplayName() const
{
    // The copy's real name can carry an added number, so the built-in image is shown under its
    // plain name.
    if (hexFilePath == firmwareFile.getFullPathName())
        return BuiltInFirmware::getFileName() + (BuiltInFirmware::isPlaceholder() ? " (test image)" : "");

    return juce::File (hexFilePath).getFileName();
}

bool PexaGloveFirmwareUpdater::confirmUpload()
{
    // Only the built-in placeholder needs a question. Both first pages call this before moving to
    // the upload, and a refusal leaves them as they were.
    if (hexFilePath != firmwareFile.getFullPathName() || ! BuiltInFirmware::isPlaceholder())
        return true;

    return vorlet::PromptScope (this).askConfirmation ("Firmware Update",
                                                       "This program carries a test image, not the glove's firmware: "
                                                       "a glove updated with it does not work until it gets real firmware. "
                                                       "Write the test image anyway?",
                                                       "Write Test Image", "Cancel");
}

//==============================================================================
juce::Component* openFirmwareUpdaterWindow (const juce::String& serialNumber, const juce::String& currentVersion)
{
    // An empty serial number opens the page that lists all gloves found.
    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), PexaGloveFirmwareUpdater::windowTitle,
                                                                 new PexaGloveFirmwareUpdater (serialNumber, currentVersion));
}

void installGloveFirmwareUpdater()
{
    // Registers how a glove opens this wizard, with its own serial number and current version
    // passed in.
    PexaGlove::setFirmwareUpdaterOpener ([] (const juce::ValueTree& glove, const juce::String& serialNumber,
                                             const juce::String& currentFirmware)
    {
        // The updater acts on this glove: it closes once the glove leaves its list.
        DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope (nullptr, glove),
                                                              PexaGloveFirmwareUpdater::windowTitle,
                                                              new PexaGloveFirmwareUpdater (serialNumber, currentFirmware));
    });
}
