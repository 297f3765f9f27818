/*
 * Drives the tiles and inspector pages of two tracking devices, a Vantor module and a micro:bit,
 * and reads back their labels, meters, layout, stored properties and windows. The fixture
 * registers a device with the manager; the test then gets the tile from the device and the page
 * from the tile. Tree properties and direct component calls act at once and are checked on the
 * next line. Values that cross the device-manager thread, and clicks posted by triggerClick, need
 * the message loop to run first, hence the pumping and waiting. One test connects through a
 * simulated Bluetooth central, and the last one clicks with a real X pointer.
 */
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/SimulatedMicrobit.h"
#include "support/Snapshots.h"
#include "gloves/SensorModuleSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/Microbit.h"
#include "gloves/VantorDevice.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"
#include "ui/devices/MicrobitComponent.h"
#include "ui/devices/MicrobitInspectorComponent.h"
#include "ui/devices/PeripheryDeviceTiles.h"
#include "ui/devices/VantorDeviceComponent.h"
#include "ui/devices/VantorInspectorComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <optional>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Turns a colour into a plain number, so that a failed comparison prints something readable.
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    // Asks the device for its tile through the base-class interface and hands it back as the
    // expected type. The result is null when the device makes another kind of tile, so tests can
    // assert on it.
    template <typename TileType>
    std::unique_ptr<TileType> tileFor (Device& device)
    {
        std::unique_ptr<DeviceComponent> tile (device.createDeviceComponent());
        auto* typed = dynamic_cast<TileType*> (tile.get());
        // Ownership moves only when the cast worked. After a failed cast the base pointer still
        // owns the tile and deletes it on return, and the typed pointer returned is null.
        if (typed != nullptr)
            tile.release();
        return std::unique_ptr<TileType> (typed);
    }

    // The inspector counterpart of tileFor, with the same null result for a page of another type.
    // Tests declare the page after its tile, so the page is destroyed first.
    template <typename InspectorType>
    std::unique_ptr<InspectorType> pageFor (DeviceComponent& tile)
    {
        std::unique_ptr<InspectorComponent> page (tile.createInspector());
        auto* typed = dynamic_cast<InspectorType*> (page.get());
        if (typed != nullptr)
            page.release();
        return std::unique_ptr<InspectorType> (typed);
    }

    // Calls the component's mouseDown directly, without hit testing. A point outside the
    // component, such as x = -1, therefore still reaches the handler, which has to reject it
    // itself.
    void press (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        c.mouseDown (juce::MouseEvent (source, at.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at.toFloat(), now, 1, false));
    }

    class TrackerPanelTest : public DeviceThreadTest
    {
    protected:
        // Read from SetUp, when the derived fixture is fully constructed, so an override takes
        // effect. A call from the constructor would still get this version.
        virtual bool needsOwnDisplay() const   { return false; }

        void SetUp() override
        {
            // The display comes before the look and the base set-up, so both already run with it
            // in place.
            if (needsOwnDisplay())
                display = ProcessDisplay::forThisProcess();
            look.emplace();
            DeviceThreadTest::SetUp();
            PeripheryDeviceTiles::registerAll();
            DeviceDiscoveryComponent::registerAsDeviceChooser();   // as registerDevicePanels does
        }

        void TearDown() override
        {
            // Undoes SetUp in reverse: the fixture's device references go while the base class's
            // set-up still stands, and the look goes last, after the dialog windows that may still
            // draw with it.
            devices.clear();
            DeviceThreadTest::TearDown();
            DialogWindowManager::deleteInstance();
            look.reset();
        }

        // Builds the module from a device node, as if loaded from stored settings. An empty serial
        // leaves the property out instead of storing an empty one. The manager is given the
        // device, and the fixture keeps its own reference until TearDown.
        std::shared_ptr<VantorDevice> addModule (const juce::String& serial = {}, int type = 0)
        {
            juce::ValueTree node ("DEVICE");
            node.setProperty ("DeviceType", "VantorDevice", nullptr);
            if (serial.isNotEmpty())
                node.setProperty ("DeviceSerialNumber", serial, nullptr);
            node.setProperty ("ConnectionType", type, nullptr);
            auto d = std::make_shared<VantorDevice> (node);
            manager->addCreatedDevice (d);
            devices.push_back (d);
            return d;
        }

        // Unlike a module's serial number, the bound id is written even when it is empty.
        std::shared_ptr<Microbit> addMicrobitDevice (const juce::String& boundId = {})
        {
            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::microbit, nullptr);
            node.setProperty (MicrobitIds::connectedMicrobitId, boundId, nullptr);
            auto d = std::make_shared<Microbit> (node);
            manager->addCreatedDevice (d);
            devices.push_back (d);
            return d;
        }

        // Stays empty unless needsOwnDisplay returns true; the X test asserts on that before it
        // opens a window.
        std::string display;
        std::optional<ScopedVorletLook> look;
        // Keeps the devices alive for the whole test. A test that has to drop them before TearDown
        // clears this list itself.
        std::vector<std::shared_ptr<Device>> devices;
    };
}

