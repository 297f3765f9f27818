/*
 * Drives the device panels end to end: it builds device objects, asks them for their tiles, asks
 * the tiles for their inspectors, and checks what these show. A shared fixture registers the tile
 * makers, hands devices to the manager and keeps them alive until tear-down. Input comes from
 * loopback sockets, a fake board, a fake suit or direct writes to device fields. It reaches the
 * widgets through timers and asynchronous messages, so tests pump the message loop before
 * checking, or call a tile's timer callback themselves. One opening test stands apart and covers
 * the wrapped range copy.
 */
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "devices/drivers/DriverTestSupport.h"
#include "devices/drivers/FakeTavoBoard.h"

#include "devices/DeviceTileMakers.h"
#include "devices/drivers/IMUMocap.h"
#include "devices/drivers/KelmarDevice.h"
#include "devices/drivers/KelmarPixelLayout.h"
#include "devices/drivers/Spectacles.h"
#include "devices/drivers/XsensController.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "platform/WebSocketClient.h"
#include "ui/devices/DevicePanelClock.h"
#include "ui/devices/IMUMocapComponent.h"
#include "ui/devices/IMUMocapInspectorComponent.h"
#include "ui/devices/KelmarDeviceComponent.h"
#include "ui/devices/KelmarInspectorComponent.h"
#include "ui/devices/PeripheryDeviceTiles.h"
#include "ui/devices/SpectaclesComponent.h"
#include "ui/devices/SpectaclesInspectorComponent.h"
#include "ui/devices/XsensComponent.h"
#include "ui/devices/XsensInspectorComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <climits>
#include <optional>

using namespace vorlet::test;

//==============================================================================
TEST (CopyWrappedRange, TakesTheWindowThenWrapsAtMostOncePassingThePixelSetsOn)
{
    std::vector<std::shared_ptr<Kelmar::PixelSet>> five;
    for (int i = 0; i < 5; ++i)
        five.push_back (std::make_shared<Kelmar::PixelSet>());

    // Names each returned set by its position in the source list, found by pointer identity. Index
    // 0 becomes A and index 4 becomes E, so a copied set would not be found and would show up as
    // F.
    const auto letters = [&] (const std::vector<std::shared_ptr<Kelmar::PixelSet>>& list)
    {
        std::string s;
        for (auto& p : list)
            s += (char) ('A' + (std::find (five.begin(), five.end(), p) - five.begin()));
        return s;
    };

    // One call and the letters it must return. Start and count are plain ints, so negative and
    // extreme values are part of the contract.
    struct Case { int start, count; const char* expected; };
    // The window is clipped to the list, then what is left of the count is taken from the front,
    // at most one whole pass. For 3, 4 the window gives D and E, and the remaining two give A and
    // B. For 2, 9 the window gives CDE and the wrap stops after ABCDE, so eight sets come back
    // instead of nine. For -2, 4 the clipped window gives AB and the remaining two give AB again.
    // The INT_MAX rows need start plus count to be worked out without int overflow.
    const Case cases[] {
        { 1, 2, "BC" }, { 3, 4, "DEAB" }, { 0, 7, "ABCDEAB" }, { 2, 9, "CDEABCDE" }, { 7, 2, "AB" },
        { 0, 0, "" }, { 2, -3, "" }, { INT_MIN, 3, "ABC" },
        { INT_MAX, INT_MAX, "ABCDE" }, { INT_MAX - 1, 3, "ABC" }, { 4, INT_MAX, "EABCDE" },
        { 0, INT_MAX, "ABCDEABCDE" }, { -2, 4, "ABAB" },
    };

    for (auto& c : cases)
        EXPECT_EQ (letters (copyWrappedRange (five, c.start, c.count)), c.expected) << c.start << ", " << c.count;

    // With nothing to wrap round to, a positive count still gives an empty result.
    EXPECT_TRUE (copyWrappedRange (std::vector<std::shared_ptr<Kelmar::PixelSet>>(), 0, 3).empty());

    // The sets are shared, not copied.
    {
        // Start 3, count 4 takes D, E, A and B. A therefore has two owners while the result lives,
        // and C, which was not taken, keeps one.
        const auto taken = copyWrappedRange (five, 3, 4);
        EXPECT_EQ (taken[0].get(), five[3].get());
        EXPECT_EQ (five[0].use_count(), 2);
        EXPECT_EQ (five[2].use_count(), 1);
    }
    // The block above has ended, so the result has given its references back.
    EXPECT_EQ (five[0].use_count(), 1);
}

//==============================================================================
namespace
{
    // Colours are compared as packed alpha, red, green and blue: 0xffffffff is opaque white and
    // 0xff000000 opaque black.
    juce::uint32 argb (juce::Colour c)                 { return c.getARGB(); }
    juce::uint32 pixel (const juce::Image& i, int x, int y)   { return i.getPixelAt (x, y).getARGB(); }

    // Creates the device's tile and hands it over as the expected class, or returns null when the
    // device makes none or one of another class.
    template <typename TileType>
    std::unique_ptr<TileType> tileOf (Device& device)
    {
        std::unique_ptr<DeviceComponent> tile (device.createDeviceComponent());
        auto* typed = dynamic_cast<TileType*> (tile.get());
        // Ownership moves to the returned pointer only after the cast has succeeded. A tile of the
        // wrong class stays with the first pointer and is destroyed on return instead of leaking.
        if (typed != nullptr)
            tile.release();
        return std::unique_ptr<TileType> (typed);
    }

