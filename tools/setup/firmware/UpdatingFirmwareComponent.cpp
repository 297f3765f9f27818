/*
 * Runs a glove firmware upload on a background thread while a page shows its progress. Command
 * message 1 checks the HEX path, fills an Upload record and starts the thread; upload() then sends
 * the boot-loader command, waits, and tries one serial port after another. The thread changes the
 * page through posted messages that first check a safe pointer, and a stop reaches the thread
 * through the record's atomic flag and the thread's exit signal. However upload() returns, run()
 * then posts the end of the upload to the updater.
 */
#include "tools/setup/firmware/UpdatingFirmwareComponent.h"

#include "tools/setup/bootloader/sorvik.h"
#include "tools/setup/firmware/PexaGloveFirmwareUpdater.h"
#include "ui/toolkit/ThemeColours.h"

#include <algorithm>

namespace FirmwareScreens
{

namespace
{
    bool containsIgnoringCase (const std::string& text, const char* word)
    {
        return juce::String (text).containsIgnoreCase (word);
    }
}

std::vector<std::string> orderUploadPorts (const std::vector<vorlet::SerialPortInfo>& ports)
{
    using Kind = vorlet::SerialPortKind;
    std::vector<std::string> usb, others;

    for (auto& port : ports)
    {
        // macOS gives a serial device both a /dev/cu and a /dev/tty name; skipping the first keeps
        // one port from being tried twice.
        if (port.name.find ("/dev/cu") != std::string::npos)
            continue;
        if (port.kind == Kind::bluetooth || containsIgnoringCase (port.name, "bluetooth"))
            continue;

        if (port.kind == Kind::usbSerial || port.kind == Kind::usbModem || containsIgnoringCase (port.name, "usb"))
            usb.push_back (port.name);
        else
            others.push_back (port.name);
    }

    // For example, "COM1" of another kind followed by a usbSerial "COM7" gives COM7, COM1.
    usb.insert (usb.end(), others.begin(), others.end());
    return usb;
}

FirmwareUploadEnvironment& UpdatingFirmwareComponent::environment()
{
    // Built on first use and shared by all pages; each upload copies it, so a replacement made
    // during an upload affects only later ones.
    static FirmwareUploadEnvironment e { [] { return vorlet::SerialPortList::list(); },
                                         [] (sorvik_options& o) { return sorvik_write (&o); },
                                         5000 };
    return e;
}

//==============================================================================
UpdatingFirmwareComponent::UpdatingFirmwareComponent (PexaGloveFirmwareUpdater& owner)
    : juce::Thread ("Firmware Update"),
      updater (owner),
      icon ("sync_24px", juce::Colours::black, juce::Colours::white)
{
    progressBar.setColour (juce::ProgressBar::foregroundColourId, getThemeColour (42));
    addAndMakeVisible (icon);
    addAndMakeVisible (progressBar);
}

UpdatingFirmwareComponent::~UpdatingFirmwareComponent()
{
    stopUpload();
}

void UpdatingFirmwareComponent::requestStop()
{
    // Set before the wake-up below, so the thread finds the flag when its wait ends.
    if (currentUpload != nullptr)
        currentUpload->stop = true;

    signalThreadShouldExit();
    notify();                 // ends the wait for the boot loader at once

    if (uploading)
    {
        statusText = "Stopping Update";
        progressBar.setTextToDisplay (statusText);
        progressBar.repaint();
    }
}

void UpdatingFirmwareComponent::stopUpload()
{
    requestStop();
    // -1 sets no time limit; with one, JUCE would kill the thread when it ran out, possibly in the
    // middle of a page.
    stopThread (-1);          // the engine stops after its current page: wait for it
}

void UpdatingFirmwareComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    icon.setBounds (area.getCentreX() - 15, area.getY(), 30, 30);
    area.removeFromTop (40);
    progressBar.setBounds (10, area.getCentreY() - 12, area.getWidth(), 24);
}

void UpdatingFirmwareComponent::handleCommandMessage (int commandId)
{
    // uploading is cleared by a post the thread makes just before it ends, so the thread itself is
    // checked too.
    if (commandId != 1 || uploading || isThreadRunning())
        return;

    hexFilePath = updater.hexFilePath;

    if (! juce::File::isAbsolutePath (hexFilePath) || ! juce::File (hexFilePath).existsAsFile())
        return setSuccessful (false, "Firmware update file was not valid");

    connectionInfo = updater.connectionInfo;

    currentUpload = std::make_shared<Upload>();
    currentUpload->info = connectionInfo;
    currentUpload->hexFilePath = hexFilePath.toStdString();
    currentUpload->environment = environment();
    uploading = true;
    startThread();
}