//==============================================================================
TEST_F (TrackerPanelTest, ModuleTileShowsTypeDirectionBatteryAndRate)
{
    // The type is in the node before the tile exists, so the first "UDP" check covers reading the
    // stored value at construction; the loop below covers later changes.
    auto module = addModule ({}, 4);
    auto tile = tileFor<VantorDeviceComponent> (*module);
    ASSERT_TRUE (tile);
    EXPECT_EQ (tile->getIconScale(), 0.5f);
    EXPECT_EQ (tile->connectionTypeLabel.getText(), "UDP");

    // Runs past both ends of the known types: 7 and -1 both read "USB", while 0 and 1 read
    // "Unknown".
    struct Case { int stored; const char* text; };
    for (auto c : { Case { 0, "Unknown" }, Case { 1, "Unknown" }, Case { 2, "USB" }, Case { 3, "Serial" }, Case { 4, "UDP" },
                    Case { 5, "TCP" }, Case { 6, "Bluetooth" }, Case { 7, "USB" }, Case { -1, "USB" } })
    {
        // A juce::ValueTree is a handle, so this temporary copy refers to the module's own node.
        // The tile hears the change during the call, which is why the label is checked without
        // pumping.
        juce::ValueTree (module->getValueTree()).setProperty ("ConnectionType", c.stored, nullptr);
        EXPECT_EQ (tile->connectionTypeLabel.getText(), c.text) << c.stored;
        EXPECT_EQ (VantorDeviceComponent::connectionTypeText (c.stored), c.text);
    }

    // Direction through the real device-manager thread; 6 leaves it.
    ASSERT_TRUE (waitForDeviceJobs());
    module->setInputValue (juce::Identifier ("CurrentDirection"), 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return tile->directionLabel.getText() == "Backwards"; }));
    // Called on the tile itself, past the device thread, so the result is there at once. Index 5
    // then still changes the label, which makes 6 the first one ignored.
    tile->qualifierSetValueReceived ("CurrentDirection", 6);
    EXPECT_EQ (tile->directionLabel.getText(), "Backwards");
    tile->qualifierSetValueReceived ("CurrentDirection", 5);
    EXPECT_EQ (tile->directionLabel.getText(), "Down");

    // Rate over 50, within [0, 1].
    auto stream = module->getConnectionAnalyser().getStreams().front();
    // 25 / 50 gives 0.5 and 50 / 50 gives 1; 80 / 50 would be 1.6 and is held at 1.
    for (auto [rate, strength] : { std::pair<float, float> (25.0f, 0.5f), std::pair<float, float> (50.0f, 1.0f),
                                   std::pair<float, float> (80.0f, 1.0f), std::pair<float, float> (0.0f, 0.0f) })
    {
        stream->packetRate = rate;
        // Called by hand, so the test doesn't wait for the timer and the rate just set is the one
        // read.
        tile->timerCallback();
        EXPECT_EQ (tile->signalStrength.strength, strength) << rate;
    }

    // Battery statuses of this module only.
    tile->deviceStatusChanged (module->getUniqueId(), "BatteryPercentage", 1.3);
    // 1.3 is held at 1. The next status carries another device's id; if the tile took it, the
    // meter would drop to 0.2.
    EXPECT_EQ (tile->batteryMeter.level, 1.0f);
    tile->deviceStatusChanged (module->getUniqueId() + 1, "BatteryPercentage", 0.2);
    EXPECT_EQ (tile->batteryMeter.level, 1.0f);
    tile->deviceStatusChanged (module->getUniqueId(), "BatteryChargingStatus", 2);
    EXPECT_TRUE (tile->batteryMeter.isCharging);
    tile->deviceStatusChanged (module->getUniqueId(), "BatteryChargingStatus", 0);
    EXPECT_FALSE (tile->batteryMeter.isCharging);

    // Layout: the labels share the bottom strip.
    tile->setSize (160, 120);
    EXPECT_EQ (tile->directionLabel.getBottom(), tile->connectionTypeLabel.getBottom());
    EXPECT_EQ (tile->directionLabel.getRight(), tile->connectionTypeLabel.getX());
}

