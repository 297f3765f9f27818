/*
 * Drives the device chooser with a discoverer filled by hand and a client that records what it is
 * handed. The first test opens the chooser in a real dialog on an X display, takes screenshots and
 * double-clicks with xdotool, so the whole way from a mouse event to the client is covered. The
 * other tests call the component directly or render it into an image. Devices added to the
 * discoverer reach an open chooser with a change message, which the message loop delivers later,
 * so the row checks pump until the count is right.
 */
#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using namespace vorlet::test;

    // Turns both scan calls into counters, so no hardware is searched and a test can check that a
    // start is matched by a stop. The device list itself still comes from the base class.
    struct CountingDiscoverer : public DiscoveredDeviceManager
    {
        void startScanning() override   { ++starts; }
        void stopScanning() override    { ++stops; }
        int starts = 0, stops = 0;
    };

    /** A discoverer whose radio is off, as a Bluetooth one says. */
    struct UnavailableDiscoverer : public CountingDiscoverer
    {
        juce::String getUnavailableReason() const override   { return reason; }
        juce::String reason;
    };

    struct RecordingClient : public DeviceConnectionClient
    {
        void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override   { connected.push_back (device); }
        std::vector<std::shared_ptr<DiscoveredDevice>> connected;
    };

    // Gives the chooser to the dialog, which deletes it together with the window. launchAsync
    // returns at once and the closed dialog deletes itself, so raw pointers to the chooser or the
    // dialog that a test keeps are valid only until the window closes.
    juce::DialogWindow* openChooser (std::unique_ptr<DeviceDiscoveryComponent> chooser)
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Connect to a glove";
        options.content.setOwned (chooser.release());
        options.useNativeTitleBar = false;
        options.resizable = false;
        return options.launchAsync();
    }

    // Searches the desktop's top-level components instead of using a stored pointer, so it can
    // still be asked after the dialog has been deleted. Null means that no dialog is left.
    juce::DialogWindow* findDialog()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                return window;
        return nullptr;
    }

    juce::Image screenshot (const TempFolder& folder)
    {
        auto file = folder / "screen.png";
        // Without this, a failed capture would hand back the picture of the previous call.
        file.deleteFile();
        ChildProcess::run ({ "import", "-window", "root", file.getFullPathName().toStdString() }, 20000);
        return loadImage (file);
    }

    TEST (DeviceChooser, RealDialogFollowsTheDiscovererKeepsTheSelectedDeviceAndConnectsOnDoubleClick)
    {
        // Asked for before the theme switch on the next line, because the process must have its X
        // server before anything connects to a display.
        ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
        ScopedVorletLook look (0);
        TempFolder folder;
        CountingDiscoverer discoverer;
        RecordingClient client;

        auto owned = std::make_unique<DeviceDiscoveryComponent> (client, discoverer, "", "pexa_glove_current_left", 0.8f);
        auto* chooser = owned.get();
        chooser->maxSerialNumberLength = 8;
        auto* dialog = openChooser (std::move (owned));
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return dialog->isShowing(); }));
        EXPECT_EQ (discoverer.starts, 1);
        EXPECT_EQ (chooser->getNumRows(), 0);
        EXPECT_FALSE (chooser->connectButton.isEnabled());

        pump (300);
        auto empty = screenshot (folder);
        saveSnapshot (empty.getClippedImage (dialog->getScreenBounds()), "device-chooser-empty");

        // Rows follow the discoverer's change messages.
        discoverer.addOrUpdateUDPDevice ("Glove B", "B0123456789", juce::IPAddress ("127.0.0.1"), 9000, 9001);
        discoverer.addOrUpdateUSBDevice ("Glove a", "A0123456789", "/dev/ttyACM0");
        discoverer.addOrUpdateSerialDevice ("Glove S", "S1", "/dev/ttyS0", 115200, false);
        // The discoverer holds three devices by now, but the chooser has not been told. Even
        // sendChangeMessage only queues the news, hence the pumping below.
        EXPECT_EQ (chooser->getNumRows(), 0);
        discoverer.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return chooser->getNumRows() == 3; }));

        EXPECT_EQ (chooser->getCellText (0, 2), "Glove B");
        EXPECT_EQ (chooser->getCellText (0, 3), "Wi-Fi");
        EXPECT_EQ (chooser->getCellText (0, 4), "B0123456");
        EXPECT_EQ (chooser->getCellText (1, 3), "USB");
        EXPECT_EQ (chooser->getCellText (2, 3), "");
        EXPECT_EQ (chooser->getCellText (2, 4), "S1");
        // A limit of 8 cut the 11 characters of B0123456789 to B0123456 and left the shorter S1
        // whole. A limit of 1 does not cut to one character: the full number is shown.
        chooser->maxSerialNumberLength = 1;
        EXPECT_EQ (chooser->getCellText (0, 4), "B0123456789");
        chooser->maxSerialNumberLength = 8;

        // Select "Glove a" (row 1); a re-sort moves it to row 0 and it stays selected.
        chooser->table.selectRow (1);
        EXPECT_TRUE (chooser->connectButton.isEnabled());
        discoverer.addOrUpdateUDPDevice ("Glove 0", "Z9", juce::IPAddress ("127.0.0.1"), 9000, 9001);
        discoverer.sortDevicesByName();
        discoverer.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return chooser->getNumRows() == 4; }));
        // Must stop the test on -1, which the cast to size_t below would turn into a huge index.
        // The identifier is compared, not the row number, since the sort may move the device.
        ASSERT_GE (chooser->selectedRow, 0);
        EXPECT_EQ (chooser->shownDevices[(size_t) chooser->selectedRow]->identifier, "A0123456789");
        EXPECT_TRUE (chooser->connectButton.isEnabled());

        pump (300);
        auto full = screenshot (folder);
        saveSnapshot (full.getClippedImage (dialog->getScreenBounds()), "device-chooser");

        // The selected device leaves: nothing selected, Connect disabled.
        discoverer.removeDiscoveredDevice ("A0123456789");
        discoverer.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return chooser->getNumRows() == 3; }));
        EXPECT_EQ (chooser->selectedRow, -1);
        EXPECT_FALSE (chooser->connectButton.isEnabled());

        // A real double click on the row of "Glove B" connects it and closes the window.
        int row = -1;
        for (int i = 0; i < chooser->getNumRows(); ++i)
            if (chooser->shownDevices[(size_t) i]->identifier == "B0123456789")
                row = i;
        ASSERT_GE (row, 0);
        // Passing false leaves the scroll offset out, so the position is right only while the list
        // is scrolled to its top. The row's centre gives y, x is replaced by 200, and adding the
        // table's screen position yields the root coordinates that xdotool expects.
        const auto rowArea = chooser->table.getRowPosition (row, false);
        const auto target = chooser->table.getScreenPosition() + rowArea.getCentre().withX (200);
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (target.x), std::to_string (target.y),
                             "click", "--repeat", "2", "--delay", "80", "1" });

        // From here on chooser and dialog may dangle, so the checks use only the client and the
        // discoverer. The recorded shared_ptr keeps the device alive.
        ASSERT_TRUE (pumpUntil ([&] { return findDialog() == nullptr; }, 10000));
        ASSERT_EQ (client.connected.size(), 1u);
        EXPECT_EQ (client.connected[0]->identifier, "B0123456789");
        EXPECT_EQ (client.connected[0]->connectionType, (int) DiscoveredDevice::udp);
        EXPECT_EQ (discoverer.starts, 1);
        EXPECT_EQ (discoverer.stops, 1);
    }

    TEST (DeviceChooser, ConnectWithAVanishedRowHandsNothingOverAndCancelCloses)
    {
        ScopedVorletLook look (1);
        CountingDiscoverer discoverer;
        RecordingClient client;
        discoverer.addOrUpdateUSBDevice ("Module", "M1", "/dev/ttyACM1");

        {
            DeviceDiscoveryComponent chooser (client, discoverer, "Glove", "Orbel", 0.6f);
            EXPECT_EQ (chooser.getNumRows(), 0);       // the name filter leaves nothing
            // The discoverer has one device but the filter "Glove" hides "Module", so row 0 does
            // not exist. Connecting it must neither index the empty list nor call the client.
            chooser.connect (0);
            EXPECT_TRUE (client.connected.empty());
            chooser.closeDialog();                     // not in a window: nothing to close

            auto image = renderSnapshot (chooser, 500, 300, 1);
            EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), 0xFF919191u);    // 25 around the panel
            EXPECT_EQ (image.getPixelAt (12, 150).getARGB(), 0xFFADADADu); // panel 27
        }
        // The inner scope has destroyed the first chooser, so its stop is counted although it was
        // never in a window. The counters run on: the second chooser brings stops to 2.
        EXPECT_EQ (discoverer.starts, 1);
        EXPECT_EQ (discoverer.stops, 1);

        auto owned = std::make_unique<DeviceDiscoveryComponent> (client, discoverer, "", "Orbel", 0.6f);
        auto* chooser = owned.get();
        auto* dialog = openChooser (std::move (owned));
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (chooser->connectButton.getBounds(), juce::Rectangle<int> (400, 260, 80, 20));
        EXPECT_EQ (chooser->cancelButton.getBounds(), juce::Rectangle<int> (310, 260, 80, 20));
        // triggerClick is asynchronous, so the dialog is still there after this line and closes
        // during the pumping.
        chooser->cancelButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return findDialog() == nullptr; }));
        EXPECT_TRUE (client.connected.empty());
        EXPECT_EQ (discoverer.stops, 2);
    }

    TEST (DeviceChooser, AnEmptyListSaysWhyTheDiscovererCannotFindAnything)
    {
        // Below "No Devices Found" while the list is empty, in both themes; gone with the reason.
        for (int theme : { 0, 1 })
        {
            ScopedVorletLook look (theme);
            UnavailableDiscoverer discoverer;
            RecordingClient client;
            DeviceDiscoveryComponent chooser (client, discoverer, "", "genki-wave", 0.6f);

            // Counts the differing pixels in the rows from fromY up to, but not including, toY,
            // over the full width of a. Both images must have the same size.
            auto differing = [] (const juce::Image& a, const juce::Image& b, int fromY, int toY)
            {
                int n = 0;
                for (int y = fromY; y < toY; ++y)
                    for (int x = 0; x < a.getWidth(); ++x)
                        n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
                return n;
            };

            auto without = renderSnapshot (chooser, 500, 300, theme);
            // The reason changes without a change message, so the next snapshot shows it only if
            // the chooser asks the discoverer again.
            discoverer.reason = "Bluetooth is not available: the Bluetooth service is not running "
                                "(install the package bluez and run: sudo systemctl enable --now bluetooth).";
            auto with = renderSnapshot (chooser, 500, 300, theme);
            saveSnapshot (with, theme == 0 ? "device-chooser-bluetooth-off-dark" : "device-chooser-bluetooth-off");

            // The reason's lines sit below "No Devices Found" (which ends at y 190), in the table.
            EXPECT_EQ (differing (with, without, 0, 192), 0) << theme;
            // A lower bound, not an exact count, because the shapes of the letters depend on the
            // font. The checks on either side confine the text to y 192 to 249.
            EXPECT_GT (differing (with, without, 192, 250), 200) << theme;
            EXPECT_EQ (differing (with, without, 250, 300), 0) << theme;

            // A listed device: no empty list, no reason.
            discoverer.addOrUpdateBluetoothDevice ("Wave XYZ", "W1", "bluetooth");
            discoverer.sendChangeMessage();
            ASSERT_TRUE (pumpUntil ([&] { return chooser.getNumRows() == 1; }));
            auto listed = renderSnapshot (chooser, 500, 300, theme);
            // If the reason were still drawn beside a listed device, clearing it would change the
            // picture. No differing pixel proves it was already hidden.
            discoverer.reason.clear();
            EXPECT_EQ (differing (renderSnapshot (chooser, 500, 300, theme), listed, 0, 300), 0) << theme;
        }
    }
}