    // Does for a tile's inspector what tileOf does for a device's tile. The tests declare the tile
    // before the page, so the page is destroyed first.
    template <typename InspectorType>
    std::unique_ptr<InspectorType> inspectorOf (DeviceComponent& tile)
    {
        std::unique_ptr<InspectorComponent> page (tile.createInspector());
        auto* typed = dynamic_cast<InspectorType*> (page.get());
        if (typed != nullptr)
            page.release();
        return std::unique_ptr<InspectorType> (typed);
    }

    // Builds the tree a test device starts from. The user device name set here is what the title
    // box and the window names are later compared with; the null argument means no undo history.
    juce::ValueTree deviceNode (const char* type, const char* name)
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", type, nullptr);
        node.setProperty ("UserDeviceName", name, nullptr);
        return node;
    }

    // Fixture for the panel tests. Set-up and tear-down depend on their order, and a new kind of
    // device should go through list so that it is registered and released like the others.
    class PeripheryPanelTest : public DeviceThreadTest
    {
    protected:
        // Asked by SetUp, where virtual dispatch reaches the derived class because the fixture is
        // already fully constructed.
        virtual bool needsOwnDisplay() const   { return false; }

        void SetUp() override
        {
            if (needsOwnDisplay())
                display = ProcessDisplay::forThisProcess();
            // The look is created before the base set-up and is the last thing dropped in
            // TearDown, so it outlives the devices and dialog windows handled in between.
            look.emplace();
            DeviceThreadTest::SetUp();
            PeripheryDeviceTiles::registerAll();
        }

        void TearDown() override
        {
            // Recording stops before the devices it listens to are released.
            recorder.detachAll();
            // A test may install a clock that captures one of its own locals by reference. That
            // local is gone once the test body returns, so the override has to be dropped before
            // anything else asks for the time.
            DevicePanelClock::setForTesting ({});
            // The fixture's references go before the base class tears down its own state.
            devices.clear();
            DeviceThreadTest::TearDown();
            DialogWindowManager::deleteInstance();
            look.reset();
        }

        // Registers the device with the manager and keeps a second reference, so the device lasts
        // until TearDown even after the test's own pointer has gone. Returning the same pointer
        // lets a test create and list a device in one expression.
        template <typename DeviceType>
        std::shared_ptr<DeviceType> list (std::shared_ptr<DeviceType> d)
        {
            manager->addCreatedDevice (d);
            devices.push_back (d);
            return d;
        }

        std::shared_ptr<XsensController> addSuit (int dataPort, int streamerPort)
        {
            return list (std::make_shared<XsensController> (deviceNode ("XsensSuitDevice", "Xsens"), dataPort, streamerPort));
        }

        // Builds a garment that sends to the given port and listens on a socket the test already
        // holds. Because the bound socket itself is handed over, no other process can take the
        // port in between. Afterwards the caller's socket is moved from, while its port number can
        // still be read.
        std::shared_ptr<KelmarDevice> addGarment (int sendPort, HeldReceivePort& receive, KelmarDevice::WatchdogIntervals watchdog)
        {
            auto node = deviceNode ("KelmarDevice", "Kelmar");
            node.setProperty ("SendPort", sendPort, nullptr);
            node.setProperty ("ReceivePort", receive.port, nullptr);
            return list (std::make_shared<KelmarDevice> (node, watchdog, std::move (receive.socket)));
        }

        std::string display;
        std::optional<ScopedVorletLook> look;
        std::vector<std::shared_ptr<Device>> devices;
        InputRecorder recorder;
    };

    // Puts the whole figure on one point, which gives a known start before single points are set.
    void poseAllPoints (XsensInspectorComponent& page, float x, float y)
    {
        for (auto& p : page.stickPersonPanel->points)
            p = { x, y };
    }
}