TEST_F (TrackerPanelTest, ModuleConnectActionAndCommandsReachTheFakeModule)
{
    // Declared first, so it outlives the tile, the page and the fake module, which is given its
    // port further down.
    AnnouncementPortForTest ports;
    auto module = addModule();
    auto tile = tileFor<VantorDeviceComponent> (*module);
    auto page = pageFor<VantorInspectorComponent> (*tile);
    ASSERT_TRUE (page);

    // Searching without a connection: a click stops it, nothing to close.
    module->getConnectionStateValue() = 3;
    tile->connectionButtonClicked ({});
    // In this test the state reads 0 when idle, 1 when connected and 3 while searching.
    EXPECT_EQ ((int) module->getConnectionStateValue().getValue(), 0);

    // A pop-up click offers the chooser; dismissed, nothing happens.
    ScriptedPrompts prompts;
    prompts.answerMenu (0);
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // Answers are queued one per menu, so each click needs its own. The right button and ctrl with
    // the left button must both open the menu, hence the two menus expected below.
    prompts.answerMenu (0);
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    const auto menus = prompts.shownOfKind ("menu");
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_TRUE (menus[0].text.contains ("Open connection window"));
    EXPECT_EQ (module->getChooserWindow(), nullptr);
    EXPECT_EQ ((int) module->getConnectionStateValue().getValue(), 0);

    // Unconnected, "Strobe" and set forwards send nothing and fail nothing.
    page->strobeButton.triggerClick();
    page->orientationPanel->setForwardsButton.triggerClick();
    // triggerClick posts the click instead of running it, so neither button has acted until the
    // loop runs.
    pump (50);

    // Connected to a fake module: the commands arrive exactly.
    AnnouncedUdpModule fake ("Vantor Module", "VM-7", ports.port);
    // The serial number matches the one the fake module was built with, and the type selects UDP.
    // Both have to be stored before the click, because the click starts the search: the state is 3
    // right after it and becomes 1 only once the connection is made.
    juce::ValueTree (module->getValueTree()).setProperty ("DeviceSerialNumber", "VM-7", nullptr);
    juce::ValueTree (module->getValueTree()).setProperty ("ConnectionType", DiscoveredDevice::udp, nullptr);
    tile->connectionButtonClicked ({});
    EXPECT_EQ ((int) module->getConnectionStateValue().getValue(), 3);
    ASSERT_TRUE (pumpUntil ([&] { return module->getConnectionState() == 1; }, 10000));
    // The ping has to be in before the lines are counted. Arriving later, it would be taken for
    // the answer to the first button.
    ASSERT_TRUE (waitFor ([&] { return fake.module.timesReceived ("ping") == 1; }));
    const auto before = fake.module.receivedLines().size();
    page->strobeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return fake.module.receivedLines().size() == before + 1; }));
    // Pressed only after the first command has arrived, which fixes the order: the strobe line is
    // at index before, the heading line at before + 1.
    page->orientationPanel->setForwardsButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return fake.module.receivedLines().size() == before + 2; }));
    const auto lines = fake.module.receivedLines();
    EXPECT_EQ (lines[before], R"({"strobe":null})");
    EXPECT_EQ (lines[before + 1], R"({"heading":0})");

    // A click while connected closes the connection through the module.
    tile->connectionButtonClicked ({});
    EXPECT_EQ ((int) module->getConnectionStateValue().getValue(), 0);
    EXPECT_FALSE (module->hasConnection());
}