void UpdatingFirmwareComponent::updateProgress (const juce::String& status, bool done)
{
    juce::MessageManager::callAsync ([page = self, status, done]
    {
        if (page == nullptr)
            return;

        // Each step covers a fifth of what is left: 0, 0.2, 0.36, 0.488 and so on. The bar keeps
        // moving however many ports are tried, and is set to full only when done.
        page->progress = done ? 1.0 : page->progress + (1.0 - page->progress) / 5.0;
        page->progressHistory.push_back (page->progress);
        page->statusText = status;
        page->progressBar.setTextToDisplay (status);
        page->progressBar.repaint();
    });
}

void UpdatingFirmwareComponent::setSuccessful (bool ok, const juce::String& message)
{
    juce::MessageManager::callAsync ([page = self, ok, message]
    {
        if (page == nullptr)
            return;

        page->updater.resultMessage = ok ? juce::String() : message;
        page->updater.showPage (2);
    });
}

void UpdatingFirmwareComponent::run()
{
    upload (currentUpload);   // the thread's own record: the page may go while it runs

    // After every other post of this thread (the success page follows a second later).
    juce::MessageManager::callAsync ([page = self]
    {
        if (page == nullptr)
            return;

        // Cleared first, so isUploading() is already false when the updater handles the end.
        page->uploading = false;
        page->updater.uploadEnded();
    });
}

void UpdatingFirmwareComponent::upload (const std::shared_ptr<Upload>& job)
{
    if (job == nullptr || job->info == nullptr)
        return setSuccessful (false, "Unable to open connection.");

    updateProgress ("Opening Connection", false);
    {
        vantor::Connection connection (*job->info);

        if (connection.open() != vantor::VANTOR_ResultOk)
            return setSuccessful (false, "Unable to open connection.");

        updateProgress ("Sending Bootloader Command", false);

        // Any answer confirms the command: the module restarts into its boot loader.
        if (connection.sendCommands ({ vantor::makeReadCommand ("bootloader") }).empty())
            return setSuccessful (false, "Unable to confirm bootloader command.");

        // Closed before the engine opens a serial port, which may be the same one.
        connection.close();
    }

    updateProgress ("Waiting For Bootloader Mode", false);
    wait (job->environment.bootLoaderWaitMs);

    // Listed after the wait, so that the list shows the ports present once the glove has had time
    // to restart.
    const auto ports = orderUploadPorts (job->environment.listPorts());
    sorvik_init();

    for (auto& port : ports)
    {
        // A stop leaves without a result page; the updater still hears uploadEnded() from run().
        if (job->stop || threadShouldExit())
            return;

        updateProgress ("Attempting Upload on " + juce::String (port), false);

        sorvik_options options;
        sorvik_set_defaults (&options);
        options.boot_loader_type = SORVIK_BOOT_LOADER_BINARY;
        options.device = "PIC32MZ0512EFE064";
        // The options hold bare pointers into the job and the port list, so both must outlive the
        // write call.
        options.hex_file = job->hexFilePath.c_str();
        options.comm_type = SORVIK_COMM_UART;
        options.port_name = port.c_str();
        options.baud_rate = 115200;
        options.write_flash = 1;
        options.cancel = &job->stop;

        // Covers the whole engine call, including an attempt on a port that turns out not to be
        // the glove's.
        job->writing = true;
        const int result = job->environment.write (options);
        job->writing = false;

        // Any other result moves on to the next port. A write that completes despite a late stop
        // still counts as a success.
        if (result == 0)
        {
            updateProgress ("Update Complete", true);
            // "Update Complete" stays on the full bar for a second.
            juce::MessageManager::callAsync ([page = self]
            {
                juce::Timer::callAfterDelay (1000, [page]
                {
                    if (page != nullptr)
                        page->setSuccessful (true, {});
                });
            });
            return;
        }
    }

    // Also reached when no port was left to try. A stop during the last port is not reported as a
    // failure.
    if (! job->stop)
        setSuccessful (false, "Firmware update failed.");
}

} // namespace FirmwareScreens