//==============================================================================
TEST_F (PeripheryPanelTest, EveryDeviceKindGetsItsTileAndInspector)
{
    auto suit = addSuit (freeUdpPort(), freeUdpPort());
    auto mocap = list (std::make_shared<IMUMocap> (deviceNode ("IMUMocapDevice", "Mocap"), 0));
    auto glasses = list (std::make_shared<Spectacles> (deviceNode ("SpectaclesDevice", "Specs"), 0));

    auto xsensTile = tileOf<XsensComponent> (*suit);
    auto imuTile = tileOf<IMUMocapComponent> (*mocap);
    auto specsTile = tileOf<SpectaclesComponent> (*glasses);
    ASSERT_TRUE (xsensTile && imuTile && specsTile);
    // Exact float comparison works here because the same literals are expected back, with no
    // arithmetic in between.
    EXPECT_EQ (xsensTile->getIconScale(), 0.7f);
    EXPECT_EQ (imuTile->getIconScale(), 0.6f);
    EXPECT_EQ (specsTile->getIconScale(), 0.6f);
    EXPECT_TRUE (xsensTile->isTimerRunning() && imuTile->isTimerRunning() && specsTile->isTimerRunning());
    EXPECT_EQ (xsensTile->getTimerInterval(), 500);
    EXPECT_EQ (specsTile->getTimerInterval(), 100);

    // The inspectors: title and mute bound to the tree, panels in order.
    auto xsensPage = inspectorOf<XsensInspectorComponent> (*xsensTile);
    ASSERT_TRUE (xsensPage);
    juce::StringArray titles;
    for (auto& panel : xsensPage->panels)
        titles.add (panel->title);
    EXPECT_EQ (titles, juce::StringArray ({ "Lower Body Posture", "Upper Body Posture", "Body" }));
    EXPECT_EQ (xsensPage->titleBox.getText(), "Xsens");
    EXPECT_EQ (xsensPage->titleBox.getTooltip(), "Device Name");
    // Synchronous notification runs the listeners before the call returns, so the tree can be read
    // on the next line without pumping.
    xsensPage->titleBox.setText ("Suit", juce::sendNotificationSync);
    EXPECT_EQ (suit->getValueTree()["UserDeviceName"].toString(), "Suit");
    // The power button drives the mute property: switched on means Mute is true.
    xsensPage->powerButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE ((bool) suit->getValueTree()["Mute"]);
    EXPECT_TRUE (xsensPage->showPowerButton);

    auto imuPage = inspectorOf<IMUMocapInspectorComponent> (*imuTile);
    ASSERT_TRUE (imuPage);
    ASSERT_EQ (imuPage->panels.size(), 1u);
    EXPECT_EQ (imuPage->panels[0]->title, "Upper Body Posture");
    auto specsPage = inspectorOf<SpectaclesInspectorComponent> (*specsTile);
    ASSERT_TRUE (specsPage);
    EXPECT_TRUE (specsPage->panels.empty());
    EXPECT_EQ (specsPage->titleBox.getText(), "Specs");

    // Header: "Connection Info" keeps up to 90 px; the IMU's button is a square at the right end.
    xsensPage->setSize (700, 300);
    EXPECT_EQ (xsensPage->connectionInfoButton.getWidth(), 90);
    EXPECT_EQ (xsensPage->connectionInfoButton.getRight(), xsensPage->powerButton.getX() - 4);
    // On a narrow page the button may shrink, so only the upper limit is checked.
    xsensPage->setSize (240, 300);
    EXPECT_LE (xsensPage->connectionInfoButton.getWidth(), 90);
    imuPage->setSize (700, 300);
    EXPECT_EQ (imuPage->connectionInfoButton.getWidth(), imuPage->connectionInfoButton.getHeight());
    EXPECT_EQ (imuPage->connectionInfoButton.getRight(), imuPage->powerButton.getX() - 4);

    // A device of another class under a listed type gets no tile rather than a wrong one.
    FakeDevice stranger (deviceNode ("XsensSuitDevice", "Fake"), 1);
    EXPECT_EQ (DeviceTileMakers::make (stranger), nullptr);
}