TEST_F (TrackerPanelTest, ModuleInspectorHeaderOrientationAndWindow)
{
    auto module = addModule();
    auto tile = tileFor<VantorDeviceComponent> (*module);
    auto page = pageFor<VantorInspectorComponent> (*tile);
    ASSERT_EQ (page->panels.size(), 1u);
    EXPECT_EQ (page->strobeButton.getButtonText(), "Strobe");

    // Header: square button at the right, "Strobe" (max 80) 10 px to its left.
    page->layOutHeader ({ 100, 6, 400, 26 });
    // The area runs from x = 100 to 500, so the 26 px square starts at 474. The 10 px gap ends at
    // 464, and 80 px of width puts "Strobe" at 384.
    EXPECT_EQ (page->connectionInfoButton.getBounds(), juce::Rectangle<int> (474, 6, 26, 26));
    EXPECT_EQ (page->strobeButton.getBounds(), juce::Rectangle<int> (384, 6, 80, 26));
    page->layOutHeader ({ 100, 6, 20, 26 });   // narrower than high: all to the button, no "Strobe"
    EXPECT_EQ (page->connectionInfoButton.getBounds(), juce::Rectangle<int> (100, 6, 20, 26));
    EXPECT_EQ (page->strobeButton.getWidth(), 0);

    // Orientation: pitch and yaw clamped, NaN ignored; roll as received.
    page->movementValueReceived ("Pitch", 1.4f);
    page->movementValueReceived ("Yaw", 0.25f);
    page->movementValueReceived ("Roll", 0.75f);
    EXPECT_EQ (page->orientationPanel->pitchBar.value, 1.0f);
    EXPECT_EQ (page->orientationPanel->yawBar.value, 0.25f);
    // The yaw bar already stands at 0.25, so a NaN that was stored or that reset the bar to 0
    // would show.
    page->movementValueReceived ("Yaw", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (page->orientationPanel->yawBar.value, 0.25f);
    page->movementValueReceived ("Roll", std::numeric_limits<float>::quiet_NaN());
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this one.
    EXPECT_TRUE (std::isnan (page->orientationPanel->rollDial.value));

    // The statistics window; the inspector destroyed while it is open.
    page->connectionInfoButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return page->connectionWindow.window != nullptr; }));
    EXPECT_EQ (page->connectionWindow.window->getName(), "Connection Info - Vantor");
    // A SafePointer turns null when its component is deleted. It is checked straight after the
    // page is reset, so the window has to go with the inspector and not at some later message.
    juce::Component::SafePointer<juce::Component> window (page->connectionWindow.window.get());
    page.reset();
    EXPECT_EQ (window, nullptr);
    // Lets messages still queued for the deleted page or window run inside this test, where a
    // stale one would show.
    pump (100);

    // Snapshots of the tile, both themes.
    tile->signalStrength.setSignalStrength (1.0f);
    tile->directionLabel.setText ("Forwards", juce::dontSendNotification);
    // Theme 0 is saved as the dark picture on theme colour 1, and theme 1 as the light one on
    // theme colour 0.
    for (int theme : { 0, 1 })
        saveSnapshot (renderSnapshot (*tile, 160, 120, theme, 1.0f, getThemeColour (theme == 1 ? 0 : 1)),
                      theme == 0 ? "VantorTileDark" : "VantorTileLight");
}

//==============================================================================
TEST_F (TrackerPanelTest, MicrobitColourClicksStepThePaletteAndStoreIt)
{
    auto microbit = addMicrobitDevice();
    juce::ValueTree tree (microbit->getValueTree());
    MicrobitPanelComponent panel (*microbit);
    panel.setSize (240, 200);
    // The node was made without a "Colour", so this is a default, the palette's entry 0.
    EXPECT_EQ (tree["Colour"].toString(), "ffcc06c4");

    // Returns the stored string and not the panel's own field, so each check also covers the write
    // to the tree.
    const auto click = [&] (int x, int y) { press (panel, { x, y }); return tree["Colour"].toString(); };
    EXPECT_EQ (click (10, 10), "ff7c01e9");
    tree.setProperty ("Colour", "ffe30404", nullptr);
    // A colour set from outside moves the index too. Entry 6 is the last, so the click after it
    // wraps round to entry 0.
    EXPECT_EQ (panel.paletteIndex, 6);
    EXPECT_EQ (click (10, 10), "ffcc06c4");

    // Between entries: the next click continues from the nearest hue (a violet next to "ff7c01e9").
    tree.setProperty ("Colour", "ff9000f0", nullptr);
    // Index 1 is "ff7c01e9", the nearest hue, so the next click stores entry 2.
    EXPECT_EQ (panel.paletteIndex, 1);
    EXPECT_EQ (click (100, 50), "ff0561ee");

    // Not hexadecimal: colour 0, index 6, so the next click gives entry 0.
    tree.setProperty ("Colour", "not a colour", nullptr);
    EXPECT_EQ (panel.boardColour, 0u);
    EXPECT_EQ (panel.paletteIndex, 6);
    EXPECT_EQ (click (10, 10), "ffcc06c4");

    // Below 67.7 % of the height or right of 95.1 % of the width: nothing.
    for (auto at : { juce::Point<int> (10, 135), juce::Point<int> (228, 10), juce::Point<int> (-1, 10) })
        EXPECT_EQ (click (at.x, at.y), "ffcc06c4") << at.toString();
    // 67.7 % of 200 is 135.4 and 95.1 % of 240 is 228.24, yet y = 135 and x = 228 already do
    // nothing, so the limits act as the whole numbers 135 and 228, themselves excluded. This is
    // the last live pixel. The misses left entry 0 in place, so it gives entry 1.
    EXPECT_EQ (click (227, 134), "ff7c01e9");
}

