#pragma once

#include "platform/SerialPortAccess.h"
#include "ui/toolkit/Buttons.h"
#include "vantor/wrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sorvik_options;
class PexaGloveFirmwareUpdater;

namespace FirmwareScreens
{

/** The serial ports an upload tries, in order: USB ports first (a name holding "usb" in
    any case, or a USB adapter or modem), then the others, each group in the given order;
    Bluetooth ports (a name holding "bluetooth" in any case, or an rfcomm port) and
    "/dev/cu" names are left out. */
std::vector<std::string> orderUploadPorts (const std::vector<vorlet::SerialPortInfo>& ports);

/** What the upload reaches outside itself; tests replace parts of it. */
struct FirmwareUploadEnvironment
{
    std::function<std::vector<vorlet::SerialPortInfo>()> listPorts;   // default: the serial layer's list
    std::function<int (sorvik_options&)> write;                       // default: the boot-loader engine
    int bootLoaderWaitMs = 5000;                                      // the glove's restart into its boot loader
};

/** Page 1 of the firmware updater: a progress bar while the "Firmware Update" thread
    puts the glove into its boot loader and writes the HEX file through the boot-loader
    engine, one serial port after another until one takes it.

    The thread works on an upload record of its own (connection info, HEX path, stop
    flag) and tells the page through posts that find the page gone or do nothing; its
    last post tells the wizard that it has ended. A stop takes effect between ports,
    during the wait, and through the engine's cancel flag between two flash pages, so no
    page is left half written. The wizard asks for the stop and keeps its window until
    the thread has ended; the page's destructor (the window deleted at shutdown) stops
    the thread and waits for it. Message thread, except run().
*/
class UpdatingFirmwareComponent : public juce::Component,
                                  private juce::Thread
{
public:
    explicit UpdatingFirmwareComponent (PexaGloveFirmwareUpdater& owner);
    ~UpdatingFirmwareComponent() override;

    void resized() override;
    void handleCommandMessage (int commandId) override;

    /** Any thread: moves the bar a fifth of the way to the end (or to the end when done)
        and shows the text. */
    void updateProgress (const juce::String& status, bool done);

    /** Any thread: the result text (empty for success), then the result page. */
    void setSuccessful (bool ok, const juce::String& message);

    /** True while the engine is writing the glove's flash. */
    bool isWriting() const noexcept     { return currentUpload != nullptr && currentUpload->writing.load(); }

    /** True from the upload's start until its thread's last post (message thread). */
    bool isUploading() const noexcept   { return uploading; }

    /** Asks the upload to stop between two pages (or ports) and returns at once; the bar
        says "Stopping Update". The wizard hears uploadEnded() when the thread has ended. */
    void requestStop();

    /** Stops the upload between two pages (or ports) and waits for the thread. */
    void stopUpload();

    /** The environment uploads started from now on use. */
    static FirmwareUploadEnvironment& environment();

    PexaGloveFirmwareUpdater& updater;
    std::shared_ptr<vantor::ConnectionInfo> connectionInfo;
    juce::String hexFilePath;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    IconComponent icon;

    /** The text the bar shows (message thread). */
    juce::String statusText;

    /** Every value the bar was given, in order (message thread). */
    std::vector<double> progressHistory;

private:
    struct Upload
    {
        std::shared_ptr<vantor::ConnectionInfo> info;
        std::string hexFilePath;
        FirmwareUploadEnvironment environment;
        std::atomic<bool> stop { false }, writing { false };
    };

    void run() override;
    void upload (const std::shared_ptr<Upload>& job);

    std::shared_ptr<Upload> currentUpload;
    bool uploading = false;
    juce::Component::SafePointer<UpdatingFirmwareComponent> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatingFirmwareComponent)
};

} // namespace FirmwareScreens