//==============================================================================
TEST_F (PeripheryPanelTest, XsensClickConnectsAndPosesFlowIntoTheStickFigure)
{
    LoopbackPeer streamer;
    // The reply sent further down makes the suit listen four ports higher, so that port has to be
    // free as well.
    const int dataPort = freeUdpPortWithRoomAbove (4);
    ASSERT_GT (dataPort, 0);
    auto suit = addSuit (dataPort, streamer.port());
    recorder.attach (*manager, *suit);
    // The time-out is longer than the 1000 ms between the two clicks but shorter than the 2000 ms
    // that both waits add up to. Without a restart the first click would expire at 1500 ms and the
    // state check after the second wait would find 0; with it, expiry moves to about 2500 ms.
    suit->replyTimeoutMs = 1500;

    auto tile = tileOf<XsensComponent> (*suit);
    auto page = inspectorOf<XsensInspectorComponent> (*tile);
    ASSERT_TRUE (tile && page);

    // The request is 21 bytes: sixteen letters, a byte of 1, then the data port as four bytes,
    // lowest first. Port 50000 is 0xC350, so it would go out as 50 C3 00 00.
    const auto expectedRequest = [&]
    {
        std::vector<uint8_t> bytes { 'S','i','m','p','l','e','C','o','n','n','e','c','t','i','n','g', 1 };
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((uint8_t) ((dataPort >> (8 * i)) & 0xff));
        return bytes;
    }();

    // Two clicks: two requests, and the second restarts the time-out.
    tile->connectionStateButton.triggerClick();
    // The click is delivered through the message loop, so the state has to be waited for. In this
    // test 3 means a request is out and unanswered, 1 means connected and 0 means not connected.
    ASSERT_TRUE (pumpUntil ([&] { return (int) tile->connectionStateButton.state.getValue() == 3; }));
    auto first = streamer.receive();
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (*first, expectedRequest);
    EXPECT_EQ (suit->getListeningPort(), dataPort);
    EXPECT_TRUE (tile->connectionStateButton.isSearchAnimationRunning());

    pump (1000);
    tile->connectionStateButton.triggerClick();
    pump (50);
    auto second = streamer.receive();
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (*second, expectedRequest);
    pump (1000);   // 2000 ms after the first click, 1000 after the second
    EXPECT_EQ ((int) suit->connectionState.getValue(), 3);

    // No reply: back to 0 when the time-out fires.
    EXPECT_TRUE (pumpUntil ([&] { return (int) tile->connectionStateButton.state.getValue() == 0; }));

    // The suit answers: connected, and poses reach the figure through the device-manager thread.
    suit->replyTimeoutMs = 60000;
    // The long time-out set above takes effect with this new click and keeps the rest of the test
    // from running into an expiry.
    tile->connectionStateButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return (int) suit->connectionState.getValue() == 3; }));
    // Takes this click's request off the socket and proves it was sent before the reply goes out.
    ASSERT_TRUE (streamer.receive().has_value());
    // The text is followed by three bytes, the middle one being 4. After it the suit is expected
    // to listen on the data port plus 4, and the pose is sent there.
    const uint8_t reply[8] { 'r', 'e', 'p', 'l', 'y', 0, 4, 0 };
    ASSERT_TRUE (streamer.send (dataPort, reply, sizeof (reply)));
    ASSERT_TRUE (pumpUntil ([&] { return (int) tile->connectionStateButton.state.getValue() == 1; }));
    EXPECT_EQ (suit->getListeningPort(), dataPort + 4);

    ASSERT_TRUE (streamer.send (dataPort + 4, generatedPose (0.8f).bytes));
    ASSERT_TRUE (waitFor ([&] { return suit->posesDecoded.load() >= 1; }));
    // Decoding a pose and delivering its inputs are separate steps, so a raised count does not yet
    // mean the recorder has the values. Waiting for the device jobs closes that gap.
    ASSERT_TRUE (waitForDeviceJobs());
    const float headX = recorder.last ("HeadXPostion"), headY = recorder.last ("HeadYPostion");
    const float handY = recorder.last ("RightHandYPostion");
    // Both guards give the later comparison its meaning. A NaN never equals itself, so the wait
    // could not succeed, and a head at 0, 0 would match a figure that no pose had reached.
    ASSERT_FALSE (std::isnan (headX));
    ASSERT_TRUE (headX != 0.0f || headY != 0.0f);
    auto& points = page->stickPersonPanel->points;
    EXPECT_TRUE (pumpUntil ([&] { return points[StickPersonPanel::head] == std::make_pair (headX, headY); }));
    EXPECT_EQ (points[StickPersonPanel::rightHand].second, handY);

    // Bars: the first stream's rate over 50, at most full.
    ASSERT_EQ (suit->connectionAnalyser.getStreams().front()->getName(), "Packet Rate");
    // A packet rate and the bar strength it must give.
    struct RateCase { float rate, strength; };
    // Strength is the rate divided by 50 and held between 0 and 1: 25 gives 0.5, 100 would give 2
    // and is cut to 1, and -3 is raised to 0.
    for (auto [rate, strength] : { RateCase { 25.0f, 0.5f }, RateCase { 100.0f, 1.0f }, RateCase { 0.0f, 0.0f },
                                   RateCase { 50.0f, 1.0f }, RateCase { -3.0f, 0.0f } })
    {
        suit->packetRateStream->packetRate = rate;
        // Calling the tick directly avoids waiting for the 500 ms timer.
        tile->timerCallback();
        EXPECT_EQ (tile->signalStrength.strength, strength) << rate;
    }
    suit->packetRateStream->packetRate = 100.0f;
    tile->timerCallback();
    EXPECT_TRUE (tile->signalStrength.getTooltip().startsWith ("Connection Strength: 100")) << tile->signalStrength.getTooltip();
}

//==============================================================================
TEST_F (PeripheryPanelTest, StickFigureDrawsFromTheCentreAndClipsToTheBody)
{
    StickPersonPanel panel;
    EXPECT_EQ (panel.getPreferredWidth(), 300);
    EXPECT_EQ (panel.getTimerInterval(), 100);
    const int w = 300, h = 223;   // body: 300 x 200 below the 23-px header
    const auto body = juce::Rectangle<int> (0, 23, 300, 200);

    // All zero: every segment at the centre, the white head circle on top.
    auto zero = renderSnapshot (panel, w, h, 0);
    const auto centre = StickPersonPanel::toScreen (body, { 0.0f, 0.0f });
    // The body starts at y 23 and is 200 high, so its middle is 23 + 100 = 123, and half of the
    // 300 width is 150. Coordinates run from -1 to 1 with y growing downwards.
    EXPECT_EQ (centre, juce::Point<float> (150.0f, 123.0f));
    EXPECT_EQ (pixel (zero, 150, 123), 0xffffffffu);
    // Three pixels from the centre is still inside the head circle, while the probe 17 pixels
    // below it must already show the black background.
    EXPECT_EQ (pixel (zero, 153, 123), 0xffffffffu);
    EXPECT_EQ (pixel (zero, 150, 140), 0xff000000u);
    EXPECT_EQ (pixel (zero, 3, h - 3), 0xff000000u);

    // (1, 1): the head in the body's bottom-right corner, clipped to the body.
    for (auto& p : panel.points)
        p = { 1.0f, 1.0f };
    auto corner = renderSnapshot (panel, w, h, 0);
    // Point (1, 1) maps to (300, 223), the very corner, so only the part of the circle inside the
    // body is visible and the probe sits two pixels in.
    EXPECT_EQ (pixel (corner, w - 2, h - 2), 0xffffffffu);
    EXPECT_EQ (pixel (corner, 150, 123), 0xff000000u);

    // Beyond the body nothing is drawn outside it (the card around stays as it was).
    for (auto& p : panel.points)
        p = { 1.6f, 1.6f };
    panel.points[StickPersonPanel::head] = { 1.02f, -1.0f };
    auto beyond = renderSnapshot (panel, w + 40, h + 40, 0);
    EXPECT_EQ (pixel (beyond, w + 20, h + 20), pixel (renderSnapshot (panel, w + 40, h + 40, 0), w + 20, h + 20));

    // A line of a bone in theme colour 42: neck straight below the head.
    for (auto& p : panel.points)
        p = { 0.0f, 0.0f };
    // The neck maps to y = 123 + 0.5 * 100 = 173, so the bone runs straight down from 123 and the
    // probes at 150 lie on it, clear of the head circle.
    panel.points[StickPersonPanel::neck] = { 0.0f, 0.5f };
    auto bone = renderSnapshot (panel, w, h, 0);
    const auto lineColour = getThemeColour (42);
    // The line is centred on x = 150, which is the border between pixel columns 149 and 150.
    // Anti-aliasing may spread it over both, so both are read.
    const auto onLine = bone.getPixelAt (150, 150), besideLine = bone.getPixelAt (149, 150);
    EXPECT_NE (argb (onLine), 0xff000000u);
    EXPECT_EQ (onLine.getHue() == besideLine.getHue() || argb (besideLine) == 0xff000000u, true);
    // Blending the line with black lowers its brightness but leaves its hue, which is why the
    // brighter of the two pixels is compared by hue and not by exact colour.
    const auto brighter = onLine.getBrightness() >= besideLine.getBrightness() ? onLine : besideLine;
    EXPECT_NEAR (brighter.getHue(), lineColour.getHue(), 0.02f);
    EXPECT_EQ (argb (bone.getPixelAt (160, 150)), 0xff000000u);
}