TEST_F (TrackerPanelTest, MicrobitPinsButtonsIdAndDirectionThroughTheDeviceThread)
{
    const std::string id = "5E5E5E5E-0000-3000-8000-000000000001";
    auto microbit = addMicrobitDevice (id);
    auto tile = tileFor<MicrobitComponent> (*microbit);
    ASSERT_TRUE (tile);
    EXPECT_EQ (tile->getIconScale(), 0.75f);
    // The label shows the first eight characters of the id; a shorter one, like "abc" below, is
    // shown whole.
    EXPECT_EQ (tile->identifierLabel.getText(), "5E5E5E5E");
    EXPECT_EQ (tile->directionLabel.getText(), "Direction");
    juce::ValueTree (microbit->getValueTree()).setProperty (MicrobitIds::connectedMicrobitId, "abc", nullptr);
    EXPECT_EQ (tile->identifierLabel.getText(), "abc");
    // The full id goes back before any data is sent, because the calls below name the micro:bit
    // they come from by this id.
    juce::ValueTree (microbit->getValueTree()).setProperty (MicrobitIds::connectedMicrobitId, juce::String (id), nullptr);

    auto page = pageFor<MicrobitInspectorComponent> (*tile);
    ASSERT_TRUE (page);
    juce::StringArray titles;
    for (auto& p : page->panels)
        titles.add (p->title);
    EXPECT_EQ (titles, juce::StringArray ({ "Microbit", "Orientation", "Drum Hits" }));
    auto& panel = *page->microbitPanel;
    ASSERT_TRUE (waitForDeviceJobs());   // the subscriptions are made on the device-manager thread

    // "DigitalPin19" lights rectangle 17; button A on, then off.
    microbit->pinStateReceived (id, 17, true);   // the micro:bit's pin 19
    microbit->buttonStateReceived (id, 0, 1);
    ASSERT_TRUE (pumpUntil ([&] { return panel.pins[17] && panel.buttonA; }));
    // Has to match the panel's own layout: the picture is 223 px high, of which the top 23 lie
    // above the body. With another offset the sampled pixels would miss the pins.
    const auto body = juce::Rectangle<int> (0, 23, 240, 200);
    const auto drawing = MicrobitPanelComponent::layOutDrawing (body);
    // The pin and button shapes are in the drawing's own coordinates; the board transform takes
    // them to pixels of the picture.
    const auto pinCentre = drawing.pins[17].getCentre().transformedBy (drawing.boardTransform).roundToInt();
    const auto buttonCentre = drawing.buttonA.getCentre().transformedBy (drawing.boardTransform).roundToInt();
    auto lit = renderSnapshot (panel, 240, 223, 0);
    EXPECT_EQ (argb (lit.getPixelAt (pinCentre.x, pinCentre.y)), argb (getThemeColour (42)));
    EXPECT_NE (argb (lit.getPixelAt (buttonCentre.x, buttonCentre.y)), argb (juce::Colours::black));
    // The neighbouring pin must stay unlit, or lighting the whole row would pass as well.
    const auto pin18Centre = drawing.pins[18].getCentre().transformedBy (drawing.boardTransform).roundToInt();
    EXPECT_NE (argb (lit.getPixelAt (pin18Centre.x, pin18Centre.y)), argb (getThemeColour (42)));

    microbit->buttonStateReceived (id, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.buttonA; }));

    // Direction: pitch forwards gives "Forwards"; index 3 empties the label.
    for (int i = 0; i < 80; ++i)
        microbit->accelerometerDataReceived (id, 0, 0, 0);
    EXPECT_TRUE (pumpUntil ([&] { return tile->directionLabel.getText() == "Forwards"; }));
    // Goes straight to the tile. An index without a text clears the label here, whereas the
    // module's tile keeps its last direction.
    tile->qualifierSetValueReceived ("CurrentDirection", 3);
    EXPECT_EQ (tile->directionLabel.getText(), "");

    // Bars follow the data stream's rate.
    auto stream = microbit->getOrientationAnalyser();
    // 12 already gives full bars, so the scale isn't the module's, where 12 / 50 would give 0.24.
    stream->packetRate = 12.0f;
    tile->timerCallback();
    EXPECT_EQ (tile->signalStrength.strength, 1.0f);
    stream->packetRate = 0.0f;
    tile->timerCallback();
    EXPECT_EQ (tile->signalStrength.strength, 0.0f);

    // Header: the model chooser is bound to "MicrobitModel".
    page->modelChooser.setSelectedId (2, juce::sendNotificationSync);
    // The chooser's item id is stored as it is, not a zero-based index.
    EXPECT_EQ ((int) microbit->getValueTree()["MicrobitModel"], 2);
    page->layOutHeader ({ 200, 6, 300, 26 });
    // From x = 200 the label takes 45 px and the chooser the next 100; the square button sits at
    // the right end, 500 - 26 = 474.
    EXPECT_EQ (page->modelLabel.getBounds(), juce::Rectangle<int> (200, 6, 45, 26));
    EXPECT_EQ (page->modelChooser.getBounds(), juce::Rectangle<int> (245, 6, 100, 26));
    EXPECT_EQ (page->connectionInfoButton.getBounds(), juce::Rectangle<int> (474, 6, 26, 26));

    // A drum hit lights the slap row; set forwards takes the current bearing.
    page->eventReceived ("DrumHit", 0.8f);
    // A hit of 0.8 still lights the row fully: the level doesn't follow the strength.
    EXPECT_EQ (page->drumHitPanel->level[DrumHitPanelComponent::slap], 1.0f);
    // The bearing has to be there before the click, since the click stores whatever bearing is
    // current.
    microbit->magnetometerBearingReceived (id, 90);
    page->orientationPanel->setForwardsButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return microbit->getForwardBearing() == 90; }));

    // The window, titled as the device kind; gone with the inspector.
    page->openConnectionWindow();
    // The method is called directly, not through a posted click, so the window exists without
    // pumping. The assertion guards the dereference below.
    ASSERT_NE (page->connectionWindow.window, nullptr);
    EXPECT_EQ (page->connectionWindow.window->getName(), "Micro:bit Connection Info");
    juce::Component::SafePointer<juce::Component> window (page->connectionWindow.window.get());
    page.reset();
    EXPECT_EQ (window, nullptr);
    pump (100);

    saveSnapshot (renderSnapshot (*tile, 160, 120, 0, 1.0f, getThemeColour (1)), "MicrobitTileDark");
}