//==============================================================================
TEST_F (PeripheryPanelTest, XsensStatisticsWindowLeavesNothingBehindWhenTheInspectorGoesFirst)
{
    auto suit = addSuit (freeUdpPort(), freeUdpPort());
    auto tile = tileOf<XsensComponent> (*suit);

    // Dismissed: the inspector lets go of it.
    {
        auto page = inspectorOf<XsensInspectorComponent> (*tile);
        page->connectionInfoButton.triggerClick();
        // The click arrives asynchronously, so the window exists only after pumping.
        ASSERT_TRUE (pumpUntil ([&] { return page->connectionWindow.window != nullptr; }));
        EXPECT_EQ (page->connectionWindow.window->getName(), "Connection Info - Xsens");
        EXPECT_TRUE (page->connectionWindow.window->isCurrentlyModal());

        // A second click replaces the first window.
        juce::Component::SafePointer<juce::Component> firstWindow (page->connectionWindow.window.get());
        page->openConnectionWindow();
        EXPECT_EQ (firstWindow, nullptr);
        // Gives the first window's dismissal time to arrive. It must not clear the second window,
        // which is now held in the same member.
        pump (100);
        ASSERT_NE (page->connectionWindow.window, nullptr);

        juce::Component::SafePointer<juce::Component> window (page->connectionWindow.window.get());
        // Leaving the modal state does not delete the window at once; the inspector lets go of it
        // when the dismissal is delivered.
        page->connectionWindow.window->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([&] { return page->connectionWindow.window == nullptr && window == nullptr; }));
    }

    // The inspector goes while its window is open: the window goes with it, and the late
    // dismissal callback finds no inspector (ASan would see a write into a freed one).
    {
        auto page = inspectorOf<XsensInspectorComponent> (*tile);
        page->openConnectionWindow();
        juce::Component::SafePointer<juce::Component> window (page->connectionWindow.window.get());
        ASSERT_NE (window, nullptr);
        // Destroying the page has to take the window with it immediately, so the next check runs
        // before any pumping.
        page.reset();
        EXPECT_EQ (window, nullptr);
        pump (200);
        // A modal entry left behind would go on blocking input to other components.
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

//==============================================================================
TEST_F (PeripheryPanelTest, ImuWindowIsTheDialogManagersModalWindow)
{
    auto mocap = list (std::make_shared<IMUMocap> (deviceNode ("IMUMocapDevice", "Mocap"), 0));
    auto tile = tileOf<IMUMocapComponent> (*mocap);
    auto page = inspectorOf<IMUMocapInspectorComponent> (*tile);
    EXPECT_TRUE (page->connectionInfoButton.getTooltip().isNotEmpty());

    page->connectionInfoButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return ! DialogWindowManager::getInstance()->getOpenWindows().empty(); }));
    // This window belongs to the dialog manager and not to the inspector, so the test looks it up
    // there and holds a plain pointer.
    auto* window = DialogWindowManager::getInstance()->getOpenWindows().front();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Connection Info - Mocap");
    EXPECT_TRUE (window->isCurrentlyModal());
    window->exitModalState (0);
    // The manager's list is expected to keep its entry and show null in it once the window has
    // gone, so the wait is on the first entry and not on an empty list.
    EXPECT_TRUE (pumpUntil ([] { return DialogWindowManager::getInstance()->getOpenWindows().front() == nullptr; }));
}

//==============================================================================
TEST_F (PeripheryPanelTest, DataAgesFillAndEmptyTheBarsOnTheInjectedClock)
{
    juce::int64 now = 1'000'000;
    // The lambda captures the variable by reference, so assigning to it moves the clock without a
    // real wait.
    DevicePanelClock::setForTesting ([&] { return now; });

    // IMU: 299 ms fresh, 300 ms not.
    auto mocap = list (std::make_shared<IMUMocap> (deviceNode ("IMUMocapDevice", "Mocap"), 0));
    auto imuTile = tileOf<IMUMocapComponent> (*mocap);
    imuTile->setSize (160, 120);
    // This tile shows neither a connection button nor a battery meter, and both are expected to
    // have empty bounds after layout.
    EXPECT_TRUE (imuTile->connectionStateButton.getBounds().isEmpty());
    EXPECT_TRUE (imuTile->batteryMeter.getBounds().isEmpty());
    // An age of 299 ms is the last one that fills the bars; at exactly 300 the data counts as
    // stale.
    mocap->lastDataTimeMs = now - 299;
    imuTile->timerCallback();
    EXPECT_EQ (imuTile->signalStrength.strength, 1.0f);
    mocap->lastDataTimeMs = now - 300;
    imuTile->timerCallback();
    EXPECT_EQ (imuTile->signalStrength.strength, 0.0f);

    // Spectacles: 499 ms fresh, 500 ms not.
    auto glasses = list (std::make_shared<Spectacles> (deviceNode ("SpectaclesDevice", "Specs"), 0));
    auto specsTile = tileOf<SpectaclesComponent> (*glasses);
    glasses->messageReceived ("Trigger 2 On");
    // The later times are built on the stamp the device itself recorded, so the check holds
    // whichever clock that stamp came from.
    const auto last = glasses->getLastMessageTime();
    ASSERT_GT (last, 0);
    now = last + 499;
    specsTile->timerCallback();
    EXPECT_EQ (specsTile->signalStrength.strength, 1.0f);
    now = last + 500;
    specsTile->timerCallback();
    EXPECT_EQ (specsTile->signalStrength.strength, 0.0f);
}

// Repeats the freshness checks with real sockets and running timers in place of the injected
// clock. Devices created with port 0 are asked for the port they ended up on before a peer
// contacts them.
TEST_F (PeripheryPanelTest, RealPeersDriveTheGlassesAndImuTiles)
{
    // A WebSocket client that connects and says nothing: connected, empty bars.
    auto glasses = list (std::make_shared<Spectacles> (deviceNode ("SpectaclesDevice", "Specs"), 0));
    ASSERT_TRUE (pumpUntil ([&] { return glasses->getServerPort() > 0; }));
    auto specsTile = tileOf<SpectaclesComponent> (*glasses);
    {
        vorlet::WebSocketClient client;
        client.connect ("ws://127.0.0.1:" + std::to_string (glasses->getServerPort()) + "/");
        ASSERT_TRUE (client.waitUntilOpen (5000));
        EXPECT_TRUE (pumpUntil ([&] { return (int) specsTile->connectionStateButton.state.getValue() == 1; }));
        // Three of the tile's 100 ms ticks pass here, so empty bars afterwards show that a
        // connection without data does not count as signal.
        pump (300);
        EXPECT_EQ (specsTile->signalStrength.strength, 0.0f);

        // Data: full bars, then empty again within 500 ms plus a tick after it stops.
        ASSERT_TRUE (client.sendText ("Trigger 3 On"));
        EXPECT_TRUE (pumpUntil ([&] { return specsTile->signalStrength.strength == 1.0f; }));
        EXPECT_TRUE (pumpUntil ([&] { return specsTile->signalStrength.strength == 0.0f; }));
        // Stale data empties the bars but leaves the connection state alone; that falls to 0 only
        // after the client goes out of scope.
        EXPECT_EQ ((int) specsTile->connectionStateButton.state.getValue(), 1);
    }
    EXPECT_TRUE (pumpUntil ([&] { return (int) specsTile->connectionStateButton.state.getValue() == 0; }));

    // IMU datagrams fill the bars while they come.
    auto mocap = list (std::make_shared<IMUMocap> (deviceNode ("IMUMocapDevice", "Mocap"), 0));
    ASSERT_GT (mocap->getBoundPort(), 0);
    auto imuTile = tileOf<IMUMocapComponent> (*mocap);
    LoopbackPeer sender;
    auto stream = [&] { return sender.send (mocap->getBoundPort(), std::string (R"({"hands_distance":0.25})")); };
    // A datagram is sent on each poll, because a single one could be lost or be older than 300 ms
    // by the time the tile ticks. The next wait sends nothing, so the bars run empty.
    EXPECT_TRUE (pumpUntil ([&] { stream(); return imuTile->signalStrength.strength == 1.0f; }));
    EXPECT_TRUE (pumpUntil ([&] { return imuTile->signalStrength.strength == 0.0f; }));
}