TEST_F (TrackerPanelTest, MicrobitClickWhileConnectedDisconnectsByTheUser)
{
    auto central = std::make_shared<SimulatedBleCentral>();
    central->setAdvertisingIntervalMs (20);
    // Has to be set before the manager is asked for below, so that a manager created there talks
    // to the simulated central.
    BleCentralBackend::setFactoryForTesting ([c = central] { return c; });
    // Also runs when an assertion ends the test early. The tile and the local device reference are
    // declared later and so are already gone; then the devices go before the manager, and the
    // manager before the factory is reset.
    ScopeExit restore ([&]
    {
        devices.clear();
        MicrobitManager::deleteInstance();
        BleCentralBackend::setFactoryForTesting ({});
        pump (5);
    });

    auto simulated = std::make_shared<SimulatedMicrobit> ("F0:00:00:00:00:01", "zuzat");
    central->addPeripheral (simulated);
    MicrobitManager::getInstance();
    // The micro:bit has to be discovered before the device bound to it is added, as the tile is
    // expected to show state 1 at once.
    ASSERT_TRUE (pumpUntil ([&] { return MicrobitManager::getInstance()->findDevice (simulated->getIdentifier(), DiscoveredDevice::bluetooth) != nullptr; }));

    auto microbit = addMicrobitDevice (simulated->getIdentifier());
    auto tile = tileFor<MicrobitComponent> (*microbit);
    EXPECT_EQ ((int) tile->connectionStateButton.state.getValue(), 1);
    EXPECT_EQ (tile->identifierLabel.getText(), simulated->getIdentifier().substring (0, 8));

    tile->connectionButtonClicked ({});
    EXPECT_TRUE (microbit->isUserDisconnected());
    EXPECT_EQ ((int) tile->connectionStateButton.state.getValue(), 0);

    // A plain click connects again.
    tile->connectionButtonClicked ({});
    EXPECT_FALSE (microbit->isUserDisconnected());
    EXPECT_EQ ((int) tile->connectionStateButton.state.getValue(), 1);

    // Disconnected: a pop-up click's "Open connection window" forgets the bound micro:bit.
    tile->connectionButtonClicked ({});
    ScriptedPrompts prompts;
    // Picks the menu's first item, where the module test used 0 to dismiss the menu.
    prompts.answerMenu (1);
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (microbit->getValueTree()[MicrobitIds::connectedMicrobitId].toString(), "");
    pump (100);
    // The chooser may still be open and modal, so it is closed here, and the second pump lets it
    // finish before the devices and the manager go.
    for (auto* w : DialogWindowManager::getInstance()->getOpenWindows())
        if (w != nullptr)
            w->exitModalState (0);
    pump (100);
}