//==============================================================================
TEST_F (PeripheryPanelTest, GarmentSlidersFollowTheTreeAndTheTileFollowsTheBoard)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    // Short watchdog intervals let the silence check below finish quickly. The board is built
    // first because the garment needs its port.
    auto garment = addGarment (board.port(), receive, { 400, 250 });
    ASSERT_TRUE (pumpUntil ([&] { return garment->getBoard().isConnected(); }, 20000));

    auto tile = tileOf<KelmarDeviceComponent> (*garment);
    ASSERT_TRUE (tile);
    EXPECT_EQ (tile->getTimerInterval(), 500);
    auto page = inspectorOf<KelmarInspectorComponent> (*tile);
    ASSERT_TRUE (page);
    ASSERT_EQ (page->panels.size(), 1u);
    auto& panel = *page->brightnessPanel;
    EXPECT_EQ (panel.title, "Branch Brighnesses");
    EXPECT_EQ (panel.getPreferredWidth(), 240);
    ASSERT_EQ (panel.sliders.size(), 8);

    // Layout: 20-px strips with 10-px gaps over the body.
    panel.setSize (240, 223);
    // Slider i starts at x = 30 * i, a 20-pixel strip and a 10-pixel gap, so slider 7 starts at
    // 210 and ends at 230 within the 240-pixel panel.
    EXPECT_EQ (panel.sliders[0]->getBounds(), juce::Rectangle<int> (0, 23, 20, 200));
    EXPECT_EQ (panel.sliders[7]->getBounds(), juce::Rectangle<int> (210, 23, 20, 200));

    // The tree moves slider 3 to a quarter; it shows at a quarter of the track from the bottom.
    juce::ValueTree tree (garment->getValueTree());
    tree.setProperty ("Brightness3", 0.25, nullptr);
    pump (50);   // the slider hears its value object asynchronously
    // Property names count from 1 and the sliders from 0, so Brightness3 belongs to slider 2.
    EXPECT_DOUBLE_EQ (panel.sliders[2]->getValue(), 0.25);
    auto& slider = *panel.sliders[2];
    const float y25 = slider.getPositionOfValue (0.25), y0 = slider.getPositionOfValue (0.0), y1 = slider.getPositionOfValue (1.0);
    // Pixel positions grow downwards, so the position of value 0 is the largest. Dividing the
    // distance from there by the whole track gives the shown value without depending on the
    // track's margins.
    EXPECT_NEAR ((y0 - y25) / (y0 - y1), 0.25, 0.01) << y0 << " " << y25 << " " << y1 << " " << slider.getValue() << " " << panel.sliders[0]->getValue();
    const auto image = renderSnapshot (panel, 240, 223, 0);
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);
    // Finds the drawn thumb by scanning the slider's middle column for its hue. The saturation
    // limit leaves out greys, whose hue says nothing. The mean of the matching rows is the thumb's
    // centre.
    int thumbRows = 0, thumbSum = 0;
    for (int y = 23; y < 223; ++y)
        if (std::abs (image.getPixelAt (slider.getX() + 10, y).getHue() - thumb.getHue()) < 0.05f
             && image.getPixelAt (slider.getX() + 10, y).getSaturation() > 0.3f)
            ++thumbRows, thumbSum += y;
    ASSERT_GT (thumbRows, 0);
    // The slider reports positions relative to itself while the image covers the whole panel, so
    // the slider's own offset is added.
    EXPECT_NEAR ((double) thumbSum / thumbRows, slider.getY() + y25, 2.0);
    saveSnapshot (image, "KelmarBranchBrightnessPanel");

    // Dragging the slider writes the tree.
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        // Builds a left-button event at a given height in the slider's coordinates. The press
        // position stays at the quarter mark for the whole gesture, so the drag is measured from
        // where the thumb sits.
        auto event = [&] (float y)
        {
            return juce::MouseEvent (source, { 10.0f, y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, { 10.0f, slider.getPositionOfValue (0.25) }, now, 1, false);
        };
        slider.mouseDown (event (slider.getPositionOfValue (0.25)));
        slider.mouseDrag (event (slider.getPositionOfValue (0.75)));
        slider.mouseUp (event (slider.getPositionOfValue (0.75)));
        EXPECT_NEAR ((double) tree["Brightness3"], 0.75, 0.02);
    }

    // Battery messages keep the bars full; silence empties them within a tile tick of the watchdog.
    board.sendBattery (40);
    // The device notices the message first and the tile copies the value at its next tick, so the
    // two are waited for in that order.
    ASSERT_TRUE (pumpUntil ([&] { return garment->signalStrength.load() == 1.0f; }));
    EXPECT_TRUE (pumpUntil ([&] { return tile->signalStrength.strength == 1.0f; }));
    board.silence();
    ASSERT_TRUE (pumpUntil ([&] { return garment->signalStrength.load() == 0.0f; }));
    // 1500 ms covers three of the tile's 500 ms ticks.
    EXPECT_TRUE (pumpUntil ([&] { return tile->signalStrength.strength == 0.0f; }, 1500));
    EXPECT_EQ ((int) tile->connectionStateButton.state.getValue(), 0);

    // A click searches the board again: "/ping".
    board.clear();
    tile->connectionStateButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return board.pings() >= 1; }));
}