//==============================================================================
namespace
{
    // The same fixture on an X display of its own, for real windows and pointer events.
    class RealTrackerPanelTest : public TrackerPanelTest
    {
    protected:
        bool needsOwnDisplay() const override   { return true; }
    };
}

TEST_F (RealTrackerPanelTest, ClickingTheMicrobitBoardUnderXStepsAndStoresTheColour)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    auto microbit = addMicrobitDevice ("5E5E5E5E-0000-3000-8000-000000000001");
    auto tile = tileFor<MicrobitComponent> (*microbit);
    auto page = pageFor<MicrobitInspectorComponent> (*tile);
    page->setBounds (40, 40, 700, 300);
    page->addToDesktop (0);
    page->setVisible (true);
    // Declared after the page, so the native window is removed before the page is destroyed, even
    // if an assertion fails.
    ScopeExit hide ([&] { page->removeFromDesktop(); });
    ASSERT_TRUE (pumpUntil ([&] { return page->isShowing() && page->getPeer() != nullptr; }));
    // JUCE may report the page as showing before the X server has finished with the window; a
    // pointer click sent too early could miss it.
    pump (200);

    auto& panel = *page->microbitPanel;
    ASSERT_TRUE (waitForDeviceJobs());
    const auto at = panel.getScreenPosition() + juce::Point<int> (panel.getWidth() / 3, panel.getHeight() / 3);
    // The click travels through the X server, so it also covers the hit testing and screen
    // coordinates that press skips. A third of the way in lies well within the part of the board
    // that reacts.
    ChildProcess::run ({ "xdotool", "mousemove", std::to_string (at.x), std::to_string (at.y), "click", "1" });
    EXPECT_TRUE (pumpUntil ([&] { return microbit->getValueTree()["Colour"].toString() == "ff7c01e9"; }));

    // The inspector with pins lit, as a user sees it.
    microbit->pinStateReceived ("5E5E5E5E-0000-3000-8000-000000000001", 0, true);
    microbit->pinStateReceived ("5E5E5E5E-0000-3000-8000-000000000001", 17, true);
    microbit->buttonStateReceived ("5E5E5E5E-0000-3000-8000-000000000001", 1, 1);
    // Button index 1 is B, where the earlier test used 0 for A. The values cross the device
    // thread, so the picture has to wait for them.
    ASSERT_TRUE (pumpUntil ([&] { return panel.pins[17] && panel.buttonB; }));
    saveSnapshot (renderSnapshot (*page, 700, 300, 0, 1.0f, getThemeColour (1)), "MicrobitInspectorDark");
}