//==============================================================================
TEST_F (PeripheryPanelTest, SnapshotsOfTheTilesAndInspectors)
{
    HeldReceivePort receive;
    // This peer only holds a port and never answers, and the 60-second intervals keep the
    // garment's watchdog from firing during the snapshots.
    LoopbackPeer silentBoard;
    auto garment = addGarment (silentBoard.port(), receive, { 60000, 60000 });
    auto suit = addSuit (freeUdpPort(), freeUdpPort());
    auto mocap = list (std::make_shared<IMUMocap> (deviceNode ("IMUMocapDevice", "Mocap"), 0));
    auto glasses = list (std::make_shared<Spectacles> (deviceNode ("SpectaclesDevice", "Specs"), 0));

    std::vector<std::unique_ptr<DeviceComponent>> tiles;
    // The order matters: below, index 0 is the garment, 1 the glasses and 2 the suit.
    tiles.emplace_back (tileOf<KelmarDeviceComponent> (*garment));
    tiles.emplace_back (tileOf<SpectaclesComponent> (*glasses));
    tiles.emplace_back (tileOf<XsensComponent> (*suit));
    tiles.emplace_back (tileOf<IMUMocapComponent> (*mocap));
    tiles[1]->signalStrength.setSignalStrength (1.0f);
    tiles[2]->signalStrength.setSignalStrength (0.5f);

    for (int theme : { 0, 1 })
    {
        // Each 160-pixel tile gets a 170-pixel column, leaving 10 pixels between them, and the
        // 130-pixel height leaves 5 above and below.
        juce::Image sheet (juce::Image::ARGB, 4 * 170, 130, true);
        {
            // The graphics context lives in its own block so that drawing has finished before the
            // sheet is saved.
            juce::Graphics g (sheet);
            for (size_t i = 0; i < tiles.size(); ++i)
                g.drawImageAt (renderSnapshot (*tiles[i], 160, 120, theme, 1.0f, getThemeColour (theme == 1 ? 0 : 1)), 170 * (int) i, 5);
        }
        saveSnapshot (sheet, theme == 0 ? "PeripheryTilesDark" : "PeripheryTilesLight");

        auto page = inspectorOf<XsensInspectorComponent> (*tiles[2]);
        // Starts from the centre so that a point not placed below has a known position.
        poseAllPoints (*page, 0.0f, 0.0f);
        auto& p = page->stickPersonPanel->points;
        using S = StickPersonPanel;
        // Negative y is up, so the head at -0.8 is near the top of the body, the hips are in the
        // middle and the feet at 0.85 are near the bottom.
        p[S::head] = { 0.0f, -0.8f };           p[S::neck] = { 0.0f, -0.6f };         p[S::hips] = { 0.0f, 0.0f };
        p[S::leftShoulder] = { -0.15f, -0.55f };  p[S::leftUpperArm] = { -0.25f, -0.45f };
        p[S::leftLowerArm] = { -0.35f, -0.3f };   p[S::leftHand] = { -0.45f, -0.6f };
        p[S::rightShoulder] = { 0.15f, -0.55f };  p[S::rightUpperArm] = { 0.25f, -0.45f };
        p[S::rightLowerArm] = { 0.3f, -0.2f };    p[S::rightHand] = { 0.3f, 0.05f };
        p[S::leftUpperLeg] = { -0.1f, 0.05f };    p[S::leftLowerLeg] = { -0.15f, 0.45f };  p[S::leftFoot] = { -0.2f, 0.85f };
        p[S::rightUpperLeg] = { 0.1f, 0.05f };    p[S::rightLowerLeg] = { 0.2f, 0.45f };   p[S::rightFoot] = { 0.3f, 0.85f };
        saveSnapshot (renderSnapshot (*page, 1100, 330, theme, 1.0f, getThemeColour (theme == 1 ? 0 : 1)),
                      theme == 0 ? "XsensInspectorDark" : "XsensInspectorLight");

        auto garmentPage = inspectorOf<KelmarInspectorComponent> (*tiles[0]);
        saveSnapshot (renderSnapshot (*garmentPage, 300, 300, theme, 1.0f, getThemeColour (theme == 1 ? 0 : 1)),
                      theme == 0 ? "KelmarInspectorDark" : "KelmarInspectorLight");
    }
}

//==============================================================================
namespace
{
    // Same fixture with a display of its own, for tests that need real window-system input.
    class RealPeripheryPanelTest : public PeripheryPanelTest
    {
    protected:
        bool needsOwnDisplay() const override   { return true; }
    };
}

// Clicks with a real pointer: the event travels through the X server to a native window, then the
// request, the reply and the poses run between the suit and the fake streamer.
TEST_F (RealPeripheryPanelTest, ClickingTheXsensButtonUnderXConnectsToTheFakeSuit)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    // Keeps the ports above free to match the 2 passed to the fake streamer.
    const int dataPort = freeUdpPortWithRoomAbove (2);
    FakeSuitStreamer fake (2, 60.0, generatedPose (0.3f).bytes);
    auto suit = addSuit (dataPort, fake.port());
    // Starting the outside click tool can take a while, so the time-out is made long enough not to
    // interfere.
    suit->replyTimeoutMs = 60000;

    auto tile = tileOf<XsensComponent> (*suit);
    tile->setBounds (60, 60, 200, 120);
    // Puts the tile in a native window of its own, without which no X click could reach it.
    tile->addToDesktop (0);
    tile->setVisible (true);
    // Declared after the tile, so it runs before the tile is destroyed, also when a failed
    // assertion leaves the test early.
    ScopeExit hide ([&] { tile->removeFromDesktop(); });
    ASSERT_TRUE (pumpUntil ([&] { return tile->isShowing() && tile->getPeer() != nullptr; }));
    pump (200);

    // The tool moves the pointer in screen coordinates, so the button's screen bounds are used and
    // not those relative to the tile.
    const auto at = tile->connectionStateButton.getScreenBounds().getCentre();
    ASSERT_FALSE (tile->connectionStateButton.getBounds().isEmpty());
    ChildProcess::run ({ "xdotool", "mousemove", std::to_string (at.x), std::to_string (at.y), "click", "1" });

    EXPECT_TRUE (pumpUntil ([&] { return fake.discoveries() >= 1; }));
    EXPECT_TRUE (pumpUntil ([&] { return (int) tile->connectionStateButton.state.getValue() == 1; }));
    // Checks both ends: the streamer keeps sending after the connection, and at least one pose has
    // been decoded by the suit.
    EXPECT_TRUE (pumpUntil ([&] { return fake.posesSent() > 5 && suit->posesDecoded.load() > 0; }));
}
